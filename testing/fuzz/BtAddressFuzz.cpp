// Bluetooth address texts: BtAddress either refuses with std::invalid_argument or holds 12
// upper-case hex digits that read back to the same number; btAddressFromText either refuses with
// std::runtime_error or answers 48 bits. Each byte is one wide character; the narrow constructor
// gets the bytes as UTF-8.
#include "DidaruzuDovodoro/Audio/BtAddress.h"
#include "DidaruzuDovodoro/Audio/BtAddressText.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>

using namespace DidaruzuDovodoro::Audio;

namespace {

void checkHeld(const BtAddress& address) {
    const std::wstring& digits = address.digits();
    if (digits.size() != 12)
        std::abort();
    for (wchar_t c : digits)
        if (!((c >= L'0' && c <= L'9') || (c >= L'A' && c <= L'F')))
            std::abort();
    if (btAddressToText(btAddressFromText(digits)) != digits)
        std::abort();
    if (address.toText().size() != 17 || BtAddress(address.toText()) != address)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const std::wstring text(bytes.begin(), bytes.end());
    try {
        checkHeld(BtAddress(text));
    } catch (const std::invalid_argument&) {
    }
    try {
        checkHeld(BtAddress(bytes));
    } catch (const std::invalid_argument&) {
    }
    try {
        const uint64_t value = btAddressFromText(text);
        if (value > 0xFFFFFFFFFFFFull || btAddressFromText(btAddressToText(value)) != value)
            std::abort();
        if (BtAddress(btAddressToColonText(value)).digits() != btAddressToText(value))
            std::abort();
    } catch (const std::runtime_error&) {
    }
    return 0;
}
