// Escape in a modeless dialog: wherever the focus is among its controls, the key presses the
// dialog's Cancel (WM_COMMAND IDCANCEL), as the system's dialog keys do.
#pragma once

#include "Platform/Windowing/Windowing.h"

#include <memory>
#include <vector>

namespace NuvoGui {

namespace Win = DidaruzuDovodoro::Platform::Windowing;

class DialogEscapeKey {
public:
    DialogEscapeKey();
    ~DialogEscapeKey();
    DialogEscapeKey(const DialogEscapeKey&) = delete;
    DialogEscapeKey& operator=(const DialogEscapeKey&) = delete;

    // Subclasses every control of the dialog (once they exist: WM_INITDIALOG). The controls of
    // an earlier window of the dialog are let go.
    void attach(Win::HWND dialog);

    // For the dialog's own WM_KEYDOWN: true (and the Cancel posted) for Escape.
    static bool pressCancelOnEscape(Win::HWND dialog, Win::WPARAM virtualKey);

private:
    class Control;
    void release();

    std::vector<std::unique_ptr<Control>> m_controls;
};

} // namespace NuvoGui
