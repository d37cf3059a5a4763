/*
 * Runs the GUI's main window: it creates the child controls and dialogs, paints the device texts
 * and turns window messages, menu commands and button clicks into calls on services. Notifications
 * that may arrive on other threads are posted to the window, so that the thread owning it does the
 * work. The services are held by weak references and locked for each use, with m_serviceMutex
 * guarding the references. onCreate registers the frame and its listener objects with the services
 * and onDestroy undoes this. The frame must be owned by a shared_ptr, because registration and
 * mainFrame() rely on weak_from_this().
 */
#include "LoadableModules/NuvoGui/gui/NuvoMainFrame.h"

#include "DidaruzuDovodoro/Logging/FunctionTrace.h"
#include "DidaruzuDovodoro/ServiceDirectory/ServiceLookup.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Assert.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/NamedProcessEvents.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "LoadableModules/NuvoGui/gui/DisplayServices.h"
#include "LoadableModules/NuvoGui/gui/IndicatorServiceImpl.h"
#include "LoadableModules/NuvoGui/gui/LinguaflipDialog.h"
#include "LoadableModules/NuvoGui/gui/Resources.h"
#include "LoadableModules/NuvoGui/gui/SystringText.h"
#include "LoadableModules/NuvoGui/gui/TrainingDialogs.h"
#include "Main/Environment/EnvironmentServiceV1.h"
#include "Main/ModuleManager/InProcessModuleLoaderServiceV2.h"

#include <exception>
#include <optional>

namespace NuvoGui {

using DidaruzuDovodoro::FunctionTrace;

namespace {

// Guards g_mainFrame, which is written at window creation, at window destruction and in the
// destructor, and read through mainFrame().
std::mutex g_mainFrameMutex;
// Weak, so that this global does not keep the frame alive; once the last owner lets go,
// mainFrame() returns null.
std::weak_ptr<NuvoMainFrame> g_mainFrame;

// SS_BITMAP makes the static control show the image that STM_SETIMAGE hands it; WS_CLIPSIBLINGS
// keeps overlapping child windows from drawing over each other.
constexpr std::uint32_t STATIC_BITMAP_STYLE =
    Win::WS_CHILD | Win::WS_VISIBLE | Win::WS_CLIPSIBLINGS | Win::SS_BITMAP; // 0x5400000E

// Command id sent to the headset dialog's window to act as a click on its control when
// WM_START_NEW_PAIRING arrives.
constexpr std::int32_t ID_HEADSET_NEW_PAIRING = 1006;

} // namespace

// ---------------------------------------------------------------------------------------------

void GuiMaintenanceModeListener::onMaintenanceModeEntered() {
    // Posted, not sent: the notifying thread goes on at once, and the frame reacts when its own
    // thread takes the message from the queue.
    Win::postMessage(m_frameWindow, WM_MAINT_MODE_ENTERED);
}

void GuiMaintenanceModeListener::onMaintenanceModeExited() {
    Win::postMessage(m_frameWindow, WM_MAINT_MODE_EXITED);
}

// Expands a pattern in the style of the Windows FormatMessage function, with inserts numbered from
// 1. For example L"V %1!s!%n%2" with the inserts {"7", "B"} gives "V 7", a line break and "B". A
// pattern that ends in a lone per cent sign, has an unclosed "!" or names an insert that was not
// passed gives an empty string, and the text built so far is dropped.
std::wstring formatMessageString(const std::wstring& pattern, const std::vector<std::wstring>& inserts) {
    std::wstring out;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        const wchar_t c = pattern[i];
        if (c != L'%') {
            out += c;
            continue;
        }
        if (++i >= pattern.size())
            return {}; // a lone per cent sign at the end
        const wchar_t next = pattern[i];
        if (next >= L'1' && next <= L'9') {
            // A number has one or two digits: "%12" is insert 12, not insert 1 followed by "2",
            // while "%123" is insert 12 followed by the character "3".
            std::size_t number = static_cast<std::size_t>(next - L'0');
            if (i + 1 < pattern.size() && pattern[i + 1] >= L'0' && pattern[i + 1] <= L'9') {
                number = number * 10 + static_cast<std::size_t>(pattern[i + 1] - L'0');
                ++i;
            }
            // An optional printf format "!...!" after the number; inserts are strings.
            if (i + 1 < pattern.size() && pattern[i + 1] == L'!') {
                // The search begins behind the opening "!". The format between the marks is
                // skipped without being interpreted, and setting i to the closing mark lets the
                // loop go on with the character after it.
                const std::size_t end = pattern.find(L'!', i + 2);
                if (end == std::wstring::npos)
                    return {};
                i = end;
            }
            // The first digit is 1 to 9, so number is at least 1 and number - 1 below cannot wrap
            // around.
            if (number > inserts.size())
                return {};
            out += inserts[number - 1];
        } else if (next == L'n') {
            out += L'\n';
        } else if (next == L'0') {
            return out; // ends the message
        } else {
            out += next; // "%%", "%.", "%!" and the like: the character itself
        }
    }
    return out;
}

// ---------------------------------------------------------------------------------------------

