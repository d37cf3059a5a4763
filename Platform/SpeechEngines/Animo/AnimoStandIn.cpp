// Stand-in for the Animo engine library ("AFSMAT1.DLL" -> AFSMAT1.so): the eleven entry points,
// exported as the ordinal symbols "#101" ... "#902"; CP932 prompts, PCM at 16000 Hz in chunks of
// at most the capacity given. Dictionaries must exist as files.
// Settings (besides the core's keys):
//   fail_load -> #101 fails; fail_chunk = k -> #502 answers error_code (default 9) at the k-th chunk
//   zero_chunk = k     the k-th chunk has 0 bytes (answer 1)
//   animo_rate         sampling frequency that #204 reports (default 16000)
//   animo_gender       gender code that #204 reports (default from the file name: keiko 2, else 1)
//   animo_speed, animo_pitch, animo_volume   values #901 reports (defaults 6, 3, 9)
//   animo_fail_param = n   #902 fails for parameter n; animo_fail_end = 1   #503 answers 4
#include "Platform/SpeechEngines/Animo/AnimoEngine.h"
#include "Platform/SpeechEngines/Common/CodePage.h"
#include "Platform/SpeechEngines/Common/StandInSettings.h"
#include "Platform/SpeechEngines/Common/StandInSynth.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

namespace se = DidaruzuDovodoro::Platform::SpeechEngines;

namespace {

// Acts as a speech engine behind ordinal-named entry points, keeping its voice settings and the
// current prompt's audio in one process-wide record guarded by a mutex. Opening loads speed, pitch
// and volume from the settings file, and later parameter calls change them. Preparing a prompt
// decodes it and synthesizes all of its audio at once, using the parameters in force at that
// moment. The chunk call then copies that audio out piece by piece until it answers 0, so a prompt
// must be prepared before chunks are fetched. Faults come from the settings, which are read before
// the engine mutex is taken.
constexpr uint32_t INSTANCE = 0x414E4D31u;

struct Engine {
    std::mutex mutex;
    bool open = false;
    double speed = 6, pitch = 3, volume = 9;
    std::vector<int16_t> pcm;
    // Position in pcm counted in bytes, not samples; it stays even because chunks are cut to whole
    // samples.
    size_t offset = 0;
    // Chunk calls made since the last prepare, including those answered with an injected fault.
    unsigned chunkNumber = 0;
};

Engine& engine() {
    static Engine e;
    return e;
}

// A null path gives an empty string, which then fails the callers' file check like a missing
// dictionary.
std::string pathText(const char16_t* path) {
    std::u16string units;
    for (const char16_t* p = path; p && *p; ++p)
        units.push_back(*p);
    return se::utf8FromUtf16(units);
}

std::string hexBytes(const std::string& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    // Reading the bytes as unsigned keeps the digit index within 0 to 15: byte 0x82 gives
    // digits[8] and digits[2], so "82". A signed char would make the shift negative.
    for (unsigned char c : bytes) {
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 15]);
    }
    return out;
}

double settingOr(const se::StandInSettings& s, const char* key, double fallback) {
    const std::string v = s.value(key);
    // An empty value counts as absent. Otherwise strtod reads the leading number, and text without
    // one gives 0 rather than the fallback.
    return v.empty() ? fallback : std::strtod(v.c_str(), nullptr);
}

} // namespace

// Exported under the ordinal symbol names.
int32_t animoOpen(uint32_t* instance) __asm__("\"#101\"");
// The labels replace the C++ mangled names in the symbol table. GCC does not accept such a label
// on a function definition, so these declarations must come before the definitions, which inherit
// the names.
int32_t animoClose(uint32_t instance) __asm__("\"#102\"");
int32_t animoLoadDictionary(uint32_t instance, int32_t kind, const char16_t* path,
                            int32_t) __asm__("\"#201\"");
int32_t animoDescribeDictionary(int32_t kind, const char16_t* path,
                                AnimoDictionaryInfo* info) __asm__("\"#204\"");
