// The model-file kinds as the terminal library asks for them (user-data handling); apart from
// RECOGEXT.cpp so that the engine's own users do not pull them in.
#include "lib_vextrel/recognit/models/RECOGEXT.h"

extern "C" {

int32_t RECOGEXT_getEntryCount(void) {
    return RECOGEXT_ENTRY_COUNT;
}

RECOG_STATUS RECOGEXT_getListPattern(int32_t index, char* pattern) {
    if (index < 0 || !pattern)
        return RECOG_FAILURE;
    return RECOGEXT_getEntryString(index, pattern, nullptr);
}

} // extern "C"
