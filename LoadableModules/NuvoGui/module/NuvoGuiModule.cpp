#include "LoadableModules/NuvoGui/module/NuvoGuiModule.h"

#include "DidaruzuDovodoro/Language/LanguageSystringServiceV2.h"
#include "DidaruzuDovodoro/Logging/FunctionTrace.h"
#include "DidaruzuDovodoro/ServiceDirectory/ServiceLookup.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Event.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/NamedEventObject.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/ThreadedMethod.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/WaitableObject.h"
#include "LoadableModules/NuvoGui/gui/DisplayGui.h"
#include "LoadableModules/NuvoGui/gui/DisplayServices.h"
#include "LoadableModules/NuvoGui/gui/FrameVariants.h"
#include "LoadableModules/NuvoGui/gui/GuiMessages.h"
#include "LoadableModules/NuvoGui/gui/IndicatorServiceImpl.h"
#include "LoadableModules/NuvoGui/gui/Resources.h"
#include "LoadableModules/NuvoGui/module/GuiDriverCommands.h"
#include "Main/Environment/EnvironmentServiceV1.h"
#include "Main/Keypad/R7KeypadDeviceRegistryServiceV1.h"
#include "Platform/Windowing/Desktop.h"
#include "lib_vextrel/platform/ConfigParamSvcV1.h"

#include <stdexcept>

namespace NuvoGui {

namespace Win = DidaruzuDovodoro::Platform::Windowing;
using DidaruzuDovodoro::FunctionTrace;
using DidaruzuDovodoro::lookupService;

namespace {

constexpr const char* NO_LANGUAGE_SERVICE = "Cannot run without langauge service";
constexpr const char* NO_KEYPAD_REGISTRY =
    "Cannot find keypad device registry service, which is needed for NUVOGUI Module";

// The frame window's style: clip children, system menu, minimize and maximize boxes.
constexpr std::uint32_t FRAME_WINDOW_STYLE = 0x020B0000;

void debug(const std::shared_ptr<DidaruzuDovodoro::Logger>& logger, const wchar_t* text) {
    BRONTHEIM_LOG(logger, debug, text);
}

// Closes the GUI thread's desktop however run leaves.
class DesktopScope {
public:
    explicit DesktopScope(std::shared_ptr<Win::Desktop> desktop) : m_desktop(std::move(desktop)) {}
    ~DesktopScope() {
        if (m_desktop)
            m_desktop->close();
    }
    DesktopScope(const DesktopScope&) = delete;
    DesktopScope& operator=(const DesktopScope&) = delete;

private:
    std::shared_ptr<Win::Desktop> m_desktop;
};

} // namespace

FrameVariant chooseFrameVariant(const std::wstring& deviceType) {
    if (deviceType.find(L"ZR19") != std::wstring::npos)
        return FrameVariant::GLYPHON_WEARABLE;
    if (deviceType.find(L"QM4") != std::wstring::npos)
        return FrameVariant::WENK_WEARABLE;
    if (deviceType == L"Pevo" || deviceType == L"KLEP")
        return FrameVariant::DISPLAY;
    return FrameVariant::STANDARD;
}

NuvoGuiModule::NuvoGuiModule()
    : m_systemMessageService(std::make_shared<SystemMessageNotificationServiceImpl>()),
      m_indicatorService(std::make_shared<IndicatorServiceImpl>()),
      m_trainingService(std::make_shared<TrainingServiceImpl>()),
      m_httpDisplayService(std::make_shared<HttpDisplayServiceProxy>()) {}

NuvoGuiModule::~NuvoGuiModule() {
    stopRefocusThread();
    m_uiDriver.reset();
    m_mainFrame.reset();
    m_httpDisplayService.reset();
    m_trainingService.reset();
    m_indicatorService.reset();
    m_systemMessageService.reset();
}

void NuvoGuiModule::configure(const std::map<std::wstring, std::wstring>& configItems) {
    FunctionTrace trace(getLogger(), L"NuvoGuiModule::configure()");
    const auto item = configItems.find(DISPLAY_BACKEND_ITEM);
    if (item != configItems.end())
        m_displayBackend = DidaruzuDovodoro::OSIL::narrow(item->second);
    m_backend = Win::chooseBackend(m_displayBackend);
    if (*m_backend == Win::BackendKind::GTK && !Win::displayNamed())
        throw std::runtime_error("the display backend \"gtk\" needs a display: neither $DISPLAY nor "
                                 "$WAYLAND_DISPLAY is set");
}

void NuvoGuiModule::registerServices() {
    FunctionTrace trace(getLogger(), L"NuvoGuiModule::registerServices()");
    const auto& directory = getServiceDirectory();
    if (!directory)
        return;
    directory->registerService(DidaruzuDovodoro::TrainingServiceV1::REGISTRATION_NAME, m_trainingService);
    directory->registerService(DidaruzuDovodoro::IndicatorServiceV1::REGISTRATION_NAME, m_indicatorService);
    directory->registerService(DidaruzuDovodoro::SystemMessageNotificationServiceV1::REGISTRATION_NAME,
                               m_systemMessageService);
    directory->registerService(DidaruzuDovodoro::HttpDisplayServiceV1::REGISTRATION_NAME,
                               m_httpDisplayService);
}

void NuvoGuiModule::initialize() {
    FunctionTrace trace(getLogger(), L"NuvoGuiModule::initialize()");
    using DidaruzuDovodoro::R7KeypadDeviceRegistryServiceV1;
    BRONTHEIM_LOG(getLogger(), debug,
                  std::wstring(L"Looking up: ") + R7KeypadDeviceRegistryServiceV1::REGISTRATION_NAME);
    const auto registry = lookupService<R7KeypadDeviceRegistryServiceV1>(
        getServiceDirectory(), R7KeypadDeviceRegistryServiceV1::REGISTRATION_NAME);
    std::lock_guard<std::mutex> lock(m_mutex);
    m_keypadRegistry = registry;
}

std::shared_ptr<NuvoMainFrame> NuvoGuiModule::getMainFrame() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_mainFrame;
}

