// The built-in garbage model: the model file of "&GARBAGE00" compiled in (builtin/garbage00.model,
// embedded at build time; trained against the built-in codebook by
// tools/bvcodebook/rebuild-garbage-model.sh). The instance loads it when no garbage model file
// of that number is found.
#pragma once

#include <stddef.h>
#include <stdint.h>

void RECOG_getBuiltinGarbageModel(const uint8_t** bytes, size_t* size);
