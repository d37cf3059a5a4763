// config.xml: any bytes give the four collections or std::invalid_argument, the collections do
// not depend on how the document is cut into pieces, and no phrase or word comes out empty or
// untrimmed. The first byte chooses the piece size.
#include "LoadableModules/TaskRunner/Config/VadPropertiesParser.h"
#include "testing/fuzz/ChunkedParse.h"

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

Result resultOf(VadPropertiesParser& parser) {
    return Result{parser.getEmbeddedTrainingPhrases(), parser.getPhoneticEntries(), parser.getProperties(),
                  parser.getDeviceSettings()};
}

bool isBlank(wchar_t c) {
    return c == L' ' || c == L'\t' || c == L'\n' || c == L'\r';
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::optional<Result> whole =
        fuzzsupport::checkWholeAgainstPieces<VadPropertiesParser>(data, size, resultOf);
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
