// Model files that replace their predecessors together. The new files are written aside into one
// set file in the persistent location, replaced as a whole (the commit point), then each file is
// replaced in turn and the set file removed. A cut before the commit leaves every old file, one
// after it leaves a set file that the next start puts in place: the old files or the new ones,
// never a mix.
#pragma once

#include <stdint.h>

#include "lib_vextrel/recognit/models/MODEL.h"

// The set file; a plain name that no model, template or garbage pattern matches.
#define MODEL_FILE_SET_NAME "MODELSET.NEW"

struct MODEL_FILE_SET;

MODEL_FILE_SET* MODEL_createFileSet(void);
void MODEL_destroyFileSet(MODEL_FILE_SET* set);
// The model file MODEL_writeModelFile would write, kept in the set (a later file of the same name
// takes the earlier one's place); the silence model's file is left out as it is never written.
// 0, 1 or 5.
RECOG_STATUS MODEL_addModelFile(MODEL_FILE_SET* set, const char* fileName, const uint32_t* codebookTimestamp,
                                MODEL_WORD_MODEL* model, bool freeIndexes);
// Moves every file of from into set, from emptied.
RECOG_STATUS MODEL_moveFileSet(MODEL_FILE_SET* set, MODEL_FILE_SET* from);
uint32_t MODEL_getFileSetCount(const MODEL_FILE_SET* set);
// Puts the set's files in place through the model module's file-I/O interface; the set is empty
// afterwards when that succeeded. A set file left by an earlier cut is completed first. A set of
// one file is replaced directly: one replace is already whole.
RECOG_STATUS MODEL_commitFileSet(MODEL_FILE_SET* set);
// Completes a set that a cut interrupted after its commit (nothing to do without a set file),
// after removing what a cut left half written in the persistent location (the set file's
// temporary, a model file's); io null: the model module's interface. A set file that cannot be read is
// removed with a log line (RECOG_FILE_READ_ERROR); one whose files cannot all be replaced stays for the next
// start (RECOG_FAILURE).
RECOG_STATUS MODEL_completeFileSet(Recognizer::RecognizerFileIOInterface* io);
