// The recognizer's busy state, read from its mode.
#include "lib_vextrel/recognit/recogapi/RECOGBUSY.h"

#include "lib_vextrel/recognit/recogapi/RECOG.h"

bool RECOG_isBusy(void) {
    const int32_t mode = RECOG_getMode(RECOG_getRecognizer());
    return mode != RECOG_MODE_NONE && mode != RECOG_MODE_IDLE;
}
