// module-desc.xml: any bytes give a descriptor or std::invalid_argument, and the descriptor does
// not depend on how the document is cut into pieces. The first byte chooses the piece size.
#include "Main/ModuleManager/ModuleDescriptorParser.h"
#include "testing/fuzz/ChunkedParse.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>

namespace {

std::wstring resultOf(ModuleDescriptorParser& parser) {
    return toString(parser.getDescriptor()) + L"|" + findEscapingPath(parser.getDescriptor());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzsupport::checkWholeAgainstPieces<ModuleDescriptorParser>(data, size, resultOf);
    return 0;
}
