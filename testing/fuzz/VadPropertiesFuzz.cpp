// config.xml: any bytes give the four collections or std::invalid_argument, the collections do
// not depend on how the document is cut into pieces, and no phrase or word comes out empty or
// untrimmed. The first byte chooses the piece size.
#include "LoadableModules/TaskRunner/Vad/VadPropertiesParser.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>

namespace {

using namespace Tonewright;

struct Result {
    EmbeddedTrainingPhrases phrases;
    PhoneticEntries phonetics;
    PropertyMap properties;
    PropertyMap deviceSettings;
    bool operator==(const Result&) const = default;
};

std::optional<Result> parseInPieces(const char* bytes, size_t size, size_t pieceSize) {
    VadPropertiesParser parser;
    try {
        for (size_t at = 0; at < size; at += pieceSize) {
            const size_t length = size - at < pieceSize ? size - at : pieceSize;
            parser.parse(bytes + at, static_cast<int>(length), false);
        }
        parser.parse("", 0, true);
    } catch (const std::invalid_argument&) {
        return std::nullopt;
    }
    return Result{parser.getEmbeddedTrainingPhrases(), parser.getPhoneticEntries(), parser.getProperties(),
                  parser.getDeviceSettings()};
}

bool isBlank(wchar_t c) {
    return c == L' ' || c == L'\t' || c == L'\n' || c == L'\r';
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    const size_t pieceSize = 1 + data[0] % 64;
    const char* bytes = reinterpret_cast<const char*>(data + 1);
    const std::optional<Result> whole = parseInPieces(bytes, size - 1, size);
    if (whole != parseInPieces(bytes, size - 1, pieceSize))
        std::abort();
    if (whole) {
        for (const EmbeddedTrainingPhrase& phrase : whole->phrases) {
            if (phrase.empty())
                std::abort();
            for (const std::wstring& word : phrase) {
                if (word.empty() || isBlank(word.front()) || isBlank(word.back()))
                    std::abort();
            }
        }
    }
    return 0;
}
