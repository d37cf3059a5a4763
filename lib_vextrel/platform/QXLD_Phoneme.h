// Phoneme transcription access for the recognizer's word models built from text.
#pragma once

#include "lib_vextrel/platform/QxldApi.h"

#include <cstdint>
#include <string>

// One transcription: phonemeCount ids, first phoneme first. Arrays of these and their id arrays
// belong to the caller, who frees them with QXLD_TtpFreePhonemeTranscriptions.
struct TTP_PHONEME_TRANSCRIPTION {
    uint32_t phonemeCount;
    int32_t* phonemes;
};

// Up to *count (1 without count) transcriptions of the UTF-8 text; out and count untouched on
// failure.
QXLD_API bool QXLD_TtpGetPhonemeTranscriptions(const char* text, TTP_PHONEME_TRANSCRIPTION** out,
                                               unsigned int* count);
// One transcription of the text.
QXLD_OVERLOAD_API bool QXLD_TtpGetPhonemeService(const char* text, TTP_PHONEME_TRANSCRIPTION** out);
// The UTF-8 name of the model of phoneme between left and right.
QXLD_OVERLOAD_API bool QXLD_TtpGetPhonemeService(int left, int phoneme, int right, std::string& name);
// Whether the phoneme is a boundary phoneme.
QXLD_OVERLOAD_API bool QXLD_TtpGetPhonemeService(int phoneme);
// The size of, or the data of, the model of phoneme between left and right, or of the phoneme alone.
QXLD_OVERLOAD_API bool QXLD_TtpGetPhonemeData(int left, int phoneme, int right, unsigned int* size);
QXLD_OVERLOAD_API bool QXLD_TtpGetPhonemeData(int left, int phoneme, int right, void* buffer);
QXLD_OVERLOAD_API bool QXLD_TtpGetPhonemeData(int phoneme, unsigned int* size);
QXLD_OVERLOAD_API bool QXLD_TtpGetPhonemeData(int phoneme, void* buffer);
QXLD_API int QXLD_TtpFreePhonemeTranscriptions(TTP_PHONEME_TRANSCRIPTION* transcriptions, unsigned int count);
QXLD_API int QXLD_TtpFreePhonemeTranscription(TTP_PHONEME_TRANSCRIPTION* transcription);
QXLD_API bool QXLD_TtpIsServiceAvailable();
