// Helpers the model module's files share.
#pragma once

#include "lib_vextrel/recognit/models/MODEL.h"

#include <string>
#include <vector>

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

// The bytes of the model file MODEL_writeModelFile writes (header and record); silence is set,
// with no bytes, for the silence model's file, which is never overwritten. The indexes are freed
// after the record is made when freeIndexes is set.
RECOG_STATUS modelFileImage(const char* fileName, const uint32_t* codebookTimestamp, MODEL_WORD_MODEL* model,
                            bool freeIndexes, std::vector<uint8_t>& image, bool& silence);

// The rest of a stream of the file-I/O interface, appended to bytes.
void readRestOfStream(Recognizer::RecognizerFileIOInterface& io, FILE* stream, std::vector<uint8_t>& bytes);

// One file of a model file set (MODELSET.h) and the set file's bytes.
struct ModelSetFile {
    std::string name;
    std::vector<uint8_t> bytes;
};
inline constexpr uint32_t MODEL_SET_FILE_VERSION = 1;
// Far above any set a training writes; a count past it is a corrupt file, not an allocation.
inline constexpr uint32_t MODEL_SET_MAX_FILES = 4096;
std::vector<uint8_t> encodeModelFileSet(const std::vector<ModelSetFile>& files);
// False unless the bytes are one whole set file.
bool decodeModelFileSet(const std::vector<uint8_t>& bytes, std::vector<ModelSetFile>& files);

} // namespace Vextrel::Recog