NuvoMainFrame::NuvoMainFrame(std::shared_ptr<SystemMessageNotificationServiceImpl> systemMessageService,
                             std::shared_ptr<IndicatorServiceImpl> indicatorService,
                             std::shared_ptr<TrainingServiceImpl> trainingService,
                             std::shared_ptr<DidaruzuDovodoro::ServiceDirectoryV1> serviceDirectory,
                             std::shared_ptr<DidaruzuDovodoro::Logger> logger,
                             std::shared_ptr<DidaruzuDovodoro::LanguageSystringServiceV2> systringService)
    : m_serviceDirectory(std::move(serviceDirectory)),
      m_trainingDialog(std::make_unique<TrainingDialog>(systringService)),
      m_maintenanceDialog(std::make_unique<MaintenanceModeDialog>(systringService)),
      m_linguaflipDialog(std::make_unique<LinguaflipDialog>(systringService, logger)),
      m_systemMessageService(std::move(systemMessageService)), m_trainingService(std::move(trainingService)),
      m_indicatorService(std::move(indicatorService)), m_systringService(systringService),
      m_headsetDialog(std::make_unique<HeadsetDialog>(systringService, logger)), m_logger(std::move(logger)) {
    // Windows hands out the same id to each program that registers this name, so another process
    // can address the frame with it. The id is known only at run time, which is why
    // processWindowMessage compares it outside its switch.
    m_refocusMessage = Win::registerWindowMessage(REFOCUS_MESSAGE_NAME);
    FunctionTrace trace(m_logger, L"NuvoMainFrame::ctor()");
    // Owned by the frame: the static control only displays it, and the destructor deletes it after
    // the window has been destroyed.
    m_logoBitmap = Win::loadBitmap(BITMAP_LOGO);
    loadDeviceTexts();

    using namespace DidaruzuDovodoro;
    // The results are kept as weak references, so the frame does not prolong a service's life. A
    // service that is absent shows up as a null pointer from the accessors below, and each user
    // has to check for that.
    m_maintenanceService = lookupService<MaintenanceModeServiceV1>(
        m_serviceDirectory, MaintenanceModeServiceV1::REGISTRATION_NAME);
    m_configParamService =
        lookupService<ConfigParamSvcV1>(m_serviceDirectory, ConfigParamSvcV1::REGISTRATION_NAME);
    m_moduleLoaderService = lookupService<InProcessModuleLoaderServiceV2>(
        m_serviceDirectory, InProcessModuleLoaderServiceV2::REGISTRATION_NAME);
    m_pairingService = lookupService<Audio::OmbraPairingServiceV1>(
        m_serviceDirectory, Audio::OmbraPairingServiceV1::REGISTRATION_NAME);
    m_headsetDialog->setPairingService(m_pairingService);
}

NuvoMainFrame::~NuvoMainFrame() {
    // The dialogs' windows are children of the frame: they go first.
    if (isWindow())
        destroyWindow();
    {
        // When the destructor runs, the last owner is gone and a reference to this frame has
        // already expired. If the global has since been set to another, living frame, expired() is
        // false and that entry stays.
        std::lock_guard lock(g_mainFrameMutex);
        if (g_mainFrame.expired())
            g_mainFrame.reset();
    }
    if (m_logoBitmap)
        Win::deleteObject(m_logoBitmap);
}

// The returned shared_ptr keeps the frame alive while the caller uses it, even if the other owners
// release it meanwhile. Null when no frame has been published or the last one is gone.
std::shared_ptr<NuvoMainFrame> NuvoMainFrame::mainFrame() {
    std::lock_guard lock(g_mainFrameMutex);
    return g_mainFrame.lock();
}

// The frame is published before the window is created, so that code running during WM_CREATE can
// already find it through mainFrame(). The lock is released before create(), since message
// handlers that run inside it may take the same mutex.
Win::HWND NuvoMainFrame::createFrameWindow(std::uint32_t style, std::uint32_t exStyle) {
    {
        std::weak_ptr<NuvoMainFrame> self = weak_from_this();
        std::lock_guard lock(g_mainFrameMutex);
        g_mainFrame = self;
    }
    return create(0, getInitialRect(), L"", style, exStyle);
}

Win::Rect NuvoMainFrame::getInitialRect() {
    return Win::Rect{100, 100, 345, 400};
}

// Returns a copy made under the lock, because setLogger may swap the logger meanwhile; the
// caller's copy keeps the old logger alive until it has finished writing.
std::shared_ptr<DidaruzuDovodoro::Logger> NuvoMainFrame::logger() const {
    std::lock_guard lock(m_loggerMutex);
    return m_logger;
}

// This and the next accessors turn a weak reference into a shared one under m_serviceMutex. The
// caller then works without the mutex, and the service cannot vanish during the call. The result
// is null once the service is gone; for the maintenance, parameter and pairing services also after
// onDestroy has reset the reference.
std::shared_ptr<DidaruzuDovodoro::MaintenanceModeServiceV1> NuvoMainFrame::maintenanceService() const {
    std::lock_guard lock(m_serviceMutex);
    return m_maintenanceService.lock();
}
std::shared_ptr<ConfigParamSvcV1> NuvoMainFrame::configParamService() const {
    std::lock_guard lock(m_serviceMutex);
    return m_configParamService.lock();
}
std::shared_ptr<DidaruzuDovodoro::InProcessModuleLoaderServiceV1> NuvoMainFrame::moduleLoaderService() const {
    std::lock_guard lock(m_serviceMutex);
    return m_moduleLoaderService.lock();
}
std::shared_ptr<DidaruzuDovodoro::Audio::OmbraPairingServiceV1> NuvoMainFrame::pairingService() const {
    std::lock_guard lock(m_serviceMutex);
    return m_pairingService.lock();
}
// Hands out the reference itself, for a holder that should not keep the service alive and locks it
// at the moment of use.
std::weak_ptr<DidaruzuDovodoro::Audio::OmbraPairingServiceV1> NuvoMainFrame::pairingServiceReference() const {
    std::lock_guard lock(m_serviceMutex);
    return m_pairingService;
}
// Null until onCreate has stored the listener, and again after onDestroy has moved it out.
std::shared_ptr<OmbraPairingListenerImpl> NuvoMainFrame::pairingListener() const {
    std::lock_guard lock(m_serviceMutex);
    return m_pairingListener;
}

