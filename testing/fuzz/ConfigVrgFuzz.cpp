// config.vrg: the parser applies any bytes to a registry of its own without faulting, whether
// or not they end with the 0xFF byte.
#include "Main/RegistryImport/RegistryImport.h"
#include "testing/support/TestDataRoot.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {
// Before anything opens the registry: $BRONTHEIM_REGISTRY in a temporary data root.
const testsupport::TestDataRoot& g_root = testsupport::processDataRoot({.stem = "fuzz-config-vrg"});
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The host hands over the file with one 0xFF byte appended; the bare bytes test the parser's
    // own end of buffer.
    std::vector<unsigned char> buffer(data, data + size);
    parseConfigBuffer(buffer.data(), buffer.size(), nullptr);
    buffer.push_back(0xFF);
    parseConfigBuffer(buffer.data(), buffer.size(), nullptr);
    return 0;
}
