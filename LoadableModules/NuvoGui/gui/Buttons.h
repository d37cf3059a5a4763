// Picture buttons of the display's frames and the headset indicator: a push button that draws
// one of four pictures of an image list centred on the button colour, the same with the pictures
// chosen by an enumeration's value, and the headset indicator button built on that.
#pragma once

#include "LoadableModules/NuvoGui/gui/GuiMessages.h"
#include "Platform/Windowing/Windowing.h"

#include <array>
#include <cstdint>
#include <map>
#include <string_view>

namespace NuvoGui {

// A push button over the built-in button (superclassed: this object sees its messages first and
// passes the mouse on, so the built-in click notification still happens).
class OvraBitmapButton : public Platform::Windowing::WindowImpl {
public:
    using HWND = Platform::Windowing::HWND;
    using HIMAGELIST = Platform::Windowing::HIMAGELIST;
    using Rect = Platform::Windowing::Rect;

    // Extended style bits.
    static constexpr std::uint32_t BMPBTN_HOVER = 0x01;
    static constexpr std::uint32_t BMPBTN_AUTO3D_SINGLE = 0x02;
    static constexpr std::uint32_t BMPBTN_AUTO3D_DOUBLE = 0x04;
    static constexpr std::uint32_t BMPBTN_AUTOSIZE = 0x08;
    static constexpr std::uint32_t BMPBTN_SHAREIMAGELISTS = 0x10;
    static constexpr std::uint32_t BMPBTN_AUTOFIRE = 0x20;

    // Picture slots, in the order of setImages.
    enum ImageSlot { IMAGE_NORMAL = 0, IMAGE_PUSHED = 1, IMAGE_FOCUS_OR_HOVER = 2, IMAGE_DISABLED = 3 };

    // State flags.
    static constexpr std::uint32_t STATE_MOUSE_OVER = 0x01;
    static constexpr std::uint32_t STATE_FOCUS = 0x02;
    static constexpr std::uint32_t STATE_PRESSED = 0x04;

    static constexpr std::uint32_t DEFAULT_STYLE =
        Platform::Windowing::WS_CHILD | Platform::Windowing::WS_VISIBLE |
        Platform::Windowing::WS_CLIPSIBLINGS | Platform::Windowing::WS_CLIPCHILDREN;

    // Auto-repeat timing: the keyboard delay and speed settings of the classic system's defaults.
    static constexpr std::uint32_t AUTOFIRE_TIMER_ID = 1;
    static constexpr int KEYBOARD_DELAY_SETTING = 1;
    static constexpr int KEYBOARD_SPEED_SETTING = 31;

    explicit OvraBitmapButton(std::uint32_t extendedStyle = 0, HIMAGELIST imageList = 0);
    ~OvraBitmapButton() override;

    HWND create(HWND parent, const Rect& rect, std::wstring_view text, std::uint32_t id,
                std::uint32_t style = DEFAULT_STYLE);

    std::uint32_t getBitmapButtonExtendedStyle() const { return m_extendedStyle; }
    void setBitmapButtonExtendedStyle(std::uint32_t style) { m_extendedStyle = style; }
    HIMAGELIST getImageList() const { return m_imageList; }
    // Result: the previous list (not destroyed). With BMPBTN_AUTOSIZE the button takes the
    // pictures' size.
    HIMAGELIST setImageList(HIMAGELIST list);
    // -1 leaves a slot without a picture.
    void setImages(int normal, int pushed = -1, int focusOrHover = -1, int disabled = -1);
    int imageIndex(ImageSlot slot) const { return m_images[slot]; }
    std::uint32_t stateFlags() const { return m_state; }

    bool processWindowMessage(HWND hwnd, Platform::Windowing::UINT message,
                              Platform::Windowing::WPARAM wParam, Platform::Windowing::LPARAM lParam,
                              Platform::Windowing::LRESULT& result) override;

protected:
    void doPaint(Platform::Windowing::DeviceContext& dc);
    // The picture index painting shows now (normal when the chosen slot is empty).
    int chosenImage() const;
    void setImageIndex(ImageSlot slot, int index) { m_images[slot] = index; }
    void notifyClicked();