bool NuvoGuiModule::readTopmost() const {
    const auto config =
        lookupService<ConfigParamSvcV1>(getServiceDirectory(), ConfigParamSvcV1::REGISTRATION_NAME);
    std::wstring value;
    return config && config->getParam(L"GuiIsTopmost", value) && value == L"1";
}

std::shared_ptr<NuvoMainFrame>
NuvoGuiModule::createFrame(FrameVariant variant, const std::shared_ptr<DidaruzuDovodoro::Logger>& logger,
                           const std::shared_ptr<DidaruzuDovodoro::LanguageSystringServiceV2>& systrings) {
    const auto& directory = getServiceDirectory();
    switch (variant) {
    case FrameVariant::GLYPHON_WEARABLE:
        return std::make_shared<GlyphonWearableNuvoGui>(m_systemMessageService, m_indicatorService,
                                                        m_trainingService, directory, logger, systrings);
    case FrameVariant::WENK_WEARABLE:
        return std::make_shared<WenkWearableNuvoGui>(m_systemMessageService, m_indicatorService,
                                                     m_trainingService, directory, logger, systrings);
    case FrameVariant::DISPLAY:
        return std::make_shared<DisplayGui>(m_systemMessageService, m_indicatorService, m_trainingService,
                                            directory, logger, systrings);
    case FrameVariant::STANDARD:
    default:
        return std::make_shared<StandardNuvoGui>(m_systemMessageService, m_indicatorService,
                                                 m_trainingService, directory, logger, systrings);
    }
}

unsigned long NuvoGuiModule::run() {
    const auto& logger = getLogger();
    FunctionTrace trace(logger, L"NuvoGuiModule::run()");
    debug(logger, L"About to create message loop");
    Win::DesktopOptions options;
    options.backend = m_backend ? *m_backend : Win::chooseBackend(m_displayBackend);
    options.resourceFolder = pictureFolder();
    options.logger = logger;
    DesktopScope desktop(Win::Desktop::open(options));

    debug(logger, L"About to create window object");
    const auto& directory = getServiceDirectory();
    std::shared_ptr<DidaruzuDovodoro::LanguageSystringServiceV2> systrings;
    std::wstring deviceType;
    if (directory) {
        if (const auto environment = lookupService<DidaruzuDovodoro::EnvironmentServiceV1>(
                directory, DidaruzuDovodoro::EnvironmentServiceV1::REGISTRATION_NAME))
            environment->getValue(L"Device.Type", deviceType);
        systrings = lookupService<DidaruzuDovodoro::LanguageSystringServiceV2>(
            directory, DidaruzuDovodoro::LanguageSystringServiceV2::REGISTRATION_NAME);
    }
    if (!systrings) {
        debug(logger, L"Cannot run without langauge service");
        throw std::runtime_error(NO_LANGUAGE_SERVICE);
    }

    const FrameVariant variant = chooseFrameVariant(deviceType);
    const auto frameLogger = logger ? logger->getSubLogger(L"Main Frame Window") : nullptr;
    const std::shared_ptr<NuvoMainFrame> frame = createFrame(variant, frameLogger, systrings);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_mainFrame = frame;
    }
    if (variant == FrameVariant::DISPLAY)
        m_httpDisplayService->setTarget(
            static_cast<DidaruzuDovodoro::HttpDisplayServiceV1*>(static_cast<DisplayGui*>(frame.get())));

    debug(logger, L"About to create window");
    const bool topmost = readTopmost();
    const Win::HWND window = frame->createFrameWindow(
        FRAME_WINDOW_STYLE, topmost ? Win::WS_EX_TOPMOST : NuvoMainFrame::FRAME_EX_STYLE);
    if (!window)
        return 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_frameWindow = window;
        if (m_shutdownRequested) {
            // shutdown came before the window existed: nothing is left to close it.
            frame->destroyWindow();
            return 0;
        }
    }

    debug(logger, L"About to register the GUI as a keypad device to insert keys");
    std::shared_ptr<DidaruzuDovodoro::R7KeypadDeviceRegistryServiceV1> registry;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        registry = m_keypadRegistry.lock();
    }
    if (!registry)
        throw std::runtime_error(NO_KEYPAD_REGISTRY);
    frame->setKeypadEventReceiver(registry->registerDevice(frame));
    registry.reset();

    debug(logger, L"About to show window");
    Win::showWindow(window, Win::SW_SHOWNORMAL);
    startRefocusThread();
    m_uiDriver = startGuiDriver(
        logger, GuiDriverServices{m_indicatorService, m_trainingService, m_httpDisplayService});
    debug(logger, L"About to enter run loop");
    Win::runMessageLoop();
    debug(logger, L"Run loop has exited.");
    m_uiDriver.reset();
    stopRefocusThread();
    m_frameWindow = 0;
    return 0;
}

