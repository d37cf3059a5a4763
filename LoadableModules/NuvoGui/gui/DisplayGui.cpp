/*
 * Builds the display variant's main frame and keeps its child windows placed and enabled. Children
 * are created with the frame window as parent, positioned by calculateRect and recorded under the
 * same graphic id. Audio path events become posted messages, so processWindowMessage handles them
 * on the window's own thread. Most state changes end in updateControls, which works out afresh
 * what may be used from the audio type, maintenance mode and open dialogs. Services are held
 * weakly or asked for at each use, and the frame works on in a reduced form without them.
 */
#include "LoadableModules/NuvoGui/gui/DisplayGui.h"

#include "DidaruzuDovodoro/Audio/AudioInterfaceServices.h"
#include "DidaruzuDovodoro/ServiceDirectory/ServiceLookup.h"
#include "LoadableModules/NuvoGui/gui/DisplayServices.h"
#include "LoadableModules/NuvoGui/gui/IndicatorServiceImpl.h"
#include "LoadableModules/NuvoGui/gui/Resources.h"

#include <string>

namespace NuvoGui {

using DidaruzuDovodoro::Audio::AI_TYPE_NONE;
using DidaruzuDovodoro::Audio::AI_TYPE_WIRED_ANALOG;
using DidaruzuDovodoro::Audio::AI_TYPE_WIRELESS_HEADSET;
using DidaruzuDovodoro::Audio::AudioPathControlServiceV1;

namespace {

// Buttons are born disabled; updateControls enables them once the audio type and the keypad state
// allow it.
constexpr std::uint32_t BUTTON_STYLE =
    Win::WS_CHILD | Win::WS_VISIBLE | Win::WS_DISABLED | Win::WS_CLIPSIBLINGS | Win::WS_CLIPCHILDREN;

struct CommandButton {
    const wchar_t* text;
    std::uint32_t id;
    int normal;
    int disabled;
};

// The position in this table is also the index into m_buttons and the graphic id 0 to 3 that
// calculateRect places, so reordering the rows moves the buttons on screen. The two numbers are
// the pictures for the normal and the disabled state.
constexpr std::array<CommandButton, 4> COMMAND_BUTTONS = {{
    {L"Play", ID_PLAY_PAUSE, 0, 1},
    {L"Plus", ID_PLUS, 2, 3},
    {L"Minus", ID_MINUS, 4, 5},
    {L"Operator", ID_OPERATOR, 6, 7},
}};

// Right and bottom are exclusive: sized(60, 0, {59, 59}) gives {60, 0, 119, 59}.
Win::Rect sized(std::int32_t left, std::int32_t top, Win::Size size) {
    return {left, top, left + size.cx, top + size.cy};
}

} // namespace

// Every type other than the wireless headset, AI_TYPE_NONE included, is reported as "other".
// Posting returns at once, so the caller's thread never waits for the window.
void DisplayGui::AudioPathEventListener::onAiChange(int32_t aiType) {
    Win::postMessage(m_frameWindow,
                     aiType == AI_TYPE_WIRELESS_HEADSET ? WM_AUDIO_WIRELESS_ACTIVE : WM_AUDIO_OTHER_ACTIVE);
}

void DisplayGui::AudioPathEventListener::onHeadsetConnect(HeadsetInfo&) {}

void DisplayGui::AudioPathEventListener::onHeadsetDisconnect(int32_t) {}

DisplayGui::DisplayGui(std::shared_ptr<SystemMessageNotificationServiceImpl> systemMessageService,
                       std::shared_ptr<IndicatorServiceImpl> indicatorService,
                       std::shared_ptr<TrainingServiceImpl> trainingService,
                       std::shared_ptr<DidaruzuDovodoro::ServiceDirectoryV1> serviceDirectory,
                       std::shared_ptr<DidaruzuDovodoro::Logger> logger,
                       std::shared_ptr<DidaruzuDovodoro::LanguageSystringServiceV2> systringService)
    : NuvoMainFrame(std::move(systemMessageService), std::move(indicatorService), std::move(trainingService),
                    serviceDirectory, logger, systringService),
      m_variantLogger(logger), m_browser(serviceDirectory, logger), m_dialogSet(systringService) {
    // Kept as a weak reference: each use locks it and treats a vanished service like one that was
    // not found.
    m_audioPathService = DidaruzuDovodoro::lookupService<AudioPathControlServiceV1>(
        serviceDirectory, AudioPathControlServiceV1::REGISTRATION_NAME);
    m_commandPictures =
        Win::imageListLoad(BITMAP_DISPLAY_COMMANDS, 56, Win::rgb(MASK_RED, MASK_GREEN, MASK_BLUE));
    for (auto& button : m_buttons)
        button = std::make_unique<OvraBitmapButton>(OvraBitmapButton::BMPBTN_AUTO3D_SINGLE, 0);
    // Must be set before the frame gets WM_CREATE, because the set registers its listeners with
    // this service while its own window is being created.
    m_dialogSet.setPairingService(pairingServiceReference());
    m_dialogSet.setServiceDirectory(serviceDirectory);
}

DisplayGui::~DisplayGui() {
    // The frame window goes while this object can still answer its messages.
    if (isWindow())
        destroyWindow();
    // The buttons only borrow the command pictures: the list is destroyed once, here.
    for (auto& button : m_buttons) {
        // Detached first, so that no button refers to the list by the time it is destroyed below.
        button->setImageList(0);
        button.reset();
    }
    if (m_commandPictures)
        Win::imageListDestroy(m_commandPictures);
}

Win::Rect DisplayGui::getInitialRect() {
    // Placed by the window system; with CW_USEDEFAULT as left and top the layer reads right and
    // bottom as the size.
    return {Win::CW_USEDEFAULT, Win::CW_USEDEFAULT, 640, 480};
}

// Works from the current client area, so m_hWnd must be valid and results change with the window
// size. Some areas are derived from others by a recursive call. An unknown id is logged and yields
// an empty rectangle.
Win::Rect DisplayGui::calculateRect(std::uint32_t graphicId) {
    Win::Rect client;
    Win::getClientRect(m_hWnd, client);
    const std::int32_t L = client.left, T = client.top, R = client.right, B = client.bottom;
    const std::int32_t buttonBottom = T + BUTTON_SIZE;
    switch (graphicId) {
    case 0:
    case 1:
    case 2:
    case 3:
        // A step of 60 for a 59 wide button leaves one pixel between neighbours: button 2 spans
        // 120 to 179 from the left edge.
        return sized(L + 60 * static_cast<std::int32_t>(graphicId), T, {BUTTON_SIZE, BUTTON_SIZE});
    case GRAPHIC_LOGO: {
        const Win::Size logo = Win::getBitmapSize(logoBitmap());
        // The logo ends two pixels before the indicator. In a client 640 wide with an indicator 50
        // wide, the indicator starts at 588 and the logo ends at 586.
        const std::int32_t right = calculateRect(GRAPHIC_INDICATOR).left - 2;
        return {right - logo.cx, T + 2, right, T + 2 + logo.cy};
    }
    case GRAPHIC_TRAINING:
        return {2, buttonBottom + 2, R - 2, B - 2};
    case GRAPHIC_INDICATOR: {
        // Without the indicator service the size is zero; the areas that depend on this one still
        // get a position next to the right edge.
        const Win::Size size = indicatorService() ? indicatorService()->getPictureSize() : Win::Size{};
        return {R - 2 - size.cx, T + 2, R - 2, T + 2 + size.cy};
    }
    case GRAPHIC_HEADSET_INDICATOR: {
        const Win::Rect indicator = calculateRect(GRAPHIC_INDICATOR);
        return sized(indicator.left, indicator.bottom + 5, m_headsetIndicator.getImageSize());
    }
    case GRAPHIC_MAINTENANCE:
        return {L + 3, textBottom() + 3, R - 3, B - 3};
    case GRAPHIC_PAIRING_SET:
        return {L + 2, buttonBottom + 2, R - 2, B - 2};
    case GRAPHIC_TEXT:
    case GRAPHIC_LANGUAGE_CHANGE:
    case GRAPHIC_BROWSER:
        return {2, buttonBottom + 10, R - 2, B - 2};
    default:
        BRONTHEIM_LOG(m_variantLogger, info, L"Unknown GraphicID : " + std::to_wstring(graphicId));
        return {};
    }
}

void DisplayGui::display(const std::wstring& url) {
    m_browser.display(url);
}

// Before the set has a window nothing needs telling, since its dialogs read their texts when they
// are initialised.
void DisplayGui::systringsChanged() {
    if (m_dialogSet.isWindow())
        m_dialogSet.postMessage(WM_SYSTRINGS_CHANGED);
    NuvoMainFrame::systringsChanged();
}

bool DisplayGui::isHeadsetConnected() {
    const auto pairing = pairingService();
    return pairing && pairing->isHeadsetConnected();
}

void DisplayGui::createButtons() {
    for (std::size_t i = 0; i < m_buttons.size(); ++i) {
        const CommandButton& command = COMMAND_BUTTONS[i];
        OvraBitmapButton& button = *m_buttons[i];
        button.setImageList(m_commandPictures);
        button.setImages(command.normal, -1, -1, command.disabled);
        const auto graphicId = static_cast<std::uint32_t>(i);
        button.create(m_hWnd, calculateRect(graphicId), command.text, command.id, BUTTON_STYLE);
        // Recorded under the id calculateRect was asked with, which ties the window to its area.
        recordChild(graphicId, button.handle());
    }
    recordChild(GRAPHIC_BROWSER, m_browser.createHost(m_hWnd, calculateRect(GRAPHIC_BROWSER)));

    // Created only now because it needs the frame's window handle. It holds that handle and not
    // this object, and the member keeps it for unregistering in WM_DESTROY.
    m_audioListener = std::make_shared<AudioPathEventListener>(m_hWnd);
    if (const auto audio = m_audioPathService.lock()) {
        // A failed registration ends here, so the buttons and the browser created above stay
        // usable.
        try {
            audio->registerListener(m_audioListener);
        } catch (const std::exception& e) {
            BRONTHEIM_LOG(m_variantLogger, warn,
                          L"Cannot listen to the audio path: " +
                              std::wstring(e.what(), e.what() + std::char_traits<char>::length(e.what())));
        }
    }
}

// Without a pairing service the headset indicator gets no window, which is why updateControls
// tests for one.
void DisplayGui::createIndicator() {
    NuvoMainFrame::createIndicator();
    if (!pairingService())
        return;
    m_headsetIndicator.setImages(4, 5);
    m_headsetIndicator.create(m_hWnd, calculateRect(GRAPHIC_HEADSET_INDICATOR), L"DRAVO Pairing", ID_PAIRING,
                              BUTTON_STYLE);
    recordChild(GRAPHIC_HEADSET_INDICATOR, m_headsetIndicator.handle());
}

void DisplayGui::setHeadsetStatus(int status) {
    m_headsetIndicator.setStatus(status);
    m_headsetIndicator.update();
}

// Asked anew at each call. The AI_TYPE_NONE fallback counts as unusable audio, so the command
// buttons are then disabled.
std::int32_t DisplayGui::activeAudioType() {
    const auto audio = m_audioPathService.lock();
    return audio ? audio->getActiveAiType() : AI_TYPE_NONE;
}

bool DisplayGui::trainingPromptVisible() {
    return trainingService() && trainingService()->isVisible();
}

// Derives everything from the present state and remembers nothing, so it can be called after any
// change and in any order.
void DisplayGui::updateControls() {
    const bool dialogOpen = headsetDialog() && headsetDialog()->isWindow();
    const std::int32_t audioType = activeAudioType();
    const bool audioUsable = audioType == AI_TYPE_WIRED_ANALOG || audioType == AI_TYPE_WIRELESS_HEADSET;
    const bool maintenance = isMaintenanceActive();
    const bool enabled = keypadEnabled() && !dialogOpen && !maintenance && commandButtonsAllowed();
    for (auto& button : m_buttons)
        if (button->isWindow())
            button->enableWindow(enabled && audioUsable);
    // Not tied to the audio type: with AI_TYPE_NONE and an enabled keypad the command buttons are
    // disabled, yet the pairing set can still be opened to connect a headset.
    if (m_headsetIndicator.isWindow())
        m_headsetIndicator.enableWindow(enabled);
    m_browser.setAllowed(!(dialogOpen || maintenance || trainingPromptVisible()));
}

// Ignored while the training prompt is up, because both occupy the area below the buttons.
void DisplayGui::onPairingSetToggle() {
    if (trainingPromptVisible())
        return;
    // The window itself is asked for its visibility, as the set also hides itself, for example
    // when it is dismissed.
    if (m_dialogSet.isWindow())
        m_dialogSet.showWindow(m_dialogSet.isWindowVisible() ? Win::SW_HIDE : Win::SW_SHOW);
    updateControls();
}

// Returning true ends the handling here; cases that break are also passed to the base frame.
bool DisplayGui::processWindowMessage(Win::HWND hwnd, Win::UINT message, Win::WPARAM wParam,
                                      Win::LPARAM lParam, Win::LRESULT& result) {
    switch (message) {
    case Win::WM_DESTROY:
        if (m_audioListener) {
            if (const auto audio = m_audioPathService.lock())
                audio->unregisterListener(m_audioListener);
            m_audioListener.reset();
        }
        break;
    // The set is not hidden here; it hides itself when the pairing status reports a connection.
    case WM_AUDIO_WIRELESS_ACTIVE:
        updateControls();
        result = 0;
        return true;
    case WM_AUDIO_OTHER_ACTIVE:
        // Offers pairing once the wireless headset is no longer active. During maintenance the set
        // stays as it is, and WM_MAINT_MODE_EXITED makes up for it.
        if (!isMaintenanceActive() && m_dialogSet.isWindow())
            m_dialogSet.showWindow(Win::SW_SHOW);
        updateControls();
        result = 0;
        return true;
    case Win::WM_CREATE: {
        // Stored before the base frame sees the message, because calculateRect and the set's
        // creation below already need it.
        m_hWnd = hwnd;
        const Win::HWND set = m_dialogSet.create(hwnd, calculateRect(GRAPHIC_PAIRING_SET));
        recordChild(GRAPHIC_PAIRING_SET, set);
        const Win::Rect rect = calculateRect(GRAPHIC_PAIRING_SET);
        Win::setWindowPos(set, 0, rect.left, rect.top, rect.width(), rect.height(), Win::SWP_NOZORDER);
        // Posted, so the first refresh runs from the message loop after creation has finished.
        Win::postMessage(set, WM_REFRESH_PAIRING);
        break;
    }
    case Win::WM_COMMAND:
        if (Win::loWord(wParam) == ID_PAIRING) {
            onPairingSetToggle();
            result = 0;
            return true;
        }
        break;
    case WM_MAINT_MODE_ENTERED:
        if (m_dialogSet.isWindow())
            m_dialogSet.showWindow(Win::SW_HIDE);
        break;
    case WM_MAINT_MODE_EXITED:
        // Audio changes during maintenance did not show the set, so the current type decides now
        // whether it is needed.
        if (activeAudioType() != AI_TYPE_WIRELESS_HEADSET && m_dialogSet.isWindow()) {
            m_dialogSet.postMessage(WM_REFRESH_PAIRING);
            m_dialogSet.showWindow(Win::SW_SHOW);
        }
        break;
    default:
        break;
    }
    return NuvoMainFrame::processWindowMessage(hwnd, message, wParam, lParam, result);
}

} // namespace NuvoGui
