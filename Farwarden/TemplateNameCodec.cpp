// Table and conversions of the template file-name code.
#include "Farwarden/TemplateNameCodec.h"

namespace TemplateNameCodec {

namespace {
// 22 one-character codes, then 41 two-character codes.
const Entry TABLE[ENTRY_COUNT] = {
    {u'$', u'd', u'0'},      {u' ', u's', u'0'},      {u'\t', u't', u'0'},     {u'\n', u'n', u'0'},
    {u'\r', u'r', u'0'},     {u'\\', u'b', u'0'},     {u'/', u'f', u'0'},      {u':', u'c', u'0'},
    {u'*', u'a', u'0'},      {u'?', u'q', u'0'},      {u'"', u'Q', u'0'},      {u'<', u'l', u'0'},
    {u'>', u'g', u'0'},      {u'|', u'p', u'0'},      {u'.', u'o', u'0'},      {u',', u'm', u'0'},
    {u';', u'e', u'0'},      {u'\'', u'i', u'0'},     {u'#', u'h', u'0'},      {u'%', u'P', u'0'},
    {u'&', u'A', u'0'},      {u'!', u'x', u'0'},      {u'+', u'0', u'a'},      {u'=', u'0', u'b'},
    {u'[', u'0', u'c'},      {u']', u'0', u'd'},      {u'{', u'0', u'e'},      {u'}', u'0', u'f'},
    {u'~', u'0', u'g'},      {u'`', u'0', u'h'},      {u'^', u'0', u'i'},      {u'@', u'0', u'j'},
    {u'(', u'0', u'k'},      {u')', u'0', u'l'},      {u'\u00E0', u'1', u'a'}, {u'\u00E1', u'1', u'b'},
    {u'\u00E2', u'1', u'c'}, {u'\u00E3', u'1', u'd'}, {u'\u00E4', u'1', u'e'}, {u'\u00E5', u'1', u'f'},
    {u'\u00E6', u'1', u'g'}, {u'\u00E7', u'1', u'h'}, {u'\u00E8', u'1', u'i'}, {u'\u00E9', u'1', u'j'},
    {u'\u00EA', u'1', u'k'}, {u'\u00EB', u'1', u'l'}, {u'\u00EC', u'1', u'm'}, {u'\u00ED', u'1', u'n'},
    {u'\u00EE', u'1', u'o'}, {u'\u00EF', u'1', u'p'}, {u'\u00F1', u'1', u'q'}, {u'\u00F2', u'1', u'r'},
    {u'\u00F3', u'1', u's'}, {u'\u00F4', u'1', u't'}, {u'\u00F5', u'1', u'u'}, {u'\u00F6', u'1', u'v'},
    {u'\u00F8', u'1', u'w'}, {u'\u00F9', u'1', u'x'}, {u'\u00FA', u'1', u'y'}, {u'\u00FB', u'1', u'z'},
    {u'\u00FC', u'2', u'a'}, {u'\u00FD', u'2', u'b'}, {u'\u00FF', u'2', u'c'},
};

bool isDigit(char16_t c) {
    return c >= u'0' && c <= u'9';
}
} // namespace

const Entry* table() {
    return TABLE;
}

std::u16string encode(const std::u16string& phrase) {
    std::u16string out;
    out.reserve(phrase.size());
    for (char16_t c : phrase) {
        const Entry* hit = nullptr;
        for (const Entry& entry : TABLE) {
            if (entry.character == c) {
                hit = &entry;
                break;
            }
        }
        if (hit == nullptr) {
            out.push_back(c);
            continue;
        }
        out.push_back(u'$');
        out.push_back(hit->first);
        if (hit->second != u'0')
            out.push_back(hit->second);
    }
    return out;
}

std::optional<std::u16string> decode(const std::u16string& name) {
    std::u16string out;
    for (size_t i = 0; i < name.size(); ++i) {
        if (name[i] != u'$') {
            out.push_back(name[i]);
            continue;
        }
        if (++i >= name.size())
            return std::nullopt;
        char16_t first = name[i];
        char16_t second = u'0';
        if (isDigit(first)) {
            if (++i >= name.size())
                return std::nullopt;
            second = name[i];
        }
        const Entry* hit = nullptr;
        for (const Entry& entry : TABLE) {
            if (entry.first == first && entry.second == second) {
                hit = &entry;
                break;
            }
        }
        if (hit == nullptr)
            return std::nullopt;
        out.push_back(hit->character);
    }
    return out;
}

} // namespace TemplateNameCodec
