// Records the active interface's microphone to a file: the input stream's delivery thread only
// queues packets, the thread "Audio Recorder" writes them.
#pragma once

#include "DidaruzuDovodoro/Audio/AudioPathControlServiceV1.h"
#include "DidaruzuDovodoro/Audio/AudioStreams.h"
#include "DidaruzuDovodoro/Logging/Logger.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Mutex.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/ThreadedMethod.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/WaitableQueue.h"
#include "LoadableModules/AudioPathController/AudioFileWriter.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace DidaruzuDovodoro::Audio {

// Forwards the controller's onAiChange to its owner; the owner outlives it.
template <class T> class AudioPathEventListenerHelper : public AudioPathEventListenerV1 {
public:
    explicit AudioPathEventListenerHelper(T* owner) : m_owner(owner) {}
    virtual ~AudioPathEventListenerHelper() = default;
    void onAiChange(int32_t aiType) override { m_owner->onAiChange(aiType); }
    void onHeadsetConnect(HeadsetInfo&) override {}
    void onHeadsetDisconnect(int32_t) override {}

private:
    T* m_owner;
};

class Recorder {
public:
    class MyIAR : public InputAudioReceiver {
    public:
        explicit MyIAR(Recorder* recorder) : m_recorder(recorder) {}
        void receiveAudio(std::shared_ptr<AudioPacketToken> token) override;

    private:
        Recorder* m_recorder;
    };

    // Registers with the control service and starts "Audio Recorder". Recording paths are
    // taken relative to recordingsDirectory.
    Recorder(std::shared_ptr<Logger> logger, std::shared_ptr<AudioPathControlServiceV1> controlService,
             std::wstring recordingsDirectory);
    ~Recorder();
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    bool startRecording(uint32_t maxLengthMs, const std::wstring& path);
    // True when it stopped the recording, and once after a recording that ended at its maximum
    // length (no warning then): a stop that comes late is no failure.
    bool stopRecording();
    bool isRecording();
    void onAiChange(int32_t aiType);

    // How long stopRecording waits for queued buffers before it closes the file anyway.
    static constexpr uint32_t STOP_DRAIN_LIMIT_MS = 3000;

private:
    enum class StopCause { Request, MaximumLength };

    bool stopRecording(StopCause cause);
    uint32_t compressorThreadFunc();
    void stopReceivingAudio();
    // Finishes the file (it takes its name) and ends the recording state; under the mutex.
    void closeRecording(StopCause cause = StopCause::Request);
    // Ends the open recording under the mutex; true when one was open.
    bool endRecordingState();
    // Empties the buffer queue, dropping the tokens.
    void dropQueuedBuffers();

    std::shared_ptr<Logger> m_logger;
    std::shared_ptr<AudioPathEventListenerHelper<Recorder>> m_listener;
    // Weak: the controller owns the recorder.
    std::weak_ptr<AudioPathControlServiceV1> m_controlService;
    std::shared_ptr<InputAudioStream> m_inputStream;
    std::shared_ptr<MyIAR> m_receiver;
    std::wstring m_filePath;
    OSIL::Mutex m_mutex;
    uint32_t m_startTime = 0;
    uint32_t m_maxLength = 0;
    // The last recording ended at its maximum length and no stop has come since.
    bool m_endedAtMaximum = false;
    std::shared_ptr<OSIL::ThreadedMethod<Recorder>> m_compressorThread;
    OSIL::waitable_queue<std::shared_ptr<AudioPacketToken>> m_bufferQueue;
    // Buffers queued and not yet written or dropped (a popped buffer counts until written).
    std::atomic<size_t> m_unwritten{0};
    std::shared_ptr<AudioFileWriter> m_writer;
    // Serialises writes with closing the file.
    OSIL::Mutex m_writerMutex;
    std::wstring m_recordingsDirectory;
};

} // namespace DidaruzuDovodoro::Audio
