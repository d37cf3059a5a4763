// Helpers shared by the vocabulary, grammar and operator sources: the terminal allocator for
// records and texts, case-insensitive comparison, bounded formatting and the assertion report.
#pragma once

#include "DidaruzuDovodoro/SystemInterfaceLayer/Assert.h"
#include "lib_vextrel/VUTILS/SYSMEM.h"
#include "lib_vextrel/recognit/vocab/RECOGDAT.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>

namespace recogdat {

// A zeroed record of the terminal allocator; the engine's records are plain structures.
template <class T> T* allocRecord() {
    return static_cast<T*>(SYSMEM_calloc(1, sizeof(T)));
}

inline char* copyText(const char* text) {
    if (text == nullptr)
        return nullptr;
    const size_t length = strlen(text) + 1;
    char* copy = static_cast<char*>(SYSMEM_malloc(length));
    if (copy != nullptr)
        memcpy(copy, text, length);
    return copy;
}

inline bool sameText(const char* a, const char* b) {
    return a != nullptr && b != nullptr && strcasecmp(a, b) == 0;
}

// Reports a failed condition through the foundation's assertion routine; returns the condition.
inline bool check(bool condition, const char* expression, const char* source, int line) {
    return DidaruzuDovodoro::OSIL::OSIL_Check(condition, expression, source, line);
}

// Copies text into a buffer of size bytes; a text too long is cut to size - 1 and the assertion
// "*destLastCharPtr == '\0'" is raised. False when cut.
bool copyBounded(char* out, size_t size, const char* text, const char* source, int line);

// Releases the references of a word's or pool's models, destroys those nobody holds and empties
// the list (its storage freed).
void releaseModels(MODEL_LIST* list);

// The codebook models are checked against: the instance's front-end codebook once loaded, else
// the built-in one.
const FEVQ_CODEBOOK* codebookOf(RECOG_HANDLE recog);
uint32_t codebookTimestamp(RECOG_HANDLE recog);

// The phoneme models transcribed words are built from, loaded on first use; freed with the
// instance record.
MODEL_LIST* phonemeModels();

} // namespace recogdat
