// Entry points of the Animo engine library ("AFSMAT1.DLL"), found by ordinal, shared by its adapter
// and the stand-in. Codes are signed 32-bit, 0 = success; paths are UTF-16, prompt text CP932.
#pragma once

#include <cstdint>

extern "C" {

// Filled by ordinal 204.
struct AnimoDictionaryInfo {
    int32_t genderCode; // 1 male, 2 female
    int32_t samplingFrequency;
};

inline constexpr int32_t ANIMO_DICTIONARY_LINGUISTIC = 1;
inline constexpr int32_t ANIMO_DICTIONARY_WAVE = 3;
inline constexpr int32_t ANIMO_PARAM_SPEED = 1;
inline constexpr int32_t ANIMO_PARAM_PITCH = 2;
inline constexpr int32_t ANIMO_PARAM_VOLUME = 3;
inline constexpr int32_t ANIMO_CHUNK_BYTES = 32000;

using AnimoOpen_t = int32_t(uint32_t* instance);                                                       // 101
using AnimoClose_t = int32_t(uint32_t instance);                                                       // 102
using AnimoLoadDictionary_t = int32_t(uint32_t instance, int32_t kind, const char16_t* path, int32_t); // 201
using AnimoDescribeDictionary_t = int32_t(int32_t kind, const char16_t* path,
                                          AnimoDictionaryInfo* info); // 204
using AnimoUnused_t = int32_t();                                      // 401, 601
using AnimoPrepare_t = int32_t(uint32_t instance, int32_t one, const char* text, int32_t, int32_t); // 501
// 0: last chunk; 1 or 2: more follow; other: failure.
using AnimoNextChunk_t = int32_t(uint32_t instance, unsigned char* out, int32_t capacity, int32_t* byteCount,
                                 int32_t);         // 502
using AnimoEndText_t = int32_t(uint32_t instance); // 503
using AnimoGetParam_t = int32_t(uint32_t instance, int32_t param, double* low, double* high,
                                double* current);                                // 901
using AnimoSetParam_t = int32_t(uint32_t instance, int32_t param, double value); // 902

} // extern "C"
