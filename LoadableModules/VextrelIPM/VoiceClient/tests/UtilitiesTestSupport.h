// Test support of the utilities: the real PMS, configuration and terminal library over the bridge
// record and a module with its folders on a private data root; a "V_SPEAK" node played by the
// test collecting what the speech functions send, systring texts "#<id>", a task runner holding a
// task package, and a display queue recording the dialogs.
#pragma once

#include "LoadableModules/VextrelIPM/VoiceClient/Utilities/VoiceClientUtilitiesImpl.h"

#include "ConfigurationMgr/ConfigMgr.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "LoadableModules/VextrelIPM/pms/PmsServiceImpl.h"
#include "LoadableModules/VextrelIPM/tests/library/FILESYS/FilesysTestSupport.h"
#include "LoadableModules/VextrelIPM/testsupport/NullPlatformServices.h"
#include "lib_vextrel/COMM/DisplayDialogQueue.h"
#include "lib_vextrel/CONFIG/CONFIG.h"
#include "lib_vextrel/EVENT/tests/PowerStateForTests.h"
#include "lib_vextrel/SPEAK/SPK.h"
#include "lib_vextrel/SPEAK/SpeakRecords.h"
#include "testing/dialogue/FakeServices.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace utilitiestest {

class PackageRunner : public VextrelTest::NullTaskRunner {
public:
    void getTaskPackage(TaskPackage& out) override { out = package; }
    TaskPackage package;
};

class RecordingDisplayQueue : public Vextrel::Comm::DisplayDialogQueue {
public:
    void start() override {}
    void stop(uint32_t) override {}
    void queue(const std::wstring& text, uint32_t dialogType) override {
        std::lock_guard<std::mutex> lock(mutex);
        dialogs.emplace_back(dialogType, text);
    }
    void setShown(bool) override {}
    bool isReady() override { return true; }
    std::vector<std::pair<uint32_t, std::wstring>> take() {
        std::lock_guard<std::mutex> lock(mutex);
        return std::exchange(dialogs, {});
    }

private:
    std::mutex mutex;
    std::vector<std::pair<uint32_t, std::wstring>> dialogs;
};

class UtilitiesTest : public filesystest::FilesysTest {
protected:
    void SetUp() override {
        FilesysTest::SetUp();
        DidaruzuDovodoro::setPmsService(std::make_shared<DidaruzuDovodoro::PmsServiceImpl>(nullptr));
        ASSERT_EQ(PMS_SUCCESS, PMS_connect("V_SPEAK", SPK_MAX_MESSAGE_LEN, &speakNode));
        getConfigMgr()->deleteAllSources();
        eventtest::setPowerState(TermOn);
        directory = bridgetest::makeDirectory();
        directory->registerService(TaskRunnerServiceV1::REGISTRATION_NAME, runner);
        record->serviceDirectory = directory;
        record->systringService = systrings;
        Vextrel::Comm::setDisplayDialogQueue(display);
        utilities = std::make_shared<VoiceClientUtilitiesImpl>(logger);
        utilities->setServiceDirectory(directory);
    }
    void TearDown() override {
        utilities.reset();
        Vextrel::Comm::setDisplayDialogQueue(nullptr);
        PMS_disconnect(speakNode);
        DidaruzuDovodoro::setPmsService(nullptr);
        FilesysTest::TearDown();
    }

    // What reached "V_SPEAK" since the last call: each utterance's text, pieces of one long text
    // joined; recorded prompts as "rec:<text>".
    std::vector<std::wstring> spoken() {
        std::vector<std::wstring> texts;
        PMS_MSG_HEADER header{};
        std::vector<uint8_t> data(SPK_MAX_MESSAGE_LEN);
        while (PMS_receive(speakNode, &header, data.data(), 0) == PMS_SUCCESS) {
            SPK_SPEAK_RECORD speak{};
            std::memcpy(&speak, data.data(), std::min<std::size_t>(header.dataLen, sizeof speak));
            const bool recorded = header.msgType >= PMS_SPEAK_RECORDED_KILLABLE &&
                                  header.msgType <= PMS_SPEAK_RECORDED_UNKILLABLE;
            const std::wstring text = Vextrel::Speak::recordText(speak);
            if ((speak.flags & Vextrel::Speak::FLAG_JOIN) && !texts.empty())
                texts.back() += text;
            else
                texts.push_back(recorded ? L"rec:" + text : text);
        }
        return texts;
    }

    static void put(const std::wstring& name, const std::wstring& value) {
        getConfigMgr()->setParamValue(2, name, value);
    }
    static std::wstring terminalValue(const std::wstring& name) {
        std::wstring value;
        return getConfigMgr()->getStringParamFromSource(name, 2, value) == CONFIG_SUCCESS ? value : L"<none>";
    }
    bool debugSaid(const std::wstring& line) const {
        for (const auto& text : debugLines()) {
            if (text == line)
                return true;
        }
        return false;
    }

    uint16_t speakNode = PMS_INVALID_ID_NUM;
    std::shared_ptr<DidaruzuDovodoro::ServiceDirectoryV1Impl> directory;
    std::shared_ptr<PackageRunner> runner = std::make_shared<PackageRunner>();
    std::shared_ptr<dialoguetest::FakeSystring> systrings = std::make_shared<dialoguetest::FakeSystring>();
    std::shared_ptr<RecordingDisplayQueue> display = std::make_shared<RecordingDisplayQueue>();
    std::shared_ptr<VoiceClientUtilitiesImpl> utilities;
};

} // namespace utilitiestest
