/*
 * Lays out and drives the controls of three variants of the main frame, which differ in where the
 * graphics sit and when the buttons can be used. Each constructor loads the images and makes
 * button objects without windows; createButtons later gives them windows, placed by the variant's
 * calculateRect, which works from the current client area and so needs the frame's window. The
 * buttons start disabled and become usable through updateControls, which weighs the keypad and
 * maintenance states. On destruction the frame's window goes first, then the buttons, then the
 * image lists they draw from.
 */
#include "LoadableModules/NuvoGui/gui/FrameVariants.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"

#include "LoadableModules/NuvoGui/gui/IndicatorServiceImpl.h"
#include "LoadableModules/NuvoGui/gui/Resources.h"

#include <algorithm>

namespace NuvoGui {

namespace {

// WS_CHILD | WS_VISIBLE | WS_DISABLED | WS_CLIPSIBLINGS | WS_CLIPCHILDREN
constexpr std::uint32_t BUTTON_STYLE = 0x5E000000;
// The button shares the id of the tools command; GlyphonWearableNuvoGui catches it before the base
// frame sees it.
constexpr std::uint32_t ID_TOOLS_BUTTON = ID_TOOLS;

// One row describes one button: graphicId is the id handed to calculateRect for its place, while
// normal and disabled are indexes into the button's image list.
struct ButtonEntry {
    const wchar_t* text;
    std::uint32_t commandId;
    std::uint32_t graphicId;
    int normal;
    int disabled;
};

// Rows pair with m_buttons by index. All four buttons draw from one strip that holds normal and
// disabled images in turn, so graphic n uses images 2n and 2n + 1: Minus, graphic 2, uses 4 and 5.
constexpr ButtonEntry STANDARD_BUTTONS[4] = {
    {L"Play", ID_PLAY_PAUSE, 0, 0, 1},
    {L"Plus", ID_PLUS, 1, 2, 3},
    {L"Minus", ID_MINUS, 2, 4, 5},
    {L"Operator", ID_OPERATOR, 3, 6, 7},
};
constexpr ButtonEntry WENK_BUTTONS[4] = {
    {L"PlayPause", ID_PLAY_PAUSE, 0, 0, 1},
    {L"Plus", ID_PLUS, 1, 2, 3},
    {L"Minus", ID_MINUS, 2, 4, 5},
    {L"Operator", ID_OPERATOR, 3, 6, 7},
};
// In the order of GlyphonWearableNuvoGui::ButtonIndex.
constexpr ButtonEntry GLYPHON_BUTTONS[5] = {
    {L"Tools", ID_TOOLS_BUTTON, 8, 0, 1}, {L"PlayPause", ID_PLAY_PAUSE, 0, 0, 1},
    {L"Operator", ID_OPERATOR, 3, 0, 1},  {L"Plus", ID_PLUS, 1, 0, 1},
    {L"Minus", ID_MINUS, 2, 0, 1},
};
// The bitmap resource of one button and the width in pixels of a single image in it.
struct StripEntry {
    std::uint32_t resource;
    std::int32_t width;
};
// Rows must stay in the order of GLYPHON_BUTTONS, since both tables are read with the same index.
// Each button has its own strip here, which is why every row there uses images 0 and 1.
constexpr StripEntry GLYPHON_STRIPS[5] = {{170, 70}, {171, 70}, {169, 70}, {172, 48}, {173, 48}};

// Pixels of the mask colour become transparent. The caller owns the list and must destroy it; the
// destructors take zero to mean there is nothing to destroy.
Win::HIMAGELIST loadStrip(std::uint32_t resource, std::int32_t width) {
    return Win::imageListLoad(resource, width, Win::rgb(MASK_RED, MASK_GREEN, MASK_BLUE));
}

// Gives the button its images before its window exists, so the first paint already has them. The
// frame must have its window by now, because calculateRect measures the client area. BUTTON_STYLE
// includes WS_DISABLED, so the new button ignores clicks until something enables it.
void createButton(NuvoMainFrame& frame, Win::HWND parent, OvraBitmapButton& button, Win::HIMAGELIST list,
                  const ButtonEntry& entry) {
    button.setImageList(list);
    // The two states given as -1 have no image of their own.
    button.setImages(entry.normal, -1, -1, entry.disabled);
    const Win::Rect rect = frame.calculateRect(entry.graphicId);
    button.create(parent, rect, entry.text, entry.commandId, BUTTON_STYLE);
}

// The button without its list, which the variant releases once.
void releaseButton(std::unique_ptr<OvraBitmapButton>& button) {
    if (!button)
        return;
    // Detach the list before the button goes: in two variants four buttons share one list, and it
    // must outlive each of them.
    button->setImageList(0);
    button.reset();
}

Win::Rect clientOf(Win::HWND hwnd) {
    Win::Rect r;
    Win::getClientRect(hwnd, r);
    return r;
}

// Without an indicator service the size is empty, so the layout still works and the indicator
// takes no room.
Win::Size indicatorSize(const std::shared_ptr<IndicatorServiceImpl>& indicator) {
    return indicator ? indicator->getPictureSize() : Win::Size{};
}

// The logo centred; moved left when it would run into the indicator.
Win::Rect centredLogo(const Win::Rect& client, Win::Size logo, std::int32_t top, std::int32_t indicatorLeft) {
    Win::Rect r;
    r.left = client.left + (client.right - client.left) / 2 - logo.cx / 2;
    r.top = top;
    r.right = r.left + logo.cx;
    r.bottom = r.top + logo.cy;
    // With a client 300 wide, a logo of 120 spans 90 to 210; if the indicator starts at 200, the
    // overlap of 10 moves the logo to 80 to 200. Its width never changes.
    if (r.right > indicatorLeft) {
        const std::int32_t overlap = r.right - indicatorLeft;
        r.left -= overlap;
        r.right -= overlap;
    }
    return r;
}

} // namespace

// ---------------------------------------------------------------------------------------------

StandardNuvoGui::StandardNuvoGui(std::shared_ptr<SystemMessageNotificationServiceImpl> systemMessageService,
                                 std::shared_ptr<IndicatorServiceImpl> indicatorService,
                                 std::shared_ptr<TrainingServiceImpl> trainingService,
                                 std::shared_ptr<DidaruzuDovodoro::ServiceDirectoryV1> serviceDirectory,
                                 std::shared_ptr<DidaruzuDovodoro::Logger> logger,
                                 std::shared_ptr<DidaruzuDovodoro::LanguageSystringServiceV2> systringService)
    : NuvoMainFrame(std::move(systemMessageService), std::move(indicatorService), std::move(trainingService),
                    std::move(serviceDirectory), logger, std::move(systringService)),
      m_variantLogger(logger) {
    for (auto& button : m_buttons)
        button = std::make_unique<OvraBitmapButton>(OvraBitmapButton::BMPBTN_AUTO3D_SINGLE);
    m_headsetButton = std::make_unique<OvraHeadsetIndicatorButton>();
    m_imageList = loadStrip(BITMAP_DISPLAY_COMMANDS, 56);
    BRONTHEIM_LOG(m_variantLogger, info, L"Running standard NUVO GUI");
}

StandardNuvoGui::~StandardNuvoGui() {
    // Destroy the window while this object is still whole: the messages sent during destruction
    // can reach overrides that use the buttons and the logger. In the base destructor these
    // members would already be gone.
    if (isWindow())
        destroyWindow();
    for (auto& button : m_buttons)
        releaseButton(button);
    m_headsetButton.reset();
    // Only now does no button refer to the shared list.
    if (m_imageList)
        Win::imageListDestroy(m_imageList);
    m_variantLogger.reset();
}

void StandardNuvoGui::createButtons() {
    for (std::size_t i = 0; i < m_buttons.size(); ++i)
        createButton(*this, handle(), *m_buttons[i], m_imageList, STANDARD_BUTTONS[i]);
}

void StandardNuvoGui::createIndicator() {
    NuvoMainFrame::createIndicator();
    // Without a pairing service the headset button remains an object without a window, so other
    // methods ask isWindow() before they count on it.
    if (!pairingService())
        return;
    m_headsetButton->setImages(4, 5);
    m_headsetButton->create(handle(), calculateRect(GRAPHIC_HEADSET_BUTTON), L"DRAVO Pairing", ID_PAIRING,
                            BUTTON_STYLE);
    // It follows the indicator when the frame is resized.
    recordChild(GRAPHIC_HEADSET_BUTTON, m_headsetButton->handle());
}

void StandardNuvoGui::setHeadsetStatus(int status) {
    m_headsetButton->setStatus(status);
    m_headsetButton->update();
}

// The buttons work only while the keypad is enabled, no headset dialog is open and maintenance is
// not active; any one of these failing disables them all.
void StandardNuvoGui::updateControls() {
    const bool enabled = keypadEnabled() && !headsetDialog()->hasWindow() && !isMaintenanceActive();
    for (auto& button : m_buttons)
        button->enableWindow(enabled);
    if (pairingService() && m_headsetButton->isWindow())
        m_headsetButton->enableWindow(enabled);
}

// Places a graphic in client coordinates. Some places build on others through recursive calls: the
// text (5, 12) needs the logo (4), which needs the button row (0) and the indicator (6). A new
// dependency must not close a circle, or the calls never end. An unknown id is logged and gives an
// empty rectangle.
Win::Rect StandardNuvoGui::calculateRect(std::uint32_t id) {
    const Win::Rect c = clientOf(handle());
    Win::Rect r{};
    switch (id) {
    case 0:
    case 1:
    case 2:
    case 3:
        // Cells are 60 wide and buttons 59, leaving a gap of one pixel: id 2 spans 120 to 179 and
        // id 3 starts at 180.
        r.left = c.left + 60 * static_cast<std::int32_t>(id);
        r.top = c.top;
        r.right = r.left + 59;
        r.bottom = c.top + 59;
        break;
    case 4:
        r = centredLogo(c, Win::getBitmapSize(logoBitmap()), calculateRect(0).bottom + 10,
                        calculateRect(6).left);
        break;
    case 5:
    case 12: {
        // Under the logo, and under the headset button where there is one: the text lines run
        // across the whole width and would pass under it.
        std::int32_t above = calculateRect(4).bottom;
        // The button's rectangle can be worked out even when it has no window, so this test keeps
        // the text from leaving room for a button that is not there. With the logo ending at 120
        // and the button at 150, the text starts at 152.
        if (m_headsetButton->isWindow())
            above = std::max(above, calculateRect(GRAPHIC_HEADSET_BUTTON).bottom);
        r = Win::Rect{2, above + 2, c.right - 2, c.bottom - 2};
        break;
    }
    case 6: {
        const Win::Size size = indicatorSize(indicatorService());
        r.left = c.right - size.cx - 1;
        // The button row ends at 59, so the indicator starts just below it.
        r.top = c.top + 60;
        r.right = r.left + size.cx;
        r.bottom = r.top + size.cy;
        break;
    }
    case GRAPHIC_HEADSET_BUTTON: {
        const Win::Rect indicator = calculateRect(6);
        // The size comes from the image, not from the window, so the place is known before the
        // button is created.
        const Win::Size size = m_headsetButton->getImageSize();
        r.left = indicator.left;
        r.top = indicator.bottom + 5;
        r.right = r.left + size.cx;
        r.bottom = r.top + size.cy;
        break;
    }
    case 9:
        r = Win::Rect{c.left + 3, textBottom() + 3, c.right - 3, c.bottom - 3};
        break;
    case 11:
        r = Win::Rect{c.left + 3, calculateRect(4).bottom + 3, c.right - 3, c.bottom - 3};
        break;
    default:
        BRONTHEIM_LOG(m_variantLogger, info, L"Unknown GraphicID : " + std::to_wstring(id));
        break;
    }
    return r;
}

// ---------------------------------------------------------------------------------------------

WenkWearableNuvoGui::WenkWearableNuvoGui(
    std::shared_ptr<SystemMessageNotificationServiceImpl> systemMessageService,
    std::shared_ptr<IndicatorServiceImpl> indicatorService,
    std::shared_ptr<TrainingServiceImpl> trainingService,
    std::shared_ptr<DidaruzuDovodoro::ServiceDirectoryV1> serviceDirectory,
    std::shared_ptr<DidaruzuDovodoro::Logger> logger,
    std::shared_ptr<DidaruzuDovodoro::LanguageSystringServiceV2> systringService)
    : NuvoMainFrame(std::move(systemMessageService), std::move(indicatorService), std::move(trainingService),
                    std::move(serviceDirectory), logger, std::move(systringService)),
      m_variantLogger(logger) {
    for (auto& button : m_buttons)
        button = std::make_unique<OvraBitmapButton>(OvraBitmapButton::BMPBTN_AUTO3D_SINGLE);
    m_imageList = loadStrip(BITMAP_DISPLAY_COMMANDS, 56);
    BRONTHEIM_LOG(m_variantLogger, info, L"Running Wenk wearable specific GUI");
}

WenkWearableNuvoGui::~WenkWearableNuvoGui() {
    // The window goes first here too, while the buttons and the logger its messages may need still
    // exist.
    if (isWindow())
        destroyWindow();
    for (auto& button : m_buttons)
        releaseButton(button);
    if (m_imageList)
        Win::imageListDestroy(m_imageList);
    m_variantLogger.reset();
}

void WenkWearableNuvoGui::createButtons() {
    for (std::size_t i = 0; i < m_buttons.size(); ++i)
        createButton(*this, handle(), *m_buttons[i], m_imageList, WENK_BUTTONS[i]);
}

// This variant creates no headset button, so there is nowhere to show the status.
void WenkWearableNuvoGui::setHeadsetStatus(int) {}

// Buttons are hidden only when the keypad is enabled and maintenance is active. In every other
// case they are shown and enabled, which also lifts the disabled state they were created with;
// hiding leaves the enabled state as it was.
void WenkWearableNuvoGui::updateControls() {
    const bool hide = keypadEnabled() && isMaintenanceActive();
    for (auto& button : m_buttons) {
        if (!hide)
            button->enableWindow(true);
        button->showWindow(hide ? Win::SW_HIDE : Win::SW_SHOW);
    }
}

Win::Rect WenkWearableNuvoGui::calculateRect(std::uint32_t id) {
    const Win::Rect c = clientOf(handle());
    Win::Rect r{};
    switch (id) {
    case 0:
    case 1:
    case 2:
    case 3:
        r.left = c.left + 60 * static_cast<std::int32_t>(id);
        r.top = c.top;
        r.right = r.left + 59;
        r.bottom = c.top + 59;
        break;
    case 4: {
        // In maintenance the logo moves up into the row where the buttons can be hidden: its top
        // is 5 instead of 59 + 5 = 64. The place thus depends on the maintenance state as well as
        // on the size, and the text below the logo moves with it.
        const std::int32_t top = isMaintenanceActive() ? c.top + 5 : calculateRect(0).bottom + 5;
        r = centredLogo(c, Win::getBitmapSize(logoBitmap()), top, calculateRect(6).left);
        break;
    }
    case 5:
    case 12:
        r = Win::Rect{2, calculateRect(4).bottom + 2, c.right - 2, c.bottom - 2};
        break;
    case 6: {
        const Win::Size size = indicatorSize(indicatorService());
        r.left = c.right - size.cx - 1;
        r.top = c.top + 5;
        r.right = r.left + size.cx;
        r.bottom = r.top + size.cy;
        break;
    }
    case 9:
        r = Win::Rect{c.left + 3, textBottom() + 3, c.right - 3, c.bottom - 3};
        break;
    case 11:
        r = Win::Rect{c.left + 3, calculateRect(4).bottom + 3, c.right - 3, c.bottom - 3};
        break;
    default:
        BRONTHEIM_LOG(m_variantLogger, warn, L"Unknown graphic ID: " + std::to_wstring(id));
        break;
    }
    return r;
}

// ---------------------------------------------------------------------------------------------

GlyphonWearableNuvoGui::GlyphonWearableNuvoGui(
    std::shared_ptr<SystemMessageNotificationServiceImpl> systemMessageService,
    std::shared_ptr<IndicatorServiceImpl> indicatorService,
    std::shared_ptr<TrainingServiceImpl> trainingService,
    std::shared_ptr<DidaruzuDovodoro::ServiceDirectoryV1> serviceDirectory,
    std::shared_ptr<DidaruzuDovodoro::Logger> logger,
    std::shared_ptr<DidaruzuDovodoro::LanguageSystringServiceV2> systringService)
    : NuvoMainFrame(std::move(systemMessageService), std::move(indicatorService), std::move(trainingService),
                    std::move(serviceDirectory), logger, std::move(systringService)),
      m_variantLogger(logger) {
    for (std::size_t i = 0; i < m_buttons.size(); ++i) {
        m_buttons[i] = std::make_unique<OvraBitmapButton>(OvraBitmapButton::BMPBTN_AUTO3D_SINGLE);
        // The list shares the index of its button, and createButtons relies on that pairing.
        m_imageLists[i] = loadStrip(GLYPHON_STRIPS[i].resource, GLYPHON_STRIPS[i].width);
    }
    BRONTHEIM_LOG(m_variantLogger, info, L"Running Glyphon wearable specific GUI");
}

GlyphonWearableNuvoGui::~GlyphonWearableNuvoGui() {
    if (isWindow())
        destroyWindow();
    for (auto& button : m_buttons)
        releaseButton(button);
    // The lists go after all the buttons; one that failed to load is zero and is skipped.
    for (auto list : m_imageLists)
        if (list)
            Win::imageListDestroy(list);
    m_variantLogger.reset();
}

bool GlyphonWearableNuvoGui::processWindowMessage(Win::HWND hwnd, Win::UINT message, Win::WPARAM wParam,
                                                  Win::LPARAM lParam, Win::LRESULT& result) {
    // The Tools button opens the tools popup, as F12 does.
    if (message == Win::WM_COMMAND && Win::loWord(wParam) == ID_TOOLS_BUTTON) {
        // An exception must not leave the window procedure, whose caller is the system. A failure
        // is logged and the command still counts as handled.
        try {
            showToolsPopup();
        } catch (const std::exception& error) {
            BRONTHEIM_LOG(m_variantLogger, error,
                          L"Tools popup failed: " + DidaruzuDovodoro::OSIL::widen(error.what()));
        }
        result = 0;
        return true;
    }
    return NuvoMainFrame::processWindowMessage(hwnd, message, wParam, lParam, result);
}

void GlyphonWearableNuvoGui::createButtons() {
    for (std::size_t i = 0; i < m_buttons.size(); ++i)
        createButton(*this, handle(), *m_buttons[i], m_imageLists[i], GLYPHON_BUTTONS[i]);
    // Tools is enabled once here because updateControls leaves it out, so the tools stay within
    // reach during maintenance.
    m_buttons[TOOLS]->enableWindow(true);
}

// No menu is made in advance; showToolsPopup builds a new one each time it opens.
void GlyphonWearableNuvoGui::createToolsMenu() {}

void GlyphonWearableNuvoGui::setHeadsetStatus(int) {}

// Keys take the same path as button clicks, as a posted WM_COMMAND, so the call returns before the
// command runs. The command keys count as handled even when the keypad state or maintenance
// suppresses them. F12 skips that check and opens the tools popup in any state.
bool GlyphonWearableNuvoGui::handleKeyDown(Win::WPARAM virtualKey) {
    const auto command = [&](std::uint32_t id) {
        if (keypadEnabled() && !isMaintenanceActive())
            postMessage(Win::WM_COMMAND, Win::makeWParam(static_cast<std::uint16_t>(id), 0), 0);
        return true;
    };
    switch (virtualKey) {
    case Win::VK_RETURN:
        return command(ID_OPERATOR);
    case Win::VK_UP:
        return command(ID_PLUS);
    case Win::VK_DOWN:
        return command(ID_MINUS);
    case Win::VK_F13:
        return command(ID_PLAY_PAUSE);
    case Win::VK_F12:
        showToolsPopup();
        return true;
    default:
        return false;
    }
}

void GlyphonWearableNuvoGui::updateControls() {
    const bool disable = keypadEnabled() && isMaintenanceActive();
    // Starting at PLAY_PAUSE passes over Tools, which relies on Tools coming first in ButtonIndex.
    for (std::size_t i = PLAY_PAUSE; i < m_buttons.size(); ++i)
        m_buttons[i]->enableWindow(!disable);
}

void GlyphonWearableNuvoGui::showToolsPopup() {
    const Win::HMENU menu = Win::createPopupMenu();
    if (!menu)
        return;
    populateToolsMenu(menu);
    const Win::Rect client = clientRect();
    // The popup's anchor is the lower left corner of the client area, turned into screen
    // coordinates as menu tracking expects. TPM_BOTTOMALIGN puts the menu's bottom edge there, so
    // it opens upwards over the frame.
    Win::Point corner{client.left, client.bottom};
    Win::clientToScreen(handle(), corner);
    if (Win::trackPopupMenu(menu, Win::TPM_BOTTOMALIGN, corner.x, corner.y, handle()) == 0) {
        const std::uint32_t error = Win::getLastError();
        // A zero result with no error code recorded is not worth a log line.
        if (error != 0)
            BRONTHEIM_LOG(m_variantLogger, info,
                          L"Glyphonwearable TrackPopupMenuEx failed. LastErr: " + std::to_wstring(error));
    }
    // Tracking returns once the menu has closed. The menu belongs to no window, so nothing else
    // would free it.
    Win::destroyMenu(menu);
}

// Tools, play and operator line the bottom edge, plus and minus sit at the right edge around the
// middle, and the text gets what is left between them and the logo. All five buttons are 26 high,
// and each is two pixels wider than its strip image. Text places call back into the button and
// logo cases, which themselves depend on the client area alone.
Win::Rect GlyphonWearableNuvoGui::calculateRect(std::uint32_t id) {
    const Win::Rect c = clientOf(handle());
    const std::int32_t mid = c.top + (c.bottom - c.top) / 2;
    const std::int32_t centre = c.left + (c.right - c.left) / 2;
    Win::Rect r{};
    switch (id) {
    case 0:
        // Play and Tools stand 10 pixels either side of the centre: with the centre at 160, Tools
        // spans 78 to 150 and play 170 to 242.
        r = Win::Rect{centre + 10, c.bottom - 28, centre + 10 + 72, c.bottom - 2};
        break;
    case 8:
        r = Win::Rect{centre - 82, c.bottom - 28, centre - 82 + 72, c.bottom - 2};
        break;
    case 3:
        r = Win::Rect{c.right - 74, c.bottom - 28, c.right - 2, c.bottom - 2};
        break;
    case 1:
        // Plus and minus keep 5 pixels each from the middle line: in a client 240 high, plus spans
        // 89 to 115 and minus 125 to 151.
        r = Win::Rect{c.right - 52, mid - 31, c.right - 2, mid - 5};
        break;
    case 2:
        r = Win::Rect{c.right - 52, mid + 5, c.right - 2, mid + 31};
        break;
    case 4: {
        const Win::Size logo = Win::getBitmapSize(logoBitmap());
        // The logo stays centred here whatever the indicator's size, as it is not shifted by
        // centredLogo.
        r.left = centre - logo.cx / 2;
        r.top = c.top + 2;
        r.right = r.left + logo.cx;
        r.bottom = r.top + logo.cy;
        break;
    }
    case 5:
        r = Win::Rect{2, calculateRect(4).bottom + 2, calculateRect(1).left - 2, calculateRect(0).top - 2};
        break;
    case 6: {
        const Win::Size size = indicatorSize(indicatorService());
        r.left = c.right - size.cx - 10;
        r.top = c.top + 10;
        r.right = r.left + size.cx;
        r.bottom = r.top + size.cy;
        break;
    }
    case 9:
        r = Win::Rect{c.left + 10, textBottom() + 10, calculateRect(1).left - 10, calculateRect(0).top - 10};
        break;
    case 12:
        // Unlike 5, which stops above the bottom buttons, this area runs down to the bottom edge.
        r = Win::Rect{c.left + 2, calculateRect(4).bottom + 2, calculateRect(1).left - 2, c.bottom - 2};
        break;
    default:
        BRONTHEIM_LOG(m_variantLogger, warn, L"Unknown graphic ID: " + std::to_wstring(id));
        break;
    }
    return r;
}

} // namespace NuvoGui
