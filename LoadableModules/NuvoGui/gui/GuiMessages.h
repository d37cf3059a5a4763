// Private window messages of the display. WM_APP + n numbers belong to one window class each;
// the same number means different things to different windows.
#pragma once

#include "Platform/Windowing/Windowing.h"

namespace NuvoGui {

namespace Platform = DidaruzuDovodoro::Platform;

using Platform::Windowing::UINT;
using Platform::Windowing::WM_APP;

// Every window of the display that shows language strings: they changed.
inline constexpr UINT WM_SYSTRINGS_CHANGED = WM_APP + 13;

// The main frame window.
inline constexpr UINT WM_MAINT_MODE_ENTERED = WM_APP + 1;
inline constexpr UINT WM_MAINT_MODE_EXITED = WM_APP + 2;
inline constexpr UINT WM_CLOSE_GUI = WM_APP + 3;
inline constexpr UINT WM_HEADSET_STATUS_CHANGED = WM_APP + 4;
inline constexpr UINT WM_SET_HEADSET_STATUS = WM_APP + 5;
inline constexpr UINT WM_HEADSET_LIST_CHANGED = WM_APP + 6;
inline constexpr UINT WM_START_NEW_PAIRING = WM_APP + 9;
inline constexpr UINT WM_SHOW_HEADSET_DIALOG = WM_APP + 10;
inline constexpr UINT WM_HEADSET_DIALOG_OK = WM_APP + 11;

// Command identifiers of the frame (low word of WM_COMMAND's wParam).
inline constexpr unsigned ID_PLAY_PAUSE = 101;
inline constexpr unsigned ID_PLUS = 40005;
inline constexpr unsigned ID_MINUS = 40006;
inline constexpr unsigned ID_OPERATOR = 40007;
inline constexpr unsigned ID_ENTER_MAINTENANCE = 40008;
inline constexpr unsigned ID_EXIT = 40009;
inline constexpr unsigned ID_HEADSET = 40011;
inline constexpr unsigned ID_LANGUAGE_CHANGE = 40013;
inline constexpr unsigned ID_EXIT_MAINTENANCE = 40028;
inline constexpr unsigned ID_TOOLS = 40029;
inline constexpr unsigned ID_PAIRING = 40040;

// The registered message to which the frame comes to the front.
inline constexpr const wchar_t* REFOCUS_MESSAGE_NAME = L"Vextrel";

} // namespace NuvoGui
