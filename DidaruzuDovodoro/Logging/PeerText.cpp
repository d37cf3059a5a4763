// Escaping and bounding of outside text in log lines.
#include "DidaruzuDovodoro/Logging/PeerText.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/TextEscape.h"

namespace DidaruzuDovodoro {

// Turns outside text into bounded, escaped log text. The wide overload cuts and escapes; the UTF-8
// overload widens first and the narrow-result ones convert the finished text, so the limit counts
// wide characters throughout. loggablePeerLines splits the widened text and sends each kept line
// through the same wide overload.
std::wstring loggablePeerText(std::wstring_view text, std::size_t limit) {
    // Cutting before escaping means no escape sequence is split, but the result can be longer than
    // the limit.
    std::wstring out = OSIL::escapeControlCharacters(text.substr(0, limit));
    if (limit < text.size())
        out += L" [... " + std::to_wstring(text.size()) + L" characters]";
    return out;
}

std::wstring loggablePeerText(std::string_view utf8, std::size_t limit) {
    // The widened temporary lives until the call returns, so the view into it stays valid.
    return loggablePeerText(std::wstring_view(OSIL::widen(std::string(utf8))), limit);
}

std::string loggablePeerTextUtf8(std::wstring_view text, std::size_t limit) {
    return OSIL::narrow(loggablePeerText(text, limit));
}

std::string loggablePeerTextUtf8(std::string_view utf8, std::size_t limit) {
    return OSIL::narrow(loggablePeerText(utf8, limit));
}

std::vector<std::wstring> loggablePeerLines(std::string_view utf8, std::size_t limit, std::size_t maxLines) {
    const std::wstring text = OSIL::widen(std::string(utf8));
    const std::wstring_view all(text);
    // Calls visit(line) for each line of the text, in order.
    const auto forEachLine = [all](auto&& visit) {
        std::size_t start = 0;
        while (true) {
            const std::size_t end = all.find_first_of(L"\r\n", start);
            if (end == std::wstring_view::npos) {
                // An empty text still gives one line through start == 0; "a\n" ends with start 2
                // equal to its size and gives no second one.
                if (start < all.size() || start == 0)
                    visit(all.substr(start));
                return;
            }
            visit(all.substr(start, end - start));
            start = end + (all.compare(end, 2, L"\r\n") == 0 ? 2 : 1);
        }
    };
    std::size_t count = 0;
    forEachLine([&count](std::wstring_view) { ++count; });
    const std::size_t bound = maxLines < 3 ? 3 : maxLines;
    const std::size_t head = count > bound ? (bound - 1) / 2 : count;
    const std::size_t tailStart = count > bound ? count - (bound - 1 - head) : count;
    std::vector<std::wstring> out;
    out.reserve(count > bound ? bound : count);
    std::size_t index = 0;
    forEachLine([&](std::wstring_view line) {
        if (index < head || index >= tailStart)
            out.push_back(loggablePeerText(line, limit));
        else if (index == head)
            out.push_back(L"[... " + std::to_wstring(tailStart - head) + L" lines]");
        ++index;
    });
    return out;
}

} // namespace DidaruzuDovodoro
