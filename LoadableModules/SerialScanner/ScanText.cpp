// Code-page conversion through iconv, for the code pages scanners are configured with.
#include "LoadableModules/SerialScanner/ScanText.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"

#include <fmt/format.h>
#include <iconv.h>

#include <cerrno>
#include <vector>

namespace SerialScanner {

namespace {

std::string iconvName(int codePage) {
    switch (codePage) {
    case 20127:
        return "ASCII";
    case 28591:
    case 28592:
    case 28593:
    case 28594:
    case 28595:
    case 28596:
    case 28597:
    case 28598:
    case 28599:
    case 28605:
        return "ISO-8859-" + std::to_string(codePage == 28605 ? 15 : codePage - 28590);
    case 437:
    case 850:
    case 852:
    case 855:
    case 857:
    case 860:
    case 861:
    case 862:
    case 863:
    case 865:
    case 866:
    case 869:
    case 874:
    case 932:
    case 936:
    case 949:
    case 950:
    case 1250:
    case 1251:
    case 1252:
    case 1253:
    case 1254:
    case 1255:
    case 1256:
    case 1257:
    case 1258:
        return "CP" + std::to_string(codePage);
    case 20866:
        return "KOI8-R";
    case 21866:
        return "KOI8-U";
    case 54936:
        return "GB18030";
    case 1200:
        return "UTF-16LE";
    case 1201:
        return "UTF-16BE";
    default:
        return {};
    }
}

} // namespace

bool widenCodePage(const std::string& bytes, int codePage, std::wstring& text) {
    if (codePage == int(DidaruzuDovodoro::OSIL::CODE_PAGE_UTF8)) {
        text = DidaruzuDovodoro::OSIL::widen(bytes);
        return true;
    }
    const std::string name = iconvName(codePage);
    if (name.empty())
        return false;
    iconv_t cd = iconv_open("WCHAR_T", name.c_str());
    if (cd == iconv_t(-1))
        return false;
    std::vector<wchar_t> out(bytes.size() + 1);
    char* in = const_cast<char*>(bytes.data());
    size_t inLeft = bytes.size();
    char* outPtr = reinterpret_cast<char*>(out.data());
    size_t outLeft = out.size() * sizeof(wchar_t);
    const size_t result = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
    iconv_close(cd);
    if (result == size_t(-1) || inLeft != 0)
        return false;
    text.assign(out.data(), (out.size() * sizeof(wchar_t) - outLeft) / sizeof(wchar_t));
    return true;
}

std::string renderByte(unsigned char byte) {
    switch (byte) {
    case '\r':
        return "<CR>";
    case '\n':
        return "<LF>";
    case 0:
        return "<NULL>";
    default:
        break;
    }
    if (byte < 32 || byte > 127)
        return fmt::format("<0x{:02X}>", byte);
    return std::string(1, char(byte));
}

} // namespace SerialScanner
