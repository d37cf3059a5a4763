// iconv decoding for the stand-in engines.
#include "Platform/SpeechEngines/Common/CodePage.h"

#include <iconv.h>

#include <cerrno>
#include <stdexcept>
#include <vector>

namespace DidaruzuDovodoro::Platform::SpeechEngines {

// Decodes text from a named code page to UTF-8 through iconv, appending each converted stretch to
// the result. iconv moves the input pointer past what it converted, so a full buffer just means
// another round, while a bad or cut-off sequence costs one byte before decoding resumes. For
// example, the CP932 bytes 41 82 give "A", since the lone lead byte 82 is dropped.
std::string utf8FromCodePage(const std::string& bytes, const char* codePage) {
    iconv_t cd = iconv_open("UTF-8", codePage);
    if (cd == reinterpret_cast<iconv_t>(-1))
        throw std::runtime_error(std::string("iconv_open failed for ") + codePage);
    std::string out;
    std::vector<char> buffer(bytes.size() * 4 + 16);
    char* in = const_cast<char*>(bytes.data());
    size_t inLeft = bytes.size();
    while (inLeft > 0) {
        char* outPtr = buffer.data();
        size_t outLeft = buffer.size();
        const size_t rc = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
        out.append(buffer.data(), static_cast<size_t>(outPtr - buffer.data()));
        if (rc == static_cast<size_t>(-1)) {
            if (errno == E2BIG)
                continue;
            // Invalid or truncated sequence: skip one byte.
            ++in;
            --inLeft;
        }
    }
    iconv_close(cd);
    return out;
}

} // namespace DidaruzuDovodoro::Platform::SpeechEngines