int32_t animoUnused401() __asm__("\"#401\"");
int32_t animoPrepare(uint32_t instance, int32_t one, const char* text, int32_t, int32_t) __asm__("\"#501\"");
int32_t animoUnused601() __asm__("\"#601\"");
int32_t animoNextChunk(uint32_t instance, unsigned char* out, int32_t capacity, int32_t* byteCount,
                       int32_t) __asm__("\"#502\"");
int32_t animoEndText(uint32_t instance) __asm__("\"#503\"");
int32_t animoGetParam(uint32_t instance, int32_t param, double* low, double* high,
                      double* current) __asm__("\"#901\"");
int32_t animoSetParam(uint32_t instance, int32_t param, double value) __asm__("\"#902\"");

#define ANIMO_EXPORT __attribute__((visibility("default")))

// Starts a settings session, which also resets the busy counter, then reloads the three
// parameters, so values set through animoSetParam do not survive another open. On failure neither
// the parameters nor the caller's handle are touched.
ANIMO_EXPORT int32_t animoOpen(uint32_t* instance) {
    const auto s = se::beginSession();
    se::logCall("#101");
    if (!instance)
        return 1;
    if (s.failLoad)
        return static_cast<int32_t>(s.errorOr(3));
    std::lock_guard lock(engine().mutex);
    engine().open = true;
    engine().speed = settingOr(s, "animo_speed", 6);
    engine().pitch = settingOr(s, "animo_pitch", 3);
    engine().volume = settingOr(s, "animo_volume", 9);
    *instance = INSTANCE;
    return 0;
}

ANIMO_EXPORT int32_t animoClose(uint32_t instance) {
    se::logCall("#102");
    std::lock_guard lock(engine().mutex);
    engine().open = false;
    return instance == INSTANCE ? 0 : 1;
}

// Only checks that the file can be opened; its content is not read, and kind matters only for the
// log.
ANIMO_EXPORT int32_t animoLoadDictionary(uint32_t instance, int32_t kind, const char16_t* path, int32_t) {
    const std::string file = pathText(path);
    se::logCall("#201 " + std::to_string(kind) + " " + file);
    if (instance != INSTANCE)
        return 1;
    return std::ifstream(file).good() ? 0 : 2;
}

// Needs no instance, so it can be called before the engine is opened.
ANIMO_EXPORT int32_t animoDescribeDictionary(int32_t kind, const char16_t* path, AnimoDictionaryInfo* info) {
    const auto s = se::currentSettings();
    const std::string file = pathText(path);
    se::logCall("#204 " + std::to_string(kind) + " " + file);
    if (!info || !std::ifstream(file).good())
        return 2;
    // The search is case-sensitive and covers the whole path, so a directory name containing
    // "keiko" counts too.
    const bool female = file.find("keiko") != std::string::npos;
    info->genderCode = static_cast<int32_t>(settingOr(s, "animo_gender", female ? 2 : 1));
    info->samplingFrequency = static_cast<int32_t>(settingOr(s, "animo_rate", 16000));
    return 0;
}

ANIMO_EXPORT int32_t animoUnused401() {
    return 0;
}
ANIMO_EXPORT int32_t animoUnused601() {
    return 0;
}

// Does the whole synthesis here, so the chunk calls only copy. The lock is held throughout, so no
// chunk can be taken from a half-replaced prompt.
ANIMO_EXPORT int32_t animoPrepare(uint32_t instance, int32_t one, const char* text, int32_t, int32_t) {
    const auto s = se::currentSettings();
    // A null text is treated as empty for now, so that the call is still logged before it is
    // refused below.
    const std::string bytes = text ? text : "";
    const std::string utf8 = se::utf8FromCodePage(bytes, "CP932");
    se::logCall("#501 " + std::to_string(one) + " " + hexBytes(bytes) + " " + utf8);
    if (instance != INSTANCE || !text)
        return 1;
    Engine& e = engine();
    std::lock_guard lock(e.mutex);
    se::StandInVoice voice;
    voice.sampleRate = 16000;
    voice.language = s.value("espeak_language", "ja");
    // The casts drop any fraction before mapping, so a speed of 6.9 is spoken like 6.
    voice.wordsPerMinute = se::mapRange(static_cast<int>(e.speed), 0, 9, 100, 300);
    voice.pitch = se::mapRange(static_cast<int>(e.pitch), 1, 5, 20, 80);
    voice.volume = se::mapRange(static_cast<int>(e.volume), 0, 9, 0, 100);
    e.pcm = se::synthesize(utf8, voice, s);
    // Both counters restart with each prompt, which is what makes fail_chunk and zero_chunk count
    // per prompt.
    e.offset = 0;
    e.chunkNumber = 0;
    return 0;
}

