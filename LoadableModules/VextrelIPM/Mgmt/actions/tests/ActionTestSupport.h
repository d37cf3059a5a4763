// Test support of the action items: replies read into items, a master queue with a capturing
// logger, the status reports an item hands on (recorded as the item was at the report), and a
// PMS node standing for the dialogue's "V_DIALOG".
#pragma once

#include "LoadableModules/VextrelIPM/Mgmt/actions/ActionItem.h"
#include "LoadableModules/VextrelIPM/Mgmt/actions/MasterQueue.h"
#include "LoadableModules/VextrelIPM/Mgmt/commands/tests/CommandsTestSupport.h"
#include "testing/support/CapturingLogger.h"

#include <gtest/gtest.h>
#include <tinyxml2.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace actionstest {

// One status report: the item's id, status and code when it was reported.
struct Report {
    int32_t id = 0;
    int32_t status = 0;
    int32_t code = 0;
    bool operator==(const Report&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const Report& r) {
    return out << "{id " << r.id << ", status " << r.status << ", code " << r.code << "}";
}

// The reports of every item, in the order they were made (any thread).
class ReportLog {
public:
    static ReportLog& instance() {
        static ReportLog log;
        return log;
    }
    static bool record(const std::shared_ptr<Vextrel::ActionItem>& item) {
        Report report{item->getId(), 0, 0};
        item->getStatusAndCode(report.status, report.code);
        // As the terminal-message command does when it writes the report.
        if (instance().m_writing.load())
            item->setReported(true);
        std::lock_guard<std::mutex> lock(instance().m_mutex);
        instance().m_reports.push_back(report);
        return true;
    }
    // Whether a report counts as written at once (the default) or stays waiting, as one still
    // queued on the main thread does.
    void setWriting(bool writing) { m_writing.store(writing); }
    std::vector<Report> take() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return std::exchange(m_reports, {});
    }

private:
    std::atomic<bool> m_writing{true};
    std::mutex m_mutex;
    std::vector<Report> m_reports;
};

class ActionItemTest : public commandstest::MgmtCommandTest {
protected:
    void SetUp() override {
        MgmtCommandTest::SetUp();
        Vextrel::ActionItem::setReporter(&ReportLog::record);
        Vextrel::ActionItemContent::resetPendingLoadFlagsForTest();
        ReportLog::instance().take();
        ReportLog::instance().setWriting(true);
        queue.setLogger(logger);
    }
    void TearDown() override {
        if (dialogue != PMS_INVALID_ID_NUM)
            PMS_disconnect(dialogue);
        Vextrel::ActionItem::setReporter(nullptr);
        Vextrel::ActionItem::setContentCreatorForTest(nullptr);
        MgmtCommandTest::TearDown();
    }

    // The items of an "actionQueue" element given as text.
    static std::shared_ptr<Vextrel::ActionItemList> parseItems(const std::string& actionQueue) {
        tinyxml2::XMLDocument document;
        EXPECT_EQ(tinyxml2::XML_SUCCESS, document.Parse(actionQueue.c_str())) << actionQueue;
        const tinyxml2::XMLElement* root = document.RootElement();
        if (!root)
            return std::make_shared<Vextrel::ActionItemList>();
        return Vextrel::parseActionQueue(*root);
    }
    // Merges the reply's items into the queue and runs the pass after it, as the main thread does.
    void mergeAndExecute(const std::string& actionQueue) {
        queue.mergeActionQueue(parseItems(actionQueue), nullptr);
        queue.execute();
    }
    std::vector<Report> reports() { return ReportLog::instance().take(); }

    // Connects the node that stands for the dialogue.
    void connectDialogue() { ASSERT_EQ(PMS_SUCCESS, PMS_connect("V_DIALOG", 16, &dialogue)); }
    // The next message to the dialogue's node, or none within the bound.
    std::optional<commandstest::Received> receiveAtDialogue(uint32_t timeoutMs = 2000) {
        commandstest::Received message;
        message.data.resize(1024);
        if (PMS_receiveRaw(dialogue, &message.header, message.data.data(), timeoutMs) != PMS_SUCCESS)
            return std::nullopt;
        message.data.resize(message.header.dataLen);
        return message;
    }

    std::shared_ptr<testsupport::CapturingLogger> logger = std::make_shared<testsupport::CapturingLogger>();
    Vextrel::MasterQueue queue;
    uint16_t dialogue = PMS_INVALID_ID_NUM;
};

} // namespace actionstest
