// A library free that the loader refuses, for the tests of the engine adapters: the program that
// links RefusedLibraryFree.cpp has its own dlclose, which frees as the loader does and, when armed,
// then reports a failure once (errno EINVAL, no loader text): the refusal no library can be made
// to cause.
#pragma once

namespace ttstest {

// The next dlclose of the process reports a failure.
void refuseNextLibraryFree();
// Armed and not used yet.
bool libraryFreeRefusalPending();
// The dlclose calls of the process so far.
unsigned libraryFrees();

} // namespace ttstest
