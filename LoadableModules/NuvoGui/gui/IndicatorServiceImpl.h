// The status lamp of the display: six lamp pictures shown steady or blinking in the main
// window's "Indicator" static control, which the service subclasses to run the blinking.
#pragma once

#include "LoadableModules/NuvoGui/gui/GuiMessages.h"
#include "LoadableModules/NuvoGui/include/IndicatorServiceV1.h"
#include "Platform/Windowing/Windowing.h"

#include <array>
#include <cstdint>
#include <exception>
#include <mutex>

namespace DidaruzuDovodoro {

// A picture number outside 0 to 5.
class bad_indicator_state_exception : public std::exception {
public:
    const char* what() const noexcept override { return "bad indicator state"; }
};

} // namespace DidaruzuDovodoro

namespace NuvoGui {

class IndicatorServiceImpl;

// Subclasses the static control: alternates its two pictures on every WM_TIMER, and applies the
// service's state when told to (WM_INDICATOR_APPLY, on the GUI thread).
class IndicatorWindow : public Platform::Windowing::WindowImpl {
public:
    // Private message of the subclassed control: show the service's current state.
    static constexpr Platform::Windowing::UINT WM_INDICATOR_APPLY = Platform::Windowing::WM_APP + 1;

    explicit IndicatorWindow(IndicatorServiceImpl& service) : m_service(service) {}

    void setPictures(Platform::Windowing::HBITMAP shown, Platform::Windowing::HBITMAP other) {
        m_shown = shown;
        m_other = other;
    }

    bool processWindowMessage(Platform::Windowing::HWND hwnd, Platform::Windowing::UINT message,
                              Platform::Windowing::WPARAM wParam, Platform::Windowing::LPARAM lParam,
                              Platform::Windowing::LRESULT& result) override;

private:
    IndicatorServiceImpl& m_service;
    Platform::Windowing::HBITMAP m_shown = 0;
    Platform::Windowing::HBITMAP m_other = 0;
};

class IndicatorServiceImpl : public DidaruzuDovodoro::IndicatorServiceV1 {
public:
    static constexpr int PICTURE_COUNT = 6;
    // Bitmap resources of pictures 0 to 5: grey, green, red, orange, blue, magenta.
    static constexpr std::array<std::uint32_t, PICTURE_COUNT> PICTURE_RESOURCES{114, 113, 112, 115, 146, 147};
    static constexpr std::uintptr_t BLINK_TIMER_ID = 1;

    // Loads the pictures from the open desktop's resource folder.
    IndicatorServiceImpl();
    ~IndicatorServiceImpl() override;
    IndicatorServiceImpl(const IndicatorServiceImpl&) = delete;
    IndicatorServiceImpl& operator=(const IndicatorServiceImpl&) = delete;

    void setIndicator(int32_t state) override;
    void setBlinkInterval(int32_t milliseconds) override;
    int32_t getIndicatorState() override;

    // Picture 0 to 5, else bad_indicator_state_exception (nothing changes). Stops any blinking.
    virtual void setSteadyPicture(int32_t picture);
    // Alternates the two pictures, the first tick showing pictureB. An interval of 0 blinks at
    // the last non-zero interval given (0 when there was none: the shortest timer).
    virtual void startBlinking(int32_t pictureA, int32_t pictureB, int32_t milliseconds);

    // Takes over the frame's static control (GUI thread) and shows what was stored meanwhile.
    void attachWindow(Platform::Windowing::HWND control);
    Platform::Windowing::Size getPictureSize() const;
    Platform::Windowing::HBITMAP pictureBitmap(int picture) const;

private:
    friend class IndicatorWindow;
    struct Shown {
        bool blinking = false;
        int steadyPicture = 0;
        int pictureA = 0;
        int pictureB = 0;
        std::int32_t interval = 0;
    };
    // GUI thread: makes the control show the stored state.
    void applyToWindow();
    // Tells the control to apply the stored state (synchronously, without the lock held).
    void showStored();

    IndicatorWindow m_window;
    std::uintptr_t m_timerId = 0; // GUI thread only
    std::array<Platform::Windowing::HBITMAP, PICTURE_COUNT> m_pictures{};

    mutable std::mutex m_mutex;
    int m_steadyPicture = 0;
    std::int32_t m_blinkInterval = 0;
    std::int32_t m_lastNonZeroInterval = 0;
    int m_blinkPictureA = 0;
    int m_blinkPictureB = 0;
    bool m_blinking = false;
    Platform::Windowing::HWND m_control = 0;
};

} // namespace NuvoGui
