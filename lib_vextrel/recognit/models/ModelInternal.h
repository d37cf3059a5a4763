// Helpers the model module's files share.
#pragma once

#include "lib_vextrel/recognit/models/MODEL.h"

namespace Vextrel::Recog {

inline uint32_t modelBaseTag(uint32_t tag) {
    return tag & ~MODEL_FILE_TYPE_FLAGS;
}

inline uint32_t modelTotalCodewords(const uint32_t counts[MODEL_NUM_STREAMS]) {
    uint32_t total = 0;
    for (int s = 0; s < MODEL_NUM_STREAMS; ++s)
        total += counts[s];
    return total;
}

// A model made in memory from others: the creation type, no update, derived, unreferenced, no
// extension, no statistics.
void resetDerivedModel(MODEL_WORD_MODEL* model, uint32_t creationType);

} // namespace Vextrel::Recog
