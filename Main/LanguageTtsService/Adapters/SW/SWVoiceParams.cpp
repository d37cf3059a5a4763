// The SW adapter's voice settings: levels 1..9 mapped onto tables built from the engine's male and
// female presets, gender by copying a preset, and the retry of calls that find the engine busy.
#include "Main/LanguageTtsService/Adapters/SW/LanguageTtsServiceImplSW.h"
#include "Main/LanguageTtsService/Adapters/SW/SWEntryPoints.h"

#include <chrono>
#include <cstdlib>
#include <thread>

namespace DidaruzuDovodoro::Language {

using SWEngine::entryPoints;

namespace {

int g_speedTable[10] = {0, 30, 33, 37, 41, 47, 55, 63, 74, 88};

int clampTo(int v, int lo, int hi) {
    return v < lo ? lo : (v > hi ? hi : v);
}

bool validLevel(int level) {
    return level >= 1 && level <= 9;
}

void sleepMs(uint32_t ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

} // namespace

int LanguageTtsServiceImplSW::speedTable(int level) {
    return validLevel(level) ? g_speedTable[level] : 0;
}

void LanguageTtsServiceImplSW::buildVoiceTables() {
    const SWEngine::EntryPoints& eci = entryPoints();
    const ECIHand handle = m_engineHandle.load();
    // Pitch rows step by 5 around the preset's level; volume rows step down by 5 from preset - 10.
    const auto pitchRow = [&](int* row, int presetLevel, int voice, const wchar_t* name) {
        row[presetLevel] = eci.eciGetVoiceParam(handle, voice, ECI_VOICE_PITCH_BASELINE);
        m_log.debug(L"default pitch, index " + std::to_wstring(presetLevel) + L", for the " + name +
                    L" voice is " + std::to_wstring(row[presetLevel]));
        for (int i = presetLevel - 1; i >= 1; --i)
            row[i] = row[i + 1] - 5;
        for (int i = presetLevel + 1; i <= 9; ++i)
            row[i] = row[i - 1] + 5;
    };
    const auto volumeRow = [&](int* row, int voice, const wchar_t* name) {
        row[9] = eci.eciGetVoiceParam(handle, voice, ECI_VOICE_VOLUME) - 10;
        m_log.debug(L"default volume, index 9, for the " + std::wstring(name) + L" voice is " +
                    std::to_wstring(row[9]));
        for (int i = 8; i >= 1; --i)
            row[i] = row[i + 1] - 5;
    };
    pitchRow(m_pitchTable[0], m_languageNumber == 11 ? 4 : 2, ECI_VOICE_MALE_PRESET, L"male");
    volumeRow(m_volumeTable[0], ECI_VOICE_MALE_PRESET, L"male");
    pitchRow(m_pitchTable[1], 5, ECI_VOICE_FEMALE_PRESET, L"female");
    volumeRow(m_volumeTable[1], ECI_VOICE_FEMALE_PRESET, L"female");
    for (int r = 0; r < 2; ++r)
        for (int i = 1; i <= 9; ++i) {
            m_pitchTable[r][i] = clampTo(m_pitchTable[r][i], 0, 100);
            g_speedTable[i] = clampTo(g_speedTable[i], 0, 250);
            m_volumeTable[r][i] = clampTo(m_volumeTable[r][i], 0, 90);
        }
}

int LanguageTtsServiceImplSW::setVoiceParamWithRetry(int parameter, int value) {
    const SWEngine::EntryPoints& eci = entryPoints();
    const ECIHand handle = m_engineHandle.load();
    if (!handle || !eci.eciSetVoiceParam)
        return -1;
    int result = -1;
    for (int attempt = 1; attempt <= 5; ++attempt) {
        eci.eciClearErrors(handle);
        result = eci.eciSetVoiceParam(handle, ECI_VOICE_ACTIVE, parameter, value);
        if (result >= 0 || attempt == 5 || eci.eciProgStatus(handle) != ECI_STATUS_BUSY)
            break;
        sleepMs(timings().voiceRetryMs);
    }
    return result;
}

int LanguageTtsServiceImplSW::nearestLevel(const int* table, int value) const {
    int best = 1;
    for (int level = 1; level <= 9; ++level)
        if (std::abs(table[level] - value) <= std::abs(table[best] - value))
            best = level; // on equal distance the higher level wins
    return best;
}

void LanguageTtsServiceImplSW::setPitch(int pitch) {
    if (!validLevel(pitch)) {
        m_log.error(L"Pitch value " + std::to_wstring(pitch) + L" is out of range (1 - 9)");
        throw tts_library_exception();
    }
    if (setVoiceParamWithRetry(ECI_VOICE_PITCH_BASELINE, m_pitchTable[row()][pitch]) < 0) {
        m_log.error(L"Error setting pitch value");
        throw tts_library_exception();
    }
}

void LanguageTtsServiceImplSW::setSpeed(int speed) {
    if (!validLevel(speed)) {
        m_log.error(L"Speech Rate value " + std::to_wstring(speed) + L" is out of range (1 - 9)");
        throw tts_library_exception();
    }
    if (setVoiceParamWithRetry(ECI_VOICE_SPEED, g_speedTable[speed]) < 0) {
        m_log.error(L"Error setting speech rate value");
        throw tts_library_exception();
    }
}

void LanguageTtsServiceImplSW::setVoiceParams(const TTS_VOICE_PARAMS& params) {
    if (!validLevel(params.pitch)) {
        m_log.error(L"Pitch value " + std::to_wstring(params.pitch) + L" is out of range (1 - 9)");
        throw tts_library_exception();
    }
    const int p1 = setVoiceParamWithRetry(ECI_VOICE_PITCH_BASELINE, m_pitchTable[row()][params.pitch]);
    if (p1 < 0) {
        m_log.error(L"Error setting pitch value");
        throw tts_library_exception();
    }
    if (!validLevel(params.speed)) {
        m_log.error(L"Speech Rate value " + std::to_wstring(params.speed) + L" is out of range (1 - 9)");
        throw tts_library_exception();
    }
    const int s1 = setVoiceParamWithRetry(ECI_VOICE_SPEED, g_speedTable[params.speed]);
    if (s1 < 0) {
        m_log.error(L"Error setting speech rate value");
        setVoiceParamWithRetry(ECI_VOICE_PITCH_BASELINE, p1);
        throw tts_library_exception();
    }
    if (!validLevel(params.volume)) {
        m_log.error(L"Volume value " + std::to_wstring(params.volume) + L" is out of range (1 - 9)");
        throw tts_library_exception();
    }
    if (setVoiceParamWithRetry(ECI_VOICE_VOLUME, m_volumeTable[row()][params.volume]) < 0) {
        m_log.error(L"Error setting volume value");
        setVoiceParamWithRetry(ECI_VOICE_PITCH_BASELINE, p1);
        setVoiceParamWithRetry(ECI_VOICE_SPEED, s1);
        throw tts_library_exception();
    }
}

void LanguageTtsServiceImplSW::getVoiceParams(TTS_VOICE_PARAMS& params) {
    const SWEngine::EntryPoints& eci = entryPoints();
    const ECIHand handle = m_engineHandle.load();
    if (!handle || !eci.eciGetVoiceParam) {
        m_log.error(L"Failed to retrieve the current pitch from the tts engine");
        throw tts_library_exception();
    }
    const int pitch = eci.eciGetVoiceParam(handle, ECI_VOICE_ACTIVE, ECI_VOICE_PITCH_BASELINE);
    const int speed = eci.eciGetVoiceParam(handle, ECI_VOICE_ACTIVE, ECI_VOICE_SPEED);
    const int volume = eci.eciGetVoiceParam(handle, ECI_VOICE_ACTIVE, ECI_VOICE_VOLUME);
    if (pitch < 0) {
        m_log.error(L"Failed to retrieve the current pitch from the tts engine");
        throw tts_library_exception();
    }
    params.pitch = nearestLevel(m_pitchTable[row()], pitch);
    if (speed < 0) {
        m_log.error(L"Failed to retrieve the current speed from the tts engine");
        throw tts_library_exception();
    }
    params.speed = nearestLevel(g_speedTable, speed);
    if (volume < 0) {
        m_log.error(L"Failed to retrieve the current volume from the tts engine");
        throw tts_library_exception();
    }
    params.volume = nearestLevel(m_volumeTable[row()], volume);
}

void LanguageTtsServiceImplSW::getGender(int& gender) {
    if (m_gender == 0) {
        gender = TTS_GENDER_MALE;
    } else if (m_gender == 1) {
        gender = TTS_GENDER_FEMALE;
    } else {
        m_log.error(L"Unknown gender");
        throw tts_library_exception();
    }
}

void LanguageTtsServiceImplSW::setGender(const int& gender) {
    const int voice = gender == TTS_GENDER_MALE ? ECI_VOICE_MALE_PRESET : ECI_VOICE_FEMALE_PRESET;
    m_gender = gender == TTS_GENDER_MALE ? 0 : 1;
    const SWEngine::EntryPoints& eci = entryPoints();
    const ECIHand handle = m_engineHandle.load();
    bool copied = false;
    if (handle && eci.eciCopyVoice) {
        for (int attempt = 1; attempt <= 5; ++attempt) {
            eci.eciClearErrors(handle);
            copied = eci.eciCopyVoice(handle, voice, ECI_VOICE_ACTIVE) != 0;
            if (copied || attempt == 5 || eci.eciProgStatus(handle) != ECI_STATUS_BUSY)
                break;
            sleepMs(timings().voiceRetryMs);
        }
    }
    if (!copied) {
        m_log.error(L"Error setting gender");
        throw tts_library_exception();
    }
}

void LanguageTtsServiceImplSW::getDefaultVoiceParams(TTS_VOICE_PARAMS& femaleDefaults,
                                                     TTS_VOICE_PARAMS& maleDefaults) {
    femaleDefaults = TTS_VOICE_PARAMS{9, 6, 5};
    maleDefaults = TTS_VOICE_PARAMS{9, 6, m_languageNumber == 11 ? 4 : 2};
}

} // namespace DidaruzuDovodoro::Language
