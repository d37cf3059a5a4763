// What the stand-ins of the VAutoV5 engine family share: fault injection by entry-point name, text
// copies, and the parameter and list entry points over a stand-in's speech class and instance.
// entry: the exported name, as the settings' "fail_call" list and the call log spell it.
#pragma once

#include "Platform/SpeechEngines/Common/StandInSettings.h"
#include "Platform/SpeechEngines/Common/StandInSynth.h"
#include "Platform/SpeechEngines/VAutoV5/VAutoV5Engine.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace DidaruzuDovodoro::Platform::SpeechEngines::VAutoV5Family {

inline std::u16string toU16(const std::string& ascii) {
    return std::u16string(ascii.begin(), ascii.end());
}

inline bool failing(const StandInSettings& settings, const char* entry) {
    return settings.failsCall(entry);
}

inline VAUTO_STATUS injectedStatus(const StandInSettings& settings) {
    return static_cast<VAUTO_STATUS>(settings.errorOr(VAUTO_ERR_ENGINE));
}

inline void copyText(char16_t* destination, size_t capacity, const std::u16string& text) {
    const size_t n = std::min(capacity - 1, text.size());
    std::copy_n(text.data(), n, destination);
    destination[n] = 0;
}

template <class Instance>
VAUTO_STATUS setParamList(const char* entry, Instance* opened, const VAUTO_PARAM* params, uint16_t count) {
    if (!opened || !params)
        return VAUTO_ERR_ARGUMENT;
    const StandInSettings settings = currentSettings();
    if (failing(settings, entry))
        return injectedStatus(settings);
    for (uint16_t i = 0; i < count; ++i) {
        const VAUTO_PARAM& p = params[i];
        const bool textual =
            p.id == VAUTO_PARAM_LANGUAGE || p.id == VAUTO_PARAM_VOICE || p.id == VAUTO_PARAM_OPERATING_POINT;
        logCall(std::string(entry) + " " + std::to_string(p.id) + "=" +
                (textual ? utf8FromUtf16(p.value.text) : std::to_string(p.value.number)));
        switch (p.id) {
        case VAUTO_PARAM_SPEED:
            opened->speed = p.value.number;
            break;
        case VAUTO_PARAM_PITCH:
            opened->pitch = p.value.number;
            break;
        case VAUTO_PARAM_VOLUME:
            opened->volume = p.value.number;
            break;
        case VAUTO_PARAM_VOICE:
            opened->voice = p.value.text;
            break;
        default:
            break;
        }
    }
    return VAUTO_OK;
}

// frequency: the engine's rate in kHz.
template <class Instance>
VAUTO_STATUS getParamList(const char* entry, Instance* opened, VAUTO_PARAM* params, uint16_t count,
                          uint16_t frequency) {
    if (!opened || !params)
        return VAUTO_ERR_ARGUMENT;
    if (failing(currentSettings(), entry))
        return injectedStatus(currentSettings());
    for (uint16_t i = 0; i < count; ++i) {
        VAUTO_PARAM& p = params[i];
        switch (p.id) {
        case VAUTO_PARAM_OPERATING_POINT:
            copyText(p.value.text, 128, opened->owner->operatingPoint);
            break;
        case VAUTO_PARAM_SPEED:
            p.value.number = static_cast<uint16_t>(opened->speed);
            break;
        case VAUTO_PARAM_PITCH:
            p.value.number = static_cast<uint16_t>(opened->pitch);
            break;
        case VAUTO_PARAM_VOLUME:
            p.value.number = static_cast<uint16_t>(opened->volume);
            break;
        case VAUTO_PARAM_FREQUENCY:
            p.value.number = frequency;
            break;
        default:
            return VAUTO_ERR_ARGUMENT;
        }
    }
    return VAUTO_OK;
}

template <class SpeechClass>
VAUTO_STATUS getLanguageList(const char* entry, SpeechClass* engine, VAUTO_LANGUAGE* list, uint16_t* count) {
    if (!engine || !list || !count || *count < 1)
        return VAUTO_ERR_ARGUMENT;
    if (failing(currentSettings(), entry))
        return injectedStatus(currentSettings());
    std::memset(list, 0, sizeof *list);
    copyText(list->language, 260, engine->language);
    list->languageCode = engine->languageCode;
    *count = 1;
    return VAUTO_OK;
}

template <class SpeechClass>
VAUTO_STATUS getVoiceList(const char* entry, SpeechClass* engine, const char16_t* language, VAUTO_VOICE* list,
                          uint16_t* count) {
    if (!engine || !language || !list || !count)
        return VAUTO_ERR_ARGUMENT;
    if (failing(currentSettings(), entry))
        return injectedStatus(currentSettings());
    const uint16_t n = static_cast<uint16_t>(std::min<size_t>(*count, engine->voices.size()));
    for (uint16_t i = 0; i < n; ++i) {
        std::memset(&list[i], 0, sizeof list[i]);
        copyText(list[i].language, 256, engine->language);
        copyText(list[i].voiceName, 256, engine->voices[i].name);
        copyText(list[i].voiceType, 128, engine->voices[i].type);
    }
    *count = n;
    return VAUTO_OK;
}

// frequency: the engine's rate in kHz.
template <class SpeechClass>
VAUTO_STATUS getSpeechDbList(const char* entry, SpeechClass* engine, const char16_t* language,
                             uint32_t languageCode, const char16_t* voice, VAUTO_SPEECHDB* list,
                             uint16_t* count, uint16_t frequency) {
    if (!engine || !language || !voice || !list || !count || *count < 1)
        return VAUTO_ERR_ARGUMENT;
    logCall(std::string(entry) + " " + utf8FromUtf16(voice) + " " + std::to_string(languageCode));
    if (failing(currentSettings(), entry))
        return injectedStatus(currentSettings());
    std::memset(list, 0, sizeof *list);
    copyText(list->language, 128, engine->language);
    copyText(list->voiceName, 128, voice);
    copyText(list->operatingPoint, 128, engine->operatingPoint);
    list->frequency = frequency;
    *count = 1;
    return VAUTO_OK;
}

} // namespace DidaruzuDovodoro::Platform::SpeechEngines::VAutoV5Family
