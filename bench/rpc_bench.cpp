// JSON-RPC round trips (log_msg, get_all_valid_commands) through a REQ client against the real
// communications manager and command processor, beside a bare REQ/REP echo of replies of equal
// size (goal: within 1.5x); and notifications published from 4 threads through the numbering
// shim, counted by a SUB client, beside bare PUB sends of the same texts under a mutex (goal:
// within 2x, no gap in the numbers).
#include "LoadableModules/RpcModule/CommMgrToCmdProcessorShim.h"
#include "LoadableModules/RpcModule/CompactJsonWriter.h"
#include "LoadableModules/RpcModule/JsonAsyncNotification.h"
#include "LoadableModules/RpcModule/RpcCommandProcessor.h"
#include "LoadableModules/RpcModule/RpcCommunicationsMgr.h"
#include "Platform/Zmq/ZmqBaseSocket.h"
#include "bench/BenchRatioReporter.h"
#include "testing/support/FreePort.h"
#include "testing/support/MapServiceDirectory.h"
#include "testing/support/TestThread.h"

#include <benchmark/benchmark.h>
#include <zmq.hpp>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace {

namespace Zmq = DidaruzuDovodoro::Platform::Zmq;

const std::string LOG_MSG = R"({"id":1,"method":"log_msg","params":["bench"]})";
const std::string ALL_COMMANDS = R"({"id":2,"method":"get_all_valid_commands"})";

std::shared_ptr<RpcModule::RpcCommandProcessor> g_processor;
std::shared_ptr<RpcModule::RpcCommunicationsMgr> g_manager;
std::string g_rpcEndpoint;
std::string g_notificationEndpoint;
std::string g_echoEndpoint;
std::string g_barePubEndpoint;
std::atomic<bool> g_stop{false};
zmq::context_t g_clientContext;

std::string replyOf(const std::string& request) {
    Json::Value response;
    g_processor->onRequest(request.data(), static_cast<int32_t>(request.size()), response);
    return RpcModule::writeCompactJson(response);
}

void roundTrips(benchmark::State& state, const std::string& endpoint, const std::string& request) {
    zmq::socket_t client(g_clientContext, zmq::socket_type::req);
    client.set(zmq::sockopt::linger, 0);
    client.set(zmq::sockopt::rcvtimeo, 5000);
    client.connect(endpoint);
    for (auto _ : state) {
        zmq::message_t reply;
        if (!client.send(zmq::buffer(request), zmq::send_flags::none) || !client.recv(reply)) {
            state.SkipWithError("the round trip failed");
            break;
        }
        benchmark::DoNotOptimize(reply.data());
    }
}

void BM_RpcLogMsg(benchmark::State& state) {
    roundTrips(state, g_rpcEndpoint, LOG_MSG);
}
void BM_RpcGetAllValidCommands(benchmark::State& state) {
    roundTrips(state, g_rpcEndpoint, ALL_COMMANDS);
}
// The echo server answers a request with the RPC reply of equal size.
void BM_BareEchoLogMsg(benchmark::State& state) {
    roundTrips(state, g_echoEndpoint, LOG_MSG);
}
void BM_BareEchoGetAllValidCommands(benchmark::State& state) {
    roundTrips(state, g_echoEndpoint, ALL_COMMANDS);
}

// On the process's context, as the RPC server's sockets are.
void echoServer(std::string logMsgReply, std::string commandsReply) {
    auto server = Zmq::getZmqBaseSocket(nullptr);
    server->bind(g_echoEndpoint, Zmq::ZMQ_KIND_REP);
    while (!g_stop) {
        zmq_pollitem_t item{server->handle(), 0, ZMQ_POLLIN, 0};
        if (zmq_poll(&item, 1, 100) <= 0)
            continue;
        zmq_msg_t request;
        zmq_msg_init(&request);
        const int length = server->receive(&request, 0);
        const bool isLogMsg =
            length >= 0 && std::string(static_cast<const char*>(zmq_msg_data(&request)), length) == LOG_MSG;
        zmq_msg_close(&request);
        server->send(isLogMsg ? logMsgReply : commandsReply, 0);
    }
}

// Counts the notifications of one run and the breaks in their numbering.
struct Counter {
    std::atomic<uint64_t> received{0};
    std::atomic<uint64_t> gaps{0};
    int64_t last = -1;
};
Counter g_shimCount;
Counter g_bareCount;

void countNotifications(const std::string& endpoint, Counter& counter) {
    zmq::socket_t subscriber(g_clientContext, zmq::socket_type::sub);
    subscriber.set(zmq::sockopt::linger, 0);
    subscriber.set(zmq::sockopt::rcvhwm, 0);
    subscriber.set(zmq::sockopt::subscribe, "bench,");
    subscriber.connect(endpoint);
    while (!g_stop) {
        zmq::pollitem_t item{subscriber.handle(), 0, ZMQ_POLLIN, 0};
        if (zmq::poll(&item, 1, std::chrono::milliseconds(100)) <= 0)
            continue;
        zmq::message_t message;
        if (!subscriber.recv(message))
            continue;
        const std::string text = message.to_string();
        const size_t at = text.find("\"sequence_number\":");
        if (at == std::string::npos)
            continue;
        const int64_t number = std::strtoll(text.c_str() + at + 18, nullptr, 10);
        if (counter.last >= 0 && number != counter.last + 1)
            ++counter.gaps;
        counter.last = number;
        ++counter.received;
    }
}

