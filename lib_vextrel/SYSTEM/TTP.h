// The library's text-to-phoneme calls, each passed unchanged to the bridge's operation.
#pragma once

#include "lib_vextrel/platform/QXLD_Phoneme.h"

#include <string>

int TTP_FreePhonemeTranscription(TTP_PHONEME_TRANSCRIPTION* transcription);
// Frees count transcriptions and the unit array of each.
int TTP_FreePhonemeData(TTP_PHONEME_TRANSCRIPTION* transcriptions, unsigned int count);
int TTP_FreePhonemeTranscriptions(TTP_PHONEME_TRANSCRIPTION* transcriptions, unsigned int count);
// The size of, or the image of, the model of a phoneme alone.
bool TTP_GetMonophoneData(int phoneme, unsigned int* size);
bool TTP_GetMonophoneData(int phoneme, void* buffer);
// The size of, or the image of, the model of phoneme between left and right.
bool TTP_GetPhonemeData(int left, int phoneme, int right, unsigned int* size);
bool TTP_GetPhonemeData(int left, int phoneme, int right, void* buffer);
bool TTP_GetPhonemeDataEx(int left, int phoneme, int right, void* buffer);
bool TTP_GetPhonemeDataSize(int left, int phoneme, int right, unsigned int* size);
// One transcription of the UTF-8 text (the three-argument form without a count).
bool TTP_GetPhonemeTranscriptions(const char* text, TTP_PHONEME_TRANSCRIPTION** out);
// Up to *count (in) transcriptions; *count (out) how many came.
bool TTP_GetPhonemeTranscriptions(const char* text, TTP_PHONEME_TRANSCRIPTION** out, unsigned int* count);
bool TTP_GetPhonemeTranscriptionsEx(const char* text, TTP_PHONEME_TRANSCRIPTION** out, unsigned int* count);
// The UTF-8 name of the model of phoneme between left and right.
bool TTP_GetPhonemeText(int left, int phoneme, int right, std::string& name);
bool TTP_GetPhonemeModelName(int left, int phoneme, int right, std::string& name);
// Whether the text-to-phoneme service is there.
bool TTP_GetPhonemeService();
// Whether the service classes the phoneme as a silence unit.
bool TTP_GetPhonemeService(int phoneme);
