// The frame's tools menu, its maintenance mode item and the frame's handling of maintenance mode.
#include "DidaruzuDovodoro/Logging/FunctionTrace.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/FileSystem.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/PlatformDirectories.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "LoadableModules/NuvoGui/gui/LinguaflipDialog.h"
#include "LoadableModules/NuvoGui/gui/NuvoMainFrame.h"
#include "LoadableModules/NuvoGui/gui/TrainingDialogs.h"

#include <algorithm>
#include <stdexcept>

namespace NuvoGui {

namespace {

void removeMaintenanceItems(Win::HMENU menuBar) {
    Win::removeMenu(menuBar, ID_ENTER_MAINTENANCE, Win::MF_BYCOMMAND);
    Win::removeMenu(menuBar, ID_EXIT_MAINTENANCE, Win::MF_BYCOMMAND);
}

} // namespace

void NuvoMainFrame::createToolsMenu() {
    const auto fail = [this](const wchar_t* message) {
        BRONTHEIM_LOG(logger(), error, message);
        throw std::runtime_error(DidaruzuDovodoro::OSIL::narrow(message));
    };
    m_toolsMenu = Win::createPopupMenu();
    if (!m_toolsMenu)
        fail(L"Could not create tools submenu.");
    populateToolsMenu(m_toolsMenu);
    const Win::HMENU menuBar = Win::createMenu();
    if (!menuBar)
        fail(L"Could not create tools main menu.");
    if (!Win::appendMenu(menuBar, Win::MF_POPUP, m_toolsMenu, text(1059))) {
        Win::destroyMenu(menuBar);
        fail(L"Could not append the tools sub menu.");
    }
    // The earlier menu bar (its tools menu is gone already) goes with its replacement.
    const Win::HMENU previous = Win::getMenu(handle());
    Win::setMenu(handle(), menuBar);
    if (previous && previous != menuBar)
        Win::destroyMenu(previous);
}

void NuvoMainFrame::populateToolsMenu(Win::HMENU menu) {
    auto log = logger();
    BRONTHEIM_LOG(log, debug, L" In populateToolsMenu");
    if (auto service = configParamService()) {
        std::int32_t enabled = 0;
        if (!service->getParamAsInt(L"enableVoiceSwitchMenu", enabled))
            enabled = 0;
        service.reset();
        if (enabled != 0 && !Win::appendMenu(menu, Win::MF_STRING, ID_LANGUAGE_CHANGE, text(1067)))
            BRONTHEIM_LOG(log, warn,
                          L"Could not append Language Change to menu. Err: " +
                              std::to_wstring(Win::getLastError()));
    } else
        BRONTHEIM_LOG(log, warn, L"Could not aqcuire config param service in populateToolsMenu");
    if (!Win::appendMenu(menu, Win::MF_STRING, ID_EXIT, text(1057)))
        BRONTHEIM_LOG(log, warn,
                      L"Could not append Exit to menu. Err: " + std::to_wstring(Win::getLastError()));
    startMaintenanceTimer();
}

void NuvoMainFrame::startMaintenanceTimer() {
    if (setTimer(MAINTENANCE_TIMER_ID, MAINTENANCE_TIMER_MS) == 0)
        BRONTHEIM_LOG(logger(), error, L"Maintenance Mode Timer was not created.  Restart Brontheim Voice");
}

void NuvoMainFrame::onMaintenanceTimer(Win::WPARAM timerId) {
    if (timerId != MAINTENANCE_TIMER_ID)
        return;
    killTimer(MAINTENANCE_TIMER_ID);
    updateMaintenanceMenu(Win::getMenu(handle()));
}

void NuvoMainFrame::updateMaintenanceMenu(Win::HMENU menuBar) {
    if (!menuBar)
        return;
    auto log = logger();
    if (auto service = maintenanceService()) {
        removeMaintenanceItems(menuBar);
        const bool active = service->isMaintenanceModeActive();
        service.reset();
        if (active) {
            if (!Win::appendMenu(menuBar, Win::MF_STRING, ID_EXIT_MAINTENANCE, text(1045)))
                BRONTHEIM_LOG(log, warn,
                              L"Could not append exit maint mode to menu. Err: " +
                                  std::to_wstring(Win::getLastError()));
        } else if (!Win::appendMenu(menuBar, Win::MF_STRING, ID_ENTER_MAINTENANCE, text(1056))) {
            BRONTHEIM_LOG(log, warn,
                          L"Could not append enter maint mode to menu. Err: " +
                              std::to_wstring(Win::getLastError()));
        }
    } else
        BRONTHEIM_LOG(log, warn, L"Cannot find maint mode service.");
    Win::drawMenuBar(handle());
}

Win::LRESULT NuvoMainFrame::onEnterMaintenanceMode(bool& handled) {
    handled = true;
    if (auto service = maintenanceService()) {
        service->enterMaintenanceMode();
        service.reset();
        removeMaintenanceItems(Win::getMenu(handle()));
        Win::drawMenuBar(handle());
    }
    return 0;
}

Win::LRESULT NuvoMainFrame::onExitMaintenanceMode(bool& handled) {
    handled = true;
    if (auto service = maintenanceService()) {
        service->exitMaintenanceMode();
        service.reset();
        removeMaintenanceItems(Win::getMenu(handle()));
        Win::drawMenuBar(handle());
    }
    return 0;
}

Win::LRESULT NuvoMainFrame::onExit(bool& handled) {
    DidaruzuDovodoro::FunctionTrace trace(logger(), L"NuvoMainFrame::onExit()");
    requestExit(true);
    handled = true;
    return 0;
}

Win::LRESULT NuvoMainFrame::onVoiceSwitch(bool& handled) {
    handled = true;
    // The voice modules' folder: the flash root's "Modules", where the voice-module manager keeps
    // them (the data root stands in for the program folder).
    const std::wstring path = DidaruzuDovodoro::OSIL::getCommonDirectory() + L"Modules";
    m_linguaflipDialog->VoiceModulePath(path);
    BRONTHEIM_LOG(logger(), info, L"NUvoMainFrame:: " + m_linguaflipDialog->voiceModulePath());
    if (!m_linguaflipDialog->isWindow()) {
        const Win::HWND dialog = m_linguaflipDialog->create(handle());
        Win::setWindowPos(dialog, 0, 0, 0, 0, 0, Win::SWP_NOSIZE | Win::SWP_NOMOVE | Win::SWP_NOZORDER);
        recordChild(GRAPHIC_LANGUAGE_CHANGE, dialog);
    }
    m_linguaflipDialog->moveWindow(languageChangeRect(), true);
    m_linguaflipDialog->showWindow(Win::SW_SHOW);
    m_linguaflipDialog->setFocus();
    return 0;
}

Win::Rect NuvoMainFrame::languageChangeRect() {
    const Win::Rect client = clientRect();
    Win::Rect rect = calculateRect(GRAPHIC_LANGUAGE_CHANGE);
    if (rect.isEmpty()) {
        // No place for it: its template's size, centred.
        const Win::DialogTemplate& dialog = LinguaflipDialog::dialogTemplate();
        const Win::Rect own = Win::dialogUnitsToPixels(Win::Rect{0, 0, dialog.cx, dialog.cy});
        const std::int32_t left = client.left + (client.width() - own.width()) / 2;
        const std::int32_t top = client.top + (client.height() - own.height()) / 2;
        rect = Win::Rect{left, top, left + own.width(), top + own.height()};
    }
    // Wholly inside the client area: no larger than it, moved in from an edge it passes (its
    // controls follow its size).
    const std::int32_t width = std::clamp(rect.width(), 0, client.width());
    const std::int32_t height = std::clamp(rect.height(), 0, client.height());
    const std::int32_t left = std::clamp(rect.left, client.left, client.right - width);
    const std::int32_t top = std::clamp(rect.top, client.top, client.bottom - height);
    return Win::Rect{left, top, left + width, top + height};
}

Win::LRESULT NuvoMainFrame::onMaintenanceModeEntered() {
    HeadsetDialog& headset = *m_headsetDialog;
    if (headset.pairingDialog().isWindow())
        headset.pairingDialog().destroyWindow();
    if (headset.isWindow())
        headset.destroyWindow();
    if (m_linguaflipDialog->isWindow())
        m_linguaflipDialog->destroyWindow();
    if (!m_maintenanceDialog->isWindow())
        m_maintenanceDialog->create(handle());
    updateControls();
    startMaintenanceTimer();
    invalidate(true);
    return 0;
}

Win::LRESULT NuvoMainFrame::onMaintenanceModeExited() {
    if (m_maintenanceDialog->isWindow())
        m_maintenanceDialog->destroyWindow();
    setFocus();
    updateControls();
    startMaintenanceTimer();
    invalidate(true);
    return 0;
}

} // namespace NuvoGui
