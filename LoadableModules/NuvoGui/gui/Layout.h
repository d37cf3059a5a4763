// Bases shared by the display's modeless dialogs: keeping controls in place on resize
// (LayoutDialog), texts from language strings (SystringDialog) and the white background
// (WhiteDialogMixin).
#pragma once

#include "DidaruzuDovodoro/Language/LanguageSystringServiceV2.h"
#include "LoadableModules/NuvoGui/gui/GuiMessages.h"
#include "Platform/Windowing/Windowing.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>

namespace NuvoGui {

namespace Layout {

// Where a control (or, for a frame, a graphic element) goes for the current client size.
class Calculator {
public:
    virtual ~Calculator() = default;
    virtual Platform::Windowing::Rect calculateRect(std::uint32_t id) = 0;
};

} // namespace Layout

// Records every descendant of the dialog and its rectangle at initialisation; relayout() asks the
// dialog (the calculator) where each now goes. T is the dialog class, a Platform::Windowing
// window object.
template <class T> class LayoutDialog : public Layout::Calculator {
public:
    using HWND = Platform::Windowing::HWND;
    using Rect = Platform::Windowing::Rect;

    // The last step of the dialog's WM_INITDIALOG handling.
    void initLayout() {
        namespace win = Platform::Windowing;
        HWND dialog = static_cast<T*>(this)->handle();
        if (!win::isWindow(dialog))
            return;
        win::getClientRect(dialog, m_initialClientRect);
        win::enumChildWindows(dialog, [&](HWND child) {
            const auto id = static_cast<std::uint32_t>(win::getDlgCtrlId(child));
            m_children[id] = child;
            Rect r;
            win::getWindowRect(child, r);
            win::Point corners[2] = {{r.left, r.top}, {r.right, r.bottom}};
            win::mapWindowPoints(0, dialog, corners, 2);
            m_initialRects[id] = Rect{corners[0].x, corners[0].y, corners[1].x, corners[1].y};
            return true;
        });
        m_calculator = this;
    }

    // Moves every recorded child that still exists, in ascending order of control id.
    void relayout() {
        namespace win = Platform::Windowing;
        if (!m_calculator)
            return;
        for (const auto& [id, child] : m_children) {
            if (!win::isWindow(child))
                continue;
            const Rect r = m_calculator->calculateRect(id);
            win::moveWindow(child, r.left, r.top, r.width(), r.height(), true);
        }
    }

    // WM_SIZE of the dialog: relayout when restored or maximised; never handled, so the default
    // dialog processing runs too.
    bool layoutOnSize(Platform::Windowing::WPARAM sizeType, Platform::Windowing::LRESULT& result) {
        if (sizeType == Platform::Windowing::SIZE_RESTORED || sizeType == Platform::Windowing::SIZE_MAXIMIZED)
            relayout();
        result = 0;
        return false;
    }

    // The child's rectangle at initialisation (empty when the id was not seen).
    Rect initialRect(std::uint32_t id) const {
        auto it = m_initialRects.find(id);
        return it == m_initialRects.end() ? Rect{} : it->second;
    }
    const Rect& initialClientRect() const { return m_initialClientRect; }

    // The control's initial rectangle moved by half the change of the client size (keeps a
    // group of controls centred).
    Rect offsetByHalfChange(std::uint32_t id) const {
        namespace win = Platform::Windowing;
        Rect client;
        win::getClientRect(static_cast<const T*>(this)->handle(), client);
        const std::int32_t dx = (client.width() - m_initialClientRect.width()) / 2;
        const std::int32_t dy = (client.height() - m_initialClientRect.height()) / 2;
        return initialRect(id).offset(dx, dy);
    }

protected:
    std::map<std::uint32_t, HWND> m_children;
    Layout::Calculator* m_calculator = nullptr;
    std::map<std::uint32_t, Rect> m_initialRects;
    Rect m_initialClientRect;
};

// The texts of a dialog's controls from language strings, applied again after a language change.
class SystringDialogBase {
public:
    // One entry of a string map: control id, then language-string id. A map ends with the entry
    // whose language-string id is SYSTRING_MAP_END (not applied).
    struct SystringMapEntry {
        std::int32_t controlId;
        std::int32_t systringId;
    };
    static constexpr std::int32_t SYSTRING_MAP_END = 1085;
    static constexpr SystringMapEntry END_ENTRY{-1, SYSTRING_MAP_END};

    // Told by the language-string service (on its thread, under its lock): only posts
    // WM_SYSTRINGS_CHANGED to the dialog window once that exists.
    class SystringListener final : public DidaruzuDovodoro::LanguageSystringListenerV1 {
    public:
        void systringsChanged() override;
        void bind(Platform::Windowing::HWND dialog) { m_window.store(dialog); }
        Platform::Windowing::HWND window() const { return m_window.load(); }

    private:
        std::atomic<Platform::Windowing::HWND> m_window{0};
    };

    explicit SystringDialogBase(std::weak_ptr<DidaruzuDovodoro::LanguageSystringServiceV2> service);
    virtual ~SystringDialogBase();
    SystringDialogBase(const SystringDialogBase&) = delete;
    SystringDialogBase& operator=(const SystringDialogBase&) = delete;

    // Registers once with the service when it is alive (no retry later).
    void registerSystringListener();
    virtual const SystringMapEntry* systringMap() const = 0;

    const std::shared_ptr<SystringListener>& systringListener() const { return m_listener; }

protected:
    // Applies the map to the dialog's controls; an unknown id or a missing control keeps the
    // control's text.
    void applySystrings(Platform::Windowing::HWND dialog);

    std::weak_ptr<DidaruzuDovodoro::LanguageSystringServiceV2> m_service;
    std::shared_ptr<SystringListener> m_listener;
    Platform::Windowing::HWND m_boundWindow = 0;
};

template <class T> class SystringDialog : public SystringDialogBase {
public:
    using SystringDialogBase::SystringDialogBase;

    // Called in WM_INITDIALOG (before initLayout) and on WM_SYSTRINGS_CHANGED.
    void updateSystrings() { applySystrings(static_cast<T*>(this)->handle()); }
};

// The dialog's background and static texts white: WM_CTLCOLORDLG and WM_CTLCOLORSTATIC answer
// the white stock brush.
class WhiteDialogMixin {
public:
    static bool whiteColourMessage(Platform::Windowing::UINT message, Platform::Windowing::LRESULT& result);
};

} // namespace NuvoGui