    std::uint32_t m_extendedStyle;
    HIMAGELIST m_imageList;
    std::array<int, 4> m_images{-1, -1, -1, -1};
    std::uint32_t m_state = 0;
    Platform::Windowing::HBRUSH m_background;
    bool m_autofireRepeating = false;
};

// An OvraBitmapButton whose pictures follow the current value ("facet") of an enumeration.
template <class T> class OvraBitmapFacetButton : public OvraBitmapButton {
public:
    using Images = std::array<int, 4>;

    explicit OvraBitmapFacetButton(std::uint32_t extendedStyle = 0, HIMAGELIST imageList = 0)
        : OvraBitmapButton(extendedStyle, imageList) {}
    ~OvraBitmapFacetButton() override {
        // The list goes with the button whatever the shared style says.
        if (m_imageList) {
            Platform::Windowing::imageListDestroy(m_imageList);
            m_imageList = 0;
        }
    }

    void setFacet(T facet) { m_facet = facet; }
    T getFacet() const { return m_facet; }
    // -1 in a row leaves that picture as it is.
    void addFacet(T facet, int normal, int pushed, int focusOrHover, int disabled) {
        m_facets[static_cast<std::int32_t>(facet)] = Images{normal, pushed, focusOrHover, disabled};
    }

    // Takes the pictures of the current facet's row (none: nothing changes) and repaints.
    void applyFacet() {
        auto it = m_facets.find(static_cast<std::int32_t>(m_facet));
        if (it == m_facets.end())
            return;
        for (int slot = 0; slot < 4; ++slot)
            if (it->second[slot] != -1)
                setImageIndex(static_cast<ImageSlot>(slot), it->second[slot]);
        Platform::Windowing::invalidateRect(handle(), nullptr, true);
    }

protected:
    std::map<std::int32_t, Images> m_facets;
    T m_facet{};
};

// How the frame reports the wireless headset's state.
class HeadsetIndicator {
public:
    enum HSI_STATUSENUM : std::int32_t {
        HSI_UNPAIRED = 0,
        HSI_DISCONNECTED = 1,
        HSI_SEARCHING = 2,
        HSI_CONNECTING = 3,
        HSI_CONNECTED = 4,
    };

    virtual ~HeadsetIndicator() = default;
    virtual Platform::Windowing::Size getImageSize() const = 0;
    virtual std::int32_t getStatusCount() const { return 5; }
    virtual std::int32_t getStatus() const { return m_status; }
    // Stores a value below the status count (compared unsigned); returns the value passed.
    virtual std::int32_t setStatus(std::int32_t value) {
        if (static_cast<std::uint32_t>(value) < 5u)
            m_status = value;
        return value;
    }
    virtual void update() {}

protected:
    std::int32_t m_status = 1;
};

// The headset indicator: a facet button over the headset states, pictures from the 24 x 24
// strip of bitmap 174 unless a list is given.
class OvraHeadsetIndicatorButton : public HeadsetIndicator,
                                   public OvraBitmapFacetButton<HeadsetIndicator::HSI_STATUSENUM> {
public:
    static constexpr std::int32_t PICTURE_SIZE = 24;

    explicit OvraHeadsetIndicatorButton(HIMAGELIST imageList = 0);

    Platform::Windowing::Size getImageSize() const override { return {m_pictureWidth, m_pictureHeight}; }
    std::int32_t getStatusCount() const override { return 5; }
    // Stored as the facet, without a range check (a value without a row changes nothing).
    std::int32_t setStatus(std::int32_t value) override;
    std::int32_t getStatus() const override { return static_cast<std::int32_t>(getFacet()); }
    void update() override { applyFacet(); }

private:
    std::int32_t m_pictureWidth = PICTURE_SIZE;
    std::int32_t m_pictureHeight = PICTURE_SIZE;
};

} // namespace NuvoGui
