// Stand-in for the ProtTTS engine libraries: "wince_sint.dll" (16-bit unsigned short texts) and,
// built with PROTTTS_WCHAR, "wince_proteus.dll" (wchar_t texts, with the dump entry point unless
// PROTTTS_NO_DUMP). Exports carry the mapped forms of the decorated names (DecoratedNames.h).
// PCM is 16-bit mono at 11025 Hz, handed out chunk by chunk from the engine's own buffer.
// Settings (besides the core's keys):
//   fail_init          ProtTTS_INIT_TTS_engine answers false
//   fail_chunk = k     the k-th synthesis call of a prompt answers error_code (default -1)
//   zero_chunk = k     the k-th synthesis call of a prompt gives a chunk of length 0 (status 1)
//   prot_chunk_bytes   chunk size in bytes (default 4410)
//   prot_fail_format, prot_fail_stop, prot_fail_deinit = 1   those calls answer false
#include "Platform/SpeechEngines/Common/StandInSettings.h"
#include "Platform/SpeechEngines/Common/StandInSynth.h"
#include "Platform/SpeechEngines/ProtTTS/ProtTtsEngine.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace se = DidaruzuDovodoro::Platform::SpeechEngines;

namespace {

constexpr unsigned SAMPLE_RATE = 11025;

struct Engine {
    std::mutex mutex;
    bool initialized = false;
    int volume = 100;
    int pitch = 0;
    int rate = 0;
    std::vector<int16_t> pcm;
    size_t offset = 0;
    unsigned chunkNumber = 0;
    bool active = false;
    std::vector<char> chunk;
};

Engine& engine() {
    static Engine e;
    return e;
}

bool flag(const se::StandInSettings& s, const char* key) {
    return s.number(key, 0) != 0;
}

std::string fromUnits(const char16_t* text) {
    std::u16string units;
    for (const char16_t* p = text; *p; ++p)
        units.push_back(*p);
    return se::utf8FromUtf16(units);
}

bool initEngine(const char16_t* path) {
    const auto s = se::beginSession();
    se::logCall("ProtTTS_INIT_TTS_engine " + (path ? fromUnits(path) : std::string("(null)")));
    if (s.failInit || !path)
        return false;
    std::lock_guard lock(engine().mutex);
    engine().initialized = true;
    return true;
}

// One synthesis call: a new prompt when text is given, else the next chunk of the current one.
int synthesize(const char16_t* text, char*& chunk, int& length) {
    const auto s = se::currentSettings();
    Engine& e = engine();
    std::lock_guard lock(e.mutex);
    chunk = nullptr;
    length = 0;
    if (text) {
        const std::string utf8 = fromUnits(text);
        se::logCall("ProtTTS_SYNTHESIZE_utext " + utf8);
        se::StandInVoice voice;
        voice.sampleRate = SAMPLE_RATE;
        voice.language = s.value("espeak_language", "hr");
        voice.gender = se::VoiceGender::Male;
        voice.wordsPerMinute = se::mapRange(e.rate, -20, 20, 100, 300);
        voice.pitch = se::mapRange(e.pitch, -50, 50, 0, 100);
        voice.volume = se::clampTo(e.volume, 0, 100);
        e.pcm = se::synthesize(utf8, voice, s);
        e.offset = 0;
        e.chunkNumber = 0;
        e.active = e.initialized;
        if (!e.initialized)
            return -2;
    }
    if (!e.active)
        return 0;
    const se::ChunkFault fault = se::chunkFault(s, ++e.chunkNumber);
    if (fault == se::ChunkFault::Fail) {
        e.active = false;
        return static_cast<int>(s.errorOr(-1));
    }
    const size_t chunkBytes = std::max<size_t>(2, static_cast<size_t>(s.number("prot_chunk_bytes", 4410)));
    e.chunk.resize(chunkBytes);
    if (fault == se::ChunkFault::Empty) {
        chunk = e.chunk.data();
        return 1;
    }
    const size_t total = e.pcm.size() * sizeof(int16_t);
    if (e.offset >= total) {
        e.active = false;
        return 0;
    }
    const size_t n = std::min(chunkBytes & ~size_t{1}, total - e.offset);
    std::memcpy(e.chunk.data(), reinterpret_cast<const char*>(e.pcm.data()) + e.offset, n);
    e.offset += n;
    chunk = e.chunk.data();
    length = static_cast<int>(n);
    return 1;
}

bool stop(const char* lastChunk, bool withChunk) {
    const auto s = se::currentSettings();
    Engine& e = engine();
    std::lock_guard lock(e.mutex);
    std::string line = "ProtTTS_STOP_synthesis";
    if (withChunk)
        line += lastChunk && lastChunk == e.chunk.data() ? " last" : " other";
    se::logCall(line);
    e.active = false;
    return !flag(s, "prot_fail_stop");
}

} // namespace