std::wstring NuvoMainFrame::text(std::int32_t id) const {
    return systringText(m_systringService, id);
}

bool NuvoMainFrame::isMaintenanceActive() {
    auto service = maintenanceService();
    return service && service->isMaintenanceModeActive();
}

// ---------------------------------------------------------------------------------------------
// Message map.

bool NuvoMainFrame::processWindowMessage(Win::HWND hwnd, Win::UINT message, Win::WPARAM wParam,
                                         Win::LPARAM lParam, Win::LRESULT& result) {
    // True means the message is finished and result is its answer; false leaves it to further
    // processing. The try block keeps exceptions from handlers from travelling out through the
    // window procedure.
    try {
        bool handled = true;
        result = 0;
        switch (message) {
        case Win::WM_CREATE:
            // Creation has its own handler because its failure needs another answer: -1 makes
            // Windows give up creating the window, whereas the general handler's 0 would let
            // creation go on.
            try {
                // Stored before onCreate registers any listener, so that a notification arriving
                // during registration already has a window to post to.
                m_frameWindow.store(hwnd);
                result = onCreate(message, wParam, lParam, handled);
            } catch (const std::exception& error) {
                BRONTHEIM_LOG(logger(), error,
                              L"Main frame window not created: " +
                                  DidaruzuDovodoro::OSIL::widen(error.what()));
                result = -1;
                handled = true;
            }
            return handled;
        case Win::WM_PAINT:
            result = onPaint();
            return true;
        case Win::WM_DESTROY:
            result = onDestroy(message, wParam, lParam, handled);
            return handled;
        case Win::WM_ACTIVATE:
            onActivate(wParam, lParam);
            return false;
        case WM_CLOSE_GUI:
            result = onCloseGui();
            return true;
        case Win::WM_SIZE:
            // A minimised window has no useful client area, so the layout is left alone until it
            // is restored or maximised.
            if (wParam == Win::SIZE_RESTORED || wParam == Win::SIZE_MAXIMIZED) {
                invalidate(true);
                relayout();
                return true;
            }
            return false;
        case Win::WM_CLOSE:
            BRONTHEIM_LOG(logger(), info, L"Received a WM_CLOSE - CE");
            // Handled here, so the default reaction of destroying the window does not take place.
            // The frame only asks for the shutdown and stays open; WM_CLOSE_GUI is the message
            // that destroys it.
            requestExit(true);
            return true;
        default:
            break;
        }
        if (message == m_refocusMessage) {
            result = onWakeup();
            return true;
        }
        switch (message) {
        case WM_MAINT_MODE_ENTERED:
            result = onMaintenanceModeEntered();
            return true;
        case WM_MAINT_MODE_EXITED:
            result = onMaintenanceModeExited();
            return true;
        case WM_START_NEW_PAIRING:
            // The dialog comes first, because the command below is sent to its window handle.
            showHeadsetDialog(handled);
            result = Win::sendMessage(m_headsetDialog->handle(), Win::WM_COMMAND,
                                      Win::makeWParam(ID_HEADSET_NEW_PAIRING, Win::BN_CLICKED));
            return true;
        case WM_SHOW_HEADSET_DIALOG:
            result = showHeadsetDialog(handled);
            return handled;
        case WM_SYSTRINGS_CHANGED:
            result = onSystringsChangedMessage();
            return true;
        case WM_HEADSET_STATUS_CHANGED:
        case WM_HEADSET_LIST_CHANGED:
            // lParam is a token, not a pointer: updatePairingStatus stores the texts in
            // m_pendingPairingTexts and posts only the key. An entry is taken out on first use,
            // and a key no longer in the map leaves the dialog's texts as they are. With 0, as for
            // a plain list change, there are no texts and only the refresh happens.
            if (lParam != 0) {
                std::optional<PairingTexts> texts;
                {
                    std::lock_guard lock(m_serviceMutex);
                    if (auto it = m_pendingPairingTexts.find(lParam); it != m_pendingPairingTexts.end()) {
                        // Moved out under the lock and applied after it is released, so that the
                        // calls into the dialog do not run while m_serviceMutex is held.
                        texts = std::move(it->second);
                        m_pendingPairingTexts.erase(it);
                    }
                }
                if (texts) {
                    m_headsetDialog->setStatusText(texts->statusText);
                    m_headsetDialog->setIdText(texts->idText);
                }
            }
            m_headsetDialog->refresh();
            return true;
        case WM_SET_HEADSET_STATUS:
            // The senders in this class pass 1 in lParam and a status from 0 to 4 in wParam. Other
            // combinations are swallowed without effect.
            if (lParam == 1 && wParam <= 4)
                setHeadsetStatus(static_cast<int>(wParam));
            return true;
        case Win::WM_KEYDOWN:
            // Auto-repeat messages, which have the "was down" bit set, never reach handleKeyDown.
            // A key that is not consumed is passed on with false.
            if ((lParam & Win::KEY_WAS_DOWN) != 0 || !handleKeyDown(wParam)) {
                result = 1;
                return false;
            }
            return true;
        case Win::WM_KEYUP:
            if (!handleKeyUp(wParam)) {
                result = 1;
                return false;
            }
            return true;
        case WM_HEADSET_DIALOG_OK:
            Win::sendMessage(m_headsetDialog->handle(), Win::WM_COMMAND,
                             Win::makeWParam(Win::IDOK, Win::BN_CLICKED));
            return true;
        case Win::WM_TIMER:
            onMaintenanceTimer(wParam);
            return true;
        case Win::WM_COMMAND:
            return onCommand(wParam, lParam, result);
        case WM_KEYPAD_STATE:
            updateControls();
            return true;
        case WM_CONFIG_PARAMS_CHANGED:
            // Second half of onConfigParamsChanged: the value is read here, on the window's
            // thread, and not inside the service's notification.
            if (auto service = configParamService()) {
                std::wstring port;
                service->getParam(L"printerport", port);
                setPrinterPort(port);
            } else {
                BRONTHEIM_LOG(logger(), warn, L"Can't update printer port GUI - no service");
            }
            return true;
        default:
            return false;
        }
    } catch (const std::exception& error) {
        BRONTHEIM_LOG(logger(), error,
                      L"Main frame message " + std::to_wstring(message) + L" failed: " +
                          DidaruzuDovodoro::OSIL::widen(error.what()));
    } catch (...) {
        BRONTHEIM_LOG(logger(), error, L"Main frame message " + std::to_wstring(message) + L" failed");
    }
    // Reached only after an exception has been caught: the failed message counts as handled, with
    // the answer 0.
    result = 0;
    return true;
}

