// "SpeechPerformanceTrackingServiceV1": measures the operator's wait from an accepted word to the
// first audio of the next prompt. Times are readings of one millisecond clock.
#pragma once

#include "DidaruzuDovodoro/ServiceDirectory/Service.h"

#include <cstdint>
#include <string>

class SpeechPerformanceTrackingServiceV1 : public virtual DidaruzuDovodoro::Service {
public:
    static constexpr const wchar_t* REGISTRATION_NAME = L"SpeechPerformanceTrackingServiceV1";

    virtual void markPromptStart(const std::wstring& promptText, uint32_t startTime) = 0;
    // Ends the measurement of the word whose prompt has started: one "Delay,..." record.
    virtual void markFirstAudioBuffer(uint32_t time) = 0;
    virtual void markWordSpoken(const std::wstring& word, uint32_t time) = 0;
    // The first call after a word gives its context; later ones change nothing.
    virtual void setPromptContext(const std::wstring& dialogName, const std::wstring& nodeName,
                                  const std::wstring& promptText) = 0;
    virtual void setRecognitionDelay(uint32_t delayMs) = 0;
    virtual void setAudioLoopbackDelay(uint32_t delayMs) = 0;
};
