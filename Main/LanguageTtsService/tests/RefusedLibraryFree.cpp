// The test program's dlclose: the loader's own, and the armed refusal of RefusedLibraryFree.h.
#include "Main/LanguageTtsService/tests/RefusedLibraryFree.h"

#include <dlfcn.h>

#include <atomic>
#include <cerrno>

namespace {
std::atomic<bool> g_refuseNextClose{false};
std::atomic<unsigned> g_closes{0};
} // namespace

extern "C" int dlclose(void* handle) {
    using Close = int (*)(void*);
    static const auto realClose = reinterpret_cast<Close>(dlsym(RTLD_NEXT, "dlclose"));
    const int result = realClose(handle);
    ++g_closes;
    if (!g_refuseNextClose.exchange(false))
        return result;
    errno = EINVAL;
    return -1;
}

namespace ttstest {

void refuseNextLibraryFree() {
    g_refuseNextClose = true;
}

bool libraryFreeRefusalPending() {
    return g_refuseNextClose;
}

unsigned libraryFrees() {
    return g_closes;
}

} // namespace ttstest
