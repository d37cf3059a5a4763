// Output stream, prompt notices and prompt timing marks.
#include "LoadableModules/VextrelIPM/bridge/VextrelIPM_AudioOutput.h"

#include "DidaruzuDovodoro/Audio/AudioPacket.h"
#include "DidaruzuDovodoro/Audio/AudioPathControlServiceV1.h"
#include "DidaruzuDovodoro/Audio/AudioStreams.h"
#include "LoadableModules/VextrelIPM/include/SpeechPerformanceTrackingServiceV1.h"

#include <cstring>

using namespace VextrelApplication::Bridge;

namespace {

// Fills a free packet of the stream with the caller's samples and queues it.
bool submit(ApiInterface& api, const void* samples, unsigned long length) {
    const auto stream = lockEntry(api, api.outputAudioStream, LogLevel::Warn,
                                  L"Can't submit audio buffer.  No stream available");
    if (!stream)
        return false;
    auto token = stream->getFreePacket();
    if (!token || !token->packet) {
        log(api, LogLevel::Warn, L"Can't submit audio buffer.  No token available.");
        return false;
    }
    const auto packet = downcastToRawPacket(token);
    auto& record = packet->data;
    const unsigned long limit = record.buffer.capacity();
    if (length > limit) {
        log(api, LogLevel::Warn, L"Audio buffer provided: ", length, L" exceeds limit of: ", limit);
        return false; // the token goes back to the stream unwritten
    }
    if (length > 0 && !samples)
        return false;
    record.buffer.resize(length);
    if (length > 0) {
        std::memcpy(record.buffer.data(), samples, length);
        record.refreshSamples();
    } else {
        record.samples = nullptr;
        record.sampleCount = 0;
    }
    const int rate = QXLD_AudioOutputGetSampleRate();
    record.sampleRate = rate;
    packet->sampleRate = rate;
    packet->format = PACKET_FORMAT_RAW;
    stream->write(std::move(token));
    return true;
}

} // namespace

QXLD_API int QXLD_AudioOutputGetSampleRate() {
    return bridgeCall("QXLD_AudioOutputGetSampleRate", 0, [](ApiInterface& api, int& rate) {
        if (const auto stream = lockEntry(api, api.outputAudioStream, LogLevel::Info,
                                          L"Can't get sample rate.  No stream available"))
            rate = stream->getSampleRate();
    });
}

QXLD_API int QXLD_AudioOutputIsPending() {
    return bridgeCall("QXLD_AudioOutputIsPending", 0, [](ApiInterface& api, int& pending) {
        if (const auto stream = lockEntry(api, api.outputAudioStream, LogLevel::Debug,
                                          L"Can't be pending output.  No stream available"))
            pending = stream->getNumPendingPackets();
    });
}

QXLD_API bool QXLD_AudioOutputReset() {
    return bridgeCall("QXLD_AudioOutputReset", false, [](ApiInterface& api, bool& done) {
        if (const auto stream = lockEntry(api, api.outputAudioStream, LogLevel::Info,
                                          L"Can't reset audio output.  No stream available")) {
            stream->reset();
            done = true;
        }
    });
}

QXLD_API bool QXLD_AudioOutputSubmit(const void* samples, unsigned long length) {
    return bridgeCall("QXLD_AudioOutputSubmit", false,
                      [samples, length](ApiInterface& api) { return submit(api, samples, length); });
}

QXLD_API bool QXLD_AudioOutputSubmitBuffer(const void* samples, unsigned long length) {
    return QXLD_AudioOutputSubmit(samples, length);
}

QXLD_API void QXLD_AudioOutputNotifyPromptStart() {
    bridgeCall("QXLD_AudioOutputNotifyPromptStart", [](ApiInterface& api) {
        if (const auto stream =
                lockEntry(api, api.outputAudioStream, LogLevel::Debug,
                          L"Can't send prompt start notification. No output stream available"))
            stream->notifyPromptStart();
    });
}

QXLD_API void QXLD_promptStartNotification() {
    QXLD_AudioOutputNotifyPromptStart();
}

QXLD_API void QXLD_AudioOutputNotifyPromptEnd() {
    bridgeCall("QXLD_AudioOutputNotifyPromptEnd", [](ApiInterface& api) {
        if (const auto stream = lockEntry(api, api.outputAudioStream, LogLevel::Debug,
                                          L"Can't send prompt end notification. No output stream available"))
            stream->notifyPromptEnd();
    });
}

QXLD_API void QXLD_promptEndNotification() {
    QXLD_AudioOutputNotifyPromptEnd();
}

QXLD_API void QXLD_markPromptStart(const std::wstring& prompt, unsigned long tick) {
    bridgeCall("QXLD_markPromptStart", [&prompt, tick](ApiInterface& api) {
        if (const auto tracking = lockEntry(
                api, api.speechPerformanceTrackingService, LogLevel::Warn,
                L"Unable to mark start of prompt.  Speech Performance Tracking Service not available."))
            tracking->markPromptStart(prompt, tick);
    });
}

QXLD_API void QXLD_markFirstAudioBuffer(unsigned long tick) {
    bridgeCall("QXLD_markFirstAudioBuffer", [tick](ApiInterface& api) {
        if (const auto tracking = lockEntry(
                api, api.speechPerformanceTrackingService, LogLevel::Warn,
                L"Unable to mark first audio Buffer.  Speech Performance Tracking Service not available."))
            tracking->markFirstAudioBuffer(tick);
    });
}

QXLD_API void QXLD_RefreshSamplingFrequency() {
    bridgeCall("QXLD_RefreshSamplingFrequency", [](ApiInterface& api) {
        if (const auto apc = lockEntry(api, api.audioPathControlService, LogLevel::Warn,
                                       L"No APC service to refresh the sampling frequency"))
            apc->matchOutputSampleRate();
    });
}

QXLD_API void QXLD_refreshSamplingFrequency() {
    QXLD_RefreshSamplingFrequency();
}
