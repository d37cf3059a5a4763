// The task vocabulary: its creation with the speaker-independent words and the table of the
// task's control words.
#include "lib_vextrel/recognit/grammar/BUILDGRAMMAR.h"

#include "lib_vextrel/SYSTEM/FLDBUG.h"

#include <atomic>

namespace {

// Written from the recognizer service's thread while a task loads; read by training and the
// decoder, hence atomics.
std::atomic<uint32_t> g_controlWords[RECOG_MAX_CONTROL_WORDS];

} // namespace

// Creates and initialises the vocabulary, then empties the control-word table. That table is
// shared by the whole process, so control words must be set after this call or they are lost; a
// failure before the last step leaves the table as it was.
RECOG_STATUS BUILDGRAMMAR_createVocab(RECOG_HANDLE recog, RECOG_VOCAB* out) {
    if (recog == nullptr || out == nullptr)
        return RECOG_INVALID_PARAMETER;
    *out = nullptr;
    RECOG_STATUS status = RECOG_createVocab(recog, out);
    if (status != RECOG_SUCCESS) {
        FLDBUG_printfA("BUILDGRAMMAR:: RECOG_createVocab returned non-success\n");
        return status;
    }
    status = RECOG_initVocab(recog, *out);
    if (status != RECOG_SUCCESS)
        return status;
    BUILDGRAMMAR_clearControlWords();
    return RECOG_SUCCESS;
}

RECOG_STATUS BUILDGRAMMAR_setControlWord(uint32_t index, uint32_t wordId) {
    if (index >= RECOG_MAX_CONTROL_WORDS) {
        FLDBUG_printfA("BUILDGRAMMAR: error: control word count {} > max {} in task file.\n", index,
                       RECOG_MAX_CONTROL_WORDS - 1);
        return RECOG_FAILURE;
    }
    // Relaxed order is enough for a single independent value, but it does not publish any other
    // data to the reading thread.
    g_controlWords[index].store(wordId, std::memory_order_relaxed);
    return RECOG_SUCCESS;
}

// An index in range that was never set succeeds and gives 0.
RECOG_STATUS BUILDGRAMMAR_getControlWord(uint32_t index, uint32_t* wordId) {
    if (index >= RECOG_MAX_CONTROL_WORDS || wordId == nullptr)
        return RECOG_INVALID_PARAMETER;
    *wordId = g_controlWords[index].load(std::memory_order_relaxed);
    return RECOG_SUCCESS;
}

bool BUILDGRAMMAR_isControlWord(uint32_t wordId) {
    // 0 marks an empty slot, so without this test it would match any unused entry.
    if (wordId == 0)
        return false;
    for (const auto& entry : g_controlWords)
        if (entry.load(std::memory_order_relaxed) == wordId)
            return true;
    return false;
}

// Entries are cleared one at a time, so a concurrent reader may still find some of the old words.
void BUILDGRAMMAR_clearControlWords(void) {
    for (auto& entry : g_controlWords)
        entry.store(0, std::memory_order_relaxed);
}
