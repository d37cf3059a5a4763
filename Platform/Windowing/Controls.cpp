// The built-in controls: static, push button, list box, list view (report view, one column) and
// the browser host. Each is a procedure object the core calls for its window; each paints
// through beginPaint/endPaint and reports its state for dumpTree.
#include "Platform/Windowing/Desktop.h"
#include "Platform/Windowing/Internal.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"

#include <algorithm>

namespace DidaruzuDovodoro::Platform::Windowing::detail {

namespace {

// Implements the built-in controls as message handlers that keep their own state. ControlBase
// takes the messages the controls share (font, text, enabling, painting) and passes the others to
// the derived handle(); painting goes through the derived paint(), with the font already selected.
// Changes to what is shown go into members first and then invalidate the window, so drawing
// happens later on WM_PAINT. User actions in the button and the lists reach the parent as
// WM_COMMAND or WM_NOTIFY, sent synchronously once the control's own state is up to date.
// isBuiltinClass and makeBuiltinControl turn class names into fresh control objects.
constexpr std::uint32_t SS_TYPEMASK = 0x001F;
constexpr std::uint32_t SS_RIGHT = 0x0002;
constexpr UINT DT_RIGHT_ALIGN = 0x0002;
constexpr UINT LB_INSERTSTRING = 0x0181;
constexpr LPARAM LVNI_FOCUSED = 0x0001;
// Edge styles combine an outer and an inner border; the button swaps raised for sunken while it is
// pressed.
constexpr UINT EDGE_RAISED = BDR_RAISEDOUTER | BDR_RAISEDINNER;
constexpr UINT EDGE_SUNKEN = BDR_SUNKENOUTER | BDR_SUNKENINNER;
constexpr COLORREF GREY_TEXT = rgb(160, 160, 160);
// Indices into the system colours, passed to getSysColorBrush for the bar behind a selected row
// and to getSysColor for its text.
constexpr int COLOR_HIGHLIGHT = 13;
constexpr int COLOR_HIGHLIGHTTEXT = 14;

// Both halves are sign-extended from 16 bits, because a point left of or above the client area has
// negative coordinates. For lParam 0x0005FFFE the low word 0xFFFE gives x = -2 and the high word
// gives y = 5; read unsigned, x would be 65534.
Point pointOf(LPARAM lParam) {
    return {static_cast<std::int16_t>(loWord(static_cast<std::uintptr_t>(lParam))),
            static_cast<std::int16_t>(hiWord(static_cast<std::uintptr_t>(lParam)))};
}

// As the tree dump writes rectangles.
Json::Value rectJson(const Rect& rect) {
    // Stores the four edges, not a width and height.
    Json::Value value;
    value["left"] = rect.left;
    value["top"] = rect.top;
    value["right"] = rect.right;
    value["bottom"] = rect.bottom;
    return value;
}

std::string utf8(const std::wstring& text) {
    return OSIL::narrow(text);
}

// Reports a control event to the parent, with the control id and the notification code packed into
// wParam and the control's handle in lParam. The id is cut to 16 bits to fit. The call returns
// after the parent has handled the message, so callers finish their state changes first. A window
// without a parent reports nothing.
void notifyCommand(HWND hwnd, std::uint16_t code) {
    HWND parent = getParent(hwnd);
    if (parent != 0)
        sendMessage(parent, WM_COMMAND, makeWParam(static_cast<std::uint16_t>(getDlgCtrlId(hwnd)), code),
                    static_cast<LPARAM>(hwnd));
}

// The classic controls' ordering of texts: without case, blanks and punctuation before digits
// before letters, and hyphens and apostrophes counted only between otherwise equal texts.
int collationClass(wchar_t c) {
    if (c >= L'0' && c <= L'9')
        return 1;
    // Characters from 0x80 up count as letters, so accented and non-Latin text sorts after digits
    // and ASCII punctuation.
    if ((c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || c >= 0x80)
        return 2;
    // What remains, blanks and ASCII punctuation, forms the lowest class.
    return 0;
}

// Compares position by position: the class decides first, then the case-folded character. If one
// text is a prefix of the other, the shorter comes first. Digits are compared one at a time and
// not as numbers, so "file10" sorts before "file9" because '1' is less than '9'.
int compareKeys(std::wstring_view a, std::wstring_view b) {
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
        int ca = collationClass(a[i]), cb = collationClass(b[i]);
        if (ca != cb)
            return ca < cb ? -1 : 1;
        wchar_t fa = OSIL::foldCase(a[i]), fb = OSIL::foldCase(b[i]);
        if (fa != fb)
            return fa < fb ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// Compares in two passes. The first drops hyphens and apostrophes; the second, run when the first
// finds no difference, compares the full texts. "co-op" and "coop" both reduce to "coop" and tie,
// then the hyphen (class 0) meets 'o' (class 2) at index 2, so "co-op" comes first.
int classicCompare(std::wstring_view a, std::wstring_view b) {
    auto primary = [](std::wstring_view text) {
        std::wstring out;
        for (wchar_t c : text)
            if (c != L'-' && c != L'\'')
                out += c;
        return out;
    };
    // A nonzero order converts to true and is returned as it is; 0 falls through to the second
    // pass.
    if (int order = compareKeys(primary(a), primary(b)))
        return order;
    return compareKeys(a, b);
}

// Where an entry goes in a sorted list: after every entry that compares equal or less.
template <typename Entries> std::size_t sortedPosition(const Entries& entries, const std::wstring& text) {
    // The binary search relies on the entries already being in classicCompare order. Because
    // upper_bound skips equal entries, a new "b" added to "a", "b", "c" gets position 2, after the
    // existing "b", and equal texts keep the order in which they were added. The entry type needs
    // a member named text, which both lists' entry structs have.
    auto it = std::upper_bound(
        entries.begin(), entries.end(), text,
        [](const std::wstring& value, const auto& entry) { return classicCompare(value, entry.text) < 0; });
    return static_cast<std::size_t>(it - entries.begin());
}

// What all controls share: the font, repainting after text and enable changes, painting.
class ControlBase : public BuiltinControl {
public:
    // Returns true when the message has been dealt with and result holds the answer, false when
    // the control leaves it to the caller. Messages named in this switch do not reach handle(),
    // except WM_ENABLE, which is passed on explicitly.
    bool processWindowMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam,
                              LRESULT& result) override {
        switch (message) {
        case WM_SETFONT:
            // Only the handle is kept; the control does not delete the font, so it has to outlive
            // its use here. A nonzero lParam asks for an immediate repaint request, as in the
            // Windows message.
            m_font = static_cast<HFONT>(wParam);
            if (lParam != 0)
                invalidateRect(hwnd, nullptr, true);
            result = 0;
            return true;
        case WM_GETFONT:
            result = static_cast<LRESULT>(m_font);
            return true;
        case WM_SETTEXT:
            // The default procedure runs first so that the window text is already the new one when
            // the repaint reads it through getWindowText.
            result = defWindowProc(hwnd, message, wParam, lParam);
            invalidateRect(hwnd, nullptr, true);
            return true;
        case WM_ENABLE:
            // Lets the derived control react to the change, as the button does by dropping a
            // press. Its return value and result are ignored: the repaint and the answer 0 are the
            // same for all controls.
            handle(hwnd, message, wParam, lParam, result);
            invalidateRect(hwnd, nullptr, true);
            result = 0;
            return true;
        case WM_PAINT: {
            PaintStruct ps;
            // When beginPaint gives no context, both drawing and endPaint are skipped, but the
            // message still counts as handled.
            if (DeviceContext* dc = beginPaint(hwnd, ps)) {
                Rect client;
                getClientRect(hwnd, client);
                // Selected before paint() so that derived classes draw in the control's font
                // without selecting it themselves. With no font set, the context keeps the one it
                // has.
                if (m_font != 0 && m_font != dc->currentFont())
                    dc->selectFont(m_font);
                paint(hwnd, *dc, client);
                endPaint(hwnd, ps);
            }
            result = 0;
            return true;
        }
        default:
            return handle(hwnd, message, wParam, lParam, result);
        }
    }

protected:
    // Receives messages the base does not answer itself, plus WM_ENABLE. Returning false passes
    // the message on as unhandled, even if the control has already acted on it.
    virtual bool handle(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) = 0;
    // Draws the whole client area; the base has opened the paint context and closes it afterwards.
    virtual void paint(HWND hwnd, DeviceContext& dc, const Rect& client) = 0;

    // Font set by WM_SETFONT, 0 until then. The lists also measure with it, so their row heights
    // follow it.
    HFONT m_font = 0;
};

// ---------------------------------------------------------------------------------------------
class StaticControl final : public ControlBase {
public:
    void describe(Json::Value& node) const override {
        if (m_image == 0)
            return;
        Json::Value image;
        image["bitmap"] = m_image;
        // The resource id and size are added when the bitmap can be looked up; otherwise the node
        // shows just the handle.
        if (auto data = gdiBitmap(m_image)) {
            image["resource"] = data->resourceId;
            image["cx"] = data->size.cx;
            image["cy"] = data->size.cy;
        }
        node["image"] = image;
    }

protected:
    bool handle(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override {
        switch (message) {
        case STM_SETIMAGE:
            // Only a bitmap static takes a bitmap.
            if (wParam != IMAGE_BITMAP || (getWindowStyle(hwnd) & SS_TYPEMASK) != SS_BITMAP) {
                result = 0;
                return true;
            }
            // Hands back the previous bitmap before replacing it. The control frees neither the
            // old nor the new one, so releasing them stays with the sender.
            result = static_cast<LRESULT>(m_image);
            m_image = static_cast<HBITMAP>(lParam);
            invalidateRect(hwnd, nullptr, true);
            return true;
        case STM_GETIMAGE:
            result = wParam == IMAGE_BITMAP ? static_cast<LRESULT>(m_image) : 0;
            return true;
        default:
            return false;
        }
    }

    void paint(HWND hwnd, DeviceContext& dc, const Rect& client) override {
        HBRUSH brush = 0;
        // The parent is asked before anything is drawn, and gets the device context in wParam so
        // that it can set colours on it as well as return a background brush. A brush of 0, or no
        // parent, falls back to the button face colour.
        if (HWND parent = getParent(hwnd))
            brush = static_cast<HBRUSH>(sendMessage(parent, WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(&dc),
                                                    static_cast<LPARAM>(hwnd)));
        dc.fillRect(client, brush != 0 ? brush : getSysColorBrush(COLOR_BTNFACE));
        std::uint32_t style = getWindowStyle(hwnd);
        // The type is a number in the low five bits and not a set of flags, so it is masked out
        // and compared as a whole; testing single bits would confuse types that share them.
        std::uint32_t type = style & SS_TYPEMASK;
        if (type == SS_BITMAP) {
            if (m_image != 0)
                dc.drawBitmap(m_image, 0, 0);
            return;
        }
        // Set after the parent's WM_CTLCOLORSTATIC answer, so grey replaces a text colour the
        // parent chose while the control is disabled.
        if (!isWindowEnabled(hwnd))
            dc.setTextColor(GREY_TEXT);
        UINT format = DT_WORDBREAK;
        if (type == SS_CENTER)
            format |= DT_CENTER;
        else if (type == SS_RIGHT)
            format |= DT_RIGHT_ALIGN;
        Rect rect = client;
        drawText(&dc, getWindowText(hwnd), rect, format);
    }

private:
    HBITMAP m_image = 0;
};

// ---------------------------------------------------------------------------------------------
class ButtonControl final : public ControlBase {
public:
    void describe(Json::Value& node) const override { node["pressed"] = m_pressed; }

protected:
    // A click with mouse or space bar has two halves: the press sets m_pressed, and the release
    // fires only if m_pressed is still set. Losing focus or being disabled in between clears it
    // and so cancels the click.
    bool handle(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override {
        result = 0;
        switch (message) {
        // A disabled button swallows the press without taking focus or changing state.
        case WM_LBUTTONDOWN:
            if (isWindowEnabled(hwnd)) {
                setFocus(hwnd);
                setPressed(hwnd, true);
            }
            return true;
        case WM_LBUTTONUP: {
            // A release that did not start with a press on this button is consumed without a
            // click.
            if (!m_pressed)
                return true;
            // The button is released before click(), because the parent handles WM_COMMAND inside
            // that call and should find the button in its final state. No member is touched after
            // the click.
            setPressed(hwnd, false);
            Rect client;
            getClientRect(hwnd, client);
            // Dragging off the button before releasing cancels the click; the coordinates may be
            // negative here, which pointOf preserves.
            if (client.contains(pointOf(lParam)))
                click(hwnd);
            return true;
        }
        case WM_KEYDOWN:
            // Space presses now and clicks on WM_KEYUP, while Enter clicks at once and never shows
            // the pressed look. KEY_WAS_DOWN filters out auto-repeat, so holding Enter gives one
            // click; the repeats are returned as unhandled.
            if (wParam == VK_SPACE && !(lParam & KEY_WAS_DOWN))
                setPressed(hwnd, true);
            else if (wParam == VK_RETURN && !(lParam & KEY_WAS_DOWN))
                click(hwnd);
            else
                return false;
            return true;
        case WM_KEYUP:
            if (wParam != VK_SPACE)
                return false;
            if (m_pressed) {
                setPressed(hwnd, false);
                click(hwnd);
            }
            return true;
        case WM_KILLFOCUS:
            // Cancels a press in progress, then returns false so that the focus change still gets
            // its further handling.
            setPressed(hwnd, false);
            return false;
        case WM_ENABLE:
            if (wParam == 0)
                setPressed(hwnd, false);
            return true;
        case BM_CLICK:
            // Clicks without the pressed look; click() ignores it when the button is disabled.
            click(hwnd);
            return true;
        case BM_GETSTATE:
            // Combines two independent flags, so a focused button held down reports both
            // BST_PUSHED and BST_FOCUS.
            result = (m_pressed ? BST_PUSHED : 0) | (getFocus() == hwnd ? BST_FOCUS : 0);
            return true;
        default:
            return false;
        }
    }

    void paint(HWND hwnd, DeviceContext& dc, const Rect& client) override {
        dc.fillRect(client, getSysColorBrush(COLOR_BTNFACE));
        dc.setTextColor(isWindowEnabled(hwnd) ? rgb(0, 0, 0) : GREY_TEXT);
        // The text moves one pixel right and down while pressed, matching the sunken edge drawn
        // last.
        Rect text = m_pressed ? client.offset(1, 1) : client;
        drawText(&dc, getWindowText(hwnd), text, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
        dc.drawEdge(client, m_pressed ? EDGE_SUNKEN : EDGE_RAISED, BF_RECT);
    }

private:
    void setPressed(HWND hwnd, bool pressed) {
        // Repeated calls with the same value cause no repaint, so callers such as WM_KILLFOCUS
        // need not check the state first.
        if (m_pressed == pressed)
            return;
        m_pressed = pressed;
        invalidateRect(hwnd, nullptr, true);
    }

    void click(HWND hwnd) {
        if (isWindowEnabled(hwnd))
            notifyCommand(hwnd, BN_CLICKED);
    }

    bool m_pressed = false;
};

// ---------------------------------------------------------------------------------------------
class ListBoxControl final : public ControlBase {
public:
    void describe(Json::Value& node) const override {
        Json::Value items(Json::arrayValue);
        for (const Entry& entry : m_entries) {
            Json::Value item;
            item["text"] = utf8(entry.text);
            item["data"] = static_cast<Json::Int64>(entry.data);
            items.append(item);
        }
        node["items"] = items;
        node["selected"] = m_selected;
        node["top"] = m_top;
    }

    // Acts as a user click: takes focus, selects, then notifies. LBN_SELCHANGE goes out with
    // LBS_NOTIFY even if the entry was selected already, unlike the arrow keys, which notify on a
    // change. LB_SETCURSEL selects without notifying.
    bool clickItem(HWND hwnd, int index) override {
        if (!isWindowEnabled(hwnd) || index < 0 || index >= count())
            return false;
        setFocus(hwnd);
        select(hwnd, index);
        if (getWindowStyle(hwnd) & LBS_NOTIFY)
            notifyCommand(hwnd, LBN_SELCHANGE);
        return true;
    }

    // The core's click (button released over the list): the entry under the point.
    bool clickAt(HWND hwnd, Point point) override {
        std::int32_t height = itemHeight();
        // A negative y must be rejected before dividing, since integer division rounds toward zero
        // and -5 / 16 would hit the first visible row. The height test prevents a division by
        // zero.
        if (point.y < 0 || height <= 0)
            return false;
        // With m_top 3, rows 16 high and y = 40, 40 / 16 = 2 gives entry 5. A point below the last
        // entry yields an index that clickItem rejects.
        return clickItem(hwnd, m_top + point.y / height);
    }

protected:
    bool handle(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override {
        // Read as signed so that a wParam of -1 arrives as -1, which LB_INSERTSTRING takes as "at
        // the end" and LB_SETCURSEL as "no selection". For messages whose wParam is no index, the
        // value is simply unused.
        int index = static_cast<int>(static_cast<std::intptr_t>(wParam));
        bool valid = index >= 0 && index < count();
        switch (message) {
        case LB_ADDSTRING:
        case LB_INSERTSTRING: {
            // The text is copied, so the sender's buffer need not outlive the message; a null
            // pointer gives an empty entry.
            std::wstring text = lParam != 0 ? reinterpret_cast<const wchar_t*>(lParam) : L"";
            std::size_t position;
            // LB_ADDSTRING places by LBS_SORT or appends. LB_INSERTSTRING ignores the sort style
            // and uses the given position, where an index equal to the count is allowed and also
            // appends.
            if (message == LB_ADDSTRING)
                position =
                    (getWindowStyle(hwnd) & LBS_SORT) ? sortedPosition(m_entries, text) : m_entries.size();
            else if (index == -1)
                position = m_entries.size();
            else if (index >= 0 && index <= count())
                position = static_cast<std::size_t>(index);
            else {
                result = LB_ERR;
                return true;
            }
            m_entries.insert(m_entries.begin() + static_cast<std::ptrdiff_t>(position),
                             Entry{std::move(text), 0});
            // Keeps the same entry selected when one is inserted at or before it: with 2 selected,
            // inserting at 2 moves the selection to 3. No selection (-1) stays below every
            // position and is unaffected.
            if (m_selected >= static_cast<int>(position))
                ++m_selected;
            invalidateRect(hwnd, nullptr, true);
            result = static_cast<LRESULT>(position);
            return true;
        }
        case LB_DELETESTRING:
            if (!valid) {
                result = LB_ERR;
                return true;
            }
            m_entries.erase(m_entries.begin() + index);
            // Deleting the selected entry leaves nothing selected; deleting an earlier one shifts
            // the index down so that it still names the same entry. No LBN_SELCHANGE is sent.
            if (m_selected == index)
                m_selected = -1;
            else if (m_selected > index)
                --m_selected;
            // Keeps the first visible row inside the shortened list. For an empty list count() - 1
            // is -1 and the outer max brings it back to 0.
            m_top = std::max(0, std::min(m_top, count() - 1));
            invalidateRect(hwnd, nullptr, true);
            // Answers with the number of entries left.
            result = count();
            return true;
        case LB_RESETCONTENT:
            m_entries.clear();
            m_selected = -1;
            m_top = 0;
            invalidateRect(hwnd, nullptr, true);
            result = 0;
            return true;
        case LB_SETCURSEL:
            // Clearing the selection also answers LB_ERR, as the Windows message does, so that
            // answer alone does not mean failure. An index out of range leaves the selection
            // unchanged.
            if (index == -1) {
                select(hwnd, -1);
                result = LB_ERR;
            } else if (valid) {
                select(hwnd, index);
                result = index;
            } else {
                result = LB_ERR;
            }
            return true;
        case LB_GETCURSEL:
            result = m_selected >= 0 ? m_selected : LB_ERR;
            return true;
        case LB_GETTEXT:
            if (!valid) {
                result = LB_ERR;
                return true;
            }
            // lParam points to a std::wstring that is assigned, not to a raw character buffer.
            // With a null lParam only the length, in characters, is returned.
            if (lParam != 0)
                *reinterpret_cast<std::wstring*>(lParam) = m_entries[index].text;
            result = static_cast<LRESULT>(m_entries[index].text.size());
            return true;
        case LB_GETTEXTLEN:
            result = valid ? static_cast<LRESULT>(m_entries[index].text.size()) : LB_ERR;
            return true;
        case LB_GETCOUNT:
            result = count();
            return true;
        case LB_SETITEMDATA:
            if (!valid) {
                result = LB_ERR;
                return true;
            }
            m_entries[index].data = lParam;
            result = 0;
            return true;
        case LB_GETITEMDATA:
            // Stored data equal to LB_ERR cannot be told apart from a bad index by the answer
            // alone.
            result = valid ? m_entries[index].data : LB_ERR;
            return true;
        case WM_KEYDOWN: {
            int next = m_selected;
            // With nothing selected, Down gives -1 + 1 = 0, the first entry. On the last entry
            // next equals m_selected, so there is neither a repaint nor a notification.
            if (wParam == VK_DOWN)
                next = std::min(m_selected + 1, count() - 1);
            else if (wParam == VK_UP)
                next = m_selected < 0 ? 0 : std::max(m_selected - 1, 0);
            else
                return false;
            if (next >= 0 && next != m_selected) {
                select(hwnd, next);
                if (getWindowStyle(hwnd) & LBS_NOTIFY)
                    notifyCommand(hwnd, LBN_SELCHANGE);
            }
            result = 0;
            return true;
        }
        default:
            return false;
        }
    }

    void paint(HWND hwnd, DeviceContext& dc, const Rect& client) override {
        dc.fillRect(client, getSysColorBrush(COLOR_WINDOW));
        std::int32_t height = itemHeight();
        bool enabled = isWindowEnabled(hwnd);
        // Rows start at m_top and stop at the first one wholly below the client area, so a partly
        // visible last row is still drawn: with rows 16 high and a bottom of 40, the rows at 0, 16
        // and 32 appear.
        for (int i = m_top; i < count() && (i - m_top) * height < client.bottom; ++i) {
            Rect row{client.left, (i - m_top) * height, client.right, (i - m_top + 1) * height};
            bool selected = i == m_selected;
            if (selected)
                dc.fillRect(row, getSysColorBrush(COLOR_HIGHLIGHT));
            // Disabled takes precedence over selected: the text turns grey even on the highlight
            // bar.
            dc.setTextColor(!enabled   ? GREY_TEXT
                            : selected ? getSysColor(COLOR_HIGHLIGHTTEXT)
                                       : rgb(0, 0, 0));
            dc.textOut(row.left + 2, row.top, m_entries[static_cast<std::size_t>(i)].text);
        }
    }

private:
    // One row: its text and a value that belongs to the sender, which the list stores and returns
    // without interpreting.
    struct Entry {
        std::wstring text;
        LPARAM data = 0;
    };

    int count() const { return static_cast<int>(m_entries.size()); }

    // Measured on each call from the current font, or from a default LogFont when none is set.
    // Painting, hit testing and scrolling all use it, so they agree on where rows are.
    std::int32_t itemHeight() const {
        LogFont font;
        if (m_font != 0)
            getLogFont(m_font, font);
        return currentTextMetrics().lineHeight(font);
    }

    // Selects an entry and scrolls as little as needed to show it.
    void select(HWND hwnd, int index) {
        // Selecting the entry that is already selected does nothing, not even scrolling it back
        // into view.
        if (m_selected == index)
            return;
        m_selected = index;
        if (index >= 0) {
            Rect client;
            getClientRect(hwnd, client);
            // Counts whole rows, at least one. In a client area 100 high with rows of 16, six fit;
            // selecting entry 8 with m_top 0 sets m_top to 8 - 6 + 1 = 3, so entries 3 to 8 show
            // and the new one is last.
            int visible = std::max(1, client.height() / std::max(1, itemHeight()));
            if (index < m_top)
                m_top = index;
            else if (index >= m_top + visible)
                m_top = index - visible + 1;
        }
        invalidateRect(hwnd, nullptr, true);
    }

    std::vector<Entry> m_entries;
    // Index into m_entries, -1 for none. Insertions and deletions adjust it so that it keeps
    // naming the same entry.
    int m_selected = -1;
    int m_top = 0; // the first entry shown
};

// ---------------------------------------------------------------------------------------------
class ListViewControl final : public ControlBase {
public:
    void describe(Json::Value& node) const override {
        Json::Value items(Json::arrayValue);
        // Several items may be selected; this reports the first, or -1, while each item's own flag
        // is in its value.
        int selected = -1;
        for (std::size_t i = 0; i < m_items.size(); ++i) {
            const Item& item = m_items[i];
            Json::Value value;
            value["text"] = utf8(item.text);
            value["image"] = item.image;
            value["param"] = static_cast<Json::Int64>(item.param);
            value["selected"] = (item.state & LVIS_SELECTED) != 0;
            items.append(value);
            if (selected < 0 && (item.state & LVIS_SELECTED))
                selected = static_cast<int>(i);
        }
        node["items"] = items;
        node["selected"] = selected;
        node["top"] = m_top;
        Json::Value columns(Json::arrayValue);
        for (const Column& column : m_columns) {
            Json::Value value;
            value["title"] = utf8(column.title);
            value["width"] = column.width;
            columns.append(value);
        }
        node["columns"] = columns;
        if (m_images != 0)
            if (auto data = gdiImageList(m_images))
                node["imageResource"] = data->resourceId;
        node["fullRowSelect"] = (m_extendedStyle & LVS_EX_FULLROWSELECT) != 0;
    }

    // Selects by index without needing a position on screen; it does not scroll to the item.
    bool clickItem(HWND hwnd, int index) override {
        if (!isWindowEnabled(hwnd) || index < 0 || index >= count())
            return false;
        activate(hwnd, index);
        return true;
    }

    // The core's click (button released over the list): the row under the point, or none.
    bool clickAt(HWND hwnd, Point point) override {
        if (!isWindowEnabled(hwnd))
            return false;
        // Rows begin below the header. With a header of 24, rows of 20, m_top 2 and y = 70, 46 /
        // 20 = 2 gives item 4. Points inside the header make y negative and are mapped to -1
        // before dividing, which would otherwise round them to the first row.
        std::int32_t y = point.y - headerHeight(hwnd);
        int index = y < 0 ? -1 : m_top + y / rowHeight();
        // A click on the header or below the last row still activates, with -1: the selection is
        // cleared and the parent is notified with that index.
        activate(hwnd, index >= 0 && index < count() ? index : -1);
        return true;
    }

protected:
    bool handle(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override {
        int index = static_cast<int>(static_cast<std::intptr_t>(wParam));
        bool valid = index >= 0 && index < count();
        switch (message) {
        case LVM_SETIMAGELIST:
            // Returns the previous image list; the control frees neither. The icon height feeds
            // into rowHeight(), so a new list can change the row spacing.
            result = static_cast<LRESULT>(m_images);
            m_images = static_cast<HIMAGELIST>(lParam);
            invalidateRect(hwnd, nullptr, true);
            return true;
        case LVM_GETITEMCOUNT:
            result = count();
            return true;
        case LVM_SETEXTENDEDLISTVIEWSTYLE: {
            result = m_extendedStyle;
            // Only the bits in the mask change; a wParam of 0 means all bits. With style 0x20,
            // mask 0x1 and lParam 0x1 the result is 0x21, while mask 0 would give 0x1. The answer
            // is the style from before.
            LPARAM mask = wParam != 0 ? static_cast<LPARAM>(wParam) : ~LPARAM{0};
            m_extendedStyle = (m_extendedStyle & ~mask) | (lParam & mask);
            invalidateRect(hwnd, nullptr, true);
            return true;
        }
        case LVM_GETEXTENDEDLISTVIEWSTYLE:
            result = m_extendedStyle;
            return true;
        case LVM_GETSTRINGWIDTH:
            // Width of the bare text in the list's font, without the margins or icon space that
            // paint() adds.
            result = lParam != 0
                         ? currentTextMetrics().extent(font(), reinterpret_cast<const wchar_t*>(lParam)).cx
                         : 0;
            return true;
        case LVM_DELETEITEM:
            result = valid;
            if (valid) {
                // Selection and focus are stored in the items, so they move with the remaining
                // ones and go away with the deleted one; no index needs adjusting apart from
                // m_top.
                m_items.erase(m_items.begin() + index);
                m_top = std::max(0, std::min(m_top, count() - 1));
                invalidateRect(hwnd, nullptr, true);
            }
            return true;
        case LVM_DELETEALLITEMS:
            m_items.clear();
            m_top = 0;
            invalidateRect(hwnd, nullptr, true);
            result = 1;
            return true;
        case WM_KEYDOWN:
            if (wParam != VK_UP && wParam != VK_DOWN)
                return false;
            moveSelection(hwnd, wParam == VK_UP ? -1 : 1);
            result = 0;
            return true;
        case LVM_GETNEXTITEM:
            // Here wParam is the item to search after, and -1 starts at the beginning.
            result = nextItem(index, lParam);
            return true;
        case LVM_INSERTCOLUMN: {
            // Negative indices must be refused before the cast below, where -1 would become a huge
            // unsigned value and end up as an append. Indices past the end do append.
            if (index < 0) {
                result = -1;
                return true;
            }
            std::size_t position = std::min(static_cast<std::size_t>(index), m_columns.size());
            // lParam is the title text itself, not a column structure. The column starts with
            // width 0 until LVM_SETCOLUMNWIDTH sets one.
            std::wstring title = lParam != 0 ? reinterpret_cast<const wchar_t*>(lParam) : L"";
            m_columns.insert(m_columns.begin() + static_cast<std::ptrdiff_t>(position),
                             Column{std::move(title), 0});
            invalidateRect(hwnd, nullptr, true);
            result = static_cast<LRESULT>(position);
            return true;
        }
        case LVM_SETCOLUMNWIDTH:
            if (index < 0 || index >= static_cast<int>(m_columns.size())) {
                result = 0;
                return true;
            }
            m_columns[static_cast<std::size_t>(index)].width = static_cast<std::int32_t>(lParam);
            invalidateRect(hwnd, nullptr, true);
            result = 1;
            return true;
        case LVM_SETITEMSTATE: {
            const auto* item = reinterpret_cast<const ListViewItem*>(lParam);
            if (item == nullptr || (index != -1 && !valid)) {
                result = 0;
                return true;
            }
            // Index -1 applies the change to each item in turn. For a state that one item alone
            // may have, each step takes it from the one before, so the last item ends up with it.
            if (index == -1)
                for (int i = 0; i < count(); ++i)
                    setState(hwnd, i, item->state, item->stateMask);
            else
                setState(hwnd, index, item->state, item->stateMask);
            invalidateRect(hwnd, nullptr, true);
            result = 1;
            return true;
        }
        case LVM_GETITEM: {
            auto* item = reinterpret_cast<ListViewItem*>(lParam);
            if (item == nullptr || item->item < 0 || item->item >= count()) {
                result = 0;
                return true;
            }
            const Item& source = m_items[static_cast<std::size_t>(item->item)];
            // The mask selects which fields are filled; the others keep what the caller put there.
            // State is reduced further to the bits in stateMask.
            if (item->mask & LVIF_TEXT)
                item->text = source.text;
            if (item->mask & LVIF_IMAGE)
                item->image = source.image;
            if (item->mask & LVIF_PARAM)
                item->param = source.param;
            if (item->mask & LVIF_STATE)
                item->state = source.state & item->stateMask;
            result = 1;
            return true;
        }
        case LVM_INSERTITEM: {
            const auto* item = reinterpret_cast<const ListViewItem*>(lParam);
            if (item == nullptr || item->item < 0) {
                result = -1;
                return true;
            }
            // Fields the mask leaves out keep their defaults: empty text, image -1 (no icon),
            // param 0.
            Item entry;
            if (item->mask & LVIF_TEXT)
                entry.text = item->text;
            if (item->mask & LVIF_IMAGE)
                entry.image = item->image;
            if (item->mask & LVIF_PARAM)
                entry.param = item->param;
            // With LVS_SORTASCENDING the requested index is ignored and the text decides;
            // otherwise an index past the end appends. The real position is returned, so callers
            // should use that and not the one they asked for. It must be worked out before entry
            // is moved from.
            std::size_t position = (getWindowStyle(hwnd) & LVS_SORTASCENDING)
                                       ? sortedPosition(m_items, entry.text)
                                       : std::min(static_cast<std::size_t>(item->item), m_items.size());
            m_items.insert(m_items.begin() + static_cast<std::ptrdiff_t>(position), std::move(entry));
            // State is applied after the insertion through setState, so that a new focused item,
            // or a selected one under LVS_SINGLESEL, takes that state away from the others.
            if (item->mask & LVIF_STATE)
                setState(hwnd, static_cast<int>(position), item->state, item->stateMask);
            invalidateRect(hwnd, nullptr, true);
            result = static_cast<LRESULT>(position);
            return true;
        }
        default:
            return false;
        }
    }

    void paint(HWND hwnd, DeviceContext& dc, const Rect& client) override {
        dc.fillRect(client, getSysColorBrush(COLOR_WINDOW));
        std::int32_t header = headerHeight(hwnd);
        std::int32_t lineHeight = currentTextMetrics().lineHeight(font());
        if (header > 0) {
            Rect bar{client.left, client.top, client.right, client.top + header};
            dc.fillRect(bar, getSysColorBrush(COLOR_BTNFACE));
            dc.drawEdge(bar, EDGE_RAISED, BF_RECT);
            std::int32_t x = client.left;
            for (const Column& column : m_columns) {
                dc.setTextColor(rgb(0, 0, 0));
                // Centres the title vertically in the header; the next title starts where this
                // column's width ends.
                dc.textOut(x + 6, client.top + (header - lineHeight) / 2, column.title);
                x += column.width;
            }
        }
        std::int32_t iconCx = 0, iconCy = 0;
        // imageListGetIconSize fills in the icon size and reports whether it could; if not, rows
        // are drawn as if there were no image list.
        bool icons = m_images != 0 && imageListGetIconSize(m_images, iconCx, iconCy);
        std::int32_t height = rowHeight();
        bool enabled = isWindowEnabled(hwnd);
        for (int i = m_top; i < count(); ++i) {
            std::int32_t top = header + (i - m_top) * height;
            if (top >= client.bottom)
                break;
            const Item& item = m_items[static_cast<std::size_t>(i)];
            bool selected = (item.state & LVIS_SELECTED) != 0;
            std::int32_t x = client.left + 2;
            // Labels move right whenever there is an image list, also for items with image -1, so
            // that they line up. An icon 16 wide puts the label at left + 2 + 16 + 4 = left + 22.
            if (icons)
                x += iconCx + 4;
            if (selected) {
                // The whole row with full-row selection, else the label only.
                Rect mark{client.left, top, client.right, top + height};
                if (!(m_extendedStyle & LVS_EX_FULLROWSELECT))
                    mark = {x - 2, top, x + currentTextMetrics().extent(font(), item.text).cx + 2,
                            top + height};
                dc.fillRect(mark, getSysColorBrush(COLOR_HIGHLIGHT));
            }
            if (icons && item.image >= 0)
                dc.drawImage(m_images, item.image, client.left + 2, top + (height - iconCy) / 2, ILD_NORMAL);
            dc.setTextColor(!enabled   ? GREY_TEXT
                            : selected ? getSysColor(COLOR_HIGHLIGHTTEXT)
                                       : rgb(0, 0, 0));
            dc.textOut(x, top + (height - lineHeight) / 2, item.text);
        }
    }

private:
    // One row. image is an index into m_images, with negative values meaning none; param belongs
    // to the sender; state holds the LVIS_ bits.
    struct Item {
        std::wstring text;
        std::int32_t image = -1;
        LPARAM param = 0;
        UINT state = 0;
    };
    struct Column {
        std::wstring title;
        std::int32_t width = 0;
    };

    int count() const { return static_cast<int>(m_items.size()); }

    // The selected font's description, or a default LogFont when none is set, for measuring text
    // outside a paint.
    LogFont font() const {
        LogFont font;
        if (m_font != 0)
            getLogFont(m_font, font);
        return font;
    }

    // Zero without a header, so callers can add or subtract it unconditionally. Painting, hit
    // testing and scrolling share it.
    std::int32_t headerHeight(HWND hwnd) const {
        if (getWindowStyle(hwnd) & LVS_NOCOLUMNHEADER)
            return 0;
        return currentTextMetrics().lineHeight(font()) + 8;
    }

    // The taller of text plus 4 and icon plus 2: a line height of 16 gives 20, and with icons 32
    // high max(20, 34) gives 34.
    std::int32_t rowHeight() const {
        std::int32_t height = currentTextMetrics().lineHeight(font()) + 4;
        std::int32_t cx = 0, cy = 0;
        if (m_images != 0 && imageListGetIconSize(m_images, cx, cy))
            height = std::max(height, cy + 2);
        return height;
    }

    // Returns the first item after start that has each requested state, or -1. When both flags are
    // given, the item must be selected and focused; without flags it is simply the next item.
    int nextItem(int start, LPARAM flags) const {
        for (int i = std::max(start + 1, 0); i < count(); ++i) {
            UINT state = m_items[static_cast<std::size_t>(i)].state;
            if ((flags & LVNI_SELECTED) && !(state & LVIS_SELECTED))
                continue;
            if ((flags & LVNI_FOCUSED) && !(state & LVIS_FOCUSED))
                continue;
            return i;
        }
        return -1;
    }

    // One item is focused at most; with LVS_SINGLESEL one is selected at most.
    void setState(HWND hwnd, int index, UINT state, UINT mask) {
        // The index must be valid and the caller repaints; neither is done here. Only bits being
        // switched on are taken from the other items. With LVS_SINGLESEL, a mask of selected and
        // focused and a state of selected alone, selection is cleared everywhere and set here,
        // while this item merely loses its focus bit.
        UINT exclusive = LVIS_FOCUSED;
        if (getWindowStyle(hwnd) & LVS_SINGLESEL)
            exclusive |= LVIS_SELECTED;
        UINT taken = state & mask & exclusive;
        if (taken != 0)
            for (Item& other : m_items)
                other.state &= ~taken;
        Item& item = m_items[static_cast<std::size_t>(index)];
        // Bits outside the mask keep their value; bits inside it are replaced.
        item.state = (item.state & ~mask) | (state & mask);
    }

    // A click: the item under it becomes the only selected and focused one (none: all cleared)
    // and the parent gets NM_CLICK with the item.
    void activate(HWND hwnd, int index) {
        setFocus(hwnd);
        for (Item& item : m_items)
            item.state &= ~(LVIS_SELECTED | LVIS_FOCUSED);
        if (index >= 0)
            m_items[static_cast<std::size_t>(index)].state |= LVIS_SELECTED | LVIS_FOCUSED;
        // The new state is in place before the parent is told, so a handler that asks for the
        // selected item through LVM_GETNEXTITEM gets this one.
        invalidateRect(hwnd, nullptr, true);
        HWND parent = getParent(hwnd);
        if (parent == 0)
            return;
        // Lives on the stack, so the parent may use the pointer only while it handles the message;
        // sendMessage does not return before then.
        NotifyItemActivate notify;
        notify.header.from = hwnd;
        notify.header.idFrom = static_cast<std::uintptr_t>(getDlgCtrlId(hwnd));
        notify.header.code = NM_CLICK;
        notify.item = index;
        sendMessage(parent, WM_NOTIFY, notify.header.idFrom, reinterpret_cast<LPARAM>(&notify));
    }

    // The arrow keys move the focused and selected item (no NM_CLICK) and scroll to show it.
    void moveSelection(HWND hwnd, int step) {
        if (count() == 0)
            return;
        // Moves from the focused item, else from the first selected one, else to item 0 whichever
        // arrow was pressed.
        int current = nextItem(-1, LVNI_FOCUSED);
        if (current < 0)
            current = nextItem(-1, LVNI_SELECTED);
        // Clamped to the list: of five items, Down on item 4 gives min(5, 4) = 4 and stays there.
        int next = current < 0 ? 0 : std::max(0, std::min(current + step, count() - 1));
        for (Item& item : m_items)
            item.state &= ~(LVIS_SELECTED | LVIS_FOCUSED);
        m_items[static_cast<std::size_t>(next)].state |= LVIS_SELECTED | LVIS_FOCUSED;
        Rect client;
        getClientRect(hwnd, client);
        // Whole rows that fit under the header, at least one; m_top then moves just far enough to
        // bring the item to the top or bottom of that range.
        int visible = std::max(1, (client.height() - headerHeight(hwnd)) / std::max(1, rowHeight()));
        if (next < m_top)
            m_top = next;
        else if (next >= m_top + visible)
            m_top = next - visible + 1;
        invalidateRect(hwnd, nullptr, true);
    }

    std::vector<Item> m_items;
    std::vector<Column> m_columns;
    HIMAGELIST m_images = 0;
    LPARAM m_extendedStyle = 0;
    int m_top = 0; // the first item shown
};

// ---------------------------------------------------------------------------------------------
class BrowserHostControl final : public ControlBase {
public:
    void describe(Json::Value& node) const override {
        // Without a view, before creation, after destruction or when the backend made none, the
        // node gets no browser details.
        if (!m_view)
            return;
        node["address"] = utf8(m_view->currentAddress());
        Json::Value list(Json::arrayValue);
        for (const std::wstring& address : m_view->navigations())
            list.append(utf8(address));
        node["navigations"] = list;
        Json::Value placement;
        placement["rect"] = rectJson(m_placed);
        placement["visible"] = m_placedVisible;
        node["placement"] = placement;
    }

    void placementChanged(const Rect& rectInTopLevel, bool visible) override {
        // Remembered even when there is no view to place, because describe() reports the last
        // placement once a view exists.
        m_placed = rectInTopLevel;
        m_placedVisible = visible;
        auto desktop = Desktop::current();
        if (m_view && desktop)
            desktop->backend().placeBrowserView(*m_view, rectInTopLevel, visible);
    }

    // A borrowed pointer: the control owns the view and destroys it on WM_DESTROY, so it must not
    // be kept beyond that. Null when there is no view.
    BrowserView* browserView() override { return m_view.get(); }

protected:
    bool handle(HWND hwnd, UINT message, WPARAM, LPARAM lParam, LRESULT& result) override {
        result = 0;
        switch (message) {
        case WM_CREATE: {
            auto desktop = Desktop::current();
            if (!desktop)
                return true;
            // Climbs through child windows to the enclosing top-level window, which the backend
            // needs along with the host. The walk ends at the first window that is not a child or
            // has no parent.
            HWND topLevel = hwnd;
            while ((getWindowStyle(topLevel) & WS_CHILD) && getParent(topLevel) != 0)
                topLevel = getParent(topLevel);
            m_view = desktop->backend().createBrowserView(hwnd, topLevel);
            if (m_view) {
                const auto* create = reinterpret_cast<const CreateStruct*>(lParam);
                // The window's initial text is the address, read from the creation data; missing
                // data is treated like empty text.
                std::wstring address = create != nullptr ? create->text : std::wstring();
                m_view->navigate(address.empty() ? L"about:blank" : address, 0);
            }
            return true;
        }
        case WM_DESTROY:
            // Ends the view together with the window, then returns false so that the destruction
            // continues with its normal handling.
            m_view.reset();
            return false;
        default:
            return false;
        }
    }

    // Nothing is drawn here as the view covers the area, but the base still runs beginPaint and
    // endPaint, which completes the paint request.
    void paint(HWND, DeviceContext&, const Rect&) override {}

private:
    std::unique_ptr<BrowserView> m_view;
    // Last rectangle given to placementChanged, in the top-level window's coordinates.
    Rect m_placed;
    bool m_placedVisible = false;
};

// Must list the same classes as makeBuiltinControl: a name present only here would be recognised
// as built in but yield no control object.
constexpr const wchar_t* BUILTIN_CLASSES[] = {CLASS_STATIC, CLASS_BUTTON, CLASS_LISTBOX, CLASS_LISTVIEW,
                                              CLASS_BROWSER_HOST};

} // namespace

// Class names match regardless of case, as Windows class names do.
bool isBuiltinClass(std::wstring_view className) {
    for (const wchar_t* name : BUILTIN_CLASSES)
        if (OSIL::equalsNoCase(className, name))
            return true;
    return false;
}

// Creates a new object on each call, since a control holds the state of a single window. The
// caller owns it; a class that is not built in gives null.
std::unique_ptr<BuiltinControl> makeBuiltinControl(std::wstring_view className) {
    if (OSIL::equalsNoCase(className, CLASS_STATIC))
        return std::make_unique<StaticControl>();
    if (OSIL::equalsNoCase(className, CLASS_BUTTON))
        return std::make_unique<ButtonControl>();
    if (OSIL::equalsNoCase(className, CLASS_LISTBOX))
        return std::make_unique<ListBoxControl>();
    if (OSIL::equalsNoCase(className, CLASS_LISTVIEW))
        return std::make_unique<ListViewControl>();
    if (OSIL::equalsNoCase(className, CLASS_BROWSER_HOST))
        return std::make_unique<BrowserHostControl>();
    return nullptr;
}

} // namespace DidaruzuDovodoro::Platform::Windowing::detail
