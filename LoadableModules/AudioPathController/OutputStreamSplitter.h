// An output stream that passes every buffer on to each of its listening output streams, and
// the device-less null output whose stream discards everything.
#pragma once

#include "DidaruzuDovodoro/Audio/AudioInterfaceServices.h"
#include "DidaruzuDovodoro/Audio/AudioPacketFactory.h"
#include "DidaruzuDovodoro/Audio/AudioStreams.h"
#include "DidaruzuDovodoro/Logging/Logger.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Mutex.h"

#include <atomic>
#include <list>
#include <memory>

namespace DidaruzuDovodoro::Audio {

// Listeners are held weakly and called with the splitter's mutex held, so they must not call
// back into the splitter. Writers (the prompt path) call it on their own threads.
class OutputStreamSplitter : public OutputAudioStream {
public:
    OutputStreamSplitter(std::shared_ptr<Logger> logger, int32_t format, int32_t sampleRate,
                         int32_t bufferSize, int32_t numBuffers);
    virtual ~OutputStreamSplitter();
    OutputStreamSplitter(const OutputStreamSplitter&) = delete;
    OutputStreamSplitter& operator=(const OutputStreamSplitter&) = delete;

    // Refuses (std::runtime_error, logged at ERROR) an empty stream, another rate or format,
    // smaller buffers, or a stream already listening.
    void addListener(std::shared_ptr<OutputAudioStream> listener);
    void removeListener(std::shared_ptr<OutputAudioStream> listener);

    int32_t getFormat() override { return m_format; }
    int32_t getSampleRate() override { return m_sampleRate; }
    // A buffer of the first listener that provides buffers, else of the last listener; an
    // empty token when there is none.
    std::shared_ptr<AudioPacketToken> getBuffer() override;
    int32_t getBufferSize() override { return m_bufferSize; }
    int32_t getNumBuffers() override { return m_numBuffers; }
    int32_t getNumPendingBuffers() override;
    void reset() override;
    // Changes the splitter's own rate only.
    bool setSampleRate(int32_t hz) override;
    bool providesBuffers() override { return false; }
    void receiveAudio(std::shared_ptr<AudioPacketToken> token) override;

private:
    [[noreturn]] void refuse(const std::wstring& logText, const char* what);

    std::shared_ptr<Logger> m_logger;
    int32_t m_bufferSize;
    int32_t m_numBuffers;
    int32_t m_format;
    std::atomic<int32_t> m_sampleRate;
    OSIL::Mutex m_mutex;
    std::list<std::weak_ptr<OutputAudioStream>> m_listeners;
    std::weak_ptr<OutputAudioStream> m_bufferProvider;
};

// Accepts and discards every buffer; its buffers come from its own pool.
class NullOutputAudioStream : public OutputAudioStream, public MutableOutput {
public:
    NullOutputAudioStream(int32_t sampleRate, int32_t numBuffers, int32_t bufferSize,
                          std::shared_ptr<Logger> logger);
    virtual ~NullOutputAudioStream();

    int32_t getFormat() override { return STREAM_FORMAT_PCM; }
    int32_t getSampleRate() override { return m_sampleRate; }
    std::shared_ptr<AudioPacketToken> getBuffer() override;
    int32_t getBufferSize() override { return m_bufferSize; }
    int32_t getNumBuffers() override { return m_numBuffers; }
    // Tokens of the pool still out.
    int32_t getNumPendingBuffers() override;
    void reset() override {}
    bool setSampleRate(int32_t hz) override;
    bool providesBuffers() override { return false; }
    void receiveAudio(std::shared_ptr<AudioPacketToken>) override {}

    void mute() override { m_muted = true; }
    void unmute() override { m_muted = false; }
    bool isMuted() override { return m_muted; }

    bool isActive() const { return m_active; }
    void setActive(bool active) { m_active = active; }

private:
    int32_t m_numBuffers;
    int32_t m_bufferSize;
    std::atomic<int32_t> m_sampleRate;
    std::atomic<bool> m_active{true};
    std::shared_ptr<Logger> m_logger;
    std::atomic<bool> m_muted{false};
    std::shared_ptr<RawAudioPacketFactory> m_pool;
};

class NullAudioOutput : public AudioOutputServiceV2 {
public:
    NullAudioOutput(std::shared_ptr<Logger> logger, int32_t sampleRate, int32_t numBuffers,
                    int32_t bufferSize, int32_t speechOutDelay);
    ~NullAudioOutput() override;

    // Format 0 only; another throws std::invalid_argument "unsupported stream format".
    std::shared_ptr<OutputAudioStream> getOutputStream(int32_t format) override;
    void activateOutput() override;
    void deactivateOutput() override;
    int32_t getSpeechOutDelay() override { return m_speechOutDelay; }
    bool setSampleRate(int32_t hz) override;

    int32_t getMaxUsableVolume() override { return 0xFFFF; }
    int32_t getMinUsableVolume() override { return 4096; }
    int32_t getOutputVolume() override { return m_volume; }
    void setOutputVolume(int32_t volume) override { m_volume = volume; }

    void mute() override { m_stream->mute(); }
    void unmute() override { m_stream->unmute(); }
    bool isMuted() override { return m_stream->isMuted(); }

private:
    std::shared_ptr<Logger> m_logger;
    std::shared_ptr<NullOutputAudioStream> m_stream;
    int32_t m_speechOutDelay;
    std::atomic<int32_t> m_volume{0};
};

} // namespace DidaruzuDovodoro::Audio
