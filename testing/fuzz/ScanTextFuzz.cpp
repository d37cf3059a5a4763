// Scanned bytes to text: UTF-8 never fails, and no code page faults on any bytes. The first
// byte chooses the code page.
#include "LoadableModules/SerialScanner/ScanText.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    static const int kCodePages[] = {65001, 1252, 1250, 1251, 437, 850, 932, 936, 949, 950, 28591, 0, -1};
    const int codePage = kCodePages[data[0] % (sizeof kCodePages / sizeof kCodePages[0])];
    const std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    std::wstring text;
    if (!SerialScanner::widenCodePage(bytes, codePage, text) && codePage == 65001)
        std::abort();
    for (unsigned char byte : bytes)
        if (SerialScanner::renderByte(byte).empty())
            std::abort();
    return 0;
}
