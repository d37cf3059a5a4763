// What the service tests share: the service over a recording runner context with recording fakes of
// the recognizer, speech output, language strings and parameters; a recording load callback and a
// task-runner callback that can be waited for.
#pragma once

#include "LoadableModules/TaskRunner/Service/TaskRunnerServiceV1Impl.h"
#include "LoadableModules/TaskRunner/tests/RecordingTaskRunner.h"
#include "LoadableModules/VextrelIPM/testsupport/ConfigParamSvcStub.h"
#include "testing/dialogue/FakeRecognizer.h"
#include "testing/dialogue/FakeServices.h"
#include "testing/dialogue/FakeSpeak.h"
#include "testing/support/CapturingLogger.h"
#include "testing/support/MapServiceDirectory.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace servicetest {

constexpr std::chrono::seconds BOUND{5};

// How each load ended, in order ("success", "failure <code>"), with an optional probe run inside.
class RecordingLoadCallback : public TaskPackageLoadCallback {
public:
    std::function<void()> onEnd;

    void doneParsingSuccessful() override { add("success"); }
    void doneParsingFailure(int32_t errorCode) override { add("failure " + std::to_string(errorCode)); }
    std::vector<std::string> outcomes() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_outcomes;
    }
    // True once a load has ended; waits at most BOUND.
    bool waitForOutcome() const {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_told.wait_for(lock, BOUND, [&] { return !m_outcomes.empty(); });
    }

private:
    void add(std::string outcome) {
        if (onEnd)
            onEnd();
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_outcomes.push_back(std::move(outcome));
        }
        m_told.notify_all();
    }
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_told;
    std::vector<std::string> m_outcomes;
};

// Counts its calls on the delivery thread.
class CountingRunnerCallback : public TaskRunnerCallback {
public:
    explicit CountingRunnerCallback(int32_t kind) : TaskRunnerCallback(kind) {}
    void invoke() override {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            ++m_count;
        }
        m_called.notify_all();
    }
    // True once called at least count times; waits at most BOUND.
    bool waitForCalls(int count) {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_called.wait_for(lock, BOUND, [&] { return m_count >= count; });
    }
    int count() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_count;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_called;
    int m_count = 0;
};

// Which services the directory holds when init looks them up.
struct Present {
    bool recognizer = true;
    bool speak = true;
    bool systrings = true;
    bool params = true;
};

// The service, initialised over the recording context, with every service it looks up present.
struct ServiceUnderTest {
    std::shared_ptr<testsupport::CapturingLogger> log = std::make_shared<testsupport::CapturingLogger>();
    std::shared_ptr<testsupport::MapServiceDirectory> directory =
        std::make_shared<testsupport::MapServiceDirectory>();
    std::shared_ptr<dialoguetest::FakeRecognizer> recognizer =
        std::make_shared<dialoguetest::FakeRecognizer>();
    std::shared_ptr<dialoguetest::FakeSpeak> speak = std::make_shared<dialoguetest::FakeSpeak>();
    std::shared_ptr<dialoguetest::FakeSystring> systrings = std::make_shared<dialoguetest::FakeSystring>();
    std::shared_ptr<ConfigParamSvcStub> params = std::make_shared<ConfigParamSvcStub>();
    std::shared_ptr<taskrunnertest::RecordingTaskRunner> context =
        std::make_shared<taskrunnertest::RecordingTaskRunner>();
    std::shared_ptr<TaskRunnerServiceV1Impl> service = std::make_shared<TaskRunnerServiceV1Impl>(log);

    explicit ServiceUnderTest(Present present = {}) {
        if (present.recognizer)
            directory->registerService(RecognizerServiceV1::REGISTRATION_NAME, recognizer);
        if (present.speak)
            directory->registerService(VSpeakServiceV1::REGISTRATION_NAME, speak);
        if (present.systrings)
            directory->registerService(DidaruzuDovodoro::LanguageSystringServiceV2::REGISTRATION_NAME,
                                       systrings);
        if (present.params)
            directory->registerService(ConfigParamSvcV1::REGISTRATION_NAME, params);
        service->init(context, directory);
    }

    // Startup -> Inactive: the persisted package loads.
    void makeInactive() {
        context->setResult("loadPersistedTaskPackage", true);
        service->loadPersistedTaskPackage();
        context->clearCalls();
    }
    // Inactive -> Running: the recognizer is ready.
    void makeRunning() {
        makeInactive();
        service->wakeup();
        context->clearCalls();
        recognizer->clearCalls();
    }
    std::vector<std::wstring> errors() const { return log->texts(DidaruzuDovodoro::LOG_LEVEL_ERROR); }
};

} // namespace servicetest