bool NuvoMainFrame::onCommand(Win::WPARAM wParam, Win::LPARAM, Win::LRESULT& result) {
    using R = DidaruzuDovodoro::R7KeypadEventReceiver;
    // The low word of wParam is the id of the menu item or control. The notification code in the
    // high word is not looked at, so a menu item and a button with the same id take the same path.
    // Most handlers may clear handled to pass the command on.
    bool handled = true;
    switch (Win::loWord(wParam)) {
    case ID_PLAY_PAUSE:
        result = onKey(&R::playPressed, &R::playReleased, L"PlayPause pressed, but no receiver", handled);
        return handled;
    case ID_PLUS:
        result = onKey(&R::plusPressed, &R::plusReleased, L"Plus pressed, but no receiver", handled);
        return handled;
    case ID_MINUS:
        result = onKey(&R::minusPressed, &R::minusReleased, L"Minus pressed, but no receiver", handled);
        return handled;
    case ID_OPERATOR:
        result =
            onKey(&R::operatorPressed, &R::operatorReleased, L"Operator pressed, but no receiver", handled);
        return handled;
    case ID_ENTER_MAINTENANCE:
        result = onEnterMaintenanceMode(handled);
        return handled;
    case ID_EXIT:
        result = onExit(handled);
        return handled;
    case ID_HEADSET:
        result = showHeadsetDialog(handled);
        return handled;
    case ID_LANGUAGE_CHANGE:
        result = onVoiceSwitch(handled);
        return handled;
    case ID_EXIT_MAINTENANCE:
        result = onExitMaintenanceMode(handled);
        return handled;
    case ID_PAIRING:
        result = onPairingButton();
        return true;
    default:
        return false;
    }
}

// ---------------------------------------------------------------------------------------------
// Creation and destruction.

Win::LRESULT NuvoMainFrame::onCreate(Win::UINT, Win::WPARAM, Win::LPARAM, bool& handled) {
    FunctionTrace trace(logger(), L"NuvoMainFrame::onCreate()");
    const Win::HWND hwnd = handle();
    setWindowText(text(1020));

    createToolsMenu();
    createLogo();
    createButtons();
    createIndicator();

    std::wstring printerPort;
    // The frame registers before it reads the value: a change between the two steps posts
    // WM_CONFIG_PARAMS_CHANGED and leads to a second read, so it is not missed.
    if (auto service = configParamService()) {
        if (auto self = weak_from_this().lock())
            service->registerListener(std::static_pointer_cast<ConfigParamListenerV1>(self));
        service->getParam(L"printerport", printerPort);
    } else {
        BRONTHEIM_LOG(logger(), warn, L"NUVO Gui can't get config param service");
    }

    if (m_systringService) {
        if (auto self = weak_from_this().lock())
            m_systringService->registerListener(
                std::static_pointer_cast<DidaruzuDovodoro::LanguageSystringListenerV1>(self));
    }

    // Without the parameter service the port is still empty here, and the line shows "---".
    setPrinterPort(printerPort);

    // A separate small object that knows only the window handle. The frame keeps it because
    // unregistering in onDestroy needs the same object.
    m_maintenanceListener = std::make_shared<GuiMaintenanceModeListener>(hwnd);
    if (auto service = maintenanceService()) {
        service->registerListener(m_maintenanceListener);
        // Inverted, so that the first paint places the logo and the indicator.
        m_laidOutInMaintenance = !service->isMaintenanceModeActive();
    }

    if (const Win::HWND training = m_trainingDialog->create(hwnd)) {
        // Recording the child makes relayout move it on size changes; the handle stored below lets
        // systringsChanged post to the dialog directly.
        recordChild(GRAPHIC_TRAINING, training);
        Win::Window(training).moveWindow(calculateRect(GRAPHIC_TRAINING), true);
        m_trainingWindow.store(training);
        if (m_trainingService)
            m_trainingService->setWindow(training);
    }

    // The listener is stored in m_pairingListener before the service learns of it, because
    // updatePairingStatus asks pairingListener() whether a search is running. The mutex is free
    // again by the time of registration, so a callback made at once can use the accessors.
    auto listener = std::make_shared<OmbraPairingListenerImpl>(m_systringService, logger(), hwnd);
    if (auto self = weak_from_this().lock())
        listener->setFrame(std::static_pointer_cast<PairingFrame>(self));
    {
        std::lock_guard lock(m_serviceMutex);
        m_pairingListener = listener;
    }
    if (auto service = pairingService()) {
        service->registerPairingListener(listener);
        service->registerSearchListener(listener);
    } else {
        BRONTHEIM_LOG(logger(), warn, L"No Ombra pairing service. DRAVO indications will not show up");
    }

    // Set as the last step: onDestroy posts the quit message only if this is true, so a frame
    // whose creation failed does not end the message loop.
    m_created = true;
    handled = false;
    return 0;
}

