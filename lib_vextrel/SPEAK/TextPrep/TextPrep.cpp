// Text preparation joined to the engine, the configuration and the speech requests, the
// text-to-speech set-up and the module's phonetic dictionary.
#include "lib_vextrel/SPEAK/TextPrep/TextPrep.h"

#include "lib_vextrel/CONFIG/CONFIG.h"
#include "lib_vextrel/SPEAK/SPK.h"
#include "lib_vextrel/SPEAK/TextPrep/PhoneticDictionary.h"
#include "lib_vextrel/SYSTEM/FLDBUG.h"
#include "lib_vextrel/VUTILS/SYSMEM.h"

#include "DidaruzuDovodoro/Logging/PeerText.h"
#include "DidaruzuDovodoro/ServiceDirectory/ServiceLookup.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "Main/LanguageTtsService/TtsServiceV2.h"
#include "lib_vextrel/platform/Qxld.h"

#include <atomic>
#include <cwchar>
#include <optional>

namespace Vextrel::TextPrep {

namespace {

// Connects text preparation to the outside: it collects options and engine facts, has prepare cut
// the text into phrases and sends these to speech one after another. The set-up path registers the
// engine callbacks, derives the voice from configuration and engine defaults, and reads the
// substitution flag. Two atomic flags hold settings that PHONDICT_substitute reads on each call.
// The PHONDICT functions share one dictionary, created on first use, and most of the TTS functions
// hand their arguments straight to the engine bridge.
constexpr size_t LONG_PAUSE_CHARS = 40;

// Atomic because the setters and PHONDICT_substitute use the flags without a common lock. Each
// flag stands by itself, so no order between the two is promised.
std::atomic<unsigned char> g_avoidIntelligentSubstitution{0};
std::atomic<unsigned char> g_hyphenAsDash{0};

bool englishDecimals(int language) {
    return language == 0 || language == 5 || language == 17;
}

// The copy comes from SYSMEM_malloc and belongs to the caller. Room for the terminator is
// included, so "abc" takes 4 wide characters. Gives null when the allocation fails.
wchar_t* duplicateForCaller(const std::wstring& text) {
    auto* copy = static_cast<wchar_t*>(SYSMEM_malloc((text.size() + 1) * sizeof(wchar_t)));
    if (copy != nullptr) {
        std::wmemcpy(copy, text.c_str(), text.size() + 1);
    }
    return copy;
}

} // namespace

// Reads the values anew for each call, so a changed configuration applies to the next text. Only
// the exact value 1 turns the full-width conversion on.
Options currentOptions() {
    Options options;
    options.convertFullWidth = SPK_getConvertFullWidthCharsToAscii() == 1;
    options.maxSpeakAsNumber = SPK_getMaxSpeakAsNumber();
    return options;
}

Engine currentEngine() {
    Engine engine;
    engine.language = QXLD_TtsGetLanguage(0);
    const wchar_t* langId = QXLD_GetLangID();
    // A std::wstring must not be built from a null pointer, so a missing language id becomes an
    // empty one, which leaves japaneseDigits false.
    const std::wstring id = langId != nullptr ? langId : L"";
    engine.japaneseDigits = id == L"ja_JP_5f" || id == L"ja_JP_5m";
    wchar_t point[65] = {};
    // The configuration call has to stay on the left of the ||, because it also fills point. With
    // the operands swapped, the three languages of englishDecimals would skip the read and get
    // "point" whatever is configured. Other languages get "." if the read does not return 0.
    if (CONFIG_getStringParamW(L"NativeLanguagePoint", point, L"point", 65) == 0 ||
        englishDecimals(engine.language)) {
        engine.pointWord = point[0] != 0 ? point : L"point";
    } else {
        engine.pointWord = L".";
    }
    // Captures nothing, so it can be called after this function has returned. The buffer has one
    // element more than the length passed on, and that last element is set to zero so that the
    // string ends inside the buffer.
    engine.longPause = [](int commas) {
        wchar_t buffer[LONG_PAUSE_CHARS + 1] = {};
        QXLD_TtsGetLongPauseString(buffer, LONG_PAUSE_CHARS, commas);
        buffer[LONG_PAUSE_CHARS] = 0;
        return std::wstring(buffer);
    };
    return engine;
}

} // namespace Vextrel::TextPrep

