// application.xml: any bytes give an application or std::invalid_argument, and the application
// does not depend on how the document is cut into pieces. The first byte chooses the piece size.
#include "LoadableModules/TaskRunner/Vad/VadApplicationParser.h"
#include "testing/fuzz/ChunkedParse.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>

namespace {

std::wstring resultOf(Tonewright::VadApplicationParser& parser) {
    const Tonewright::VadApplication application = parser.getApplication();
    std::wostringstream text;
    application.dump(text);
    for (const std::wstring& word : application.tsiWords)
        text << L'|' << word;
    return text.str() + L"|" + application.startScript;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzsupport::checkWholeAgainstPieces<Tonewright::VadApplicationParser>(data, size, resultOf);
    return 0;
}