ANIMO_EXPORT int32_t animoNextChunk(uint32_t instance, unsigned char* out, int32_t capacity,
                                    int32_t* byteCount, int32_t) {
    const auto s = se::currentSettings();
    // A capacity below 2 could not hold one sample; the position would never advance and the
    // answer would stay 1 forever.
    if (instance != INSTANCE || !out || !byteCount || capacity < 2)
        return 8;
    Engine& e = engine();
    std::lock_guard lock(e.mutex);
    *byteCount = 0;
    // Incremented before the check, so the first chunk of a prompt is number 1.
    const se::ChunkFault fault = se::chunkFault(s, ++e.chunkNumber);
    // A failed or empty chunk leaves offset alone, so no audio is lost: the next call delivers
    // what this one would have.
    if (fault == se::ChunkFault::Fail)
        return static_cast<int32_t>(s.errorOr(9));
    const size_t total = e.pcm.size() * sizeof(int16_t);
    if (fault == se::ChunkFault::Empty)
        return e.offset < total ? 1 : 0;
    // Rounds the capacity down to whole 16-bit samples, then limits it to what is left. With 70000
    // bytes of audio and a capacity of 32000, the calls return 32000, 32000 and 6000 bytes with
    // answers 1, 1 and 0.
    const size_t n = std::min(static_cast<size_t>(capacity) & ~size_t{1}, total - e.offset);
    std::memcpy(out, reinterpret_cast<const unsigned char*>(e.pcm.data()) + e.offset, n);
    e.offset += n;
    *byteCount = static_cast<int32_t>(n);
    // The answer 0 arrives together with the last bytes, so a caller must use the data before it
    // stops. A prompt without audio gives 0 bytes and 0 at once.
    return e.offset < total ? 1 : 0;
}

ANIMO_EXPORT int32_t animoEndText(uint32_t) {
    se::logCall("#503");
    return se::currentSettings().number("animo_fail_end", 0) ? 4 : 0;
}

ANIMO_EXPORT int32_t animoGetParam(uint32_t instance, int32_t param, double* low, double* high,
                                   double* current) {
    if (instance != INSTANCE || !low || !high || !current)
        return 1;
    std::lock_guard lock(engine().mutex);
    *low = 0;
    *high = param == ANIMO_PARAM_PITCH ? 5 : 9;
    *current = param == ANIMO_PARAM_SPEED   ? engine().speed
               : param == ANIMO_PARAM_PITCH ? engine().pitch
                                            : engine().volume;
    // The parameter number is judged last, so an unknown one still fills the outputs, with the
    // volume's values, while the status reports failure.
    return param >= 1 && param <= 3 ? 0 : 1;
}

// The new value is heard from the next prepare on; audio already synthesized keeps its old sound.
ANIMO_EXPORT int32_t animoSetParam(uint32_t instance, int32_t param, double value) {
    const auto s = se::currentSettings();
    se::logCall("#902 " + std::to_string(param) + " " + std::to_string(static_cast<int>(value)));
    if (instance != INSTANCE)
        return 1;
    // Without the setting the number is 0, which matches none of the parameters 1 to 3. An
    // injected failure leaves the stored value unchanged.
    if (s.number("animo_fail_param", 0) == param)
        return static_cast<int32_t>(s.errorOr(5));
    std::lock_guard lock(engine().mutex);
    (param == ANIMO_PARAM_SPEED   ? engine().speed
     : param == ANIMO_PARAM_PITCH ? engine().pitch
                                  : engine().volume) = value;
    return 0;
}
