// Stand-in of the terminal library's recognizer's model-file helpers.
#include "LoadableModules/VextrelIPM/standin/TerminalLibrary.h"

#include <cstdio>

extern "C" {

void getRecogModelFileExtension(char* buffer) {
    if (!buffer)
        return;
    // The word-model form of the newest model-file type with the default suffix "t".
    std::snprintf(buffer, 64, ".%s", "bt2");
}

bool isDeveloperGarbageSlot(int slot) {
    // One built-in garbage model: slot 0 is built in, slots 1 and 2 are the developer's.
    constexpr int BUILTIN_GARBAGE_MODELS = 1;
    return slot >= 0 && slot < 3 && slot >= BUILTIN_GARBAGE_MODELS;
}

} // extern "C"
