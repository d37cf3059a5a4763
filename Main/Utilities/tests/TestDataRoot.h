// A temporary data root for the whole test program, holding a small pass-phrase file.
#pragma once

#include <string>

namespace hostparts_testing {

// The root; $BRONTHEIM_HOME points at it before the first test runs.
const std::string& testDataRoot();

} // namespace hostparts_testing
