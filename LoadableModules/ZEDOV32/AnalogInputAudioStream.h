// The sound card's input stream: wave-in buffers pumped to the registered receivers on the
// "Analog Audio Input Processing" thread.
#pragma once

#include "DidaruzuDovodoro/Audio/AudioPacketFactory.h"
#include "DidaruzuDovodoro/Audio/AudioStreams.h"
#include "DidaruzuDovodoro/Logging/Logger.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Mutex.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/ThreadedMethod.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/WaitableQueue.h"
#include "Platform/WaveAudio/WaveAudio.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <stdexcept>
#include <vector>

namespace DidaruzuDovodoro::Audio {

// A device failure, with the device function's result code.
class WaveDriverError : public std::runtime_error {
public:
    WaveDriverError(const std::string& what, uint32_t code) : std::runtime_error(what), m_code(code) {}
    uint32_t code() const { return m_code; }

private:
    uint32_t m_code;
};

// Each start of capture discards the first half second. Every receiver gets its own token for a
// delivered buffer; the buffer goes back to the device once, after the last of them is dropped.
// Receivers are called on the pump thread with the stream lock held: they must not call start or
// stop of this stream from receiveAudio, and a receiver that keeps tokens holds capture back.
class AnalogInputAudioStream : public InputAudioStream {
public:
    // Opens the device and queues every buffer; throws WaveDriverError on device failures.
    AnalogInputAudioStream(int32_t sampleRate, int32_t bufferCount, int32_t bufferSize,
                           std::shared_ptr<Logger> logger,
                           std::shared_ptr<DidaruzuDovodoro::Platform::WaveAudio::WaveDriver> driver =
                               DidaruzuDovodoro::Platform::WaveAudio::WaveDriver::getDefault());
    virtual ~AnalogInputAudioStream();

    AnalogInputAudioStream(const AnalogInputAudioStream&) = delete;
    AnalogInputAudioStream& operator=(const AnalogInputAudioStream&) = delete;

    int32_t getFormat() override { return STREAM_FORMAT_PCM; }
    int32_t getSampleRate() override { return m_sampleRate; }
    // The same receiver twice throws std::invalid_argument "InputAudioStream started twice.".
    void start(std::shared_ptr<InputAudioReceiver> receiver) override;
    // An unknown receiver changes nothing.
    void stop(std::shared_ptr<InputAudioReceiver> receiver) override;
    void reservedHook() override {}
    virtual int32_t getBufferSize() { return m_bufferSize; }

    // The input service's gate; start and stop do not look at it.
    void allowCapture();
    void disallowCapture();

    // Copied into each delivered packet's gain; none on the PC, so packets carry 0.0.
    void setGainSource(std::shared_ptr<float> gain);

    // The device handle, for the mixer that serves it.
    DidaruzuDovodoro::Platform::WaveAudio::WaveIn* getWaveIn() const { return m_waveIn; }
    uint32_t getNumTokensOut() const { return m_tokensOut.load(); }

private:
    struct Entry {
        std::shared_ptr<AudioPacketToken> poolToken; // holds the packet for the stream's life
        std::shared_ptr<RawAudioPacket> packet;
        DidaruzuDovodoro::Platform::WaveAudio::WaveHeader header;
        std::atomic<uint32_t> holds{0}; // delivered tokens still alive, plus the pump's own hold
    };
    using ReceiverSet =
        std::map<std::weak_ptr<InputAudioReceiver>, bool, std::owner_less<std::weak_ptr<InputAudioReceiver>>>;

    static void waveCallback(void* device, DidaruzuDovodoro::Platform::WaveAudio::WaveMessage message,
                             std::uintptr_t instance,
                             DidaruzuDovodoro::Platform::WaveAudio::WaveHeader* header);
    uint32_t pump();
    void startPumping();
    void stopPumping();
    Entry* findEntry(const DidaruzuDovodoro::Platform::WaveAudio::WaveHeader* header);
    Entry* findEntry(const AudioPacket* packet);
    void deliver(Entry& entry);
    void releaseHold(Entry& entry);
    void requeue(Entry& entry);
    void returnPacket(const std::shared_ptr<AudioPacket>& packet);
    void unprepareAll();

    std::atomic<int32_t> m_outstanding{0};
    std::atomic<uint32_t> m_tokensOut{0};
    int32_t m_bufferSize;
    int32_t m_sampleRate;
    OSIL::Mutex m_lock;
    ReceiverSet m_receivers;
    bool m_discarding = false;
    uint32_t m_discardedSamples = 0;
    OSIL::waitable_queue<DidaruzuDovodoro::Platform::WaveAudio::WaveHeader*> m_returnedHeaders;
    DidaruzuDovodoro::Platform::WaveAudio::WaveIn* m_waveIn = nullptr;
    bool m_captureAllowed = true;
    std::shared_ptr<Logger> m_logger;
    std::shared_ptr<RawAudioPacketFactory> m_pool;
    std::vector<std::unique_ptr<Entry>> m_entries;
    int32_t m_sequence = 0;
    std::shared_ptr<float> m_gainSource;
    std::shared_ptr<AudioPacketReturnFunction> m_returnCallable;
    std::unique_ptr<OSIL::ThreadedMethod<AnalogInputAudioStream>> m_pumpThread;
    std::shared_ptr<DidaruzuDovodoro::Platform::WaveAudio::WaveDriver> m_driver;
};

} // namespace DidaruzuDovodoro::Audio
