// Shared pieces of the host tests: a private data root, registry and event namespace per test
// process, and file helpers.
#pragma once

#include <string>

namespace HostTest {

// The data root of this test process ($BRONTHEIM_HOME), ending with '/'.
const std::string& dataRoot();

// A fresh folder below the data root.
std::string makeFolder(const std::string& name);

std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& content);
bool fileExists(const std::string& path);

} // namespace HostTest
