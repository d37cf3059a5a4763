// Speech performance tracking: one "Delay,..." record per measured word, to the perf log and to
// socket customer 12.
#pragma once

#include "DidaruzuDovodoro/Logging/Logger.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Mutex.h"
#include "LoadableModules/VextrelIPM/include/SpeechPerformanceTrackingServiceV1.h"
#include "lib_vextrel/platform/SocketSendServiceV1.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace VextrelApplication {

class SpeechPerformanceTrackingServiceImpl : public SpeechPerformanceTrackingServiceV1 {
public:
    // The socket customer that receives the records.
    static constexpr uint32_t RECORD_CUSTOMER = 12;
    // Words kept while no prompt starts; the oldest go first (only the last one is measured).
    static constexpr size_t MAX_PENDING_WORDS = 64;

    SpeechPerformanceTrackingServiceImpl(std::shared_ptr<DidaruzuDovodoro::Logger> logger,
                                         std::shared_ptr<SocketSendServiceV1> socketSendService);
    SpeechPerformanceTrackingServiceImpl(const SpeechPerformanceTrackingServiceImpl&) = delete;
    SpeechPerformanceTrackingServiceImpl& operator=(const SpeechPerformanceTrackingServiceImpl&) = delete;

    void markPromptStart(const std::wstring& promptText, uint32_t startTime) override;
    // Throws what the socket send service throws; the word is then measured again next time.
    void markFirstAudioBuffer(uint32_t time) override;
    void markWordSpoken(const std::wstring& word, uint32_t time) override;
    void setPromptContext(const std::wstring& dialogName, const std::wstring& nodeName,
                          const std::wstring& promptText) override;
    void setRecognitionDelay(uint32_t delayMs) override;
    void setAudioLoopbackDelay(uint32_t delayMs) override;

    // Words held since the last record.
    size_t pendingWordCount();

private:
    struct PromptMark {
        std::wstring text;
        uint32_t startTime;
    };
    struct SpokenWord {
        std::wstring word;
        uint32_t spokenAt;
        std::wstring dialogName;
        std::wstring nodeName;
        std::wstring promptText;
        std::vector<PromptMark> prompts;
    };

    std::shared_ptr<DidaruzuDovodoro::Logger> m_logger;
    std::shared_ptr<SocketSendServiceV1> m_socketSendService;
    DidaruzuDovodoro::OSIL::Mutex m_mutex;
    std::shared_ptr<SpokenWord> m_currentWord;
    std::shared_ptr<SpokenWord> m_measuredWord;
    std::deque<std::shared_ptr<SpokenWord>> m_spokenWords;
    uint32_t m_recognitionDelay = 0;
    uint32_t m_audioLoopbackDelay = 0;
};

} // namespace VextrelApplication
