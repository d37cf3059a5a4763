// The recognizer's model-file helpers for the voice-client module, over the model-file types and
// the garbage-model bookkeeping.
#include "lib_vextrel/recognit/vocab/RECOGHELPERS.h"

#include "lib_vextrel/recognit/models/RECOGEXT.h"
#include "lib_vextrel/recognit/vocab/RECOGDAT.h"

extern "C" {

void getRecogModelFileExtension(char* buffer) {
    if (!buffer)
        return;
    buffer[0] = '\0';
    if (RECOGEXT_queryLast(buffer, nullptr) != RECOG_SUCCESS)
        buffer[0] = '\0';
}

bool isDeveloperGarbageSlot(int slot) {
    return RECOG_isOperatorGarbageModel(slot);
}

} // extern "C"
