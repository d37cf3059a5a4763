// Text-to-speech adapter: the service's prompt events and PCM buffers to the terminal library's
// three speech callbacks.
#pragma once

#include "DidaruzuDovodoro/Logging/Logger.h"
#include "LoadableModules/VextrelIPM/adapters/QxldCallbacks.h"
#include "Main/LanguageTtsService/TtsEventHandler.h"

#include <memory>

namespace VextrelApplication {

// Called on the thread that synthesizes the prompt (the caller of say()), one event after the
// other. The callbacks are fixed at construction; a null one is reported and skipped.
class TtsEventHandlerQXLD : public DidaruzuDovodoro::Language::TtsEventHandler {
public:
    TtsEventHandlerQXLD(QXLD_TtsInitPutSoundCallback initPutSound, QXLD_TtsPutSoundCallback putSound,
                        QXLD_TtsReportEventCallback reportEvent,
                        std::shared_ptr<DidaruzuDovodoro::Logger> logger);
    virtual ~TtsEventHandlerQXLD() = default;
    TtsEventHandlerQXLD(const TtsEventHandlerQXLD&) = delete;
    TtsEventHandlerQXLD& operator=(const TtsEventHandlerQXLD&) = delete;

    // Marks the prompt start for the speech tracking, then initPutSound(1).
    void speechStarted(const std::wstring& text, unsigned int flags) override;
    // Marks the first audio buffer, then reportEvent(0x804).
    void firstAudioBuffer() override;
    void speechAborted() override;   // reportEvent(0x805)
    void speechCompleted() override; // reportEvent(0x808)
    // putSound with the three values unchanged (the end marker too); always accepts.
    uint16_t receiveAudioBuffer(const unsigned char* data, int byteCount, int samplingFrequency) override;

private:
    const QXLD_TtsInitPutSoundCallback m_initPutSound;
    const QXLD_TtsPutSoundCallback m_putSound;
    const QXLD_TtsReportEventCallback m_reportEvent;
    std::shared_ptr<DidaruzuDovodoro::Logger> m_logger;
};

} // namespace VextrelApplication
