// Picture buttons and the headset indicator button.
#include "LoadableModules/NuvoGui/gui/Buttons.h"

#include "LoadableModules/NuvoGui/gui/Resources.h"

namespace NuvoGui {

namespace win = Platform::Windowing;

// Draws a push button from an image list and reports its clicks to the parent, with a variant
// whose pictures depend on a status value. Window messages set or clear bits in m_state, and
// painting turns those bits into a picture index and an edge. Mouse messages are also passed on to
// the built-in button, whereas painting and focus are handled entirely here. With auto-fire, a
// timer sends further clicks while the press lasts. In the status variant, setStatus only records
// the value, and update() must follow before the picture changes.
OvraBitmapButton::OvraBitmapButton(std::uint32_t extendedStyle, HIMAGELIST imageList)
    : m_extendedStyle(extendedStyle), m_imageList(imageList),
      m_background(win::getSysColorBrush(win::COLOR_BTNFACE)) {}

OvraBitmapButton::~OvraBitmapButton() {
    // The window goes first, while this object still answers its messages.
    if (isWindow())
        destroyWindow();
    win::deleteObject(m_background);
    // The list is owned unless BMPBTN_SHAREIMAGELISTS is set. A facet button's destructor has
    // already destroyed its list and zeroed the handle, so this test also prevents a second
    // destroy.
    if (m_imageList && !(m_extendedStyle & BMPBTN_SHAREIMAGELISTS))
        win::imageListDestroy(m_imageList);
    m_imageList = 0;
}

win::HWND OvraBitmapButton::create(HWND parent, const Rect& rect, std::wstring_view text, std::uint32_t id,
                                   std::uint32_t style) {
    const HWND hwnd = WindowImpl::create(parent, rect, text, style, 0, id, 0, win::CLASS_BUTTON);
    // Auto-size takes effect only if a list is present by now; otherwise a later setImageList does
    // the sizing.
    if (hwnd && m_imageList && (m_extendedStyle & BMPBTN_AUTOSIZE)) {
        std::int32_t cx = 0, cy = 0;
        if (win::imageListGetIconSize(m_imageList, cx, cy))
            win::setWindowPos(hwnd, 0, 0, 0, cx, cy, win::SWP_NOMOVE | win::SWP_NOZORDER);
    }
    return hwnd;
}

// Ownership of the old list passes to the caller, while the new one falls under the destructor's
// sharing rule.
win::HIMAGELIST OvraBitmapButton::setImageList(HIMAGELIST list) {
    const HIMAGELIST previous = m_imageList;
    m_imageList = list;
    if (list && (m_extendedStyle & BMPBTN_AUTOSIZE) && isWindow()) {
        std::int32_t cx = 0, cy = 0;
        if (win::imageListGetIconSize(list, cx, cy))
            win::setWindowPos(m_hWnd, 0, 0, 0, cx, cy, win::SWP_NOMOVE | win::SWP_NOZORDER);
    }
    return previous;
}

void OvraBitmapButton::setImages(int normal, int pushed, int focusOrHover, int disabled) {
    m_images = {normal, pushed, focusOrHover, disabled};
}

// Pressed outranks focus or hover, which outranks disabled, so the disabled picture appears only
// on a button that is neither pressed nor active. With pictures {4, 5, -1, -1}, a press gives 5,
// while focus finds -1 and falls back to 4. The result is still -1 if the normal slot is empty,
// and doPaint then draws no picture.
int OvraBitmapButton::chosenImage() const {
    const bool active =
        (m_extendedStyle & BMPBTN_HOVER) ? (m_state & STATE_MOUSE_OVER) != 0 : (m_state & STATE_FOCUS) != 0;
    int image;
    if (m_state & STATE_PRESSED)
        image = m_images[IMAGE_PUSHED];
    else if (!active) {
        if (win::isWindowEnabled(m_hWnd))
            return m_images[IMAGE_NORMAL];
        image = m_images[IMAGE_DISABLED];
    } else
        image = m_images[IMAGE_FOCUS_OR_HOVER];
    return image == -1 ? m_images[IMAGE_NORMAL] : image;
}

void OvraBitmapButton::doPaint(win::DeviceContext& dc) {
    Rect client;
    win::getClientRect(m_hWnd, client);
    dc.fillRect(client, m_background);

    const bool pressed = (m_state & STATE_PRESSED) != 0;
    const bool border = (m_extendedStyle & (BMPBTN_AUTO3D_SINGLE | BMPBTN_AUTO3D_DOUBLE)) != 0;
    const int image = chosenImage();
    std::int32_t cx = 0, cy = 0;
    if (m_imageList && image >= 0 && win::imageListGetIconSize(m_imageList, cx, cy)) {
        // The added 1 rounds an odd gap up: a 24-pixel picture in a 27-pixel client starts at (27
        // - 24 + 1) / 2 = 2.
        std::int32_t x = (client.width() - cx + 1) / 2;
        std::int32_t y = (client.height() - cy + 1) / 2;
        // Without a pushed picture, a bordered button shows the press by moving its picture one
        // pixel right and down.
        if (pressed && border && m_images[IMAGE_PUSHED] == -1) {
            ++x;
            ++y;
        }
        dc.drawImage(m_imageList, image, x, y, win::ILD_NORMAL);
    }

    // The edge is drawn after the picture so that it stays on top. In hover style the raised edge
    // appears only under the mouse, the sunken one on any press.
    if (!border)
        return;
    const bool doubleLine = (m_extendedStyle & BMPBTN_AUTO3D_DOUBLE) != 0;
    if (pressed)
        dc.drawEdge(client, doubleLine ? (win::BDR_SUNKENOUTER | win::BDR_SUNKENINNER) : win::BDR_SUNKENOUTER,
                    win::BF_RECT);
    else if (!(m_extendedStyle & BMPBTN_HOVER) || (m_state & STATE_MOUSE_OVER))
        dc.drawEdge(client, doubleLine ? (win::BDR_RAISEDOUTER | win::BDR_RAISEDINNER) : win::BDR_RAISEDINNER,
                    win::BF_RECT);
}

// Builds the same WM_COMMAND a built-in button sends: control id in the low word, BN_CLICKED in
// the high word, window handle in lParam. It is sent, not posted, so the parent's handler has
// finished when this returns.
void OvraBitmapButton::notifyClicked() {
    const HWND parent = win::getParent(m_hWnd);
    const auto id = static_cast<std::uint16_t>(win::getDlgCtrlId(m_hWnd));
    win::sendMessage(parent, win::WM_COMMAND, win::makeWParam(id, win::BN_CLICKED),
                     static_cast<win::LPARAM>(m_hWnd));
}

bool OvraBitmapButton::processWindowMessage(HWND hwnd, win::UINT message, win::WPARAM wParam,
                                            win::LPARAM lParam, win::LRESULT& result) {
    switch (message) {
    case win::WM_SETFOCUS:
        m_state |= STATE_FOCUS;
        result = 1;
        return true;
    case win::WM_KILLFOCUS:
        m_state &= ~STATE_FOCUS;
        result = 1;
        return true;
    // Reporting the background as erased avoids flicker; doPaint fills the whole client area
    // itself.
    case win::WM_ERASEBKGND:
        result = 1;
        return true;
    case win::WM_PAINT: {
        win::PaintStruct paint;
        if (win::DeviceContext* dc = win::beginPaint(hwnd, paint)) {
            doPaint(*dc);
            win::endPaint(hwnd, paint);
        }
        result = 0;
        return true;
    }
    // chosenImage asks the window whether it is enabled, so a change needs a repaint. The message
    // still goes on to the built-in button.
    case win::WM_ENABLE:
        win::invalidateRect(hwnd, nullptr, true);
        return false;
    case win::WM_MOUSEMOVE:
        if (m_extendedStyle & BMPBTN_HOVER) {
            Rect client;
            win::getClientRect(hwnd, client);
            // The coordinates are signed 16-bit values: under mouse capture, a point left of the
            // client may arrive as 0xFFFF, which must read as -1 and not 65535.
            const win::Point at{static_cast<std::int16_t>(win::loWord(static_cast<std::uintptr_t>(lParam))),
                                static_cast<std::int16_t>(win::hiWord(static_cast<std::uintptr_t>(lParam)))};
            const bool over = client.contains(at);
            // Repainting only when the hover bit flips keeps ordinary moves inside the button from
            // redrawing it.
            if (over != ((m_state & STATE_MOUSE_OVER) != 0)) {
                m_state = over ? (m_state | STATE_MOUSE_OVER) : (m_state & ~STATE_MOUSE_OVER);
                win::invalidateRect(hwnd, nullptr, true);
            }
        }
        return false;
    case win::WM_LBUTTONDOWN:
        m_state |= STATE_PRESSED;
        win::invalidateRect(hwnd, nullptr, true);
        if (m_extendedStyle & BMPBTN_AUTOFIRE) {
            m_autofireRepeating = false;
            // The first repeat comes after (1 + 1) * 250 = 500 ms.
            win::setTimer(hwnd, AUTOFIRE_TIMER_ID, (KEYBOARD_DELAY_SETTING + 1) * 250);
        }
        return false; // the built-in button still sees the press
    case win::WM_LBUTTONUP:
        m_state &= ~STATE_PRESSED;
        win::invalidateRect(hwnd, nullptr, true);
        if (m_extendedStyle & BMPBTN_AUTOFIRE)
            win::killTimer(hwnd, AUTOFIRE_TIMER_ID);
        return false; // and the release, after which it notifies the click
    case win::WM_TIMER:
        // Timers with another id are left to the built-in button.
        if (wParam != AUTOFIRE_TIMER_ID || !(m_extendedStyle & BMPBTN_AUTOFIRE))
            return false;
        if (m_state & STATE_PRESSED) {
            notifyClicked();
            if (!m_autofireRepeating) {
                m_autofireRepeating = true;
                // Setting the same timer id again replaces the 500 ms delay with the repeat
                // period, 10000 / (10 * 31 + 25) = 29 ms in integer division. m_autofireRepeating
                // makes this happen once per press.
                win::setTimer(hwnd, AUTOFIRE_TIMER_ID, 10000 / (10 * KEYBOARD_SPEED_SETTING + 25));
            }
        } else {
            // A tick that finds the button no longer pressed stops the timer without sending a
            // click.
            win::killTimer(hwnd, AUTOFIRE_TIMER_ID);
        }
        result = 0;
        return true;
    default:
        return false;
    }
}

OvraHeadsetIndicatorButton::OvraHeadsetIndicatorButton(HIMAGELIST imageList)
    : OvraBitmapFacetButton<HeadsetIndicator::HSI_STATUSENUM>(0, imageList) {
    // Extended style 0 means no border, hover or auto-fire. A list loaded here or passed in is
    // destroyed by the facet base.
    if (!m_imageList)
        m_imageList =
            win::imageListLoad(BITMAP_HEADSET_STRIP, PICTURE_SIZE, win::rgb(MASK_RED, MASK_GREEN, MASK_BLUE));
    // Each row gives a normal and a pushed picture. The focus and disabled slots stay at -1, so
    // chosenImage falls back to the normal picture for them.
    addFacet(HSI_UNPAIRED, 8, 9, -1, -1);
    addFacet(HSI_DISCONNECTED, 4, 5, -1, -1);
    addFacet(HSI_CONNECTED, 0, 1, -1, -1);
    addFacet(HSI_SEARCHING, 6, 7, -1, -1);
    addFacet(HSI_CONNECTING, 2, 3, -1, -1);
    // m_status starts at 1, so the first facet is HSI_DISCONNECTED. Its pictures 4 and 5 reach the
    // slots only when update() runs; until then all slots are -1 and no picture is drawn.
    setFacet(static_cast<HSI_STATUSENUM>(m_status));
}

// Leaves the inherited m_status untouched, because getStatus reads the facet here. After a value
// without a row, such as 7, getStatus returns 7 while update() keeps the former pictures.
std::int32_t OvraHeadsetIndicatorButton::setStatus(std::int32_t value) {
    setFacet(static_cast<HSI_STATUSENUM>(value));
    return value;
}

} // namespace NuvoGui
