// What the trainer's files share: the assertion report, the words of a prompt text and the error
// events of a training call.
#pragma once

#include "lib_vextrel/recognit/training/TRTRAINER.h"

#include <stdint.h>

#include <string>
#include <vector>

namespace trtrainer {

inline constexpr const char* SOURCE = "TRtrainer";
// Longest word of a prompt text (bytes, terminator included).
inline constexpr uint32_t WORD_BUFFER = 80;

void assertion(const char* expression, int line);
bool equalsIgnoringCase(const char* a, const char* b);
// The words between the tabs of a prompt text, at most limit of them, each cut to 79 bytes.
std::vector<std::string> promptWords(const char* text, uint32_t limit);
// The prompts from first: count of them, or to the end of the list for count 0xFFFF.
std::vector<TRAIN_PROMPT*> promptsFrom(TRAIN_PROMPT* first, uint32_t count);
inline constexpr uint32_t ALL_PROMPTS = 0xFFFFFFFF;

// Error events of the trainer.
enum : int32_t {
    ERROR_NO_PROMPTS = 0x20000,
    ERROR_POOL_MEMORY = 0x20001,
    ERROR_ADD_USER_POOL = 0x20002,
    ERROR_CODEWORD_COUNTS = 0x20003,
    ERROR_ADD_SILENCE = 0x20004,
    ERROR_DICTIONARY_INIT = 0x20005,
    ERROR_DICTIONARY_ADD = 0x20006,
    ERROR_UPDATE_TABLE_MEMORY = 0x20007,
    ERROR_MODEL_NOT_IN_POOL = 0x20008,
    ERROR_BUFFER_POOL = 0x20009,
    ERROR_NETWORK_MEMORY = 0x2000B,
    ERROR_NETWORK_MODEL_MISSING = 0x2000C,
    ERROR_NETWORK_MODEL_CORRUPT = 0x2000D,
    ERROR_NETWORK = 0x2000E,
    ERROR_VQ_NAME = 0x2000F,
    ERROR_VQ_MEMORY = 0x20010,
    ERROR_VQ_NOT_FOUND = 0x20011,
    ERROR_VQ_CORRUPT = 0x20012,
    ERROR_VQ_READ = 0x20013,
    ERROR_ITERATION_MEMORY = 0x20014,
    ERROR_ITERATION_MODEL_CORRUPT = 0x20015,
    ERROR_ITERATION = 0x20016,
    ERROR_MODEL_FILE_NAME = 0x20017,
    ERROR_MODEL_FILE_SAVE = 0x20018,
    ERROR_MERGE_POOLS = 0x20019,
    ERROR_UNIT_MODELS = 0x2001A,
    ERROR_UNKNOWN_WORDS = 0x2001F,
};
// Reports the error event of that number with its text.
void reportError(RECOG_HANDLE hRecog, int32_t number);

} // namespace trtrainer
