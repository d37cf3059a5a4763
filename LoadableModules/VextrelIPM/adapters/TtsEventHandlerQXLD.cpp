#include "LoadableModules/VextrelIPM/adapters/TtsEventHandlerQXLD.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/Assert.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Time.h"
#include "LoadableModules/VextrelIPM/bridge/VextrelIPM_AudioOutput.h"

namespace VextrelApplication {

TtsEventHandlerQXLD::TtsEventHandlerQXLD(QXLD_TtsInitPutSoundCallback initPutSound,
                                         QXLD_TtsPutSoundCallback putSound,
                                         QXLD_TtsReportEventCallback reportEvent,
                                         std::shared_ptr<DidaruzuDovodoro::Logger> logger)
    : m_initPutSound(initPutSound), m_putSound(putSound), m_reportEvent(reportEvent),
      m_logger(std::move(logger)) {
    if (!m_initPutSound)
        DidaruzuDovodoro::OSIL::OSIL_Assert("0 != initPutSound", "TtsEventHandlerQXLD", 30);
    if (!m_putSound)
        DidaruzuDovodoro::OSIL::OSIL_Assert("0 != putSound", "TtsEventHandlerQXLD", 31);
    if (!m_reportEvent)
        DidaruzuDovodoro::OSIL::OSIL_Assert("0 != reportEvent", "TtsEventHandlerQXLD", 32);
}

void TtsEventHandlerQXLD::speechStarted(const std::wstring& text, unsigned int) {
    QXLD_markPromptStart(text, DidaruzuDovodoro::OSIL::getTickCount());
    if (m_initPutSound)
        m_initPutSound(1);
}

void TtsEventHandlerQXLD::firstAudioBuffer() {
    QXLD_markFirstAudioBuffer(DidaruzuDovodoro::OSIL::getTickCount());
    if (m_reportEvent)
        m_reportEvent(QXLD_TTS_EVENT_FIRST_AUDIO_BUFFER);
}

void TtsEventHandlerQXLD::speechAborted() {
    if (m_reportEvent)
        m_reportEvent(QXLD_TTS_EVENT_PROMPT_STOPPED);
}

void TtsEventHandlerQXLD::speechCompleted() {
    if (m_reportEvent)
        m_reportEvent(QXLD_TTS_EVENT_PROMPT_SYNTHESIZED);
}

uint16_t TtsEventHandlerQXLD::receiveAudioBuffer(const unsigned char* data, int byteCount,
                                                 int samplingFrequency) {
    if (m_putSound)
        m_putSound(data, byteCount, samplingFrequency);
    return DidaruzuDovodoro::Language::TTS_BUFFER_ACCEPTED;
}

} // namespace VextrelApplication
