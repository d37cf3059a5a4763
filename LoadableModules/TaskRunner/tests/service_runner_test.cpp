// The service over the real runner context and storage with a minimal task's ".tas" package made by
// `zip`: the host's runner does not load it as a minimal task.
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "LoadableModules/TaskRunner/States/TaskRunnerState.h"
#include "LoadableModules/TaskRunner/tests/service_test_support.h"
#include "Main/Environment/EnvironmentConfigServiceV1.h"
#include "testing/support/ChildProcess.h"
#include "testing/support/Files.h"

#include <gtest/gtest.h>

namespace {

using DidaruzuDovodoro::OSIL::widen;
using servicetest::RecordingLoadCallback;

// A package ZIP holding a voice-application archive "App.VAD" and the task file "greet.tas".
TaskPackage makeGreetingPackage(const testsupport::TempDir& work) {
    const std::string source = testsupport::makeFreshFolder(work.str(), "source");
    testsupport::writeFile(source + "/application.xml", "<application/>");
    testsupport::writeFile(source + "/greet.tas", "task\n:W ready\n:W stop\nend\n");
    testsupport::ChildOptions inSource;
    inSource.directory = source;
    EXPECT_EQ(testsupport::run({"zip", "-q", "-X", "App.VAD", "application.xml"}, inSource).exitCode, 0);
    EXPECT_EQ(
        testsupport::run({"zip", "-q", "-X", work / "greet.zip", "App.VAD", "greet.tas"}, inSource).exitCode,
        0);
    TaskPackage package;
    package.primaryKey = L"greet.zip";
    package.name = L"greet";
    package.spokenName = L"greet demo";
    package.packageFilePath = widen(work / "greet.zip");
    return package;
}

// The host's runner builds every package as a voice application: a package holding a minimal
// task's ".tas" file fails as one and is never run as a minimal task.
TEST(TaskRunnerServiceOverTheRunner, APackageIsNeverLoadedAsAMinimalTask) {
    testsupport::TempDir work;
    auto log = std::make_shared<testsupport::CapturingLogger>();
    auto directory = std::make_shared<testsupport::MapServiceDirectory>();
    auto recognizer = std::make_shared<dialoguetest::FakeRecognizer>();
    recognizer->setResult("isOperatorReady", 1);
    auto speak = std::make_shared<dialoguetest::FakeSpeak>();
    directory->registerService(RecognizerServiceV1::REGISTRATION_NAME, recognizer);
    directory->registerService(VSpeakServiceV1::REGISTRATION_NAME, speak);
    directory->registerService(DidaruzuDovodoro::LanguageSystringServiceV2::REGISTRATION_NAME,
                               std::make_shared<dialoguetest::FakeSystring>());
    directory->registerService(ConfigParamSvcV1::REGISTRATION_NAME, std::make_shared<ConfigParamSvcStub>());
    directory->registerService(DidaruzuDovodoro::EnvironmentConfigServiceV1::REGISTRATION_NAME,
                               std::make_shared<dialoguetest::FakeEnvironment>());
    auto service = std::make_shared<TaskRunnerServiceV1Impl>(log);
    service->init(widen(work / "persistent"), directory);

    const TaskPackage greet = makeGreetingPackage(work);
    auto client = std::make_shared<RecordingLoadCallback>();
    ASSERT_EQ(service->loadTaskPackage(greet, client), 0);
    ASSERT_TRUE(client->waitForOutcome());
    const std::vector<std::string> outcomes = client->outcomes();
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(outcomes[0].rfind("failure ", 0), 0u) << outcomes[0];
    TaskPackage current;
    service->getTaskPackage(current);
    EXPECT_TRUE(current.primaryKey.empty());
    std::set<std::wstring> words;
    service->getAllVocab(words);
    EXPECT_TRUE(words.empty()) << "the .tas file's words are no task's";
    EXPECT_EQ(service->wakeup(), 1); // no task to wake
    EXPECT_TRUE(speak->spoken().empty()) << "nothing greets";
    EXPECT_EQ(service->shutdown(), 0);
}

} // namespace