using namespace Vextrel::TextPrep;

extern "C" {

// Returns 1 for success and 0 for failure, the reverse of SPK_VSpeakPszTxt and SPK_VBeep, where 0
// is success. *processed is cleared first, so it is null on the early returns; otherwise it
// receives a SYSMEM_malloc copy for the caller, even when speaking failed.
unsigned char SPK_VProcessAndSpeakPszTxt(const wchar_t* text, unsigned int flags,
                                         const SPK_TTS_VOICE_PARAMS* params, wchar_t** processed) {
    if (processed != nullptr) {
        *processed = nullptr;
    }
    if (!Vextrel::Fldbug::check(text != nullptr, "pszInput != NULL", __FILE__, __LINE__)) {
        return 0;
    }
    short duration = 0;
    short frequency = 0;
    // A text with a beep is finished here: it is neither prepared nor spoken, and *processed stays
    // null.
    if (SPK_BeepPresent(text, &duration, &frequency) != 0) {
        if (SPK_VBeep(duration, frequency) == 0) {
            return 1;
        }
        FLDBUG_sendPrintf(L"Dialog (bBeepPresent) Error\n");
        return 0;
    }
    const Prepared prepared = prepare(text, flags, currentOptions(), currentEngine());
    // An unexpected tag is only logged; the phrases are still spoken and the result is not changed
    // by it.
    if (!prepared.unexpectedTag.empty()) {
        FLDBUG_sendPrintf(L"R&P:  Unexpected Tag Encountered ({})\n",
                          DidaruzuDovodoro::loggablePeerText(prepared.unexpectedTag));
    }
    unsigned char result = 1;
    if (!prepared.tagsOk) {
        FLDBUG_sendPrintf(L"SPEAK: R&P Tag Syntax Error ({})\n",
                          DidaruzuDovodoro::loggablePeerText(prepared.text));
        // After a tag error the text is still spoken, as one piece with the caller's flags but
        // without the voice parameters. The result is 0 even if this works, so the caller learns
        // of the tag error.
        if (SPK_VSpeakPszTxt(prepared.text.c_str(), flags, nullptr) != 0) {
            FLDBUG_sendPrintf(L"SPEAK: Unable to speak ({})\n",
                              DidaruzuDovodoro::loggablePeerText(prepared.text));
        }
        result = 0;
    } else {
        // A phrase that fails does not stop the following ones, but a single failure makes the
        // whole result 0.
        for (const auto& phrase : prepared.phrases) {
            if (SPK_VSpeakPszTxt(phrase.text.c_str(), phrase.flags, params) != 0) {
                FLDBUG_sendPrintf(L"SPEAK: Unable to speak ({})\n",
                                  DidaruzuDovodoro::loggablePeerText(phrase.text));
                result = 0;
            }
        }
    }
    if (processed != nullptr) {
        *processed = duplicateForCaller(prepared.text);
    }
    return result;
}

// Leaves the given text unchanged and does not take it over; the result is a separate allocation.
// The engine facts are collected again on each call.
wchar_t* PszInsertPauseForCommas(wchar_t* text) {
    if (text == nullptr) {
        return nullptr;
    }
    return duplicateForCaller(insertPauseForCommas(text, currentEngine()));
}

unsigned char TTS_GetAvoidIntelligentSubstitution(void) {
    return g_avoidIntelligentSubstitution.load();
}

// Returns the value that was set before, which lets a caller restore it later.
unsigned char TTS_SetAvoidIntelligentSubstitution(unsigned char value) {
    return g_avoidIntelligentSubstitution.exchange(value);
}

// Stores the configured value as 0 or 1, with the engine's own default as fallback. What comes
// back is the previous flag, not the one just read.
unsigned char TTS_ReadAvoidIntelligentSubstitution(void) {
    int value = 0;
    CONFIG_getIntParam("AvoidIntelligentSubstitution", &value,
                       QXLD_TtsGetIntelligentSubDefault() != 0 ? 1 : 0);
    return TTS_SetAvoidIntelligentSubstitution(value != 0 ? 1 : 0);
}

unsigned char TTS_GetHyphenAsDash(void) {
    return g_hyphenAsDash.load();
}

// Returns the previous value, like TTS_SetAvoidIntelligentSubstitution.
unsigned char TTS_SetHyphenAsDash(unsigned char value) {
    return g_hyphenAsDash.exchange(value);
}

// Without the service the answer is 1, which TTS_SetDefaultVoiceParams passes on as the upper
// limit for the speech rate.
int TTS_GetMaxSpeechRate(void) {
    auto tts = DidaruzuDovodoro::lookupService<DidaruzuDovodoro::Language::TtsServiceV2>(
        QXLD_getServiceDirectory().lock(), DidaruzuDovodoro::Language::TtsServiceV2::REGISTRATION_NAME);
    if (!tts) {
        FLDBUG_sendPrintf(L"Unable to access tts. service not available");
        return 1;
    }
    return tts->getMaxSpeechRate();
}

// Settles the gender first, because the engine's default parameters are looked up by it, then lays
// the configured values over them. Returns 0, or -100 if the defaults cannot be read or either
// setter fails.
int TTS_SetDefaultVoiceParams(void) {
    wchar_t voice[11] = {};
    CONFIG_getStringParamW(L"TTSVoice", voice, L"female", 11);
    int gender = genderOfVoice(voice);

    bool useEngineDefaults = false;
    // An engine with a fixed speaker decides the gender itself, and -1 left in engineGender means
    // it gave none. If the configuration asks for 1 and the engine reports 2, gender becomes 2 and
    // the configured pitch, rate and volume are left out, as they were meant for the other voice.
    if (QXLD_TtsIsSpeakerChangeable() == 0) {
        int engineGender = -1;
        QXLD_TtsGetGender(&engineGender);
        if (engineGender != -1) {
            useEngineDefaults = engineGender != gender;
            gender = engineGender;
        }
    }
    TTS_VOICE_PARAMS params{};
    if (QXLD_TtsGetDefaultVoiceParams(&params, gender) != 0) {
        FLDBUG_sendPrintf(L"TTS: Cannot get default voice parameters");
        return -100;
    }
    if (!useEngineDefaults) {
        // A failed read becomes nullopt rather than the default, so that applyVoiceConfig can tell
        // a value that was not read from one that was.
        auto read = [](const char* name, int defaultValue) -> std::optional<int> {
            int value = defaultValue;
            if (CONFIG_getIntParam(name, &value, defaultValue) != 0) {
                return std::nullopt;
            }
            return value;
        };
        const int maxRate = TTS_GetMaxSpeechRate();
        VoiceConfig config;
        config.pitch = read("TTSPitch", params.pitch);
        config.rateMin = read("TTSSpeechRateMin", 1);
        config.rateMax = read("TTSSpeechRateMax", maxRate);
        config.rate = read("TTSSpeechRate", params.speed);
        config.volume = read("TTSVolume", params.volume);
        params = applyVoiceConfig(params, maxRate, config);
    }
    int result = 0;
    // The parameters are set even if selecting the gender failed, so one failure does not hold
    // back the other setting.
    if (QXLD_TtsSetGender(gender) != 0) {
        FLDBUG_sendPrintf(L"TTS: Cannot select voice.");
        result = -100;
    }
    if (QXLD_TtsSetVoiceParams(&params) != 0) {
        FLDBUG_sendPrintf(L"TTS: Cannot set speech modes.");
        result = -100;
    }
    return result;
}

// The voice is set up only after the callbacks are registered. The substitution flag is read in
// either case and has no influence on the result, which is the first failing step's code or 0.
int TTS_Initialize(void) {
    int result = QXLD_TtsRegisterCallbackFunctions(SPK_ttsInitPutSound, SPK_ttsPutSound, SPK_ttsReportEvent);
    if (result == 0) {
        result = TTS_SetDefaultVoiceParams();
        if (result != 0) {
            FLDBUG_sendPrintf(L"TTS: Error setting default parameters.");
        }
    }
    TTS_ReadAvoidIntelligentSubstitution();
    return result;
}

// This and the following wrappers down to TTS_Say pass arguments and result codes through
// unchanged.
int TTS_GetGender(int* gender) {
    return QXLD_TtsGetGender(gender);
}
int TTS_GetLCID(int verbose) {
    return QXLD_TtsGetLCID(verbose);
}
int TTS_GetLanguage(int verbose) {
    return QXLD_TtsGetLanguage(verbose);
}
int TTS_GetVoiceParams(TTS_VOICE_PARAMS* params) {
    return QXLD_TtsGetVoiceParams(params);
}
int TTS_SetGender(int gender) {
    return QXLD_TtsSetGender(gender);
}
int TTS_SetPitch(int pitch) {
    return QXLD_TtsSetPitch(pitch);
}
int TTS_SetSpeed(int speed) {
    return QXLD_TtsSetSpeed(speed);
}
int TTS_SetVoiceParams(const TTS_VOICE_PARAMS* params) {
    return QXLD_TtsSetVoiceParams(params);
}
// Goes directly to the engine bridge; preparation and phonetic substitution are not applied here.
int TTS_Say(const wchar_t* text, unsigned int flags, const TTS_VOICE_PARAMS* params) {
    return QXLD_TtsSay(text, flags, params);
}

} // extern "C"

