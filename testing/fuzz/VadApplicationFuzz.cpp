// application.xml: any bytes give an application or std::invalid_argument, and the application
// does not depend on how the document is cut into pieces. The first byte chooses the piece size.
#include "LoadableModules/TaskRunner/Vad/VadApplicationParser.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>

namespace {

std::optional<std::wstring> parseInPieces(const char* bytes, size_t size, size_t pieceSize) {
    Tonewright::VadApplicationParser parser;
    try {
        for (size_t at = 0; at < size; at += pieceSize) {
            const size_t length = size - at < pieceSize ? size - at : pieceSize;
            parser.parse(bytes + at, static_cast<int>(length), false);
        }
        parser.parse("", 0, true);
    } catch (const std::invalid_argument&) {
        return std::nullopt;
    }
    const Tonewright::VadApplication application = parser.getApplication();
    std::wostringstream text;
    application.dump(text);
    for (const std::wstring& word : application.tsiWords)
        text << L'|' << word;
    return text.str() + L"|" + application.startScript;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    const size_t pieceSize = 1 + data[0] % 64;
    const char* bytes = reinterpret_cast<const char*>(data + 1);
    if (parseInPieces(bytes, size - 1, size) != parseInPieces(bytes, size - 1, pieceSize))
        std::abort();
    return 0;
}