void NuvoMainFrame::createLogo() {
    const Win::Rect rect = calculateRect(GRAPHIC_LOGO);
    Win::CreateStruct cs;
    cs.parent = handle();
    cs.rect = rect;
    cs.style = STATIC_BITMAP_STYLE;
    cs.className = Win::CLASS_STATIC;
    cs.text = L"Logo";
    m_logoWindow = Win::createWindow(cs);
    // The bitmap is only lent to the control. The handle stays with m_logoBitmap and has to
    // outlive this window.
    Win::sendMessage(m_logoWindow, Win::STM_SETIMAGE, Win::IMAGE_BITMAP,
                     static_cast<Win::LPARAM>(m_logoBitmap));
    recordChild(GRAPHIC_LOGO, m_logoWindow);
}

void NuvoMainFrame::createIndicator() {
    const Win::Rect rect = calculateRect(GRAPHIC_INDICATOR);
    Win::CreateStruct cs;
    cs.parent = handle();
    cs.rect = rect;
    cs.style = STATIC_BITMAP_STYLE;
    cs.className = Win::CLASS_STATIC;
    cs.text = L"Indicator";
    m_indicatorWindow = Win::createWindow(cs);
    if (m_indicatorService) {
        // The window is attached before the indicator is set, so that the service already has a
        // place to show it.
        m_indicatorService->attachWindow(m_indicatorWindow);
        m_indicatorService->setIndicator(1);
    }
    recordChild(GRAPHIC_INDICATOR, m_indicatorWindow);
}

Win::LRESULT NuvoMainFrame::onDestroy(Win::UINT, Win::WPARAM, Win::LPARAM, bool& handled) {
    std::shared_ptr<DidaruzuDovodoro::MaintenanceModeServiceV1> maintenance;
    std::shared_ptr<ConfigParamSvcV1> config;
    std::shared_ptr<DidaruzuDovodoro::Audio::OmbraPairingServiceV1> pairing;
    std::shared_ptr<OmbraPairingListenerImpl> listener;
    {
        // Takes over the references in one step. From then on the accessors for these services
        // return null to other threads, while the local copies keep the services alive long enough
        // to unregister from them.
        std::lock_guard lock(m_serviceMutex);
        maintenance = m_maintenanceService.lock();
        config = m_configParamService.lock();
        pairing = m_pairingService.lock();
        listener = std::move(m_pairingListener);
        m_maintenanceService.reset();
        m_configParamService.reset();
        m_pairingService.reset();
        // Tokens still waiting in the message queue no longer have a receiver, so their texts are
        // dropped.
        m_pendingPairingTexts.clear();
    }
    // The calls into the services are made without the frame's lock.
    if (maintenance && m_maintenanceListener)
        maintenance->unregisterListener(m_maintenanceListener);
    m_maintenanceListener.reset();
    maintenance.reset();

    // Null when no shared_ptr owns the frame any more, for instance when its destructor destroys
    // the window. The steps that have to pass the frame as a shared pointer are then skipped.
    auto self = weak_from_this().lock();
    if (config) {
        if (self)
            config->unregisterListener(std::static_pointer_cast<ConfigParamListenerV1>(self));
    } else {
        BRONTHEIM_LOG(logger(), error, L"Failed to get config param service during gui destroy");
    }
    config.reset();

    if (m_systringService && self)
        m_systringService->unregisterListener(
            std::static_pointer_cast<DidaruzuDovodoro::LanguageSystringListenerV1>(self));

    if (pairing && listener) {
        pairing->unregisterPairingListener(listener);
        pairing->unregisterSearchListener(listener);
    }
    listener.reset();
    // The headset dialog received its own reference to the pairing service in the constructor and
    // gives it up here as well.
    m_headsetDialog->releasePairingService();
    pairing.reset();

    {
        std::lock_guard lock(g_mainFrameMutex);
        // Clears the global only if it has expired or names this frame; an entry for another
        // living frame is left in place.
        auto current = g_mainFrame.lock();
        if (!current || current.get() == this)
            g_mainFrame.reset();
    }
    // Threads that post from now on read 0 instead of a handle that no longer exists and that
    // Windows may give to another window.
    m_frameWindow.store(0);
    m_trainingWindow.store(0);

    // The frame-window base's part: a top-level frame ends the GUI thread's loop.
    if (m_created && (Win::getWindowStyle(handle()) & Win::WS_CHILD) == 0)
        Win::postQuitMessage(1);
    // Cleared after the check above, which still needs the value.
    m_created = false;
    handled = false;
    return 0;
}

