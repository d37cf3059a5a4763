// What the adaptation's files share among themselves.
#pragma once

#include "lib_vextrel/recognit/adaptation/ADAPT.h"

namespace adapt {

inline constexpr const char* SOURCE = "ADAPT";

// Free routines of the utterance and word lists.
void freeUtteranceNode(LIST_NODE* node);
void freeWordNode(LIST_NODE* node);

} // namespace adapt
