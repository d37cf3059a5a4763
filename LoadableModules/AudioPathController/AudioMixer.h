// The supervisor's mixer: prompt audio added to the operator's microphone on the thread
// "Audio Mixer", written to one output stream; the microphone is the clock.
#pragma once

#include "DidaruzuDovodoro/Audio/AudioPacketFactory.h"
#include "DidaruzuDovodoro/Audio/AudioPathControlServiceV1.h"
#include "DidaruzuDovodoro/Audio/AudioStreams.h"
#include "DidaruzuDovodoro/Logging/Logger.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Event.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Thread.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/WaitableQueue.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace DidaruzuDovodoro::Audio {

// Adds 16-bit little-endian samples with saturation at -32768 and 32767.
void mixSamplesSaturated(uint8_t* destination, const uint8_t* microphone, const uint8_t* prompt,
                         size_t samples);

class AudioMixer : public OSIL::Thread, public AudioPathEventListenerV1 {
public:
    // An output stream of the mixer: what is written to it waits in its queue until the
    // mixer's thread takes it. Writers call it on their own threads.
    class OutputAudioStreamProxy : public OutputAudioStream {
    public:
        OutputAudioStreamProxy(std::shared_ptr<OutputAudioStream> output, std::shared_ptr<Logger> logger,
                               uint32_t queueLimit);
        virtual ~OutputAudioStreamProxy();

        int32_t getFormat() override { return m_format; }
        int32_t getSampleRate() override { return m_sampleRate; }
        // A buffer of the proxy's own pool, sized to the output's buffer size.
        std::shared_ptr<AudioPacketToken> getBuffer() override;
        int32_t getBufferSize() override { return m_output->getBufferSize(); }
        int32_t getNumBuffers() override { return m_output->getNumBuffers(); }
        int32_t getNumPendingBuffers() override;
        // Nothing while held; else drops the queue and resets the output.
        void reset() override;
        bool setSampleRate(int32_t) override { return false; }
        bool providesBuffers() override { return false; }
        // Queued, or dropped and counted when the queue is at its limit.
        void receiveAudio(std::shared_ptr<AudioPacketToken> token) override;

        void dumpRemainingBuffers();
        // The next queued token, waiting at most timeoutMs.
        bool pop(std::shared_ptr<AudioPacketToken>& token, uint32_t timeoutMs) {
            return m_queue.pop(token, timeoutMs);
        }

        uint32_t getDropped() const { return m_dropped.load(); }
        bool isEnabled() const { return m_enabled.load(); }
        void setEnabled(bool enabled) { m_enabled = enabled; }
        bool isHeld() const { return m_hold.load(); }
        void setHold(bool hold) { m_hold = hold; }

    private:
        std::atomic<uint32_t> m_dropped{0};
        std::shared_ptr<RawAudioPacketFactory> m_pool;
        OSIL::waitable_queue<std::shared_ptr<AudioPacketToken>,
                             OSIL::ring_deque<std::shared_ptr<AudioPacketToken>>>
            m_queue;
        int32_t m_format;
        int32_t m_sampleRate;
        std::shared_ptr<OutputAudioStream> m_output;
        std::shared_ptr<Logger> m_logger;
        uint32_t m_queueLimit;
        std::atomic<bool> m_hold{false};
        std::atomic<bool> m_enabled{true};
    };

    // Starts the thread unless startThread is false (tests and benchmarks then drive mixOnce).
    AudioMixer(std::shared_ptr<OutputAudioStream> output, std::shared_ptr<Logger> logger,
               bool startThread = true);
    // Stops and joins the thread; must not run on the mixer's own thread.
    ~AudioMixer() override;

    std::shared_ptr<OutputAudioStream> getMicOutProxy() const { return m_micProxy; }
    std::shared_ptr<OutputAudioStream> getTtsOutProxy() const { return m_ttsProxy; }
    OutputAudioStreamProxy& micProxy() const { return *m_micProxy; }
    OutputAudioStreamProxy& ttsProxy() const { return *m_ttsProxy; }

    void setIgnoreResets(bool ignore);
    // Enables or disables both proxies (each dropping its queue) and resets the output.
    void setOutputActive(bool active);

    void onAiChange(int32_t aiType) override;
    void onHeadsetConnect(HeadsetInfo& headsetInfo) override;
    void onHeadsetDisconnect(int32_t aiType) override;

    // One pass: takes what the proxies hold and writes at most one mixed buffer. True when a
    // buffer was written.
    bool mixOnce();
    bool isRunning() const { return m_running.load(); }

protected:
    uint32_t run() override;

private:
    size_t drain(OutputAudioStreamProxy& proxy, std::vector<uint8_t>& bytes, const wchar_t* label);

    std::atomic<bool> m_holdResets{false};
    std::shared_ptr<OutputAudioStreamProxy> m_micProxy;
    std::shared_ptr<OutputAudioStreamProxy> m_ttsProxy;
    std::shared_ptr<OutputAudioStream> m_output;
    std::atomic<bool> m_running{false};
    std::shared_ptr<Logger> m_logger;
    std::vector<uint8_t> m_micBytes;
    std::vector<uint8_t> m_promptBytes;
    OSIL::Event m_wake;
    bool m_threadStarted = false;
};

// Feeds an input stream into an output stream: every input packet is passed on as it is.
class AudioPipe {
public:
    class MyIAR : public InputAudioReceiver {
    public:
        MyIAR(std::shared_ptr<OutputAudioStream> output, std::shared_ptr<Logger> logger)
            : m_output(std::move(output)), m_logger(std::move(logger)) {}
        void receiveAudio(std::shared_ptr<AudioPacketToken> token) override {
            m_output->receiveAudio(std::move(token));
        }

    private:
        std::shared_ptr<OutputAudioStream> m_output;
        std::shared_ptr<Logger> m_logger;
    };

    AudioPipe(std::shared_ptr<InputAudioStream> input, std::shared_ptr<OutputAudioStream> output,
              std::shared_ptr<Logger> logger);
    ~AudioPipe();
    AudioPipe(const AudioPipe&) = delete;
    AudioPipe& operator=(const AudioPipe&) = delete;

private:
    std::shared_ptr<InputAudioStream> m_input;
    std::shared_ptr<MyIAR> m_receiver;
};

// logger->getSubLogger(suffix), or empty without a logger.
std::shared_ptr<Logger> subLogger(const std::shared_ptr<Logger>& logger, const wchar_t* suffix);

} // namespace DidaruzuDovodoro::Audio