// Replaces dictionary words first and then applies the casing and hyphen rules to the result,
// using the dictionary's dash word and both flags. The returned pointer is not null, even for an
// empty text or a mode other than 0 and 1.
std::shared_ptr<std::wstring> PHONDICT_substitute(const std::wstring& text, int mode) {
    if (text.empty() || (mode != 0 && mode != 1)) {
        return std::make_shared<std::wstring>();
    }
    auto& dictionary = PHONDICT_instance();
    auto substituted = dictionary.substitute(text, mode);
    return std::make_shared<std::wstring>(applySubstitutionRules(*substituted, dictionary.getDashWord(),
                                                                 TTS_GetAvoidIntelligentSubstitution() != 0,
                                                                 TTS_GetHyphenAsDash() != 0));
}

// Does not check the mode: anything but 0 picks the second replacement. A key that the current
// locale lacks gives the text back unchanged.
std::shared_ptr<std::wstring> PHONDICT_substituteFrom(const std::wstring& text, int mode,
                                                      const std::wstring& key) {
    if (text.empty()) {
        return std::make_shared<std::wstring>();
    }
    return PHONDICT_instance().substituteFrom(text, mode, key);
}

// The local static is built on the first call, and the language makes that safe when threads
// arrive together. The logger is passed as a function, so it is fetched when a line is logged and
// not fixed at construction.
PhoneticSubstitutionDictionary& PHONDICT_instance() {
    static PhoneticSubstitutionDictionary dictionary([] { return QXLD_GetLogger(); });
    return dictionary;
}

void PHONDICT_insert(const std::wstring& locale, int source, const std::wstring& key,
                     const std::wstring& first, const std::wstring& second) {
    PHONDICT_instance().insert(locale, source, key, first, second);
}

void PHONDICT_loadFile(FILE* stream, unsigned codePage, int source) {
    PHONDICT_instance().loadFromFile(stream, codePage, source);
}

// An std::ios_base::failure from the dictionary passes through to the caller.
void PHONDICT_saveFile(FILE* stream, int source) {
    PHONDICT_instance().saveToFile(stream, source);
}

void PHONDICT_eraseSource(int source) {
    PHONDICT_instance().eraseSource(source);
}

void PHONDICT_clear() {
    PHONDICT_instance().clear();
}

// Decides which entries later loads, saves and substitutions use; PHONDICT_insert names its own
// locale and does not depend on it.
void PHONDICT_setLocale(const std::wstring& locale) {
    PHONDICT_instance().setLocale(locale);
}

std::wstring PHONDICT_getLocale() {
    return PHONDICT_instance().getLocale();
}
