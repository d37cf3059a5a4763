// Code-page text of the stand-in engines (CP932, CP949 ...) decoded through iconv.
#pragma once

#include <string>

namespace DidaruzuDovodoro::Platform::SpeechEngines {

// bytes in the code page (an iconv name such as "CP932") as UTF-8; invalid sequences are
// skipped. Throws std::runtime_error when iconv does not know the code page.
std::string utf8FromCodePage(const std::string& bytes, const char* codePage);

} // namespace DidaruzuDovodoro::Platform::SpeechEngines
