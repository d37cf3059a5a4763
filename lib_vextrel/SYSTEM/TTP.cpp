// Text-to-phoneme forwarders.
#include "lib_vextrel/SYSTEM/TTP.h"

int TTP_FreePhonemeTranscription(TTP_PHONEME_TRANSCRIPTION* transcription) {
    return QXLD_TtpFreePhonemeTranscription(transcription);
}

int TTP_FreePhonemeData(TTP_PHONEME_TRANSCRIPTION* transcriptions, unsigned int count) {
    return QXLD_TtpFreePhonemeTranscriptions(transcriptions, count);
}

int TTP_FreePhonemeTranscriptions(TTP_PHONEME_TRANSCRIPTION* transcriptions, unsigned int count) {
    return QXLD_TtpFreePhonemeTranscriptions(transcriptions, count);
}

bool TTP_GetMonophoneData(int phoneme, unsigned int* size) {
    return QXLD_TtpGetPhonemeData(phoneme, size);
}

bool TTP_GetMonophoneData(int phoneme, void* buffer) {
    return QXLD_TtpGetPhonemeData(phoneme, buffer);
}

bool TTP_GetPhonemeData(int left, int phoneme, int right, unsigned int* size) {
    return QXLD_TtpGetPhonemeData(left, phoneme, right, size);
}

bool TTP_GetPhonemeData(int left, int phoneme, int right, void* buffer) {
    return QXLD_TtpGetPhonemeData(left, phoneme, right, buffer);
}

bool TTP_GetPhonemeDataEx(int left, int phoneme, int right, void* buffer) {
    return QXLD_TtpGetPhonemeData(left, phoneme, right, buffer);
}

bool TTP_GetPhonemeDataSize(int left, int phoneme, int right, unsigned int* size) {
    return QXLD_TtpGetPhonemeData(left, phoneme, right, size);
}

bool TTP_GetPhonemeTranscriptions(const char* text, TTP_PHONEME_TRANSCRIPTION** out) {
    return QXLD_TtpGetPhonemeTranscriptions(text, out, nullptr);
}

bool TTP_GetPhonemeTranscriptions(const char* text, TTP_PHONEME_TRANSCRIPTION** out, unsigned int* count) {
    return QXLD_TtpGetPhonemeTranscriptions(text, out, count);
}

bool TTP_GetPhonemeTranscriptionsEx(const char* text, TTP_PHONEME_TRANSCRIPTION** out, unsigned int* count) {
    return QXLD_TtpGetPhonemeTranscriptions(text, out, count);
}

bool TTP_GetPhonemeText(int left, int phoneme, int right, std::string& name) {
    return QXLD_TtpGetPhonemeService(left, phoneme, right, name);
}

bool TTP_GetPhonemeModelName(int left, int phoneme, int right, std::string& name) {
    return QXLD_TtpGetPhonemeService(left, phoneme, right, name);
}

bool TTP_GetPhonemeService() {
    return QXLD_TtpIsServiceAvailable();
}

bool TTP_GetPhonemeService(int phoneme) {
    return QXLD_TtpGetPhonemeService(phoneme);
}
