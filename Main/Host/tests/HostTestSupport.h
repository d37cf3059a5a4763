// Shared pieces of the host tests: a private data root, registry and event namespace per test
// process, and file helpers.
#pragma once

#include "testing/support/Files.h"

#include <string>

namespace hosttest {

// The data root of this test process ($BRONTHEIM_HOME), ending with '/'.
const std::string& dataRoot();

// A fresh folder below the data root.
std::string makeFolder(const std::string& name);

using testsupport::fileExists;
using testsupport::readFile;
using testsupport::writeFile;

} // namespace hosttest
