// The link with a recognizer instance whose events go to it: the PC's query for the front end's
// start frame is answered by the front end with the query's tag, the front end's events travel at
// the levels of its own table, and the model list answers only -1 while the recognizer is busy.
#include "lib_vextrel/CIA/CiaInternal.h"
#include "lib_vextrel/CIA/tests/CiaPcTool.h"
#include "lib_vextrel/SYSSOCKET/SYSSOCKET.h"
#include "lib_vextrel/recognit/base/RecogInstance.h"
#include "lib_vextrel/recognit/frontend/FRONTEND.h"
#include "lib_vextrel/recognit/testsupport/EngineTestEnvironment.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "lib_vextrel/platform/QXLD_ModuleAccess.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace {

using ciatest::Record;

constexpr uint32_t START_FRAME = 1234;

class CiaFrontendTest : public ::testing::Test {
protected:
    void SetUp() override {
        env.attach(env.flash.str(), env.ram.str(), env.feeder,
                   std::make_shared<Recognizer::VextrelRecognizerEventInterfaceImpl>());
        ASSERT_EQ(RECOG_SUCCESS, env.createInstance());
        // Set before the link's threads start: the query that reads it is relayed by the PC tool,
        // an order ThreadSanitizer cannot see.
        env.recog->frontend->dwCiaStartFrame = START_FRAME;
        ASSERT_EQ(0, SYSSOCKET_Startup());
        ciatest::startLink(tool, std::make_shared<VextrelCIAQueriablesInterfaceImpl>());
    }
    void TearDown() override {
        ciatest::stopLink();
        SYSSOCKET_Shutdown();
    }

    recogtest::EngineTestEnvironment env;
    ciatest::PcTool tool;
};

TEST_F(CiaFrontendTest, TheFrontEndAnswersItsStartFrameWithTheQuerysTagAndReportsByItsOwnLevels) {
    tool.send(ciatest::query(FRONTEND_DIAG_START_FRAME, 9));
    ASSERT_TRUE(tool.waitFor("rxack d3"));
    const std::vector<Record> answers = ciatest::recordsUntil(tool, "a3", FRONTEND_DIAG_START_FRAME);
    ASSERT_FALSE(answers.empty());
    EXPECT_EQ(9, answers.back().tag);
    EXPECT_EQ(std::to_string(START_FRAME), answers.back().text);

    // Through the engine's event interface: 537 (level 1) is sent, 519 (level 0) only counted.
    Vextrel::Cia::SystemRecord& r = Vextrel::Cia::systemRecord();
    const uint32_t countedBefore = r.tables[2]->entries[519 - 512].suppressed;
    auto events = env.hostInterfaces->getEventInterface();
    EXPECT_TRUE(events->reportEvent(519, "%d|%d", 1, 2));
    EXPECT_TRUE(events->reportEvent(FRONTEND_EVENT_DETECTOR_STUCK, "%d|%.2f|%.2f", 7, 1.5, 2.25));
    const std::vector<Record> sent = ciatest::recordsUntil(tool, "a2", FRONTEND_EVENT_DETECTOR_STUCK);
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ("7|1.50|2.25", sent.back().text);
    for (const Record& record : sent)
        EXPECT_NE(519, record.id);
    EXPECT_EQ(countedBefore + 1, r.tables[2]->entries[519 - 512].suppressed);
}

TEST_F(CiaFrontendTest, WhileTheRecognizerIsBusyTheModelListIsOnlyItsCountOfMinusOne) {
    const wchar_t* ram = QXLD_GetRamFileSysRoot();
    ASSERT_NE(nullptr, ram);
    const std::string file = DidaruzuDovodoro::OSIL::narrow(ram) + "/opQ_word.bt2";
    std::ofstream(file) << "123456789";
    const auto answers = [&](uint8_t tag) {
        tool.send(ciatest::query(0x0903, tag, "opQ_"));
        std::vector<std::string> out;
        for (const Record& r : ciatest::recordsUntil(tool, "a3", 0x0903))
            if (r.id == 0x0904 || r.id == 0x0903)
                out.push_back(std::to_string(r.id) + " " + r.text);
        return out;
    };
    EXPECT_EQ((std::vector<std::string>{"2308 opQ_|opQ_word.bt2|FEE8", "2307 1"}), answers(1)) << "idle";
    env.recog->mode = RECOG_MODE_TRAINING;
    EXPECT_EQ((std::vector<std::string>{"2307 -1"}), answers(2)) << "training";
    env.recog->mode = RECOG_MODE_IDLE;
    std::remove(file.c_str());
}

} // namespace
