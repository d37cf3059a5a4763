// The platform's text-to-phoneme calls of the transcribed models, for the fuzz programs: no
// service, so every call answers "missing" (the programs that need one install their own).
#include "lib_vextrel/SYSTEM/TTP.h"

int TTP_FreePhonemeTranscriptions(TTP_PHONEME_TRANSCRIPTION*, unsigned int) {
    return 0;
}

bool TTP_GetPhonemeData(int, int, int, void*) {
    return false;
}

bool TTP_GetPhonemeDataSize(int, int, int, unsigned int*) {
    return false;
}

bool TTP_GetPhonemeTranscriptions(const char*, TTP_PHONEME_TRANSCRIPTION**, unsigned int*) {
    return false;
}

bool TTP_GetPhonemeModelName(int, int, int, std::string&) {
    return false;
}

bool TTP_GetPhonemeService(int) {
    return false;
}
