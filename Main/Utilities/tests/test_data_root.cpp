// The temporary data root of the test program, holding a small pass-phrase file.
#include "Main/Utilities/tests/TestDataRoot.h"

#include "testing/support/Files.h"
#include "testing/support/TestDataRoot.h"

#include <filesystem>

namespace hostpartstest {

namespace {

const testsupport::TestDataRoot& root() {
    static testsupport::TestDataRoot& made = []() -> testsupport::TestDataRoot& {
        testsupport::TestDataRoot& r =
            testsupport::processDataRoot({.stem = "hostparts_root", .homeEndsWithSlash = false});
        testsupport::writeFile(r.path() + "/Common/encryption-phrases.txt",
                               "[versions]\nVXA2100_V3.1.4=alpha-phrase\n");
        // Readable by others, as a root seeded by hand may hold it: the service warns.
        std::filesystem::permissions(
            r.path() + "/Common/encryption-phrases.txt",
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                std::filesystem::perms::group_read | std::filesystem::perms::others_read);
        return r;
    }();
    return made;
}

// Set up before any test runs.
const testsupport::TestDataRoot& g_root = root();

} // namespace

const std::string& testDataRoot() {
    return root().path();
}

} // namespace hostpartstest
