// systring.vtx: any bytes load as a table or fail with SystringFileError; every id looked up
// either has a text or fails with SystringIdNotFoundError.
#include "DidaruzuDovodoro/Language/SystringFileReader.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "testing/support/Files.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

using namespace DidaruzuDovodoro;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static testsupport::TempDir dir("fuzz-systring");
    static const std::string path = dir.str() + "/systring.vtx";
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    testsupport::writeFile(path, bytes);
    try {
        SystringFileReader reader(OSIL::widen(path));
        // Ids that entries of the input may name: small ones, and the number at the start.
        for (int32_t id : {0, 1, 2, 100, -1, static_cast<int32_t>(std::strtol(bytes.c_str(), nullptr, 10))}) {
            try {
                const wchar_t* text = reader.getSystring(id);
                if (text == nullptr)
                    std::abort();
            } catch (const SystringIdNotFoundError& e) {
                if (e.getId() != id)
                    std::abort();
            }
        }
    } catch (const SystringFileError&) {
    }
    return 0;
}
