// The audio families over the sound card's own streams on the file backend: a WAV made by sox
// captured through QXLD_AudioInputStart into a C callback, every buffer handed back with
// QXLD_ReturnInputBuffer; PCM submitted with QXLD_AudioOutputSubmit played into a WAV file.
#include "LoadableModules/VextrelIPM/adapters/AudioInputReceiverQXLD.h"
#include "LoadableModules/VextrelIPM/bridge/VextrelIPM_AudioInput.h"
#include "LoadableModules/VextrelIPM/bridge/VextrelIPM_AudioOutput.h"
#include "LoadableModules/VextrelIPM/bridge/tests/AudioFakes.h"
#include "LoadableModules/ZEDOV32/ZeDov32AnalogServices.h"
#include "testing/support/ChildProcess.h"
#include "testing/support/TestDataRoot.h"
#include "testing/support/TestThread.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <fstream>
#include <iterator>
#include <mutex>

using namespace bridgetest;

namespace {

constexpr auto BOUND = std::chrono::seconds(10);
constexpr int32_t RATE = 11025;
constexpr size_t BUFFER_BYTES = 2048;

std::vector<char> readFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// The terminal library's side: copies each buffer's samples, returns the buffers from its own thread.
struct Consumer {
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<void*> toReturn;
    std::vector<char> bytes;
    size_t delivered = 0;
    bool wrongRecord = false;
};
Consumer* g_consumer = nullptr;

void systemAudioCallback(void* data, uint32_t length, uint32_t format, uint32_t) {
    const auto* raw = static_cast<const SYSAUDIO_AUDIO_RAW_DATA*>(data);
    std::lock_guard<std::mutex> lock(g_consumer->mutex);
    if (format != 0 || length != sizeof(SYSAUDIO_AUDIO_RAW_DATA) || raw->sampleRate != RATE)
        g_consumer->wrongRecord = true;
    const auto* first = reinterpret_cast<const char*>(raw->samples);
    g_consumer->bytes.insert(g_consumer->bytes.end(), first, first + raw->sampleCount * 2);
    ++g_consumer->delivered;
    g_consumer->toReturn.push_back(data);
    g_consumer->changed.notify_all();
}

class AudioStreamsTest : public BridgeTest {
protected:
    const testsupport::TestDataRoot& root = testsupport::processDataRoot();
};

TEST_F(AudioStreamsTest, CapturedSpeechReachesTheCallbackAndEveryBufferGoesBack) {
    const std::string wav = root.path() + "/speech.wav";
    const auto sox = testsupport::run({VEXTREL_BRIDGE_SOX, "-q", "-n", "-r", "11025", "-c", "1", "-b", "16",
                                       "-e", "signed-integer", wav, "synth", "2", "sine", "300-900"});
    ASSERT_EQ(0, sox.exitCode) << sox.output;
    const std::vector<char> file = readFile(wav);
    ASSERT_GT(file.size(), 44u);
    const std::vector<char> pcm(file.begin() + 44, file.end());
    constexpr size_t discarded = 6 * BUFFER_BYTES; // the card's stream drops its first half second
    const size_t expectedPackets = (pcm.size() - discarded + BUFFER_BYTES - 1) / BUFFER_BYTES;

    // Four buffers: capture goes on only because the returned ones come back to the stream.
    auto input = std::make_shared<DidaruzuDovodoro::Audio::AnalogAudioInput>(
        nullptr, RATE, 4, static_cast<int32_t>(BUFFER_BYTES),
        DidaruzuDovodoro::Platform::WaveAudio::WaveDriver::create("file:in=" + wav +
                                                                  ",pace=fast,at_end=stop"));
    auto apc = std::make_shared<FakeAudioPathControl>();
    auto receiver = std::make_shared<VextrelApplication::AudioInputReceiverQXLD>(logger);
    record->inputService = input;
    record->audioPathControlService = apc;
    record->audioInputReceiver = receiver;

    Consumer consumer;
    g_consumer = &consumer;
    QXLD_SetupAudioInputNotification(systemAudioCallback);
    bool stop = false;
    {
        testsupport::TestThread returner("BufferReturner", [&] {
            std::unique_lock<std::mutex> lock(consumer.mutex);
            for (;;) {
                consumer.changed.wait(lock, [&] { return stop || !consumer.toReturn.empty(); });
                while (!consumer.toReturn.empty()) {
                    void* data = consumer.toReturn.front();
                    consumer.toReturn.pop_front();
                    lock.unlock();
                    QXLD_ReturnInputBuffer(data, 0);
                    lock.lock();
                }
                if (stop)
                    return;
            }
        });
        ASSERT_TRUE(QXLD_AudioInputStart());
        {
            std::unique_lock<std::mutex> lock(consumer.mutex);
            EXPECT_TRUE(
                consumer.changed.wait_for(lock, BOUND, [&] { return consumer.delivered >= expectedPackets; }))
                << consumer.delivered << " of " << expectedPackets;
        }
        EXPECT_TRUE(QXLD_AudioInputStop());
        {
            std::lock_guard<std::mutex> lock(consumer.mutex);
            stop = true;
        }
        consumer.changed.notify_all();
    }
    QXLD_SetupAudioInputNotification(nullptr);
    g_consumer = nullptr;

    EXPECT_FALSE(consumer.wrongRecord);
    ASSERT_GE(consumer.bytes.size(), pcm.size() - discarded);
    EXPECT_TRUE(std::equal(pcm.begin() + discarded, pcm.end(), consumer.bytes.begin()));
    EXPECT_EQ(0u, receiver->heldCount());
    EXPECT_EQ(0u, input->stream()->getNumTokensOut());
}

TEST_F(AudioStreamsTest, SubmittedPcmIsPlayedIntoTheOutputFile) {
    const std::string wav = root.path() + "/played.wav";
    auto output = std::make_shared<DidaruzuDovodoro::Audio::ZeDov32AnalogOutput>(
        nullptr, DidaruzuDovodoro::Platform::WaveAudio::WaveDriver::create("file:out=" + wav + ",pace=fast"));
    output->activateOutput();
    record->outputAudioStream = output->getOutputStream(0);

    std::vector<char> submitted;
    for (int block = 0; block < 8; ++block) {
        std::vector<char> samples(BUFFER_BYTES);
        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] = static_cast<char>((block * 31 + i * 7) & 0x7f);
        ASSERT_TRUE(QXLD_AudioOutputSubmit(samples.data(), samples.size())) << block;
        submitted.insert(submitted.end(), samples.begin(), samples.end());
    }
    EXPECT_EQ(RATE, QXLD_AudioOutputGetSampleRate());
    const auto deadline = std::chrono::steady_clock::now() + BOUND;
    while (QXLD_AudioOutputIsPending() > 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(0, QXLD_AudioOutputIsPending());
    record->outputAudioStream.reset();
    output->deactivateOutput();
    output.reset();

    const std::vector<char> played = readFile(wav);
    EXPECT_NE(played.end(), std::search(played.begin(), played.end(), submitted.begin(), submitted.end()))
        << played.size() << " bytes in the file";
}

} // namespace
