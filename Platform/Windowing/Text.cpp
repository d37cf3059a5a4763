// Text: the headless backend's fixed metrics, measuring, the classic drawText layout and the
// recording context of headless painting.
#include "Platform/Windowing/Desktop.h"
#include "Platform/Windowing/Internal.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"

#include <algorithm>
#include <cstdlib>

namespace DidaruzuDovodoro::Platform::Windowing {

namespace {

// Measures text, lays it out in lines and records drawing as JSON. The public functions turn a
// font handle into a LogFont and choose the metrics: a recording context's own, else those of the
// current desktop's backend, else the fixed ones. drawText breaks the text into lines first, then
// either sizes the rectangle or sends each line to the context's textOut. In a recording context,
// drawings pass through appendDrawing, which applies the clip, while font and colour changes go
// straight to the list.
constexpr UINT DT_RIGHT_ALIGN = 0x0002;
constexpr UINT DT_BOTTOM_ALIGN = 0x0008;

// The sign of the height is ignored, so -13 and 13 measure alike; 0 counts as 11.
std::int32_t pixelHeight(const LogFont& font) {
    std::int32_t height = std::abs(font.height);
    return height == 0 ? 11 : height;
}

// An unknown handle gives a default LogFont, so measuring goes on instead of failing.
LogFont fontOf(HFONT font) {
    if (auto data = detail::gdiFont(font))
        return *data;
    return LogFont{};
}

// As the tree dump writes rectangles.
Json::Value rectJson(const Rect& rect) {
    Json::Value value;
    value["left"] = rect.left;
    value["top"] = rect.top;
    value["right"] = rect.right;
    value["bottom"] = rect.bottom;
    return value;
}

// Breaks a text into lines: at "\n" (a "\r" before it is dropped) and, with a width, at blanks
// so that each line fits; a word wider than the width stays whole on its own line.
std::vector<std::wstring> layoutLines(TextMetrics& metrics, const LogFont& font, std::wstring_view text,
                                      UINT format, std::int32_t width) {
    std::vector<std::wstring> lines;
    // Line breaks are removed with nothing in their place, so a break between "a" and "b" gives
    // "ab". The width and DT_WORDBREAK have no effect here.
    if (format & DT_SINGLELINE) {
        std::wstring line;
        for (wchar_t c : text)
            if (c != L'\r' && c != L'\n')
                line += c;
        lines.push_back(std::move(line));
        return lines;
    }
    // Each pass takes one paragraph, and even an empty text yields one empty line, which drawText
    // has to clear.
    std::size_t start = 0;
    while (true) {
        std::size_t end = text.find(L'\n', start);
        std::wstring_view paragraph =
            text.substr(start, end == std::wstring_view::npos ? std::wstring_view::npos : end - start);
        if (!paragraph.empty() && paragraph.back() == L'\r')
            paragraph.remove_suffix(1);
        if (!(format & DT_WORDBREAK)) {
            lines.emplace_back(paragraph);
        } else {
            std::wstring line;
            std::size_t pos = 0;
            bool lineStarted = false;
            while (pos < paragraph.size()) {
                std::size_t blanks = pos;
                while (blanks < paragraph.size() && paragraph[blanks] == L' ')
                    ++blanks;
                std::size_t wordEnd = paragraph.find(L' ', blanks);
                if (wordEnd == std::wstring_view::npos)
                    wordEnd = paragraph.size();
                std::wstring_view spaces = paragraph.substr(pos, blanks - pos);
                std::wstring_view word = paragraph.substr(blanks, wordEnd - blanks);
                pos = wordEnd;
                if (!lineStarted) {
                    // Blanks that open the paragraph are kept; those at a break are not.
                    line.append(spaces);
                    line.append(word);
                    lineStarted = true;
                    continue;
                }
                std::wstring candidate = line;
                candidate.append(spaces);
                candidate.append(word);
                // With 6-pixel characters and a width of 36, "ab cd" (30) fits but "ab cd ef" (48)
                // does not, so "ef" starts the next line. An empty word means blanks ending the
                // paragraph; they are added unmeasured because they are trimmed below.
                if (word.empty() || metrics.extent(font, candidate).cx <= width) {
                    line = std::move(candidate);
                    continue;
                }
                while (!line.empty() && line.back() == L' ')
                    line.pop_back();
                lines.push_back(std::move(line));
                line.assign(word);
            }
            // A paragraph of blanks alone shrinks to an empty line here but still takes up a
            // line's height.
            while (!line.empty() && line.back() == L' ')
                line.pop_back();
            lines.push_back(std::move(line));
        }
        // A line break that ends the text opens no further line.
        if (end == std::wstring_view::npos || end + 1 == text.size())
            break;
        start = end + 1;
    }
    return lines;
}

} // namespace

Size FixedTextMetrics::extent(const LogFont& font, std::wstring_view text) {
    // Without an explicit width, a character is 6/11 of the height, rounded to nearest: height 11
    // gives 6, height 13 gives 83 / 11 = 7. Empty text has no width but keeps the line height.
    std::int32_t charWidth = font.width > 0 ? font.width : (pixelHeight(font) * 6 + 5) / 11;
    return {static_cast<std::int32_t>(text.size()) * charWidth, lineHeight(font)};
}

std::int32_t FixedTextMetrics::lineHeight(const LogFont& font) {
    return pixelHeight(font) + 2;
}

namespace detail {

TextMetrics& currentTextMetrics() {
    // Static, so the reference returned without a desktop stays valid after the call.
    static FixedTextMetrics fixed;
    if (auto desktop = Desktop::current())
        return desktop->backend().textMetrics();
    return fixed;
}

namespace {
// A null context is allowed: the cast then gives null and the current metrics are used.
TextMetrics& metricsOf(DeviceContext* dc) {
    if (auto* recording = dynamic_cast<RecordingContext*>(dc))
        return recording->metrics();
    return currentTextMetrics();
}
} // namespace

RecordingContext::RecordingContext(TextMetrics& metrics)
    : m_metrics(metrics), m_font(getStockObject(DEFAULT_GUI_FONT)) {}

HFONT RecordingContext::selectFont(HFONT font) {
    auto data = gdiFont(font);
    // An unknown font changes nothing and records nothing; 0 tells the caller so.
    if (!data)
        return 0;
    HFONT previous = m_font;
    m_font = font;
    Json::Value op;
    op["op"] = "font";
    op["font"] = font;
    op["height"] = data->height;
    op["weight"] = data->weight;
    m_ops.append(op);
    return previous;
}

HFONT RecordingContext::currentFont() const {
    return m_font;
}

// Replaces the previous clip instead of narrowing it. An empty region is still a clip and hides
// every drawing with a non-empty extent.
void RecordingContext::clipTo(const Region& region) {
    m_clip = region;
}

void RecordingContext::unclip() {
    m_clip.reset();
}

void RecordingContext::appendDrawing(Json::Value op, const Rect& extent) {
    // An empty extent, as from an unknown bitmap or an empty text, is recorded even under a clip,
    // since there is no area to test.
    if (m_clip && !extent.isEmpty()) {
        const Region shows = intersectRegion(*m_clip, extent);
        if (shows.empty())
            return;
        // Comparing areas works because a region's rectangles do not overlap. A 20 x 20 drawing
        // with its left 10 columns in the clip shows 200 of 400 pixels, so it gets "visible".
        if (regionArea(shows) != regionArea({extent})) {
            Json::Value visible(Json::arrayValue);
            for (const Rect& part : shows)
                visible.append(rectJson(part));
            op["visible"] = visible;
        }
    }
    m_ops.append(op);
}

void RecordingContext::fillRect(const Rect& rect, HBRUSH brush) {
    Json::Value op;
    op["op"] = "fill";
    op["rect"] = rectJson(rect);
    op["brush"] = brush;
    if (auto data = gdiBrush(brush))
        op["colour"] = data->colour;
    appendDrawing(op, rect);
}

void RecordingContext::drawEdge(const Rect& rect, UINT edge, UINT flags) {
    Json::Value op;
    op["op"] = "edge";
    op["rect"] = rectJson(rect);
    op["edge"] = edge;
    op["flags"] = flags;
    appendDrawing(op, rect);
}

void RecordingContext::drawBitmap(HBITMAP bitmap, std::int32_t x, std::int32_t y) {
    Json::Value op;
    op["op"] = "bitmap";
    op["bitmap"] = bitmap;
    op["x"] = x;
    op["y"] = y;
    Rect extent;
    if (auto data = gdiBitmap(bitmap)) {
        op["resource"] = data->resourceId;
        op["cx"] = data->size.cx;
        op["cy"] = data->size.cy;
        extent = {x, y, x + data->size.cx, y + data->size.cy};
    }
    appendDrawing(op, extent);
}

void RecordingContext::drawImage(HIMAGELIST list, int index, std::int32_t x, std::int32_t y, UINT style) {
    Json::Value op;
    op["op"] = "image";
    op["list"] = list;
    op["index"] = index;
    op["x"] = x;
    op["y"] = y;
    if (style != ILD_NORMAL)
        op["style"] = style;
    Rect extent;
    if (auto data = gdiImageList(list)) {
        op["resource"] = data->resourceId;
        op["cx"] = data->cx;
        op["cy"] = data->cy;
        extent = {x, y, x + data->cx, y + data->cy};
    }
    appendDrawing(op, extent);
}

void RecordingContext::setTextColor(COLORREF colour) {
    Json::Value op;
    op["op"] = "textColour";
    op["colour"] = colour;
    // Appended past the clip, because it affects later text that may show.
    m_ops.append(op);
}

void RecordingContext::textOut(std::int32_t x, std::int32_t y, std::wstring_view text) {
    LogFont font = fontOf(m_font);
    Json::Value op;
    op["op"] = "text";
    op["x"] = x;
    op["y"] = y;
    op["text"] = OSIL::narrow(std::wstring(text));
    op["height"] = font.height;
    op["weight"] = font.weight;
    const Size size = m_metrics.extent(font, text);
    appendDrawing(op, {x, y, x + size.cx, y + size.cy});
}

} // namespace detail

Size getTextExtent(HFONT font, std::wstring_view text) {
    return detail::currentTextMetrics().extent(fontOf(font), text);
}

bool getTextExtentPoint(DeviceContext* dc, std::wstring_view text, Size& size) {
    if (dc == nullptr) {
        detail::setLastError(EINVAL);
        return false;
    }
    size = detail::metricsOf(dc).extent(fontOf(dc->currentFont()), text);
    return true;
}

std::int32_t drawText(DeviceContext* dc, std::wstring_view text, Rect& rect, UINT format) {
    // A null context will do for measuring, but drawing needs one for textOut.
    if (dc == nullptr && !(format & DT_CALCRECT)) {
        detail::setLastError(EINVAL);
        return 0;
    }
    TextMetrics& metrics = detail::metricsOf(dc);
    LogFont font = dc ? fontOf(dc->currentFont()) : LogFont{};
    std::int32_t lineHeight = metrics.lineHeight(font);
    std::vector<std::wstring> lines = layoutLines(metrics, font, text, format, rect.width());
    if (text.empty())
        lines.clear();
    std::int32_t height = static_cast<std::int32_t>(lines.size()) * lineHeight;

    if (format & DT_CALCRECT) {
        if (lines.empty()) {
            // No text: no width; one line high only as a single line.
            rect.right = rect.left;
            rect.bottom = rect.top + ((format & DT_SINGLELINE) ? lineHeight : 0);
            return 0;
        }
        std::int32_t widest = 0;
        for (const std::wstring& line : lines)
            widest = std::max(widest, metrics.extent(font, line).cx);
        // A single line sets the width exactly, while several lines can only widen the rectangle:
        // at 100 wide, one line of 30 makes it 30, but lines of 30 and 48 leave it at 100.
        if (lines.size() <= 1)
            rect.right = rect.left + widest;
        else
            rect.right = std::max(rect.right, rect.left + widest);
        rect.bottom = rect.top + height;
        return height;
    }

    std::int32_t y = rect.top;
    // Only single-line text is placed vertically. A 13-pixel line centred in a height of 21 starts
    // 4 below the top; one taller than the rectangle starts above it.
    if (format & DT_SINGLELINE) {
        if (format & DT_VCENTER)
            y = rect.top + (rect.height() - lineHeight) / 2;
        else if (format & DT_BOTTOM_ALIGN)
            y = rect.bottom - lineHeight;
    }
    for (const std::wstring& line : lines) {
        // Empty lines draw nothing but still move y down.
        if (!line.empty()) {
            std::int32_t width = metrics.extent(font, line).cx;
            std::int32_t x = rect.left;
            // Centring wins when both alignment flags are set.
            if (format & DT_CENTER)
                x = rect.left + (rect.width() - width) / 2;
            else if (format & DT_RIGHT_ALIGN)
                x = rect.right - width;
            dc->textOut(x, y, line);
        }
        y += lineHeight;
    }
    return height;
}

} // namespace DidaruzuDovodoro::Platform::Windowing
