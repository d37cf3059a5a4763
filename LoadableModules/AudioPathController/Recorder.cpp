// Input audio recording: queueing on the delivery thread, writing on "Audio Recorder".
#include "LoadableModules/AudioPathController/Recorder.h"

#include "DidaruzuDovodoro/Audio/AudioInterfaceServices.h"
#include "DidaruzuDovodoro/Logging/FunctionTrace.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Assert.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/OsError.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Time.h"
#include "LoadableModules/AudioPathController/RecordingFolder.h"

#include <fmt/format.h>
#include <fmt/xchar.h>

#include <algorithm>
#include <utility>

namespace DidaruzuDovodoro::Audio {

namespace {
constexpr uint32_t DRAIN_POLL_MS = 300;

// text followed by the file error's, with the OS's reason the writer kept.
std::wstring fileFailure(const wchar_t* text, const std::exception& e) {
    return OSIL::withOsReason(text + OSIL::widen(e.what()), OSIL::getLastOsReason());
}
} // namespace

void Recorder::MyIAR::receiveAudio(std::shared_ptr<AudioPacketToken> token) {
    OSIL::Guard guard(m_recorder->m_mutex);
    if (!m_recorder->m_filePath.empty()) {
        ++m_recorder->m_unwritten;
        m_recorder->m_bufferQueue.push(std::move(token));
    } else {
        BRONTHEIM_LOG(m_recorder->m_logger, warn, L"ignoring buffers received when we're not recording");
    }
}

Recorder::Recorder(std::shared_ptr<Logger> logger, std::shared_ptr<AudioPathControlServiceV1> controlService,
                   std::wstring recordingsDirectory)
    : m_logger(std::move(logger)), m_controlService(controlService),
      m_recordingsDirectory(std::move(recordingsDirectory)) {
    FunctionTrace trace(m_logger, L"Recorder::Recorder");
    m_receiver = std::make_shared<MyIAR>(this);
    m_listener = std::make_shared<AudioPathEventListenerHelper<Recorder>>(this);
    if (controlService)
        controlService->registerListener(m_listener);
    m_compressorThread = std::make_shared<OSIL::ThreadedMethod<Recorder>>(
        this, &Recorder::compressorThreadFunc, m_logger, L"Audio Recorder", OSIL::Thread::NORMAL);
    m_compressorThread->start();
}

Recorder::~Recorder() {
    FunctionTrace trace(m_logger, L"Recorder::~Recorder");
    if (isRecording()) {
        BRONTHEIM_LOG(m_logger, error, L"Recorder destroyed while still recording");
        stopReceivingAudio();
        OSIL::Guard guard(m_mutex);
        closeRecording();
    }
    m_bufferQueue.push(nullptr);
    while (!m_compressorThread->join(1000)) {
        BRONTHEIM_LOG(m_logger, warn, L"still waiting for rec processor thread to go away");
    }
}

bool Recorder::isRecording() {
    OSIL::Guard guard(m_mutex);
    return !m_filePath.empty();
}

bool Recorder::endRecordingState() {
    OSIL::Guard guard(m_mutex);
    if (m_filePath.empty())
        return false;
    // receiveAudio drops what still arrives from here on.
    m_filePath.clear();
    return true;
}

void Recorder::dropQueuedBuffers() {
    std::shared_ptr<AudioPacketToken> token;
    while (m_bufferQueue.pop(token, 0)) {
        if (token) {
            --m_unwritten;
        } else {
            m_bufferQueue.push(nullptr); // keep the stop signal
            break;
        }
    }
}

bool Recorder::startRecording(uint32_t maxLengthMs, const std::wstring& path) {
    FunctionTrace trace(m_logger, L"Recorder::startRecording");
    BRONTHEIM_LOG(m_logger, info, L"startRecording");

    std::shared_ptr<InputAudioStream> stream;
    bool cancel = false;
    {
        OSIL::Guard guard(m_mutex);
        if (!m_inputStream) {
            if (const auto control = m_controlService.lock())
                m_inputStream = control->getInputStream(STREAM_FORMAT_PCM);
        }
        if (!m_inputStream) {
            BRONTHEIM_LOG(m_logger, error, L"No audio input stream to capture from");
            return false;
        }
        stream = m_inputStream;
        if (!m_filePath.empty()) {
            BRONTHEIM_LOG(m_logger, warn,
                          L"Was already recording; cancelling and discarding the existing recording.");
            cancel = true;
        }
    }
    if (cancel) {
        // The stream's stop must not run with the mutex held (its delivery thread takes it).
        endRecordingState();
        stopReceivingAudio();
        OSIL::Guard guard(m_mutex);
        closeRecording();
    }

    {
        OSIL::Guard guard(m_mutex);
        m_maxLength = maxLengthMs;
        m_startTime = OSIL::getTickCount();
        m_endedAtMaximum = false;
        const std::wstring root = m_recordingsDirectory;
        std::unique_ptr<AudioFileWriter> writer;
        try {
            writer = createAudioFileWriter(
                path, 1, 16, static_cast<uint32_t>(stream->getSampleRate()),
                [&root](const std::wstring& p) { return openConfinedRecordingFile(root, p); });
        } catch (...) {
            m_maxLength = 0;
            m_startTime = 0;
            throw;
        }
        {
            OSIL::Guard writerGuard(m_writerMutex);
            m_writer = std::move(writer);
        }
        m_filePath = path;
    }
    try {
        stream->start(m_receiver);
    } catch (...) {
        endRecordingState();
        {
            // Nothing was recorded: the file of that name stays as it was.
            OSIL::Guard writerGuard(m_writerMutex);
            m_writer.reset();
        }
        OSIL::Guard guard(m_mutex);
        closeRecording();
        throw;
    }
    return true;
}

bool Recorder::stopRecording() {
    return stopRecording(StopCause::Request);
}

bool Recorder::stopRecording(StopCause cause) {
    FunctionTrace trace(m_logger, L"Recorder::stopRecording");
    BRONTHEIM_LOG(m_logger, info, L"stopRecording");
    {
        OSIL::Guard guard(m_mutex);
        if (m_filePath.empty()) {
            // The recording this stop was meant for ended at its maximum length.
            if (std::exchange(m_endedAtMaximum, false))
                return true;
            BRONTHEIM_LOG(m_logger, warn, L"Not recording!");
            return false;
        }
    }
    stopReceivingAudio();

    // The compressor thread drains the queue itself; anyone else waits, but not without bound
    // and not for a thread that has ended.
    if (OSIL::getCurrentThreadId() != m_compressorThread->getId()) {
        const uint64_t deadline = OSIL::getTickCount64() + STOP_DRAIN_LIMIT_MS;
        for (;;) {
            const size_t queued = m_unwritten;
            if (queued == 0)
                break;
            const uint64_t now = OSIL::getTickCount64();
            if (now >= deadline || !m_compressorThread->isRunning()) {
                BRONTHEIM_LOG(m_logger, error,
                              fmt::format(L"Closing the recording with {} buffers not written", queued));
                dropQueuedBuffers();
                if (!m_compressorThread->isRunning())
                    m_unwritten = 0; // nothing will finish the buffer it had taken
                break;
            }
            BRONTHEIM_LOG(m_logger, info,
                          fmt::format(L"Waiting for {} buffers of data to get processed", queued));
            OSIL::sleep(static_cast<uint32_t>(std::min<uint64_t>(DRAIN_POLL_MS, deadline - now)));
        }
    }
    OSIL::Guard guard(m_mutex);
    closeRecording(cause);
    return true;
}

void Recorder::stopReceivingAudio() {
    FunctionTrace trace(m_logger, L"Recorder::stopReceivingAudio");
    std::shared_ptr<InputAudioStream> stream;
    {
        OSIL::Guard guard(m_mutex);
        stream = m_inputStream;
    }
    if (!stream) {
        OSIL::OSIL_Assert("m_spAudioIn", "Audio\\Recorder", 204);
        return;
    }
    BRONTHEIM_LOG(m_logger, info, L"stopping receipt of input audio");
    try {
        stream->stop(m_receiver);
    } catch (...) {
        BRONTHEIM_LOG(m_logger, error, L"Error stopping input audio stream.");
    }
}

void Recorder::closeRecording(StopCause cause) {
    {
        // Waits for a write in progress.
        OSIL::Guard writerGuard(m_writerMutex);
        if (m_writer) {
            try {
                m_writer->finish();
            } catch (const std::exception& e) {
                BRONTHEIM_LOG(m_logger, error,
                              fileFailure(L"Recording not kept, the file could not be written: ", e));
            }
            m_writer.reset();
        }
    }
    m_endedAtMaximum = cause == StopCause::MaximumLength;
    m_startTime = 0;
    m_maxLength = 0;
    m_filePath.clear();
}

void Recorder::onAiChange(int32_t) {
    FunctionTrace trace(m_logger, L"Recorder::onAiChange");
    if (isRecording()) {
        BRONTHEIM_LOG(m_logger, warn,
                      L"Changing Audio Interface while we're recording: cancelling recording");
        stopReceivingAudio();
        OSIL::Guard guard(m_mutex);
        closeRecording();
    }
    std::shared_ptr<InputAudioStream> stream;
    if (const auto control = m_controlService.lock()) {
        try {
            stream = control->getInputStream(STREAM_FORMAT_PCM);
        } catch (const AudioInterfaceUnavailableException& e) {
            // The other listeners must still hear of the change.
            BRONTHEIM_LOG(m_logger, warn, L"Recorder has no input stream: " + OSIL::widen(e.what()));
        }
    }
    OSIL::Guard guard(m_mutex);
    m_inputStream = stream;
}

uint32_t Recorder::compressorThreadFunc() {
    FunctionTrace trace(m_logger, L"Recorder::compressorThreadFunc");
    for (;;) {
        std::shared_ptr<AudioPacketToken> token = m_bufferQueue.pop();
        if (!token) {
            BRONTHEIM_LOG(m_logger, info, L"rec proc thread swallowed poison pill, exiting");
            return 0;
        }
        std::shared_ptr<RawAudioPacket> packet = downcastToRawPacket(token);

        uint32_t startTime = 0;
        uint32_t maxLength = 0;
        {
            OSIL::Guard guard(m_mutex);
            startTime = m_startTime;
            maxLength = m_maxLength;
        }
        // Age by unsigned subtraction: right across the tick count's wrap.
        if (maxLength != 0 && static_cast<uint32_t>(OSIL::getTickCount() - startTime) > maxLength) {
            BRONTHEIM_LOG(m_logger, warn, L"Recording has hit maximum length");
            packet.reset();
            token.reset();
            --m_unwritten;
            {
                OSIL::Guard guard(m_mutex);
                dropQueuedBuffers();
            }
            stopRecording(StopCause::MaximumLength);
            continue;
        }

        bool failed = false;
        {
            OSIL::Guard writerGuard(m_writerMutex);
            if (m_writer) {
                try {
                    const std::vector<uint8_t>& bytes = packet->data.buffer;
                    m_writer->write(bytes.data(), static_cast<int32_t>(bytes.size()));
                } catch (const std::exception& e) {
                    BRONTHEIM_LOG(m_logger, error,
                                  fileFailure(L"Recording stopped, the file could not be written: ", e));
                    // Not whole: what was written goes, the file of that name stays as it was.
                    m_writer.reset();
                    failed = true;
                }
            }
        }
        packet.reset();
        token.reset();
        --m_unwritten;
        if (failed) {
            dropQueuedBuffers();
            stopRecording();
        }
    }
}

} // namespace DidaruzuDovodoro::Audio
