// A recognition from the recognizer's callback through the task event processor (its timer thread
// running, a period restarted by each recognition) into a task that queues a copy of the record,
// beside the bare mutex-and-deque push of that copy; goal: within 2x.
#include "DidaruzuDovodoro/Logging/NullLogger.h"
#include "LoadableModules/TaskRunner/Events/StateChangeRequestHandler.h"
#include "LoadableModules/TaskRunner/Events/TaskEventProcessor.h"
#include "LoadableModules/TaskRunner/Task/NullTask.h"
#include "bench/BenchRatioReporter.h"

#include <benchmark/benchmark.h>

#include <deque>
#include <memory>
#include <mutex>
#include <stdexcept>

namespace {

// The records a task keeps for its own thread, bounded so that a long run does not grow it.
struct RecordQueue {
    std::mutex mutex;
    std::deque<RecognitionEvent> records;

    void push(const RecognitionEvent& event) {
        std::lock_guard<std::mutex> lock(mutex);
        records.push_back(event);
        if (records.size() > 256)
            records.pop_front();
    }
};

class QueueingTask : public TaskExecution::NullTask {
public:
    void handleRecognizerEvent(const RecognitionEvent& event) override { queue.push(event); }

    RecordQueue queue;
};

RecognitionEvent recognition() {
    RecognitionEvent event;
    event.type = RECOG_EVENT_VOCAB_RECOG;
    event.startTick = 123456;
    event.isVocabularyWord = true;
    event.text = L"ready";
    return event;
}

void BM_RecognitionToTaskQueue(benchmark::State& state) {
    // A logger present with logging off, as a runner's is when debug lines are not wanted.
    auto logger = std::make_shared<DidaruzuDovodoro::NullLogger>(L"bench");
    auto delivery = std::make_shared<StateChangeRequestHandler>(logger);
    TaskEventProcessor processor(delivery, nullptr, logger);
    auto task = std::make_shared<QueueingTask>();
    processor.startThread();
    processor.attachTask(task);
    processor.startSpeechWaitTimer();
    const std::shared_ptr<RecognizerServiceCallbackV1> callback = processor.getCallbackObject();
    const RecognitionEvent event = recognition();
    for (auto _ : state)
        callback->onRecognizerEvent(event);
    if (task->queue.records.empty() || task->queue.records.back().text != event.text)
        throw std::logic_error("the recognition did not reach the task's queue");
    processor.detachTask();
    processor.stopThread();
    delivery->stop();
}

void BM_BareMutexDequePush(benchmark::State& state) {
    RecordQueue queue;
    const RecognitionEvent event = recognition();
    for (auto _ : state)
        queue.push(event);
    benchmark::DoNotOptimize(queue.records.size());
}

BENCHMARK(BM_RecognitionToTaskQueue)->UseRealTime();
BENCHMARK(BM_BareMutexDequePush)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchsupport::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatio("recognition to the task's queue / bare mutex-and-deque push",
                        "BM_RecognitionToTaskQueue/real_time", "BM_BareMutexDequePush/real_time", 2.0);
    benchmark::Shutdown();
    return 0;
}
