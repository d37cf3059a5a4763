// A WAV file played by the sound card's input stream (file backend) through the receiver to a C
// callback; a consumer thread hands every buffer back, as the terminal library does.
#include "LoadableModules/VextrelIPM/adapters/AudioInputReceiverQXLD.h"
#include "LoadableModules/ZEDOV32/AnalogInputAudioStream.h"

#include "testing/support/ChildProcess.h"
#include "testing/support/TestDataRoot.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <fstream>
#include <iterator>
#include <mutex>
#include <thread>

using namespace VextrelApplication;

namespace {

constexpr auto BOUND = std::chrono::seconds(10);

// What the terminal library's system-audio helper does: copies the samples, and returns each
// buffer later from its own thread.
struct Consumer {
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<void*> toReturn;
    std::vector<char> bytes;
    size_t delivered = 0;
    bool wrongFormat = false;
};
Consumer* g_consumer = nullptr;

void systemAudioCallback(void* data, uint32_t length, uint32_t format, uint32_t packetWord) {
    const auto* raw = static_cast<const SYSAUDIO_AUDIO_RAW_DATA*>(data);
    std::lock_guard<std::mutex> lock(g_consumer->mutex);
    if (format != 0 || length != sizeof(SYSAUDIO_AUDIO_RAW_DATA) || packetWord != 0 ||
        raw->sampleRate != 11025)
        g_consumer->wrongFormat = true;
    const auto* first = reinterpret_cast<const char*>(raw->samples);
    g_consumer->bytes.insert(g_consumer->bytes.end(), first, first + raw->sampleCount * 2);
    ++g_consumer->delivered;
    g_consumer->toReturn.push_back(data);
    g_consumer->changed.notify_all();
}

TEST(AudioInputFromSoundCard, EveryPacketReachesTheCallbackAndGoesBackToTheStream) {
    auto& root =
        testsupport::processDataRoot({.stem = "vextrel-adapters-test", .unset = {"BRONTHEIM_WAVE_DEVICE"}});
    const std::string wav = root.path() + "/tone.wav";
    const testsupport::RunResult sox =
        testsupport::run({VEXTREL_ADAPTERS_SOX, "-q", "-n", "-r", "11025", "-c", "1", "-b", "16", "-e",
                          "signed-integer", wav, "synth", "3", "sine", "440"});
    ASSERT_EQ(sox.exitCode, 0) << sox.output;
    std::ifstream file(wav, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    ASSERT_GT(bytes.size(), 44u);
    const std::vector<char> pcm(bytes.begin() + 44, bytes.end()); // sox's plain 44-byte header
    constexpr size_t bufferSize = 2048;
    constexpr size_t discarded = 6 * bufferSize; // the stream drops its first half second
    const size_t expectedPackets = (pcm.size() - discarded + bufferSize - 1) / bufferSize;

    Consumer consumer;
    g_consumer = &consumer;
    auto receiver = std::make_shared<AudioInputReceiverQXLD>(nullptr);
    receiver->setCallback(systemAudioCallback);
    // Four buffers in the pool: capture goes on only because returned buffers come back.
    auto stream = std::make_shared<DidaruzuDovodoro::Audio::AnalogInputAudioStream>(
        11025, 4, static_cast<int32_t>(bufferSize), nullptr,
        DidaruzuDovodoro::Platform::WaveAudio::WaveDriver::create("file:in=" + wav +
                                                                  ",pace=fast,at_end=stop"));

    std::atomic<bool> stop{false};
    std::thread returner([&] {
        std::unique_lock<std::mutex> lock(consumer.mutex);
        while (!stop) {
            consumer.changed.wait_for(lock, std::chrono::milliseconds(100),
                                      [&] { return stop || !consumer.toReturn.empty(); });
            while (!consumer.toReturn.empty()) {
                void* data = consumer.toReturn.front();
                consumer.toReturn.pop_front();
                lock.unlock();
                receiver->returnInputBuffer(data, 0);
                lock.lock();
            }
        }
    });
    stream->start(receiver);
    {
        std::unique_lock<std::mutex> lock(consumer.mutex);
        EXPECT_TRUE(
            consumer.changed.wait_for(lock, BOUND, [&] { return consumer.delivered >= expectedPackets; }))
            << consumer.delivered << " of " << expectedPackets;
    }
    stream->stop(receiver);
    stop = true;
    consumer.changed.notify_all();
    returner.join();

    EXPECT_FALSE(consumer.wrongFormat);
    ASSERT_GE(consumer.bytes.size(), pcm.size() - discarded);
    EXPECT_TRUE(std::equal(pcm.begin() + discarded, pcm.end(), consumer.bytes.begin()));
    EXPECT_EQ(receiver->heldCount(), 0u);
    EXPECT_EQ(stream->getNumTokensOut(), 0u);
    g_consumer = nullptr;
}

} // namespace
