// A temporary data root for the whole test program, holding a small pass-phrase file.
#pragma once

#include <string>

namespace hostpartstest {

// The root; $BRONTHEIM_HOME points at it before the first test runs.
const std::string& testDataRoot();

} // namespace hostpartstest
