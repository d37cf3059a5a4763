// Output audio through a DRVCOMM session's writer against a bare send: batches of ADPCM elements
// queued with sendEncodedAudio until the peer end of a socketpair has read every framed byte,
// beside the same framed bytes written with send() and read by the same peer.
#include "BenchRatioReporter.h"
#include "LoadableModules/OmbraAudio/drvcomm/Drvcomm.h"
#include "LoadableModules/OmbraAudio/drvcomm/tests/QuietSessionCallbacks.h"
#include "SocketDrain.h"
#include "testing/support/SocketChannel.h"

#include "DidaruzuDovodoro/Logging/NullLogger.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/ThreadedMethod.h"

#include <benchmark/benchmark.h>

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

constexpr size_t BLOCK_BYTES = 260; // one 1024-sample ADPCM block: 4-byte header + 256 data bytes
constexpr size_t WIRE_BYTES = BLOCK_BYTES + 4;

class NullReceiver : public drvcommtest::QuietNotificationReceiver {
public:
    void onError(int32_t) override { failed = true; }
    std::atomic<bool> failed{false};
};

class ReleasingSender : public DRVCOMM::DataSender {
public:
    void send(std::shared_ptr<AudioPacketToken>) override {}
};

std::shared_ptr<AdpcmAudioPacket> makeBlock() {
    auto packet = std::make_shared<AdpcmAudioPacket>();
    packet->data.buffer.resize(BLOCK_BYTES);
    for (size_t i = 0; i < BLOCK_BYTES; ++i)
        packet->data.buffer[i] = static_cast<uint8_t>(i * 13);
    packet->data.buffer[2] = 40; // a valid step index
    packet->data.buffer[3] = 0;
    return packet;
}

void BM_WriterEncodedAudio(benchmark::State& state) {
    const auto batch = static_cast<size_t>(state.range(0));
    int peer = -1;
    auto channel = testsupport::SocketChannel::makePair(&peer);
    if (!channel)
        throw std::runtime_error("no socketpair");
    SocketDrain drain(peer);
    auto receiver = std::make_shared<NullReceiver>();
    auto sender = std::make_shared<ReleasingSender>();
    // Keep-alive and answer time-outs far beyond the run.
    auto session =
        std::make_shared<DRVCOMM>(channel, receiver,
                                  std::make_shared<DidaruzuDovodoro::Audio::InputAudioReceiverShim>(
                                      [](std::shared_ptr<AudioPacketToken>) {}),
                                  sender, sender, uint16_t{0}, 600'000, 600'000, 600'000, 9000, 12,
                                  std::make_shared<DidaruzuDovodoro::NullLogger>(L"bench"));
    drain.waitFor(10); // the session's first FEATURECTL
    uint64_t expected = drain.received();

    const std::shared_ptr<AdpcmAudioPacket> block = makeBlock();
    for (auto _ : state) {
        for (size_t i = 0; i < batch; ++i)
            session->sendEncodedAudio(
                std::make_shared<AudioPacketToken>(block, std::weak_ptr<AudioPacketReturnFunction>()));
        expected += batch * WIRE_BYTES;
        drain.waitFor(expected);
    }
    if (receiver->failed)
        state.SkipWithError("the session reported an error");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * batch * WIRE_BYTES));
    session.reset();
}

void BM_BareSend(benchmark::State& state) {
    const auto batch = static_cast<size_t>(state.range(0));
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
        throw std::runtime_error("no socketpair");
    SocketDrain drain(fds[1]);
    const std::shared_ptr<AdpcmAudioPacket> block = makeBlock();
    std::vector<uint8_t> framed(WIRE_BYTES);
    framed[0] = static_cast<uint8_t>(WIRE_BYTES);
    framed[1] = static_cast<uint8_t>(WIRE_BYTES >> 8);
    framed[2] = 1;
    framed[3] = 3;
    std::copy(block->data.buffer.begin(), block->data.buffer.end(), framed.begin() + 4);
    uint64_t expected = 0;
    for (auto _ : state) {
        for (size_t i = 0; i < batch; ++i)
            for (size_t done = 0; done < framed.size();) {
                const ssize_t sent = ::send(fds[0], framed.data() + done, framed.size() - done, MSG_NOSIGNAL);
                if (sent <= 0)
                    throw std::runtime_error("send failed");
                done += static_cast<size_t>(sent);
            }
        expected += batch * WIRE_BYTES;
        drain.waitFor(expected);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * batch * WIRE_BYTES));
    ::close(fds[0]);
}

BENCHMARK(BM_WriterEncodedAudio)->Arg(1)->Arg(36)->UseRealTime();
BENCHMARK(BM_BareSend)->Arg(1)->Arg(36)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchsupport::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatio("writer / bare send, one ADPCM block (thread hand-off)",
                        "BM_WriterEncodedAudio/1/real_time", "BM_BareSend/1/real_time", 2);
    reporter.printRatio("writer / bare send, 36 ADPCM blocks", "BM_WriterEncodedAudio/36/real_time",
                        "BM_BareSend/36/real_time", 2);
    return 0;
}