std::unique_ptr<RpcModule::OperBrisqueCommMgrToCmdProcessorShim> g_shim;
std::shared_ptr<Zmq::ZmqBaseSocket> g_barePub;
std::mutex g_barePubLock;
uint32_t g_bareSequence = 0;

RpcModule::JsonAsyncNotification benchNotification() {
    RpcModule::JsonAsyncNotification notification("bench", "tick");
    notification.addMember("value", int32_t(42));
    return notification;
}

void publishBare();

void BM_ShimPublish(benchmark::State& state) {
    for (auto _ : state) {
        RpcModule::JsonAsyncNotification notification = benchNotification();
        g_shim->publish(notification);
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_BarePublishUnderMutex(benchmark::State& state) {
    for (auto _ : state)
        publishBare();
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_RpcLogMsg)->UseRealTime();
BENCHMARK(BM_BareEchoLogMsg)->UseRealTime();
BENCHMARK(BM_RpcGetAllValidCommands)->UseRealTime();
BENCHMARK(BM_BareEchoGetAllValidCommands)->UseRealTime();
BENCHMARK(BM_ShimPublish)->Threads(4)->Iterations(20000)->UseRealTime();
BENCHMARK(BM_BarePublishUnderMutex)->Threads(4)->Iterations(20000)->UseRealTime();

void publishBare() {
    RpcModule::JsonAsyncNotification notification = benchNotification();
    std::lock_guard<std::mutex> lock(g_barePubLock);
    notification.addMember("sequence_number", g_bareSequence++);
    g_barePub->send(notification.toString(), 0);
}

// Waits, within a bound, until the counter has reached `count`.
bool waitForCount(const Counter& counter, uint64_t count) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (counter.received < count && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return counter.received >= count;
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    auto directory = std::make_shared<testsupport::MapServiceDirectory>();
    g_processor = std::make_shared<RpcModule::RpcCommandProcessor>(directory, nullptr,
                                                                   [](RpcModule::JsonAsyncNotification&) {});
    RpcModule::RpcCommSettings settings;
    settings.requestPort = testsupport::freeLoopbackPort();
    settings.notificationPort = testsupport::freeLoopbackPort();
    RpcModule::RpcCommandProcessor* processor = g_processor.get();
    g_manager = std::make_shared<RpcModule::RpcCommunicationsMgr>(
        nullptr,
        [processor](const char* data, int32_t length, Json::Value& response) {
            processor->onRequest(data, length, response);
        },
        settings);
    g_manager->start();
    g_rpcEndpoint = Zmq::ZmqUtils::getLocalTcpServerSockNameFromPort(settings.requestPort);
    g_notificationEndpoint = Zmq::ZmqUtils::getLocalTcpServerSockNameFromPort(settings.notificationPort);
    g_echoEndpoint = Zmq::ZmqUtils::getLocalTcpServerSockNameFromPort(testsupport::freeLoopbackPort());
    g_barePubEndpoint = Zmq::ZmqUtils::getLocalTcpServerSockNameFromPort(testsupport::freeLoopbackPort());
    g_shim = std::make_unique<RpcModule::OperBrisqueCommMgrToCmdProcessorShim>(nullptr, nullptr);
    g_shim->setCommMgr(g_manager);
    g_barePub = Zmq::getZmqBaseSocket(nullptr);
    g_barePub->bind(g_barePubEndpoint, Zmq::ZMQ_KIND_PUB);

    auto echo = std::make_unique<testsupport::TestThread>(
        "bench-zmq-echo",
        [logMsg = replyOf(LOG_MSG), commands = replyOf(ALL_COMMANDS)] { echoServer(logMsg, commands); });
    auto shimCounter = std::make_unique<testsupport::TestThread>(
        "bench-sub-rpc", [] { countNotifications(g_notificationEndpoint, g_shimCount); });
    auto bareCounter = std::make_unique<testsupport::TestThread>(
        "bench-sub-bare", [] { countNotifications(g_barePubEndpoint, g_bareCount); });
    // Subscriptions travel to the publishers asynchronously: probes go out until both counters
    // have one. The probes are numbered like the rest, so the runs continue their numbering.
    for (int i = 0; i < 1000 && (g_shimCount.received == 0 || g_bareCount.received == 0); ++i) {
        RpcModule::JsonAsyncNotification probe = benchNotification();
        g_shim->publish(probe);
        publishBare();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const uint64_t probes = g_shimCount.received;

    benchsupport::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatio("RPC log_msg round trip / bare REQ-REP echo", "BM_RpcLogMsg/real_time",
                        "BM_BareEchoLogMsg/real_time", 1.5);
    reporter.printRatio("RPC get_all_valid_commands round trip / bare REQ-REP echo",
                        "BM_RpcGetAllValidCommands/real_time", "BM_BareEchoGetAllValidCommands/real_time",
                        1.5);
    reporter.printRatio("notification through the shim, 4 threads / bare PUB under a mutex",
                        "BM_ShimPublish/iterations:20000/real_time/threads:4",
                        "BM_BarePublishUnderMutex/iterations:20000/real_time/threads:4", 2);
    // 4 threads of 20000 notifications each, when the run was selected.
    waitForCount(g_shimCount, probes + 80000);
    std::printf("notifications counted by the SUB client: %llu, gaps in the numbers: %llu (goal: 0)\n",
                static_cast<unsigned long long>(g_shimCount.received.load()),
                static_cast<unsigned long long>(g_shimCount.gaps.load()));
    g_stop = true;
    echo.reset();
    shimCounter.reset();
    bareCounter.reset();
    g_manager->stop();
    return 0;
}
