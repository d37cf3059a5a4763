// What the XML readers over expat's UTF-16 build share (link NUVO_ExpatUtf16): the parser made
// for UTF-8, its texts as wide strings, handlers that keep exceptions out of expat, and the
// feeding of a chunk with the syntax-error text.
#pragma once

#ifndef XML_UNICODE
#define XML_UNICODE
#endif
#include <expat.h>

#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"

#include <exception>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>

static_assert(sizeof(XML_Char) == 2, "the XML readers need expat's UTF-16 build");

namespace DidaruzuDovodoro::expatreader {

// expat's UTF-16 texts may be taken as char16_t or as XML_Char itself; both convert alike.
inline const char16_t* units(const XML_Char* text) {
    return reinterpret_cast<const char16_t*>(text);
}

template <typename Unit> size_t lengthOf(const Unit* text) {
    size_t length = 0;
    while (text[length] != 0)
        ++length;
    return length;
}

// Appends the UTF-16 text; surrogate pairs go through the foundation's conversion.
template <typename Unit> void appendWide(std::wstring& to, const Unit* text, size_t length) {
    static_assert(sizeof(Unit) == 2);
    for (size_t i = 0; i < length; ++i) {
        if (text[i] >= 0xD800 && text[i] <= 0xDFFF) {
            std::u16string rest(length - i, u'\0');
            for (size_t j = i; j < length; ++j)
                rest[j - i] = static_cast<char16_t>(text[j]);
            to += DidaruzuDovodoro::OSIL::fromUtf16(rest);
            return;
        }
        to.push_back(static_cast<wchar_t>(text[i]));
    }
}

// Replaces the contents of to, keeping its storage.
template <typename Unit> void assignWide(std::wstring& to, const Unit* text, size_t length) {
    to.clear();
    appendWide(to, text, length);
}

template <typename Unit> std::wstring wide(const Unit* text) {
    std::wstring out;
    appendWide(out, text, lengthOf(text));
    return out;
}

// The encoding given here overrides the document's own declaration.
inline XML_Parser createUtf8Parser(void* userData) {
    static const XML_Char UTF8[] = {'U', 'T', 'F', '-', '8', 0};
    XML_Parser parser = XML_ParserCreate(UTF8);
    if (parser == nullptr)
        throw std::bad_alloc();
    XML_SetUserData(parser, userData);
    return parser;
}

// expat's byte index of the current event, -1 without one.
inline std::string byteOffset(XML_Parser parser) {
    return std::to_string(XML_GetCurrentByteIndex(parser));
}

// Exceptions must not cross expat's C frames: a handler hands the first to the reader's
// stopWith, which keeps it and stops the parser.
template <typename Reader, typename F> void guarded(void* userData, F&& f) {
    Reader& reader = *static_cast<Reader*>(userData);
    try {
        f(reader);
    } catch (...) {
        reader.stopWith(std::current_exception());
    }
}

// Feeds one chunk. A failure kept from a handler, or a syntax error ("Parser error <expat's
// text> occurred at '<the buffered input from the error on>'; byte offset was <n>"), is kept
// in failure and thrown; once one is kept, every later chunk throws it again.
inline void feed(XML_Parser parser, std::exception_ptr& failure, const char* bytes, int length,
                 bool isFinal) {
    if (failure)
        std::rethrow_exception(failure);
    if (XML_Parse(parser, bytes, length, isFinal ? 1 : 0) != XML_STATUS_ERROR)
        return;
    if (failure)
        std::rethrow_exception(failure);

    std::string context;
    int offset = 0;
    int size = 0;
    if (const char* buffer = XML_GetInputContext(parser, &offset, &size); buffer && offset <= size)
        context.assign(buffer + offset, buffer + size);
    const XML_LChar* errorText = XML_ErrorString(XML_GetErrorCode(parser));
    std::string message = "Parser error ";
    message += errorText ? errorText : "";
    message += " occurred at '" + context + "'; byte offset was " + byteOffset(parser);
    failure = std::make_exception_ptr(std::invalid_argument(message));
    std::rethrow_exception(failure);
}

} // namespace DidaruzuDovodoro::expatreader
