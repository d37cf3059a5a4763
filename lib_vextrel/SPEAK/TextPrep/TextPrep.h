// Text preparation for text-to-speech: tags, numbers to words, comma pauses, phrases, the casing
// and hyphen rules after phonetic substitution, and the text-to-speech set-up.
#pragma once

#include "Main/LanguageTtsService/TtsServiceV1.h"
#include "lib_vextrel/VUTILS/SpeechTags.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using DidaruzuDovodoro::Language::TTS_VOICE_PARAMS;

extern "C" {

// Speech flags set per phrase.
enum {
    SPK_FLAG_TTS_ONLY = 0x20,
    SPK_FLAG_RECORDED_WORD_BY_WORD = 0x40,
};

// A new copy with every run of two or more commas replaced by the engine's long pause; the
// caller frees it with SYSMEM_free. Null for null.
wchar_t* PszInsertPauseForCommas(wchar_t* text);
// Leading commas become spaces, in place; the same pointer.
wchar_t* PszReplaceLeadingCommasWithSpaces(wchar_t* text);

unsigned char TTS_GetAvoidIntelligentSubstitution(void);
unsigned char TTS_SetAvoidIntelligentSubstitution(unsigned char value);
unsigned char TTS_ReadAvoidIntelligentSubstitution(void);
unsigned char TTS_GetHyphenAsDash(void);
unsigned char TTS_SetHyphenAsDash(unsigned char value);

int TTS_Initialize(void);
int TTS_SetDefaultVoiceParams(void);
int TTS_GetMaxSpeechRate(void);

int TTS_GetGender(int* gender);
int TTS_GetLCID(int verbose);
int TTS_GetLanguage(int verbose);
int TTS_GetVoiceParams(TTS_VOICE_PARAMS* params);
int TTS_SetGender(int gender);
int TTS_SetPitch(int pitch);
int TTS_SetSpeed(int speed);
int TTS_SetVoiceParams(const TTS_VOICE_PARAMS* params);
int TTS_Say(const wchar_t* text, unsigned int flags, const TTS_VOICE_PARAMS* params);

} // extern "C"

// The phonetic substitution with the casing and hyphen rules (mode 0 or 1; other modes give "").
std::shared_ptr<std::wstring> PHONDICT_substitute(const std::wstring& text, int mode);
// The substitution from the entry `key` on, without the rules.
std::shared_ptr<std::wstring> PHONDICT_substituteFrom(const std::wstring& text, int mode,
                                                      const std::wstring& key);

namespace Vextrel::TextPrep {

inline constexpr int MAX_SPEAK_AS_NUMBER_LIMIT = 999999999;

// Values the speech API reads from the configuration (SPK_updateConfiguration).
struct Options {
    bool convertFullWidth = false;
    int maxSpeakAsNumber = 99;
};
// The speech API's current values.
Options currentOptions();

// What the preparation needs of the engine.
struct Engine {
    int language = 0;            // QXLD_TtsGetLanguage
    bool japaneseDigits = false; // language id "ja_JP_5f" or "ja_JP_5m"
    std::wstring pointWord = L"point";
    std::function<std::wstring(int)> longPause; // long pause string for 1 to 9 commas
};
// The engine facts from the bridge and the configuration.
Engine currentEngine();

// Every opening tag closed by the same name, no closing tag first.
bool tagsBalanced(const std::wstring& text);
std::wstring convertFullWidth(std::wstring text);
std::wstring prepareNumbersAndSpelling(const std::wstring& text, int maxSpeakAsNumber, const Engine& engine);
std::wstring numberInWords(uint32_t value, int language);
std::wstring insertPauseForCommas(const std::wstring& text, const Engine& engine);
void replaceLeadingCommasWithSpaces(std::wstring& text);

struct Phrase {
    std::wstring text;
    unsigned flags;
};
// Phrases cut at the tags; flags combine the caller's with 0x20 / 0x40 as the tags say. A tag
// other than RP or NORP where a phrase starts ends the cutting: that rest is the last phrase and
// goes to *unexpectedTag.
std::vector<Phrase> splitPhrases(const std::wstring& text, unsigned flags,
                                 std::wstring* unexpectedTag = nullptr);

// The casing and hyphen rules applied after a full substitution.
std::wstring applySubstitutionRules(const std::wstring& text, const std::wstring& dashWord,
                                    bool avoidIntelligentSubstitution, bool hyphenBeforeDigitsIsDash);

// The voice's gender from "TTSVoice": 2 (male) for a text holding "male" but not "female", else 1.
int genderOfVoice(const std::wstring& voice);
// The configured voice values (nullopt: not read) over the engine's defaults: pitch and volume
// only from 1 to 9, the rate clamped to the configured range, itself kept within 1 to maxRate.
struct VoiceConfig {
    std::optional<int> pitch{};
    std::optional<int> rateMin{};
    std::optional<int> rateMax{};
    std::optional<int> rate{};
    std::optional<int> volume{};
};
TTS_VOICE_PARAMS applyVoiceConfig(TTS_VOICE_PARAMS defaults, int maxRate, const VoiceConfig& config);

// The whole preparation without speaking: the phrases that would be spoken, the prepared text,
// and false on a tag error (then one phrase: the text unprepared).
struct Prepared {
    bool tagsOk = true;
    std::wstring text;
    std::vector<Phrase> phrases;
    std::wstring unexpectedTag; // the rest of the text from an unexpected tag, logged by the caller
};
Prepared prepare(const std::wstring& text, unsigned flags, const Options& options, const Engine& engine);

} // namespace Vextrel::TextPrep
