// The start-up and load states' test base: the dialogue fixture with flash and RAM folders of its
// own, a command line the test sets, the start-up state as at the process's start, and helpers to
// put an operator or a persisted operator in place.
#pragma once

#include "ConfigurationMgr/ConfigMgr.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "LoadableModules/VextrelIPM/VoiceClient/Machine/VoiceClientStateMachine.h"
#include "LoadableModules/VextrelIPM/VoiceClient/Records/Operator.h"
#include "LoadableModules/VextrelIPM/VoiceClient/StartStates/VoiceClientStartupState.h"
#include "LoadableModules/VextrelIPM/tests/library/FILESYS/FilesysTestSupport.h"
#include "testing/dialogue/DialogueFixture.h"
#include "testing/dialogue/FakeTemplateUtilities.h"
#include "testing/dialogue/FakeUtilities.h"
#include "testing/support/Files.h"
#include "testing/support/TestDataRoot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace startstatetest {

// Configuration and registry of this test process, set before anything reads them.
inline testsupport::TestDataRoot& dataRoot = testsupport::processDataRoot();

using DidaruzuDovodoro::OSIL::narrow;
using DidaruzuDovodoro::OSIL::widen;

// The module's folders are the test's own, so the operator's settings files are written and
// imported in the same flash folder, as on the terminal.
class StartStatesTest : public filesystest::FilesysTest {
protected:
    void SetUp() override {
        FilesysTest::SetUp();
        VoiceClientStartupState::instance()->setCommandLineSource([this] { return commandLine; });
        flashRoot = widen(flash());
        renew();
    }
    void TearDown() override {
        m_fixture.reset();
        VoiceClientStartupState::instance()->setCommandLineSource(nullptr);
        VoiceClientStartupState::instance()->reset();
        FilesysTest::TearDown();
    }

    // A fresh dialogue (for a table's next case): new fixture, empty folders and configuration,
    // start-up as at the process's start.
    void renew() {
        m_fixture.reset();
        std::error_code ignored;
        for (const std::string& folder : {flash(), ram()})
            for (const auto& entry : std::filesystem::directory_iterator(folder))
                std::filesystem::remove_all(entry.path(), ignored);
        getConfigMgr()->deleteAllSources();
        VoiceClientStartupState::instance()->reset();
        m_fixture = std::make_unique<dialoguetest::DialogueFixture>();
        f = m_fixture.get();
        f->utilities->setFlashRoot(flashRoot);
        f->utilities->setRamRoot(widen(ram()));
    }

    // An operator as a completed load leaves it: current, its folder the flash folder.
    std::shared_ptr<Operator> makeCurrentOperator(const std::wstring& key, const std::wstring& name) {
        Operator::ParameterMap params = {{"_OperatorPk", narrow(key)}, {"OperName", narrow(name)}};
        auto op = std::make_shared<Operator>(params);
        op->setPath(flashRoot);
        f->machine->currentOperator = op;
        return op;
    }
    // Writes "oper.voo" for an operator of that key and name, as an earlier run left it.
    void persistOperator(const std::wstring& key, const std::wstring& name) {
        Operator::ParameterMap params = {{"_OperatorPk", narrow(key)},
                                         {"OperName", narrow(name)},
                                         {"OperatorId", narrow(key)},
                                         {"OperPath", "vextrel\\oper\\" + narrow(key)}};
        Operator op(params);
        op.setPath(flashRoot);
        op.writePersistentConfig();
    }
    // Starts the machine and posts the terminal library's wake-up.
    void startAndWake() {
        f->start();
        f->post(8001);
    }
    // Message 18000 with its result as the body's first 32-bit value.
    void postCheckResult(uint32_t result) {
        unsigned char body[24] = {};
        std::memcpy(body, &result, sizeof result);
        f->post(18000, body, sizeof body);
    }
    bool entered(const std::wstring& name) const {
        const auto names = f->enteredStates();
        return std::find(names.begin(), names.end(), name) != names.end();
    }
    bool logged(const std::wstring& fragment) const { return f->logger->contains(fragment); }
    std::string fileText(const std::string& name) const { return testsupport::readFile(flash() + name); }
    std::string ramPath(const std::string& name) const { return ram() + name; }

    std::wstring flashRoot;
    std::wstring commandLine = L"BrontheimVoice";
    dialoguetest::DialogueFixture* f = nullptr;

private:
    std::unique_ptr<dialoguetest::DialogueFixture> m_fixture;
};

} // namespace startstatetest