void NuvoGuiModule::shutdown() {
    FunctionTrace trace(getLogger(), L"NuvoGuiModule::shutdown()");
    std::shared_ptr<DidaruzuDovodoro::R7KeypadDeviceRegistryServiceV1> registry;
    std::shared_ptr<NuvoMainFrame> frame;
    Win::HWND window = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_shutdownRequested = true;
        registry = m_keypadRegistry.lock();
        frame = m_mainFrame;
        window = m_frameWindow;
    }
    if (registry && frame)
        registry->unregisterDevice(frame);
    if (frame && window)
        Win::postMessage(window, WM_CLOSE_GUI);
    if (const auto& directory = getServiceDirectory()) {
        directory->deregisterService(m_httpDisplayService);
        directory->deregisterService(m_trainingService);
        directory->deregisterService(m_indicatorService);
        directory->deregisterService(m_systemMessageService);
    }
    // Callers that still hold the proxy must not reach a frame that goes with the module.
    m_httpDisplayService->setTarget(nullptr);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_keypadRegistry.reset();
    }
    void* const handle = getModuleThread();
    if (handle != nullptr && handle != INVALID_THREAD_HANDLE)
        static_cast<DidaruzuDovodoro::OSIL::Thread*>(handle)->join(GUI_THREAD_WAIT_MS);
}

void NuvoGuiModule::startRefocusThread() {
    auto activate = DidaruzuDovodoro::OSIL::openNamedEventObject(ACTIVATE_EVENT_NAME, false, false);
    if (!activate) {
        debug(getLogger(), L"No activate event; a second start cannot bring the display to the front");
        return;
    }
    m_activateEvent = std::move(activate);
    m_refocusStop = DidaruzuDovodoro::OSIL::createEventObject(true, false);
    if (!m_refocusStop)
        return;
    m_refocusThread = std::make_unique<DidaruzuDovodoro::OSIL::ThreadedMethod<NuvoGuiModule>>(
        this, &NuvoGuiModule::refocusLoop, getLogger(), L"GuiRefocus");
    m_refocusThread->resume();
}

void NuvoGuiModule::stopRefocusThread() {
    if (!m_refocusThread)
        return;
    m_refocusStop->set();
    m_refocusThread->join(DidaruzuDovodoro::OSIL::INFINITE_WAIT);
    m_refocusThread.reset();
    m_refocusStop.reset();
    m_activateEvent.reset();
}

std::uint32_t NuvoGuiModule::refocusLoop() {
    const Win::UINT refocus = Win::registerWindowMessage(REFOCUS_MESSAGE_NAME);
    const std::vector<DidaruzuDovodoro::OSIL::OSHandle> handles{m_refocusStop, m_activateEvent};
    for (;;) {
        unsigned index = 0;
        try {
            if (!DidaruzuDovodoro::OSIL::WaitableObject::waitForMultipleObjects(handles, index))
                continue;
        } catch (const std::exception&) {
            return 1;
        }
        if (index == 0)
            return 0;
        debug(getLogger(), L"Another instance asked for the display to come to the front");
        Win::postMessage(Win::HWND_BROADCAST, refocus);
    }
}

} // namespace NuvoGui
