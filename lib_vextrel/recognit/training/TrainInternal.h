// What the training role's files share among themselves.
#pragma once

#include "lib_vextrel/recognit/training/TRAIN.h"

#include <stdint.h>

#include <string>
#include <vector>

namespace train {

inline constexpr const char* SOURCE = "train";

TRAIN_SYSTEM* record(RECOG_HANDLE hRecog);
int32_t intParameter(uint32_t index, int32_t fallback);
bool boolParameter(uint32_t index);
std::string stringParameter(uint32_t index);
bool equalsIgnoringCase(const std::string& a, const std::string& b);
// The words of a phrase text (the texts between its tabs).
std::vector<std::string> wordsOf(const std::string& phrase);
// A word of an embedded string without its do-not-use prefix.
std::string withoutDoNotUse(const std::string& word);

// The path of a repetition's VQ file (platform text, then the VQ file name of the operator
// directory, prompt text and repetition); the status of the name builder.
RECOG_STATUS vqFilePath(RECOG_HANDLE hRecog, RECOG_USER user, const char* text, uint32_t repetition,
                        bool adapting, std::string* path);
// True when the VQ file of every repetition exists with a readable frame count.
bool promptFilesRecorded(RECOG_HANDLE hRecog, const char* text, uint32_t repetitions);
// Deletes every stored utterance file of the four stored types.
void deleteAllUtteranceFiles(void);
// Replaces the builder map by one builder per wanted file type.
void createUtteranceBuilders(TRAIN_SYSTEM* training);

// Shuffles the three prompt groups, 4 passes each, with a generator seeded by seed.
void randomizePrompts(TRAIN_SYSTEM* training, uint32_t seed);

} // namespace train
