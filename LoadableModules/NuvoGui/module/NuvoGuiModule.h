// The display module: owns the display's four services, and in its run phase becomes the GUI
// thread that creates the main frame variant and runs the window loop until shutdown closes it.
#pragma once

#include "DidaruzuDovodoro/ServiceDirectory/InProcessModule.h"
#include "Platform/Windowing/Windowing.h"

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace DidaruzuDovodoro {
class R7KeypadDeviceRegistryServiceV1;
class LanguageSystringServiceV2;
namespace OSIL {
class Thread;
class EventObject;
} // namespace OSIL
namespace Platform::Windowing {
class Desktop;
class UiDriverServer;
} // namespace Platform::Windowing
} // namespace DidaruzuDovodoro

namespace NuvoGui {

class NuvoMainFrame;
class SystemMessageNotificationServiceImpl;
class IndicatorServiceImpl;
class TrainingServiceImpl;
class HttpDisplayServiceProxy;

// The frame variants, chosen by the device type.
enum class FrameVariant { STANDARD, GLYPHON_WEARABLE, WENK_WEARABLE, DISPLAY };
FrameVariant chooseFrameVariant(const std::wstring& deviceType);

class NuvoGuiModule : public DidaruzuDovodoro::InProcessModule {
public:
    // Module configuration item naming the window backend ("headless", "gtk").
    static constexpr const wchar_t* DISPLAY_BACKEND_ITEM = L"DisplayBackend";
    // The named event a second host instance sets to bring this one to the front.
    static constexpr const wchar_t* ACTIVATE_EVENT_NAME = L"Vextrel.Activate";
    // How long shutdown waits for the GUI thread.
    static constexpr std::uint32_t GUI_THREAD_WAIT_MS = 30000;

    NuvoGuiModule();
    ~NuvoGuiModule() override;

    void configure(const std::map<std::wstring, std::wstring>& configItems) override;
    void registerServices() override;
    void initialize() override;
    unsigned long run() override;
    void shutdown() override;

    // The frame created by run (empty before).
    std::shared_ptr<NuvoMainFrame> getMainFrame() const;
    // The frame's window once it exists, else 0.
    DidaruzuDovodoro::Platform::Windowing::HWND getFrameWindow() const { return m_frameWindow; }

    const std::shared_ptr<SystemMessageNotificationServiceImpl>& systemMessageService() const {
        return m_systemMessageService;
    }
    const std::shared_ptr<IndicatorServiceImpl>& indicatorService() const { return m_indicatorService; }
    const std::shared_ptr<TrainingServiceImpl>& trainingService() const { return m_trainingService; }
    const std::shared_ptr<HttpDisplayServiceProxy>& httpDisplayService() const {
        return m_httpDisplayService;
    }

private:
    std::shared_ptr<NuvoMainFrame>
    createFrame(FrameVariant variant, const std::shared_ptr<DidaruzuDovodoro::Logger>& logger,
                const std::shared_ptr<DidaruzuDovodoro::LanguageSystringServiceV2>& systrings);
    bool readTopmost() const;
    void startRefocusThread();
    void stopRefocusThread();
    std::uint32_t refocusLoop();

    mutable std::mutex m_mutex; // main frame, registry reference
    std::shared_ptr<NuvoMainFrame> m_mainFrame;
    std::shared_ptr<SystemMessageNotificationServiceImpl> m_systemMessageService;
    std::shared_ptr<IndicatorServiceImpl> m_indicatorService;
    std::shared_ptr<TrainingServiceImpl> m_trainingService;
    std::shared_ptr<HttpDisplayServiceProxy> m_httpDisplayService;
    std::weak_ptr<DidaruzuDovodoro::R7KeypadDeviceRegistryServiceV1> m_keypadRegistry;

    std::string m_displayBackend;
    // Chosen by configure, so that a backend that cannot be used fails the start, not the run.
    std::optional<DidaruzuDovodoro::Platform::Windowing::BackendKind> m_backend;
    std::atomic<DidaruzuDovodoro::Platform::Windowing::HWND> m_frameWindow{0};
    bool m_shutdownRequested = false; // under m_mutex, with m_frameWindow's publication
    std::shared_ptr<DidaruzuDovodoro::OSIL::EventObject> m_activateEvent;
    std::shared_ptr<DidaruzuDovodoro::OSIL::EventObject> m_refocusStop;
    std::unique_ptr<DidaruzuDovodoro::OSIL::Thread> m_refocusThread;
    std::unique_ptr<DidaruzuDovodoro::Platform::Windowing::UiDriverServer> m_uiDriver;
};

} // namespace NuvoGui
