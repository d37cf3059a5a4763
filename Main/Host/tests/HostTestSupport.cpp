// The data root of the host tests, set before any test runs.
#include "Main/Host/tests/HostTestSupport.h"

#include "testing/support/TestDataRoot.h"

namespace hosttest {

namespace {

const testsupport::TestDataRoot& root() {
    return testsupport::processDataRoot({.stem = "hosttest"});
}

// Set up during static initialisation, before anything opens the registry or the configuration.
const testsupport::TestDataRoot& g_root = root();

} // namespace

const std::string& dataRoot() {
    return root().folder();
}

std::string makeFolder(const std::string& name) {
    return testsupport::makeFreshFolder(dataRoot(), name);
}

} // namespace hosttest
