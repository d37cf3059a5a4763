// The display's top-level window: version and device texts, logo, indicator, the tools menu and
// the display's modeless dialogs. Its variants supply the buttons and the element rectangles.
#pragma once

#include "DidaruzuDovodoro/Language/LanguageSystringServiceV2.h"
#include "DidaruzuDovodoro/Logging/Logger.h"
#include "DidaruzuDovodoro/ServiceDirectory/ServiceDirectoryV1.h"
#include "LoadableModules/NuvoGui/gui/GuiMessages.h"
#include "LoadableModules/NuvoGui/gui/HeadsetDialog.h"
#include "LoadableModules/NuvoGui/gui/Layout.h"
#include "LoadableModules/OmbraAudio/include/OmbraPairingServiceV1.h"
#include "LoadableModules/VextrelIPM/include/MaintenanceModeServiceV1.h"
#include "Main/Keypad/KeypadDevice.h"
#include "Main/Keypad/R7KeypadEventReceiver.h"
#include "Main/ModuleManager/InProcessModuleLoaderServiceV1.h"
#include "Platform/Windowing/Windowing.h"
#include "lib_vextrel/platform/ConfigParamSvcV1.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace NuvoGui {

namespace Win = DidaruzuDovodoro::Platform::Windowing;

class TrainingDialog;
class MaintenanceModeDialog;
class LinguaflipDialog;
class SystemMessageNotificationServiceImpl;
class IndicatorServiceImpl;
class TrainingServiceImpl;

// Told by the maintenance mode service (on its thread): posts WM_MAINT_MODE_ENTERED or
// WM_MAINT_MODE_EXITED to the frame window.
class GuiMaintenanceModeListener : public DidaruzuDovodoro::MaintModeListener {
public:
    explicit GuiMaintenanceModeListener(Win::HWND frameWindow) : m_frameWindow(frameWindow) {}
    void onMaintenanceModeEntered() override;
    void onMaintenanceModeExited() override;
    Win::HWND frameWindow() const { return m_frameWindow; }

private:
    Win::HWND m_frameWindow;
};

// "%1".."%99" take the inserts (an insert missing is an error), "%%" a per cent sign, "%n" a line
// feed; empty on any error. The message formatter of the classic system, for string templates.
std::wstring formatMessageString(const std::wstring& pattern, const std::vector<std::wstring>& inserts);