Win::LRESULT NuvoMainFrame::onCloseGui() {
    // Keys are switched off first, then the maintenance dialog and its timer go, so that neither
    // acts on a frame being torn down. destroyWindow comes last, because it leads to onDestroy,
    // which drops the service references.
    disableKeys();
    if (m_maintenanceDialog->isWindow())
        m_maintenanceDialog->destroyWindow();
    killTimer(MAINTENANCE_TIMER_ID);
    destroyWindow();
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Painting and texts.

Win::LRESULT NuvoMainFrame::onPaint() {
    Win::PaintStruct ps;
    Win::DeviceContext* dc = Win::beginPaint(handle(), ps);
    if (!dc)
        return 0;
    // Works as a cursor: each drawn line moves its top down by the line's height, and the next
    // line is placed in what is left.
    Win::Rect remaining = calculateRect(GRAPHIC_TEXT);
    // Without a maintenance mode service the frame counts as not in maintenance mode.
    const bool inMaintenance = isMaintenanceActive();
    const Win::HFONT oldFont =
        dc->selectFont(static_cast<Win::HFONT>(Win::getStockObject(Win::DEFAULT_GUI_FONT)));

    const auto drawLine = [&](const std::wstring& line) {
        constexpr Win::UINT format = Win::DT_WORDBREAK | Win::DT_CENTER;
        // DT_CALCRECT draws nothing but changes the rectangle it is given, so measuring and
        // drawing each get a fresh copy and the full width remains available for centring.
        Win::Rect measured = remaining;
        const std::int32_t height = Win::drawText(dc, line, measured, format | Win::DT_CALCRECT);
        Win::Rect target = remaining;
        Win::drawText(dc, line, target, format);
        remaining.top += height;
    };
    // Maintenance mode shows only the version and the device id; otherwise the hardware and the
    // printer port are drawn too, in the order given here.
    drawLine(m_versionText);
    if (!inMaintenance)
        drawLine(m_hardwareText);
    drawLine(m_deviceIdText);
    if (!inMaintenance)
        drawLine(m_printerPortText);

    // The device context goes back with the font it came with, before endPaint releases it.
    dc->selectFont(oldFont);
    m_textBottom = remaining.top;

    if (inMaintenance && m_maintenanceDialog->isWindow()) {
        m_maintenanceDialog->moveWindow(calculateRect(GRAPHIC_MAINTENANCE), true);
        m_maintenanceDialog->showWindow(Win::SW_SHOW);
    }
    if (inMaintenance != m_laidOutInMaintenance) {
        // Moved only when the mode has changed since the last layout, not on each paint, since
        // moving with repaint causes further painting.
        Win::Window(m_logoWindow).moveWindow(calculateRect(GRAPHIC_LOGO), true);
        Win::Window(m_indicatorWindow).moveWindow(calculateRect(GRAPHIC_INDICATOR), true);
        m_laidOutInMaintenance = inMaintenance;
    }
    updateControls();
    Win::endPaint(handle(), ps);
    return 0;
}

void NuvoMainFrame::loadDeviceTexts() {
    // The environment is read again on each call, as this runs in the constructor and after each
    // language change. Without the service the values stay empty and only the words of the
    // patterns remain.
    auto environment = DidaruzuDovodoro::lookupService<DidaruzuDovodoro::EnvironmentServiceV1>(
        m_serviceDirectory, DidaruzuDovodoro::EnvironmentServiceV1::REGISTRATION_NAME);
    const auto value = [&](const wchar_t* key) {
        std::wstring v;
        if (environment)
            environment->getValue(key, v);
        return v;
    };
    // The language id is appended after a dot: the pattern "Version %1" with the value "3.1" and
    // the id "DE" gives "Version 3.1.DE".
    m_versionText = formatEnvironmentText(1027, L"SwVersion.Displayed") + L"." + value(L"SwVersion.LangID");
    m_deviceType = value(L"Device.Type");
    // One string with a line break, so onPaint draws it as a single block and its measured height
    // covers both parts.
    m_hardwareText = formatEnvironmentText(1029, L"SwVersion.TargetHardware") + L"\n" +
                     formatEnvironmentText(1030, L"Device.Type");
    m_deviceIdText = formatEnvironmentText(1028, L"Device.Id");
}

std::wstring NuvoMainFrame::formatEnvironmentText(std::int32_t textId, const std::wstring& key) {
    std::wstring value;
    if (auto environment = DidaruzuDovodoro::lookupService<DidaruzuDovodoro::EnvironmentServiceV1>(
            m_serviceDirectory, DidaruzuDovodoro::EnvironmentServiceV1::REGISTRATION_NAME))
        environment->getValue(key, value);
    // The value is the only insert, so a translated pattern may use %1 but not %2 or higher;
    // otherwise the whole text comes out empty.
    return formatMessageString(text(textId), {value});
}

void NuvoMainFrame::setPrinterPort(const std::wstring& port) {
    // The bare port is kept beside the finished text, so that a language change can rebuild the
    // label without asking the service.
    m_printerPort = port;
    m_printerPortText = text(1062) + L" " + (port.empty() ? std::wstring(L"---") : port);
    invalidate(true);
}

void NuvoMainFrame::setLogger(std::shared_ptr<DidaruzuDovodoro::Logger> logger) {
    std::lock_guard lock(m_loggerMutex);
    m_logger = std::move(logger);
}

void NuvoMainFrame::onConfigParamsChanged() {
    // Called on the parameter service's thread, maybe under its lock: the GUI thread reads the
    // parameter.
    if (!Win::postMessage(m_frameWindow.load(), WM_CONFIG_PARAMS_CHANGED)) {
        if (!configParamService())
            BRONTHEIM_LOG(logger(), warn, L"Can't update printer port GUI - no service");
    }
}

void NuvoMainFrame::systringsChanged() {
    // Only posts, so the caller does not wait for the GUI. The frame and the training dialog each
    // get their own message, since each renews its own texts.
    Win::postMessage(m_frameWindow.load(), WM_SYSTRINGS_CHANGED);
    Win::postMessage(m_trainingWindow.load(), WM_SYSTRINGS_CHANGED);
}

Win::LRESULT NuvoMainFrame::onSystringsChangedMessage() {
    if (m_toolsMenu) {
        Win::destroyMenu(m_toolsMenu);
        // Zeroed at once, so that no handle to a destroyed menu remains if building the new one
        // fails.
        m_toolsMenu = 0;
    }
    createToolsMenu();
    loadDeviceTexts();
    setPrinterPort(m_printerPort);
    // Without a listener the pairing part is not set up, and there is no status text to translate.
    if (pairingListener())
        updatePairingStatus();
    invalidate(true);
    return 0;
}

void NuvoMainFrame::relayout() {
    for (const auto& [id, child] : m_layoutChildren) {
        // The list may still hold windows that have been destroyed since they were recorded; these
        // are passed over.
        if (!Win::isWindow(child))
            continue;
        Win::Window(child).moveWindow(
            id == GRAPHIC_LANGUAGE_CHANGE ? languageChangeRect() : calculateRect(id), true);
    }
}

// ---------------------------------------------------------------------------------------------
// Activation and refocus.

void NuvoMainFrame::onActivate(Win::WPARAM wParam, Win::LPARAM lParam) {
    const auto other = static_cast<Win::HWND>(lParam);
    // Focus moving between the frame and a window it owns does not count as a change of
    // activation. When requestExit opens its message box, the frame gets WA_INACTIVE with that box
    // in lParam, and the message service is not told.
    if (other != 0 && Win::getWindow(other, Win::GW_OWNER) == handle())
        return;
    switch (Win::loWord(wParam)) {
    case Win::WA_INACTIVE:
        BRONTHEIM_LOG(logger(), debug, L"GUI got an indication that the app was deactivated");
        if (m_systemMessageService)
            m_systemMessageService->notifyDeactivated();
        break;
    case Win::WA_ACTIVE:
    case Win::WA_CLICKACTIVE:
        if (m_systemMessageService)
            m_systemMessageService->notifyActivated();
        break;
    default:
        DidaruzuDovodoro::OSIL::OSIL_Assert("0", "CeMainFrame", 1231);
        break;
    }
}

Win::LRESULT NuvoMainFrame::onWakeup() {
    BRONTHEIM_LOG(logger(), debug, L"NUvoMainFrame::onWakeup()");
    // Bringing a minimised window to the foreground does not restore it, so that is done first.
    if (Win::isIconic(handle()))
        showWindow(Win::SW_RESTORE);
    Win::setForegroundWindow(handle());
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Keys and exit.

void NuvoMainFrame::setKeypadEventReceiver(std::weak_ptr<DidaruzuDovodoro::R7KeypadEventReceiver> receiver) {
    // Held weakly and under the same mutex as the services: the receiver may go away at any time,
    // and onKey and requestExit lock it just before use.
    std::lock_guard lock(m_serviceMutex);
    m_keypadReceiver = std::move(receiver);
}

void NuvoMainFrame::enableKeys() {
    FunctionTrace trace(logger(), L"NuvoMainFrame::onEnable (KeypadFeedbackHandler)");
    // The flag is set before the message is posted, so the handler of WM_KEYPAD_STATE sees the new
    // value. disableKeys keeps the same order.
    m_keypadEnabled.store(true);
    Win::postMessage(m_frameWindow.load(), WM_KEYPAD_STATE);
}

void NuvoMainFrame::disableKeys() {
    FunctionTrace trace(logger(), L"NuvoMainFrame::onDisable (KeypadFeedbackHandler)");
    m_keypadEnabled.store(false);
    Win::postMessage(m_frameWindow.load(), WM_KEYPAD_STATE);
}

bool NuvoMainFrame::areKeysEnabled() {
    auto log = logger();
    FunctionTrace trace(log, L"NuvoMainFrame::isEnabled (KeypadFeedbackHandler)");
    // Reads the atomic flag directly, so the answer is available on any thread and does not depend
    // on the window.
    const bool enabled = m_keypadEnabled.load();
    BRONTHEIM_LOG(log, debug, std::wstring(L"(returning ") + (enabled ? L"true" : L"false") + L")");
    return enabled;
}

bool NuvoMainFrame::handleKeyDown(Win::WPARAM) {
    return false;
}

bool NuvoMainFrame::handleKeyUp(Win::WPARAM) {
    return false;
}

void NuvoMainFrame::updateControls() {}

// Serves the play, plus, minus and operator commands through pointers to member functions. One
// click yields a full keystroke, pressed and then released. The mutex is released before these
// calls, so the receiver may call back into the frame. Without a receiver the command is logged
// and reported as not handled, with result 1.
Win::LRESULT NuvoMainFrame::onKey(void (DidaruzuDovodoro::R7KeypadEventReceiver::*pressed)(),
                                  void (DidaruzuDovodoro::R7KeypadEventReceiver::*released)(),
                                  const wchar_t* missingText, bool& handled) {
    std::shared_ptr<DidaruzuDovodoro::R7KeypadEventReceiver> receiver;
    {
        std::lock_guard lock(m_serviceMutex);
        receiver = m_keypadReceiver.lock();
    }
    if (!receiver) {
        BRONTHEIM_LOG(logger(), warn, missingText);
        handled = false;
        return 1;
    }
    ((*receiver).*pressed)();
    ((*receiver).*released)();
    handled = true;
    return 0;
}

void NuvoMainFrame::requestExit(bool askUser) {
    if (askUser) {
        std::int32_t messageId = 1024;
        Win::UINT icon = Win::MB_ICONQUESTION;
        if (auto loader = moduleLoaderService()) {
            // Operations still pending in the module loader change the question and its icon, but
            // the user may still choose to exit.
            const unsigned pending = loader->getNumPendingOperations();
            if (pending != 0) {
                BRONTHEIM_LOG(logger(), debug,
                              L"Module loader reports " + std::to_wstring(pending) + L" pending operations.");
                messageId = 1025;
                icon = Win::MB_ICONEXCLAMATION;
            }
        }
        if (Win::messageBox(handle(), text(messageId), text(1026), Win::MB_YESNO | icon) == Win::IDNO)
            return;
    }
    // Fetched only after the question is answered: the message box keeps processing messages while
    // open, and the receiver may have changed or gone by then.
    std::shared_ptr<DidaruzuDovodoro::R7KeypadEventReceiver> receiver;
    {
        std::lock_guard lock(m_serviceMutex);
        receiver = m_keypadReceiver.lock();
    }
    // With a receiver, the exit is just a shutdown key pressed and released, and what follows is
    // left to the receiver. The named event below is the fallback for when there is none.
    if (receiver) {
        receiver->shutdownPressed();
        receiver->shutdownReleased();
        return;
    }
    BRONTHEIM_LOG(logger(), error, L"GUI Exit, but no receiver. Initiating PSControl shutdown");
    if (auto event = DidaruzuDovodoro::OSIL::createNamedShutdownEvent(0))
        event->set();
}

// ---------------------------------------------------------------------------------------------
// The headset.

Win::LRESULT NuvoMainFrame::showHeadsetDialog(bool& handled) {
    // Without a pairing service the message is left unhandled. While the training is visible it
    // counts as handled, but nothing is shown.
    if (!pairingService()) {
        handled = false;
        return 0;
    }
    handled = true;
    if (m_trainingService && m_trainingService->isVisible())
        return 0;
    if (auto maintenance = maintenanceService(); maintenance && maintenance->isMaintenanceModeActive())
        maintenance->exitMaintenanceMode();
    // The window is created on first use and reused later; placing and showing it happen on each
    // call.
    if (!m_headsetDialog->hasWindow())
        m_headsetDialog->create(handle());
    m_headsetDialog->moveWindow(calculateRect(GRAPHIC_HEADSET_DIALOG), true);
    m_headsetDialog->showWindow(Win::SW_SHOW);
    updateControls();
    return 0;
}

Win::LRESULT NuvoMainFrame::onPairingButton() {
    if (m_trainingService && m_trainingService->isVisible()) {
        BRONTHEIM_LOG(logger(), info, L"Training service is visible. Ignoring DRAVO button press");
        return 0;
    }
    auto service = pairingService();
    if (!service) {
        BRONTHEIM_LOG(logger(), warn, L"Pressed DRAVO button, but no Ombra service. Ignoring");
        return 0;
    }
    // The state decides which messages the frame sends itself. State 102, for example, shows the
    // dialog and then sets status 3; an unknown state does nothing. sendMessage returns only after
    // the message has been handled, so the dialog request is finished before the status is set.
    const std::int32_t state = service->getPairingStatus();
    // Released before the messages are sent: their handlers fetch their own reference, and this
    // one would keep the service alive for no use.
    service.reset();
    const Win::HWND self = handle();
    switch (state) {
    case 100:
        Win::sendMessage(self, WM_SET_HEADSET_STATUS, 0, 1);
        break;
    case 101:
        Win::sendMessage(self, WM_START_NEW_PAIRING);
        break;
    case 102:
    case 103:
        Win::sendMessage(self, WM_SHOW_HEADSET_DIALOG);
        Win::sendMessage(self, WM_SET_HEADSET_STATUS, 3, 1);
        break;
    case 104:
        Win::sendMessage(self, WM_SHOW_HEADSET_DIALOG);
        Win::sendMessage(self, WM_SET_HEADSET_STATUS, 4, 1);
        break;
    default:
        break;
    }
    return 0;
}

void NuvoMainFrame::updatePairingStatus() {
    // Works on the published frame and not on this; the shared pointer keeps it alive until the
    // messages have been posted.
    auto frame = mainFrame();
    if (!frame) {
        BRONTHEIM_LOG(logger(), warn, L"Warning! No mainframe pointer to update the OmbraStatusListener");
        return;
    }
    auto service = frame->pairingService();
    if (!service) {
        BRONTHEIM_LOG(logger(), warn, L"Warning! No Ombra pairing service to update the OmbraStatusListener");
        return;
    }
    auto listener = frame->pairingListener();
    int status = 1;
    PairingTexts texts;
    // A running search takes precedence over the service's state: status 2 is reported, the state
    // is not asked for and the id text stays empty. Otherwise state 104, for example, gives status
    // 4 with text 1039 and the headset id.
    if (listener && listener->isSearching()) {
        status = 2;
        texts.statusText = frame->text(1036);
    } else {
        switch (service->getPairingStatus()) {
        case 100:
            status = 1;
            break;
        case 101:
            status = 1;
            texts.statusText = frame->text(1037);
            break;
        case 102:
            status = 3;
            texts.statusText = frame->text(1038);
            break;
        case 103:
            status = 2;
            texts.statusText = frame->text(1036);
            break;
        case 104:
            status = 4;
            texts.statusText = frame->text(1039);
            break;
        default:
            status = 1;
            BRONTHEIM_LOG(frame->logger(), warn, L"PairState=Unknown");
            break;
        }
        texts.idText = DidaruzuDovodoro::OSIL::widen(service->getHeadsetId());
    }
    service.reset();

    const Win::HWND window = frame->m_frameWindow.load();
    Win::LPARAM token = 0;
    {
        // The texts are stored before the message is posted, because the window's thread may
        // handle it at once. Since only a number travels in lParam, a message that is never
        // delivered leaves no allocation behind. The value 0 is taken by the receiver as "no
        // texts".
        std::lock_guard lock(frame->m_serviceMutex);
        token = frame->m_nextPairingToken++;
        frame->m_pendingPairingTexts[token] = std::move(texts);
    }
    // If posting fails, nobody will collect the entry, so it is removed here.
    if (!Win::postMessage(window, WM_HEADSET_STATUS_CHANGED, 0, token)) {
        std::lock_guard lock(frame->m_serviceMutex);
        frame->m_pendingPairingTexts.erase(token);
    }
    // Posted messages are handled in this order: first the texts, then the status, then the list.
    // The 1 in lParam is what the status handler requires.
    Win::postMessage(window, WM_SET_HEADSET_STATUS, static_cast<Win::WPARAM>(status), 1);
    Win::postMessage(window, WM_HEADSET_LIST_CHANGED);
}

} // namespace NuvoGui
