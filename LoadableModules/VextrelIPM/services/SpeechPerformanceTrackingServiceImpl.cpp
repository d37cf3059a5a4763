#include "LoadableModules/VextrelIPM/services/SpeechPerformanceTrackingServiceImpl.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"

#include <utility>

namespace VextrelApplication {

using DidaruzuDovodoro::OSIL::Guard;

SpeechPerformanceTrackingServiceImpl::SpeechPerformanceTrackingServiceImpl(
    std::shared_ptr<DidaruzuDovodoro::Logger> logger, std::shared_ptr<SocketSendServiceV1> socketSendService)
    : m_logger(std::move(logger)), m_socketSendService(std::move(socketSendService)) {}

void SpeechPerformanceTrackingServiceImpl::markWordSpoken(const std::wstring& word, uint32_t time) {
    Guard guard(m_mutex);
    m_currentWord = std::make_shared<SpokenWord>(SpokenWord{word, time, {}, {}, {}, {}});
    m_spokenWords.push_back(m_currentWord);
    // Only the last word can still be measured; the measured one stays referenced on its own.
    if (m_spokenWords.size() > MAX_PENDING_WORDS)
        m_spokenWords.pop_front();
}

void SpeechPerformanceTrackingServiceImpl::setPromptContext(const std::wstring& dialogName,
                                                            const std::wstring& nodeName,
                                                            const std::wstring& promptText) {
    Guard guard(m_mutex);
    if (m_spokenWords.empty() || !m_currentWord->promptText.empty())
        return;
    m_currentWord->dialogName = dialogName;
    m_currentWord->nodeName = nodeName;
    m_currentWord->promptText = promptText;
}

void SpeechPerformanceTrackingServiceImpl::markPromptStart(const std::wstring& promptText,
                                                           uint32_t startTime) {
    Guard guard(m_mutex);
    if (m_spokenWords.empty())
        return;
    m_currentWord->prompts.push_back(PromptMark{promptText, startTime});
    m_measuredWord = m_currentWord;
}

void SpeechPerformanceTrackingServiceImpl::markFirstAudioBuffer(uint32_t time) {
    Guard guard(m_mutex);
    if (m_spokenWords.empty() || !m_measuredWord)
        return;
    const SpokenWord& word = *m_measuredWord;
    const uint32_t delay = time - word.spokenAt + m_recognitionDelay + m_audioLoopbackDelay;
    std::wstring prompts;
    for (const auto& mark : word.prompts)
        prompts += (prompts.empty() ? L"" : L",") + mark.text;
    if (word.prompts.empty())
        prompts = L"NO PROMPT";
    const std::wstring record = L"Delay," + std::to_wstring(delay) + L"," + word.dialogName + L"," +
                                word.nodeName + L"," + word.word + L",{" + prompts + L"}";
    BRONTHEIM_LOG(m_logger, perf, record);
    if (m_socketSendService) {
        // The terminating zero byte is part of the record.
        const std::string bytes = DidaruzuDovodoro::OSIL::narrow(record);
        m_socketSendService->sendBuffer(RECORD_CUSTOMER, bytes.c_str(),
                                        static_cast<uint32_t>(bytes.size() + 1));
    }
    m_spokenWords.clear();
    m_currentWord.reset();
    m_measuredWord.reset();
}

void SpeechPerformanceTrackingServiceImpl::setRecognitionDelay(uint32_t delayMs) {
    Guard guard(m_mutex);
    BRONTHEIM_LOG(m_logger, info, L"Setting recognition delay to: " + std::to_wstring(delayMs));
    m_recognitionDelay = delayMs;
}

void SpeechPerformanceTrackingServiceImpl::setAudioLoopbackDelay(uint32_t delayMs) {
    Guard guard(m_mutex);
    BRONTHEIM_LOG(m_logger, info, L"Setting audio loopback delay to: " + std::to_wstring(delayMs));
    m_audioLoopbackDelay = delayMs;
}

size_t SpeechPerformanceTrackingServiceImpl::pendingWordCount() {
    Guard guard(m_mutex);
    return m_spokenWords.size();
}

} // namespace VextrelApplication