class NuvoMainFrame : public Win::WindowImpl,
                      public ConfigParamListenerV1,
                      public std::enable_shared_from_this<NuvoMainFrame>,
                      public DidaruzuDovodoro::KeypadDevice,
                      public Layout::Calculator,
                      public DidaruzuDovodoro::LanguageSystringListenerV1,
                      public PairingFrame {
public:
    static constexpr std::uint32_t FRAME_STYLE =
        Win::WS_OVERLAPPEDWINDOW | Win::WS_CLIPCHILDREN | Win::WS_CLIPSIBLINGS;
    static constexpr std::uint32_t FRAME_EX_STYLE = Win::WS_EX_APPWINDOW | Win::WS_EX_WINDOWEDGE;
    static constexpr std::uintptr_t MAINTENANCE_TIMER_ID = 1;
    static constexpr Win::UINT MAINTENANCE_TIMER_MS = 5000;

    // Private messages of this window class beyond the shared table: the keypad state changed
    // on another thread, and the configuration parameters changed on another thread.
    // WM_HEADSET_STATUS_CHANGED from updatePairingStatus carries, in lParam, the token of the
    // texts it left in the frame's pending table (0: none).
    static constexpr Win::UINT WM_KEYPAD_STATE = Win::WM_APP + 40;
    static constexpr Win::UINT WM_CONFIG_PARAMS_CHANGED = Win::WM_APP + 42;

    // Graphic ids the frame places.
    static constexpr std::uint32_t GRAPHIC_LOGO = 4;
    static constexpr std::uint32_t GRAPHIC_TRAINING = 5;
    static constexpr std::uint32_t GRAPHIC_INDICATOR = 6;
    static constexpr std::uint32_t GRAPHIC_MAINTENANCE = 9;
    static constexpr std::uint32_t GRAPHIC_HEADSET_DIALOG = 11;
    static constexpr std::uint32_t GRAPHIC_TEXT = 12;
    static constexpr std::uint32_t GRAPHIC_LANGUAGE_CHANGE = 13;

    static constexpr std::uint32_t TEMPLATE_TRAINING = 130;
    static constexpr std::uint32_t TEMPLATE_MAINTENANCE = 126;
    static constexpr std::uint32_t TEMPLATE_LANGUAGE_CHANGE = 156;
    static constexpr std::uint32_t TEMPLATE_HEADSET = 154;

    // The texts of a pairing status on their way to the GUI thread.
    struct PairingTexts {
        std::wstring statusText;
        std::wstring idText;
    };

    NuvoMainFrame(std::shared_ptr<SystemMessageNotificationServiceImpl> systemMessageService,
                  std::shared_ptr<IndicatorServiceImpl> indicatorService,
                  std::shared_ptr<TrainingServiceImpl> trainingService,
                  std::shared_ptr<DidaruzuDovodoro::ServiceDirectoryV1> serviceDirectory,
                  std::shared_ptr<DidaruzuDovodoro::Logger> logger,
                  std::shared_ptr<DidaruzuDovodoro::LanguageSystringServiceV2> systringService);
    ~NuvoMainFrame() override;

    // The frame window at getInitialRect() (0 when creation failed); it becomes the frame that
    // mainFrame() returns.
    Win::HWND createFrameWindow(std::uint32_t style = FRAME_STYLE, std::uint32_t exStyle = FRAME_EX_STYLE);

    bool processWindowMessage(Win::HWND hwnd, Win::UINT message, Win::WPARAM wParam, Win::LPARAM lParam,
                              Win::LRESULT& result) override;

    virtual Win::Rect getInitialRect();

    void setKeypadEventReceiver(std::weak_ptr<DidaruzuDovodoro::R7KeypadEventReceiver> receiver);

    // KeypadDevice: called on the keypad service's thread. The state is read at once; the
    // controls follow on the GUI thread.
    void enableKeys() override;
    void disableKeys() override;
    bool areKeysEnabled() override;

    // ConfigParamListenerV1.
    void setLogger(std::shared_ptr<DidaruzuDovodoro::Logger> logger) override;
    void onConfigParamsChanged() override;

    // LanguageSystringListenerV1: posts WM_SYSTRINGS_CHANGED to the frame and the training dialog.
    void systringsChanged() override;

    // PairingFrame: may run on the pairing event thread; only posts.
    void updatePairingStatus() override;
    HeadsetDialog* headsetDialog() override { return m_headsetDialog.get(); }

    // Asks for the platform's shutdown: with askUser the exit question first.
    void requestExit(bool askUser);

    // The frame that exists now (empty when none or gone).
    static std::shared_ptr<NuvoMainFrame> mainFrame();

    const std::wstring& deviceType() const { return m_deviceType; }
    const std::wstring& versionText() const { return m_versionText; }
    const std::wstring& deviceIdText() const { return m_deviceIdText; }
    const std::wstring& hardwareText() const { return m_hardwareText; }
    const std::wstring& printerPortText() const { return m_printerPortText; }
    Win::HMENU toolsMenu() const { return m_toolsMenu; }
    Win::HWND logoWindow() const { return m_logoWindow; }
    Win::HWND indicatorWindow() const { return m_indicatorWindow; }
    std::int32_t textBottom() const { return m_textBottom; }
    Win::UINT refocusMessage() const { return m_refocusMessage; }
    TrainingDialog& trainingDialog() { return *m_trainingDialog; }
    MaintenanceModeDialog& maintenanceModeDialog() { return *m_maintenanceDialog; }
    LinguaflipDialog& linguaflipDialog() { return *m_linguaflipDialog; }

protected:
    virtual void createButtons() = 0;
    virtual void createIndicator();
    virtual void createLogo();
    virtual void createToolsMenu();
    virtual Win::LRESULT onCreate(Win::UINT message, Win::WPARAM wParam, Win::LPARAM lParam, bool& handled);
    virtual void populateToolsMenu(Win::HMENU menu);
    virtual Win::LRESULT onDestroy(Win::UINT message, Win::WPARAM wParam, Win::LPARAM lParam, bool& handled);
    virtual void setHeadsetStatus(int status) = 0;
    virtual bool handleKeyDown(Win::WPARAM virtualKey);
    virtual bool handleKeyUp(Win::WPARAM virtualKey);
    virtual void updateControls();

    // Tools menu and maintenance mode.
    void updateMaintenanceMenu(Win::HMENU menuBar);
    Win::LRESULT onExit(bool& handled);
    Win::LRESULT onVoiceSwitch(bool& handled);
    // Where the language change dialog goes: calculateRect's place, or its own size centred
    // when that is empty; always inside the client area.
    Win::Rect languageChangeRect();
    Win::LRESULT onEnterMaintenanceMode(bool& handled);
    Win::LRESULT onExitMaintenanceMode(bool& handled);
    Win::LRESULT onMaintenanceModeEntered();
    Win::LRESULT onMaintenanceModeExited();
    void onMaintenanceTimer(Win::WPARAM timerId);
    void startMaintenanceTimer();

    // Frame operations.
    void loadDeviceTexts();
    std::wstring formatEnvironmentText(std::int32_t textId, const std::wstring& key);
    void setPrinterPort(const std::wstring& port);
    Win::LRESULT onPaint();
    void onActivate(Win::WPARAM wParam, Win::LPARAM lParam);
    Win::LRESULT onCloseGui();
    Win::LRESULT onWakeup();
    Win::LRESULT onSystringsChangedMessage();
    Win::LRESULT showHeadsetDialog(bool& handled);
    Win::LRESULT onPairingButton();
    Win::LRESULT onKey(void (DidaruzuDovodoro::R7KeypadEventReceiver::*pressed)(),
                       void (DidaruzuDovodoro::R7KeypadEventReceiver::*released)(),
                       const wchar_t* missingText, bool& handled);
    bool onCommand(Win::WPARAM wParam, Win::LPARAM lParam, Win::LRESULT& result);

    // The layout: a child window per graphic id, moved to calculateRect on resize.
    void recordChild(std::uint32_t graphicId, Win::HWND child) { m_layoutChildren[graphicId] = child; }
    void relayout();

    // Maintenance mode as the service reports it; false when it cannot be reached.
    bool isMaintenanceActive();
    bool keypadEnabled() const { return m_keypadEnabled.load(); }
    std::wstring text(std::int32_t id) const;

    std::shared_ptr<DidaruzuDovodoro::Logger> logger() const;
    std::shared_ptr<DidaruzuDovodoro::MaintenanceModeServiceV1> maintenanceService() const;
    std::shared_ptr<ConfigParamSvcV1> configParamService() const;
    std::shared_ptr<DidaruzuDovodoro::InProcessModuleLoaderServiceV1> moduleLoaderService() const;
    std::shared_ptr<DidaruzuDovodoro::Audio::OmbraPairingServiceV1> pairingService() const;
    std::weak_ptr<DidaruzuDovodoro::Audio::OmbraPairingServiceV1> pairingServiceReference() const;
    std::shared_ptr<OmbraPairingListenerImpl> pairingListener() const;
    const std::shared_ptr<DidaruzuDovodoro::ServiceDirectoryV1>& serviceDirectory() const {
        return m_serviceDirectory;
    }
    const std::shared_ptr<DidaruzuDovodoro::LanguageSystringServiceV2>& systringService() const {
        return m_systringService;
    }
    const std::shared_ptr<TrainingServiceImpl>& trainingService() const { return m_trainingService; }
    const std::shared_ptr<IndicatorServiceImpl>& indicatorService() const { return m_indicatorService; }
    const std::shared_ptr<SystemMessageNotificationServiceImpl>& systemMessageService() const {
        return m_systemMessageService;
    }
    Win::HBITMAP logoBitmap() const { return m_logoBitmap; }
    const std::map<std::uint32_t, Win::HWND>& layoutChildren() const { return m_layoutChildren; }

private:
    std::wstring m_deviceType;
    std::shared_ptr<DidaruzuDovodoro::ServiceDirectoryV1> m_serviceDirectory;
    std::unique_ptr<TrainingDialog> m_trainingDialog;
    std::unique_ptr<MaintenanceModeDialog> m_maintenanceDialog;
    std::unique_ptr<LinguaflipDialog> m_linguaflipDialog;
    std::wstring m_versionText;
    std::wstring m_deviceIdText;
    std::wstring m_hardwareText;
    std::wstring m_printerPortText;
    std::wstring m_printerPort;
    Win::UINT m_refocusMessage = 0;
    Win::HMENU m_toolsMenu = 0;
    bool m_laidOutInMaintenance = false;
    std::map<std::uint32_t, Win::HWND> m_layoutChildren;
    std::shared_ptr<SystemMessageNotificationServiceImpl> m_systemMessageService;
    std::shared_ptr<GuiMaintenanceModeListener> m_maintenanceListener;
    std::shared_ptr<TrainingServiceImpl> m_trainingService;
    std::weak_ptr<DidaruzuDovodoro::R7KeypadEventReceiver> m_keypadReceiver;
    std::weak_ptr<DidaruzuDovodoro::MaintenanceModeServiceV1> m_maintenanceService;
    std::weak_ptr<ConfigParamSvcV1> m_configParamService;
    std::weak_ptr<DidaruzuDovodoro::InProcessModuleLoaderServiceV1> m_moduleLoaderService;
    std::shared_ptr<IndicatorServiceImpl> m_indicatorService;
    std::int32_t m_textBottom = 0;
    Win::HBITMAP m_logoBitmap = 0;
    Win::HWND m_logoWindow = 0;
    Win::HWND m_indicatorWindow = 0;
    std::atomic<bool> m_keypadEnabled{false};
    std::shared_ptr<DidaruzuDovodoro::LanguageSystringServiceV2> m_systringService;
    std::weak_ptr<DidaruzuDovodoro::Audio::OmbraPairingServiceV1> m_pairingService;
    std::shared_ptr<OmbraPairingListenerImpl> m_pairingListener;
    std::unique_ptr<HeadsetDialog> m_headsetDialog;
    mutable std::mutex m_loggerMutex; // setLogger runs on the parameter service's thread
    std::shared_ptr<DidaruzuDovodoro::Logger> m_logger;
    std::atomic<Win::HWND> m_frameWindow{0};    // read by other threads (posts)
    std::atomic<Win::HWND> m_trainingWindow{0}; // the same
    bool m_created = false;                     // WM_CREATE succeeded
    // Guards the weak service references and the pairing listener, which onDestroy releases
    // while other threads may read them, and the pending pairing texts.
    mutable std::mutex m_serviceMutex;
    std::map<Win::LPARAM, PairingTexts> m_pendingPairingTexts;
    Win::LPARAM m_nextPairingToken = 1;
};

} // namespace NuvoGui
