// The status lamp: stored state, shown by the subclassed static control on the GUI thread.
#include "LoadableModules/NuvoGui/gui/IndicatorServiceImpl.h"

#include <algorithm>

namespace NuvoGui {

namespace win = Platform::Windowing;

namespace {
// The shortest interval a window timer runs at.
constexpr win::UINT MINIMUM_TIMER_INTERVAL = 10;
constexpr win::Size DEFAULT_PICTURE_SIZE{25, 25};

bool validPicture(int picture) {
    return picture >= 0 && picture < IndicatorServiceImpl::PICTURE_COUNT;
}
} // namespace

bool IndicatorWindow::processWindowMessage(win::HWND hwnd, win::UINT message, win::WPARAM, win::LPARAM,
                                           win::LRESULT& result) {
    if (message == win::WM_TIMER) {
        std::swap(m_shown, m_other);
        win::sendMessage(hwnd, win::STM_SETIMAGE, win::IMAGE_BITMAP, static_cast<win::LPARAM>(m_shown));
        result = 0;
        return true;
    }
    if (message == WM_INDICATOR_APPLY) {
        m_service.applyToWindow();
        result = 0;
        return true;
    }
    return false;
}

IndicatorServiceImpl::IndicatorServiceImpl() : m_window(*this) {
    for (int i = 0; i < PICTURE_COUNT; ++i)
        m_pictures[i] = win::loadBitmap(PICTURE_RESOURCES[i]);
}

IndicatorServiceImpl::~IndicatorServiceImpl() {
    if (m_window.isWindow()) {
        const win::HWND control = m_window.handle();
        if (m_timerId != 0)
            win::killTimer(control, m_timerId);
        m_window.unsubclassWindow();
    }
    for (auto& picture : m_pictures) {
        if (picture)
            win::deleteObject(picture);
        picture = 0;
    }
}

void IndicatorServiceImpl::setIndicator(int32_t state) {
    std::int32_t interval;
    {
        std::lock_guard lock(m_mutex);
        interval = m_blinkInterval;
    }
    switch (state) {
    case 1:
        setSteadyPicture(0);
        break;
    case 2:
        startBlinking(1, 0, interval);
        break;
    case 3:
    case 4:
    case 7:
        startBlinking(2, 0, interval);
        break;
    case 5:
        setSteadyPicture(1);
        break;
    case 6:
        setSteadyPicture(2);
        break;
    case 8:
    case 10:
        startBlinking(3, 0, interval);
        break;
    case 9:
        setSteadyPicture(3);
        break;
    default:
        break;
    }
}

void IndicatorServiceImpl::setBlinkInterval(int32_t milliseconds) {
    std::lock_guard lock(m_mutex);
    m_blinkInterval = milliseconds;
    if (milliseconds > 0)
        m_lastNonZeroInterval = milliseconds;
}

int32_t IndicatorServiceImpl::getIndicatorState() {
    std::lock_guard lock(m_mutex);
    return m_steadyPicture >= 2 ? m_steadyPicture : 0;
}

void IndicatorServiceImpl::setSteadyPicture(int32_t picture) {
    if (!validPicture(picture))
        throw DidaruzuDovodoro::bad_indicator_state_exception();
    {
        std::lock_guard lock(m_mutex);
        m_steadyPicture = picture;
        m_blinkInterval = 0;
        m_blinking = false;
    }
    showStored();
}

void IndicatorServiceImpl::startBlinking(int32_t pictureA, int32_t pictureB, int32_t milliseconds) {
    if (!validPicture(pictureA) || !validPicture(pictureB))
        throw DidaruzuDovodoro::bad_indicator_state_exception();
    {
        std::lock_guard lock(m_mutex);
        if (milliseconds > 0)
            m_lastNonZeroInterval = milliseconds;
        m_blinkInterval = milliseconds > 0 ? milliseconds : m_lastNonZeroInterval;
        m_blinkPictureA = pictureA;
        m_blinkPictureB = pictureB;
        m_blinking = true;
    }
    showStored();
}

void IndicatorServiceImpl::attachWindow(win::HWND control) {
    if (!win::isWindow(control))
        return;
    if (m_window.isWindow())
        m_window.unsubclassWindow();
    m_window.subclassWindow(control);
    bool show;
    {
        std::lock_guard lock(m_mutex);
        m_control = control;
        for (int i = 0; i < PICTURE_COUNT; ++i)
            if (!m_pictures[i])
                m_pictures[i] = win::loadBitmap(PICTURE_RESOURCES[i]);
        show = m_blinking || m_steadyPicture != 0;
    }
    m_timerId = 0;
    if (show)
        showStored();
}

win::Size IndicatorServiceImpl::getPictureSize() const {
    std::lock_guard lock(m_mutex);
    const win::Size size = m_pictures[0] ? win::getBitmapSize(m_pictures[0]) : win::Size{};
    return size.cx > 0 && size.cy > 0 ? size : DEFAULT_PICTURE_SIZE;
}

win::HBITMAP IndicatorServiceImpl::pictureBitmap(int picture) const {
    std::lock_guard lock(m_mutex);
    return validPicture(picture) ? m_pictures[picture] : 0;
}

void IndicatorServiceImpl::showStored() {
    win::HWND control;
    {
        std::lock_guard lock(m_mutex);
        control = m_control;
    }
    // Sent without the lock: the GUI thread reads the state under it.
    if (control != 0 && win::isWindow(control))
        win::sendMessage(control, IndicatorWindow::WM_INDICATOR_APPLY);
}

void IndicatorServiceImpl::applyToWindow() {
    Shown shown;
    win::HWND control;
    std::array<win::HBITMAP, PICTURE_COUNT> pictures;
    {
        std::lock_guard lock(m_mutex);
        shown = Shown{m_blinking, m_steadyPicture, m_blinkPictureA, m_blinkPictureB, m_blinkInterval};
        control = m_control;
        pictures = m_pictures;
    }
    if (!win::isWindow(control))
        return;
    if (shown.blinking) {
        m_window.setPictures(pictures[shown.pictureA], pictures[shown.pictureB]);
        const auto interval =
            static_cast<win::UINT>(std::max<std::int32_t>(shown.interval, MINIMUM_TIMER_INTERVAL));
        m_timerId = win::setTimer(control, BLINK_TIMER_ID, interval);
        return;
    }
    if (m_timerId != 0)
        win::killTimer(control, m_timerId);
    m_timerId = 0;
    win::sendMessage(control, win::STM_SETIMAGE, win::IMAGE_BITMAP,
                     static_cast<win::LPARAM>(pictures[shown.steadyPicture]));
}

} // namespace NuvoGui
