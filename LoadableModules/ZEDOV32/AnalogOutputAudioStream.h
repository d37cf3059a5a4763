// The sound card's output stream: a fixed ring of wave-out buffers lent to callers in tokens.
#pragma once

#include "DidaruzuDovodoro/Audio/AudioInterfaceServices.h"
#include "DidaruzuDovodoro/Audio/AudioStreams.h"
#include "DidaruzuDovodoro/Logging/Logger.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Mutex.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/WaitableQueue.h"
#include "Platform/WaveAudio/WaveAudio.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace DidaruzuDovodoro::Audio {

// Callers take a buffer with getBuffer, fill it and pass it to receiveAudio; the device's done
// notification frees it again. Callers, the driver thread and token owners (any thread) meet here:
// the stream lock serializes open, close, reset, write and the return path; the driver thread
// takes only the count lock and the free list's own lock.
class AnalogOutputAudioStream : public OutputAudioStream, public MutableOutput {
public:
    // Opens the device; throws std::runtime_error when it cannot be opened or prepared.
    AnalogOutputAudioStream(int32_t sampleRate, int32_t bufferCount, int32_t bufferSize,
                            std::shared_ptr<Logger> logger,
                            std::shared_ptr<DidaruzuDovodoro::Platform::WaveAudio::WaveDriver> driver =
                                DidaruzuDovodoro::Platform::WaveAudio::WaveDriver::getDefault());
    virtual ~AnalogOutputAudioStream();

    AnalogOutputAudioStream(const AnalogOutputAudioStream&) = delete;
    AnalogOutputAudioStream& operator=(const AnalogOutputAudioStream&) = delete;

    int32_t getFormat() override { return STREAM_FORMAT_PCM; }
    int32_t getSampleRate() override;
    // Waits as long as no buffer is free.
    std::shared_ptr<AudioPacketToken> getBuffer() override;
    int32_t getBufferSize() override { return m_bufferSize; }
    int32_t getNumBuffers() override { return m_bufferCount; }
    int32_t getNumPendingBuffers() override;
    void reset() override;
    // A new rate reopens the device (the device volume starts afresh).
    bool setSampleRate(int32_t hz) override;
    bool providesBuffers() override { return true; }
    // Plays only raw packets of this stream's rate that came from its own getBuffer.
    void receiveAudio(std::shared_ptr<AudioPacketToken> token) override;

    void mute() override { m_muted = true; }
    void unmute() override { m_muted = false; }
    bool isMuted() override { return m_muted; }

    void enable();
    // Stops accepting audio and drops what is pending.
    void disable();

    // The open device's volume (low word left, high word right); false when it cannot be read.
    bool getDeviceVolume(uint32_t& volume);
    bool setDeviceVolume(uint32_t volume);

    uint32_t getOutstandingHighWater();
    // Waits until the device has played every written buffer; false on time-out.
    bool waitUntilIdle(uint32_t timeoutMs);
    // Buffers on the free list, ready for getBuffer.
    int32_t getNumFreeBuffers() { return static_cast<int32_t>(m_freeList.size()); }

private:
    struct Entry {
        DidaruzuDovodoro::Platform::WaveAudio::WaveHeader header;
        std::shared_ptr<RawAudioPacket> packet;
    };

    static void waveCallback(void* device, DidaruzuDovodoro::Platform::WaveAudio::WaveMessage message,
                             std::uintptr_t instance,
                             DidaruzuDovodoro::Platform::WaveAudio::WaveHeader* header);
    void onDone(void* device, DidaruzuDovodoro::Platform::WaveAudio::WaveHeader* header);
    void initializeDriver();
    void closeDriver();
    void returnPacket(const std::shared_ptr<AudioPacket>& packet);
    int findEntry(const AudioPacket* packet) const;

    std::mutex m_countLock;
    std::condition_variable m_countChanged;
    int32_t m_sampleRate;
    std::atomic<DidaruzuDovodoro::Platform::WaveAudio::WaveOut*> m_waveOut{nullptr};
    uint32_t m_outstanding = 0;
    uint32_t m_outstandingHighWater = 0;
    std::atomic<bool> m_enabled{true};
    std::shared_ptr<Logger> m_logger;
    std::atomic<bool> m_muted{false};
    OSIL::Mutex m_streamLock;
    std::vector<std::unique_ptr<Entry>> m_entries;
    OSIL::waitable_queue<int> m_freeList;
    std::shared_ptr<AudioPacketReturnFunction> m_returnCallable;
    int32_t m_bufferCount;
    int32_t m_bufferSize;
    std::shared_ptr<DidaruzuDovodoro::Platform::WaveAudio::WaveDriver> m_driver;
};

} // namespace DidaruzuDovodoro::Audio