#define PROTTTS_EXPORT extern "C" __attribute__((visibility("default")))

PROTTTS_EXPORT bool _x3FProtTTS_INIT_TTS_engine_x40_x40YA_NPAD_x40Z(char* path) {
    se::logCall(std::string("ProtTTS_INIT_TTS_engine(char) ") + (path ? path : "(null)"));
    return false;
}

PROTTTS_EXPORT bool _x3FProtTTS_DEINIT_TTS_engine_x40_x40YA_NXZ() {
    const auto s = se::currentSettings();
    se::logCall("ProtTTS_DEINIT_TTS_engine");
    std::lock_guard lock(engine().mutex);
    engine().initialized = false;
    engine().active = false;
    return !flag(s, "prot_fail_deinit");
}

PROTTTS_EXPORT void _x3FProtTTS_SET_volume_x40_x40YAXH_x40Z(int value) {
    se::logCall("ProtTTS_SET_volume " + std::to_string(value));
    std::lock_guard lock(engine().mutex);
    engine().volume = value;
}

PROTTTS_EXPORT void _x3FProtTTS_SET_pitch_x40_x40YAXH_x40Z(int value) {
    se::logCall("ProtTTS_SET_pitch " + std::to_string(value));
    std::lock_guard lock(engine().mutex);
    engine().pitch = value;
}

PROTTTS_EXPORT void _x3FProtTTS_SET_rate_x40_x40YAXH_x40Z(int value) {
    se::logCall("ProtTTS_SET_rate " + std::to_string(value));
    std::lock_guard lock(engine().mutex);
    engine().rate = value;
}

PROTTTS_EXPORT int _x3FProtTTS_SYNTHESIZE_text_x40_x40YAHPBDAAPADAAH_x40Z(const char*, char*& chunk,
                                                                          int& length) {
    se::logCall("ProtTTS_SYNTHESIZE_text");
    chunk = nullptr;
    length = 0;
    return -3;
}

PROTTTS_EXPORT bool
_x3FProtTTS_SET_output_format_x40_x40YA_NW4Tvoice_encoding_x40_x40W4Tsampling_frequency_x40_x40_x40Z(
    se::ProtTts::Tvoice_encoding encoding, se::ProtTts::Tsampling_frequency frequency) {
    const auto s = se::currentSettings();
    se::logCall("ProtTTS_SET_output_format " + std::to_string(encoding) + " " + std::to_string(frequency));
    return !flag(s, "prot_fail_format") && encoding == 0 && frequency == 0;
}

#ifndef PROTTTS_WCHAR

PROTTTS_EXPORT bool _x3FProtTTS_INIT_TTS_engine_x40_x40YA_NPAG_x40Z(unsigned short* path) {
    return initEngine(reinterpret_cast<const char16_t*>(path));
}

PROTTTS_EXPORT int _x3FProtTTS_SYNTHESIZE_utext_x40_x40YAHPBGAAPADAAH_x40Z(const unsigned short* text,
                                                                           char*& chunk, int& length) {
    return synthesize(reinterpret_cast<const char16_t*>(text), chunk, length);
}

PROTTTS_EXPORT bool _x3FProtTTS_STOP_synthesis_x40_x40YA_NAAPAD_x40Z(char*& lastChunk) {
    return stop(lastChunk, true);
}

#else

PROTTTS_EXPORT bool _x3FProtTTS_INIT_TTS_engine_x40_x40YA_NPA_W_x40Z(char16_t* path) {
    return initEngine(path);
}

PROTTTS_EXPORT int _x3FProtTTS_SYNTHESIZE_utext_x40_x40YAHPB_WAAPADAAH_x40Z(const char16_t* text,
                                                                            char*& chunk, int& length) {
    return synthesize(text, chunk, length);
}

PROTTTS_EXPORT bool _x3FProtTTS_STOP_synthesis_x40_x40YA_NXZ() {
    return stop(nullptr, false);
}

#ifndef PROTTTS_NO_DUMP
PROTTTS_EXPORT int _x3FProtTTS_SYNTHESIZE_dump_x40_x40YAHPAD_x40Z(char*) {
    se::logCall("ProtTTS_SYNTHESIZE_dump");
    return 0;
}
#endif

#endif
