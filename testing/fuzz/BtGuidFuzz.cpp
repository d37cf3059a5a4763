// Service-class GUID texts: a refused text leaves the GUID zero; an accepted one formats to its
// own first 36 characters in upper case and parses back to the same bytes. Each byte is one wide
// character.
#include "DidaruzuDovodoro/Audio/BtAddressText.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cwctype>
#include <string>

using namespace DidaruzuDovodoro::Audio;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::wstring text(data, data + size);
    BtUuid uuid;
    uuid.fill(0xA5);
    if (!parseBtGuid(text, uuid)) {
        if (uuid != BtUuid{})
            std::abort();
        return 0;
    }
    std::wstring upper = text.substr(0, 36);
    for (wchar_t& c : upper)
        c = static_cast<wchar_t>(std::towupper(static_cast<wint_t>(c)));
    const std::wstring formatted = formatBtGuid(uuid);
    if (formatted != upper)
        std::abort();
    BtUuid again{};
    if (!parseBtGuid(formatted, again) || again != uuid)
        std::abort();
    return 0;
}
