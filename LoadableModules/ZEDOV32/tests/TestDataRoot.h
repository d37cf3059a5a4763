// The temporary data root, registry and IPC namespace of the test process, removed at exit.
#pragma once

#include "testing/support/TestDataRoot.h"

namespace zedov32_test {

inline testsupport::TestDataRoot& dataRoot() {
    return testsupport::processDataRoot(
        {.stem = "zedov32-test", .unset = {"XDG_RUNTIME_DIR", "BRONTHEIM_WAVE_DEVICE"}});
}

} // namespace zedov32_test
