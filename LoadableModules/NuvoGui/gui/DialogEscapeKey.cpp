// Escape in a modeless dialog presses its Cancel.
#include "LoadableModules/NuvoGui/gui/DialogEscapeKey.h"

namespace NuvoGui {

// A control of the dialog, subclassed: Escape goes to the dialog as its Cancel.
class DialogEscapeKey::Control : public Win::WindowImpl {
public:
    explicit Control(Win::HWND dialog) : m_dialog(dialog) {}
    bool processWindowMessage(Win::HWND, Win::UINT message, Win::WPARAM wParam, Win::LPARAM,
                              Win::LRESULT& result) override {
        if (message != Win::WM_KEYDOWN || !pressCancelOnEscape(m_dialog, wParam))
            return false;
        result = 0;
        return true;
    }

private:
    Win::HWND m_dialog;
};

DialogEscapeKey::DialogEscapeKey() = default;

DialogEscapeKey::~DialogEscapeKey() {
    release();
}

void DialogEscapeKey::release() {
    for (const auto& control : m_controls)
        if (control->isWindow())
            control->unsubclassWindow();
    m_controls.clear();
}

void DialogEscapeKey::attach(Win::HWND dialog) {
    release();
    Win::enumChildWindows(dialog, [&](Win::HWND child) {
        auto control = std::make_unique<Control>(dialog);
        if (control->subclassWindow(child))
            m_controls.push_back(std::move(control));
        return true;
    });
}

bool DialogEscapeKey::pressCancelOnEscape(Win::HWND dialog, Win::WPARAM virtualKey) {
    if (virtualKey != Win::VK_ESCAPE)
        return false;
    // Posted: the Cancel destroys the window whose key this is.
    Win::postMessage(dialog, Win::WM_COMMAND, Win::IDCANCEL, 0);
    return true;
}

} // namespace NuvoGui
