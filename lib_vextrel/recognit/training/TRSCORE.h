// Training scores: the trained models decode their training utterances again, offline, and each
// recognised word's frames, score per frame and levels go into its model's statistics.
#pragma once

#include "lib_vextrel/recognit/training/TRTRAINER.h"

#include <stdint.h>

// Decodes every repetition of count prompts from first with a grammar of the prompt's words and
// fills the units' results and energies, then folds them into the models' statistics. The
// status of a failed grammar, utterance read, decode or allocation.
RECOG_STATUS FillInScores(RECOG_HANDLE hRecog, const char* directory, TRAIN_PROMPT* first, uint16_t count,
                          RECOG_VOCAB trainerVocab, TRTRAINER_PHONETIC_UNIT_NODE* units, bool adapting);

// Adds n > 0 examples (frames, score per frame) to the record and recomputes its means and
// standard deviations.
void TRTRAINER_accumulateStatistics(const TRTRAINER_DECODER_RESULT* pairs, uint32_t n,
                                    MODEL_STATISTICS* record);
// Adds n > 0 (noise, speech) levels to the record and recomputes its means.
void TRTRAINER_accumulateEnergies(const TRTRAINER_TRAINING_ENERGY* pairs, uint32_t n,
                                  MODEL_ENERGY_STATISTICS* record);
