// Entry points of the ProtTTS engine libraries ("wince_sint.dll", "wince_proteus.dll"), shared by
// their adapters and the stand-in. Wide texts are UTF-16 code units in both variants.
#pragma once

#include <cstdint>

namespace DidaruzuDovodoro::Platform::SpeechEngines::ProtTts {

enum Tvoice_encoding : int32_t { VOICE_ENCODING_PCM16 = 0 };
enum Tsampling_frequency : int32_t { SAMPLING_FREQUENCY_11025 = 0 };

// Decorated export names, looked up exactly (then in their mapped form, DecoratedNames.h).
inline constexpr const char* INIT_TEXT = "?ProtTTS_INIT_TTS_engine@@YA_NPAD@Z";
inline constexpr const char* INIT_USHORT = "?ProtTTS_INIT_TTS_engine@@YA_NPAG@Z";
inline constexpr const char* INIT_WCHAR = "?ProtTTS_INIT_TTS_engine@@YA_NPA_W@Z";
inline constexpr const char* DEINIT = "?ProtTTS_DEINIT_TTS_engine@@YA_NXZ";
inline constexpr const char* SET_VOLUME = "?ProtTTS_SET_volume@@YAXH@Z";
inline constexpr const char* SET_PITCH = "?ProtTTS_SET_pitch@@YAXH@Z";
inline constexpr const char* SET_RATE = "?ProtTTS_SET_rate@@YAXH@Z";
inline constexpr const char* SYNTHESIZE_TEXT = "?ProtTTS_SYNTHESIZE_text@@YAHPBDAAPADAAH@Z";
inline constexpr const char* SYNTHESIZE_UTEXT_USHORT = "?ProtTTS_SYNTHESIZE_utext@@YAHPBGAAPADAAH@Z";
inline constexpr const char* SYNTHESIZE_UTEXT_WCHAR = "?ProtTTS_SYNTHESIZE_utext@@YAHPB_WAAPADAAH@Z";
inline constexpr const char* SYNTHESIZE_DUMP = "?ProtTTS_SYNTHESIZE_dump@@YAHPAD@Z";
inline constexpr const char* STOP_WITH_CHUNK = "?ProtTTS_STOP_synthesis@@YA_NAAPAD@Z";
inline constexpr const char* STOP = "?ProtTTS_STOP_synthesis@@YA_NXZ";
inline constexpr const char* SET_OUTPUT_FORMAT =
    "?ProtTTS_SET_output_format@@YA_NW4Tvoice_encoding@@W4Tsampling_frequency@@@Z";

using InitText_t = bool(char*);
using InitUShort_t = bool(unsigned short*);
using InitWChar_t = bool(char16_t*);
using Deinit_t = bool();
using SetInt_t = void(int);
using SynthesizeText_t = int(const char*, char*&, int&);
using SynthesizeUShort_t = int(const unsigned short*, char*&, int&);
using SynthesizeWChar_t = int(const char16_t*, char*&, int&);
using SynthesizeDump_t = int(char*);
using StopWithChunk_t = bool(char*&);
using Stop_t = bool();
using SetOutputFormat_t = bool(Tvoice_encoding, Tsampling_frequency);

} // namespace DidaruzuDovodoro::Platform::SpeechEngines::ProtTts
