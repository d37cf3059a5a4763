// The task-runner service over a recording runner context: refusals answered 1 with their text in
// the log, wakeup's recognizer callback, the load-callback wrapper, and shutdown.
#include "LoadableModules/TaskRunner/Runner/RunnerNotReadyException.h"
#include "LoadableModules/TaskRunner/States/TaskRunnerState.h"
#include "LoadableModules/TaskRunner/tests/service_test_support.h"
#include "testing/support/TestThread.h"

#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <stdexcept>

using servicetest::RecordingLoadCallback;
using servicetest::ServiceUnderTest;

namespace {

using Calls = std::vector<std::string>;

TaskPackage package(const std::wstring& key) {
    TaskPackage p;
    p.primaryKey = key;
    p.name = key + L" name";
    p.packageFilePath = L"/packages/" + key + L".zip";
    return p;
}

struct RequestCase {
    const char* name;
    // Brings the service into the state under test.
    std::function<void(ServiceUnderTest&)> setup;
    std::function<int(TaskRunnerServiceV1Impl&)> request;
    int expectedResult;
    // The refusal text logged, or empty when accepted.
    std::wstring refusal;
    Calls expectedContextCalls;
};

void loading(ServiceUnderTest& s) {
    s.service->loadTaskPackage(package(L"first"), std::make_shared<RecordingLoadCallback>());
    s.context->clearCalls();
}
void startup(ServiceUnderTest&) {}
void inactive(ServiceUnderTest& s) {
    s.makeInactive();
}

int emptyPackageLoad(TaskRunnerServiceV1Impl& service) {
    return service.loadTaskPackage(package(L"second"), std::make_shared<RecordingLoadCallback>());
}

TEST(TaskRunnerService, RequestsAnswerWhatTheStateDecidesAndLogRefusals) {
    const RequestCase cases[] = {
        {"sleep while loading", loading, [](auto& s) { return s.sleep(); }, 1, L"LoadingState::sleep", {}},
        {"wakeup while loading", loading, [](auto& s) { return s.wakeup(); }, 1, L"LoadingState::wakeup", {}},
        {"goInactive while loading",
         loading,
         [](auto& s) { return s.goInactive(); },
         1,
         L"LoadingState::goInactive",
         {}},
        {"load persisted while loading",
         loading,
         [](auto& s) { return s.loadPersistedTaskPackage(); },
         1,
         L"LoadingState::loadPersistedTaskPackage",
         {}},
        {"second load while loading", loading, emptyPackageLoad, 1, L"LoadingState::loadTaskPackage", {}},
        {"unload while loading",
         loading,
         [](auto& s) { return s.unloadTaskPackage(); },
         1,
         L"LoadingState::unloadTaskPackage",
         {}},
        {"delete while loading",
         loading,
         [](auto& s) { return s.deleteCurrentTaskPackage(); },
         1,
         L"LoadingState::deleteCurrentTaskPackage",
         {}},
        {"message while starting up",
         startup,
         [](auto& s) { return s.enqueueMessage(7, L"hello", nullptr); },
         1,
         L"StartupState::enqueueMessage",
         {}},
        {"message while loading",
         loading,
         [](auto& s) { return s.enqueueMessage(7, L"hello", nullptr); },
         0,
         L"",
         {"enqueueMessage"}},
        {"sleep while starting up", startup, [](auto& s) { return s.sleep(); }, 0, L"", {}},
        {"load persisted while starting up",
         startup,
         [](auto& s) { return s.loadPersistedTaskPackage(); },
         0,
         L"",
         {"loadPersistedTaskPackage"}},
        {"delete while starting up",
         startup,
         [](auto& s) { return s.deleteCurrentTaskPackage(); },
         0,
         L"",
         {"deleteCurrentTaskPackage"}},
        {"unload while inactive",
         inactive,
         [](auto& s) { return s.unloadTaskPackage(); },
         0,
         L"",
         {"unloadTaskPackage"}},
        {"load while starting up", startup, emptyPackageLoad, 0, L"", {"loadTaskPackage"}},
    };
    for (const RequestCase& c : cases) {
        SCOPED_TRACE(c.name);
        ServiceUnderTest s;
        c.setup(s);
        s.log->clear();
        EXPECT_EQ(c.request(*s.service), c.expectedResult);
        EXPECT_EQ(s.context->calls(), c.expectedContextCalls);
        if (c.refusal.empty())
            EXPECT_TRUE(s.errors().empty());
        else
            EXPECT_EQ(s.errors(), std::vector<std::wstring>{c.refusal});
    }
}

TEST(TaskRunnerService, VocabularyRefusalsAreLoggedAndLeaveTheSetOthersReachTheCaller) {
    ServiceUnderTest s;
    std::set<std::wstring> words{L"kept"};
    s.service->getAllVocab(words);
    s.service->getActiveVocab(words);
    EXPECT_EQ(words, std::set<std::wstring>{L"kept"});
    EXPECT_EQ(s.errors(),
              (std::vector<std::wstring>{L"StartupState::getAllVocab", L"StartupState::getActiveVocab"}));
    try {
        s.service->injectVocabWord(L"ready");
        ADD_FAILURE() << "a refused injectVocabWord returned";
    } catch (const ActionRequestedNotValidInThisStateException& e) {
        EXPECT_STREQ(e.what(), "StartupState::injectVocabWord");
    }

    s.makeInactive();
    s.context->setAllVocab({L"one", L"two"});
    s.service->getAllVocab(words);
    EXPECT_EQ(words, (std::set<std::wstring>{L"one", L"two"}));
}

TEST(TaskRunnerService, FailuresBehindAcceptedRequests) {
    ServiceUnderTest s;
    // A persisted load that fails is logged; the state accepted the request.
    s.context->throwFrom("loadPersistedTaskPackage", std::runtime_error("unable to open task package"));
    EXPECT_EQ(s.service->loadPersistedTaskPackage(), 0);
    EXPECT_EQ(s.errors(), std::vector<std::wstring>{L"unable to open task package"});

    s.log->clear();
    s.context->clearThrow("loadPersistedTaskPackage");
    s.makeInactive();
    s.context->throwFrom("enqueueMessage", std::runtime_error("no task queue"));
    EXPECT_EQ(s.service->enqueueMessage(3, L"message", nullptr), 1);
    s.context->throwFrom("wakeup", RunnerNotReadyException("task cannot run"));
    EXPECT_EQ(s.service->wakeup(), 1);
    EXPECT_EQ(s.errors(), (std::vector<std::wstring>{L"no task queue", L"task cannot run"}));

    // Other exceptions of a state-changing request reach the caller.
    s.context->throwFrom("unloadTaskPackage", std::runtime_error("task refuses the unload"));
    EXPECT_THROW(s.service->unloadTaskPackage(), std::runtime_error);
}

TEST(TaskRunnerService, WakeupRegistersTheRecognizerCallbackBeforeAskingTheState) {
    ServiceUnderTest without(servicetest::Present{.recognizer = false});
    without.makeInactive();
    EXPECT_EQ(without.service->wakeup(), 1);
    EXPECT_TRUE(without.context->calls().empty());
    EXPECT_EQ(without.errors(), std::vector<std::wstring>{L"Unable to get recognizer."});

    ServiceUnderTest refused;
    EXPECT_EQ(refused.service->wakeup(), 1);
    EXPECT_EQ(refused.recognizer->calls(), Calls{"registerCallback"});
    EXPECT_EQ(refused.errors(), std::vector<std::wstring>{L"StartupState::wakeup"});

    ServiceUnderTest accepted;
    accepted.makeInactive();
    EXPECT_EQ(accepted.service->wakeup(), 0);
    EXPECT_EQ(accepted.recognizer->calls(), Calls{"registerCallback"});
    EXPECT_EQ(accepted.context->calls(), (Calls{"isRecognizerReady", "wakeup"}));
}

TEST(TaskRunnerService, PackageQueriesReadThePersistedRecordWhileStartingUp) {
    ServiceUnderTest s;
    EXPECT_FALSE(s.service->hasTaskPackage());
    s.context->setPersistedTaskPackage(package(L"stored"));
    EXPECT_TRUE(s.service->hasTaskPackage());
    TaskPackage current;
    s.service->getTaskPackage(current);
    EXPECT_EQ(current.primaryKey, L"stored");

    // Installing asks no state: it reaches the context while a load runs.
    loading(s);
    s.service->installTaskPackage(package(L"next"));
    EXPECT_EQ(s.context->lastInstalledPackage().primaryKey, L"next");
    EXPECT_EQ(s.context->calls(), Calls{"installTaskPackage"});
}

TEST(TaskRunnerService, TheLoadEndLeavesTheLoadingStateBeforeTheClientHears) {
    for (bool success : {true, false}) {
        SCOPED_TRACE(success ? "success" : "failure");
        ServiceUnderTest s;
        auto client = std::make_shared<RecordingLoadCallback>();
        // Loading answers false; Inactive asks the context (true here); Startup answers true.
        s.context->setResult("canUnloadTaskPackage", true);
        std::vector<bool> unloadableWhenTold;
        client->onEnd = [&] { unloadableWhenTold.push_back(s.service->canUnloadTaskPackage()); };

        ASSERT_EQ(s.service->loadTaskPackage(package(L"pkg"), client), 0);
        EXPECT_EQ(s.context->lastLoadedPackage().primaryKey, L"pkg");
        auto wrapper = s.context->lastLoadCallback();
        ASSERT_TRUE(wrapper);
        EXPECT_NE(wrapper, std::static_pointer_cast<TaskPackageLoadCallback>(client));
        EXPECT_FALSE(s.service->canUnloadTaskPackage());

        if (success)
            wrapper->doneParsingSuccessful();
        else
            wrapper->doneParsingFailure(302);
        EXPECT_EQ(client->outcomes(), Calls{success ? "success" : "failure 302"});
        EXPECT_EQ(unloadableWhenTold, std::vector<bool>{true});
        // Inactive accepts an unload; Startup accepts it too but without the context.
        s.context->clearCalls();
        EXPECT_EQ(s.service->unloadTaskPackage(), 0);
        EXPECT_EQ(s.context->calls(), success ? Calls{"unloadTaskPackage"} : Calls{});
    }
}

TEST(TaskRunnerService, AnExpiredClientCallbackStillEndsTheLoad) {
    ServiceUnderTest s;
    auto client = std::make_shared<RecordingLoadCallback>();
    ASSERT_EQ(s.service->loadTaskPackage(package(L"pkg"), client), 0);
    client.reset();
    s.context->lastLoadCallback()->doneParsingSuccessful();
    s.context->setResult("canUnloadTaskPackage", true);
    EXPECT_TRUE(s.service->canUnloadTaskPackage()); // Inactive asks the context
    EXPECT_EQ(s.context->calls().back(), "canUnloadTaskPackage");
}

TEST(TaskRunnerService, ALoadEndingAfterTheServiceWentTellsOnlyTheClient) {
    ServiceUnderTest s;
    auto client = std::make_shared<RecordingLoadCallback>();
    ASSERT_EQ(s.service->loadTaskPackage(package(L"pkg"), client), 0);
    auto wrapper = s.context->lastLoadCallback();
    std::weak_ptr<TaskRunnerServiceV1Impl> service = s.service;
    s.service.reset();
    ASSERT_TRUE(service.expired());
    wrapper->doneParsingFailure(301);
    EXPECT_EQ(client->outcomes(), Calls{"failure 301"});
}

TEST(TaskRunnerService, ARefusedSecondLoadLeavesTheFirstReportingThroughItsOwnWrapper) {
    ServiceUnderTest s;
    auto first = std::make_shared<RecordingLoadCallback>();
    auto second = std::make_shared<RecordingLoadCallback>();
    ASSERT_EQ(s.service->loadTaskPackage(package(L"first"), first), 0);
    auto firstWrapper = s.context->lastLoadCallback();
    EXPECT_EQ(s.service->loadTaskPackage(package(L"second"), second), 1);
    EXPECT_EQ(s.context->lastLoadCallback(), firstWrapper);
    EXPECT_EQ(s.context->lastLoadedPackage().primaryKey, L"first");

    firstWrapper->doneParsingFailure(5);
    EXPECT_EQ(first->outcomes(), Calls{"failure 5"});
    EXPECT_TRUE(second->outcomes().empty());
}

TEST(TaskRunnerService, ALoadEndingBeforeLoadTaskPackageReturnsIsJudgedAfterIt) {
    ServiceUnderTest s;
    auto client = std::make_shared<RecordingLoadCallback>();
    s.context->setResult("canUnloadTaskPackage", true);
    std::vector<bool> unloadableWhenTold;
    client->onEnd = [&] { unloadableWhenTold.push_back(s.service->canUnloadTaskPackage()); };
    // The load thread ends the load while the client's thread is still inside loadTaskPackage.
    std::unique_ptr<testsupport::TestThread> loadThread;
    s.context->onCall("loadTaskPackage", [&] {
        auto wrapper = s.context->lastLoadCallback();
        loadThread = std::make_unique<testsupport::TestThread>(
            "Task Load", [wrapper] { wrapper->doneParsingSuccessful(); });
    });
    ASSERT_EQ(s.service->loadTaskPackage(package(L"quick"), client), 0);
    ASSERT_TRUE(loadThread);
    ASSERT_TRUE(loadThread->join(5000));
    EXPECT_EQ(client->outcomes(), Calls{"success"});
    EXPECT_EQ(unloadableWhenTold, std::vector<bool>{true}); // Inactive already
    s.context->clearCalls();
    EXPECT_EQ(s.service->unloadTaskPackage(), 0); // Inactive, not Loading
    EXPECT_EQ(s.context->calls(), Calls{"unloadTaskPackage"});
}

TEST(TaskRunnerService, ASecondShutdownReturnsOnlyAfterTheFirstMadeTheStateChange) {
    ServiceUnderTest s;
    s.makeInactive();
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    s.context->onCall("shutdown", [released] { released.wait(); });

    std::promise<int> firstResult;
    std::promise<int> secondResult;
    auto first = firstResult.get_future();
    auto second = secondResult.get_future();
    testsupport::TestThread firstCaller("first shutdown",
                                        [&] { firstResult.set_value(s.service->shutdown()); });
    ASSERT_TRUE(s.context->waitForCalls(1, servicetest::BOUND));
    EXPECT_EQ(s.recognizer->calls(), Calls{"unregisterCallback"});
    testsupport::TestThread secondCaller("second shutdown",
                                         [&] { secondResult.set_value(s.service->shutdown()); });
    // The second waits for the first; its trace line shows it has entered.
    ASSERT_TRUE(s.log->waitFor(L"> TaskRunnerServiceV1::shutdown", 2));
    EXPECT_EQ(second.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);

    release.set_value();
    ASSERT_EQ(second.wait_for(servicetest::BOUND), std::future_status::ready);
    EXPECT_EQ(second.get(), 0);
    EXPECT_EQ(first.get(), 0);
    EXPECT_EQ(s.context->calls(), Calls{"shutdown"});
    s.log->clear();
    EXPECT_EQ(s.service->sleep(), 1);
    EXPECT_EQ(s.errors(), std::vector<std::wstring>{L"ShutdownState::sleep"});
}

TEST(TaskRunnerService, ASecondShutdownAfterAFailedFirstAnswersOneWithoutWaiting) {
    ServiceUnderTest s;
    s.context->throwFrom("shutdown", std::runtime_error("context failed"));
    EXPECT_THROW(s.service->shutdown(), std::runtime_error);
    EXPECT_EQ(s.service->shutdown(), 1);
}

TEST(TaskRunnerService, BeforeInitOnlyTheCallbacksAndShutdownWork) {
    auto log = std::make_shared<testsupport::CapturingLogger>();
    auto service = std::make_shared<TaskRunnerServiceV1Impl>(log);
    EXPECT_EQ(service->loadTaskPackage(package(L"early"), std::make_shared<RecordingLoadCallback>()), 1);
    service->installTaskPackage(package(L"early")); // nothing to do yet
    service->registerCallback(
        std::make_shared<servicetest::CountingRunnerCallback>(TaskRunnerCallback::sleep));
    service->unregisterCallback(TaskRunnerCallback::sleep);
    EXPECT_EQ(service->shutdown(), 0);
    EXPECT_EQ(service->shutdown(), 0); // the first did all there was to do

    try {
        service->init(std::make_shared<taskrunnertest::RecordingTaskRunner>(), nullptr);
        ADD_FAILURE() << "init took an empty directory";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "Invalid service directory pointer received by TaskRunnerServiceV1Impl");
    }
    EXPECT_TRUE(log->has(DidaruzuDovodoro::LOG_LEVEL_ERROR,
                         L"Invalid service directory pointer received by TaskRunnerServiceV1Impl"));
}

} // namespace
