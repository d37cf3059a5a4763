// PMS round trips (a client node and an echo node; then 8 client threads sharing one echo node)
// beside the same exchange over plain mutex-and-condition-variable queues, and the ratio of the two.
#include "LoadableModules/VextrelIPM/pms/PmsServiceImpl.h"
#include "bench/BenchRatioReporter.h"
#include "lib_vextrel/platform/Pms.h"

#include "testing/support/TestThread.h"

#include <benchmark/benchmark.h>

#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

// Runs two echo servers side by side, one on PMS and one on plain queues, while the benchmark
// threads act as clients that send 32 bytes and block until they come back. A client receives on a
// node or queue of its own, but the echo's inbox is shared, so that is where eight threads
// contend. main connects the echo node before starting its thread, and ends both servers with a
// stop message once the benchmarks are done.
constexpr uint16_t ECHO_TYPE = 1;
constexpr uint16_t STOP_TYPE = 2;
// Size of the nodes and of the receive buffers alike; the receive calls are given no length, so
// they must agree.
constexpr uint16_t PAYLOAD = 32;
// thread_index() indexes g_plainClients unchecked, so a thread count registered below must not
// exceed this.
constexpr int MAX_CLIENTS = 64;

// --- PMS --------------------------------------------------------------------------------------

uint16_t g_echoNode = PMS_INVALID_ID_NUM;

void pmsEcho() {
    // Read without a lock, because main sets it before this thread is created.
    const uint16_t me = g_echoNode;
    PMS_MSG_HEADER header{};
    char data[PAYLOAD];
    for (;;) {
        const PMS_STATUS status = PMS_receive(me, &header, data, PMS_WAIT_FOREVER);
        // These two statuses end the loop, since waiting again could not succeed; after other
        // failures it waits again and sends no reply.
        if (status == PMS_BAD_ID_ERR || status == PMS_SOFTWARE_ERROR || header.msgType == STOP_TYPE)
            break;
        if (status == PMS_SUCCESS)
            PMS_send(me, header.srcPmsId, ECHO_TYPE, data, header.dataLen, header.priority);
    }
}

void BM_PmsRoundTrip(benchmark::State& state) {
    uint16_t me = 0;
    // Thread 3 connects as "CLIENT3", so names do not clash within a run. The function is called
    // again for further runs with the same names, so the node is given back at the end.
    const std::string name = "CLIENT" + std::to_string(state.thread_index());
    if (PMS_connect(name.c_str(), PAYLOAD, &me) != PMS_SUCCESS) {
        state.SkipWithError("connect failed");
        return;
    }
    char data[PAYLOAD] = "ping";
    PMS_MSG_HEADER header{};
    for (auto _ : state) {
        PMS_send(me, g_echoNode, ECHO_TYPE, data, PAYLOAD, PMS_PRIORITY_MEDIUM);
        if (PMS_receiveRaw(me, &header, data, PMS_WAIT_FOREVER) != PMS_SUCCESS) {
            state.SkipWithError("receive failed");
            break;
        }
    }
    PMS_disconnect(me);
}

// --- plain queues -----------------------------------------------------------------------------

struct PlainMessage {
    int from;
    std::vector<char> data;
};

struct PlainQueue {
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<PlainMessage> messages;

    void push(PlainMessage message) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            messages.push_back(std::move(message));
        }
        // Notifying after the lock is released spares the woken thread from blocking on the mutex
        // at once. One wake-up is enough, as a queue has a single consumer.
        ready.notify_one();
    }
    PlainMessage pop() {
        std::unique_lock<std::mutex> lock(mutex);
        // The predicate covers spurious wake-ups and a message pushed before the wait began.
        ready.wait(lock, [this] { return !messages.empty(); });
        PlainMessage message = std::move(messages.front());
        messages.pop_front();
        return message;
    }
};

PlainQueue g_plainEcho;
PlainQueue g_plainClients[MAX_CLIENTS];

void plainEcho() {
    for (;;) {
        PlainMessage message = g_plainEcho.pop();
        const int from = message.from;
        // A negative sender is the stop mark and must be caught before it is used as an index.
        if (from < 0)
            break;
        g_plainClients[from].push(std::move(message));
    }
}

void BM_PlainQueueRoundTrip(benchmark::State& state) {
    const int me = state.thread_index();
    char data[PAYLOAD] = "ping";
    for (auto _ : state) {
        // The payload is allocated once here and then moved through both queues, so a round trip
        // copies it in and, below, out again.
        g_plainEcho.push({me, std::vector<char>(data, data + PAYLOAD)});
        PlainMessage reply = g_plainClients[me].pop();
        std::memcpy(data, reply.data.data(), reply.data.size());
    }
}

BENCHMARK(BM_PmsRoundTrip)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK(BM_PlainQueueRoundTrip)->Threads(1)->Threads(8)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    auto service = std::make_shared<DidaruzuDovodoro::PmsServiceImpl>(nullptr);
    DidaruzuDovodoro::setPmsService(service);
    PMS_connect("ECHO", PAYLOAD, &g_echoNode);
    auto pmsServer = std::make_unique<testsupport::TestThread>("bench-pms-echo", pmsEcho);
    auto plainServer = std::make_unique<testsupport::TestThread>("bench-plain-echo", plainEcho);

    benchsupport::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const char* threads : {"threads:1", "threads:8"})
        reporter.printRatio(std::string("PMS round trip / plain queue round trip, ") + threads,
                            std::string("BM_PmsRoundTrip/real_time/") + threads,
                            std::string("BM_PlainQueueRoundTrip/real_time/") + threads, 2);

    // Sent while the PMS service is still up; the echo thread sits in an endless receive, so
    // PMS_shutdown comes after both thread objects are gone.
    PMS_send(PMS_INVALID_ID_NUM, g_echoNode, STOP_TYPE, nullptr, 0, PMS_PRIORITY_HIGH);
    g_plainEcho.push({-1, {}});
    pmsServer.reset();
    plainServer.reset();
    PMS_shutdown();
    benchmark::Shutdown();
    return 0;
}
