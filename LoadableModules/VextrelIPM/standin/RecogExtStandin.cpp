// Stand-in of the model-file kinds the terminal library lists, in a file of its own: an archive
// link takes it only while the engine's own RECOGEXT_ functions are not linked.
#include "LoadableModules/VextrelIPM/standin/RecogEngineStandin.h"
#include "LoadableModules/VextrelIPM/standin/StandinLog.h"

#include <cstring>
#include <string>

using VextrelApplication::standin::record;

extern "C" {

int32_t RECOGEXT_getEntryCount(void) {
    record("RECOGEXT_getEntryCount");
    return 2;
}

int32_t RECOGEXT_getListPattern(int32_t index, char* buffer) {
    static const char* const PATTERNS[] = {"*.VTM", "*.VTX"};
    record("RECOGEXT_getListPattern", L"index=" + std::to_wstring(index));
    if (index < 0 || index >= 2 || !buffer)
        return 1;
    std::strcpy(buffer, PATTERNS[index]);
    return 0;
}

} // extern "C"
