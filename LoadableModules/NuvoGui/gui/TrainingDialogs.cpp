// The maintenance mode and training dialogs and their templates.
#include "LoadableModules/NuvoGui/gui/TrainingDialogs.h"

#include "LoadableModules/NuvoGui/gui/SystringText.h"

#include <algorithm>

namespace NuvoGui {

namespace win = Platform::Windowing;
using win::Rect;

namespace {

constexpr std::uint32_t CENTRED_STATIC = win::WS_CHILD | win::WS_VISIBLE | win::SS_CENTER;

Rect clientRectOf(win::HWND hwnd) {
    Rect r;
    win::getClientRect(hwnd, r);
    return r;
}

// A control's window rectangle in its parent's client coordinates.
win::Rect rectInParent(win::HWND control, win::HWND parent) {
    win::Rect r;
    win::getWindowRect(control, r);
    win::Point corners[2] = {{r.left, r.top}, {r.right, r.bottom}};
    win::mapWindowPoints(0, parent, corners, 2);
    return {corners[0].x, corners[0].y, corners[1].x, corners[1].y};
}

} // namespace

const win::DialogTemplate& maintenanceModeTemplate() {
    static const win::DialogTemplate dialog{
        IDD_MAINTENANCE_MODE,
        win::WS_CHILD,
        106,
        90,
        L"",
        L"MS Shell Dlg",
        8,
        {
            {IDC_MAINTENANCE_TEXT, win::CLASS_STATIC,
             L"Brontheim Voice\u00AE is in maintenance mode.\r\nYou must exit maintenance mode to resume "
             L"voice tasks.",
             CENTRED_STATIC, 1, 1, 102, 45},
        },
    };
    return dialog;
}

const win::DialogTemplate& trainingTemplate() {
    static const win::DialogTemplate dialog{
        IDD_TRAINING,
        win::WS_CHILD,
        144,
        38,
        L"",
        L"MS Shell Dlg",
        8,
        {
            {IDC_TRAINING_TITLE, win::CLASS_STATIC, L"Voice Training", CENTRED_STATIC, 7, 7, 130, 13},
            {IDC_TRAINING_LABEL, win::CLASS_STATIC, L"load from IDS_TRAINING_PROMPT", CENTRED_STATIC, 7, 23,
             62, 8},
            {IDC_TRAINING_PROMPT, win::CLASS_STATIC, L"xxxxxx", CENTRED_STATIC, 73, 23, 59, 8},
        },
    };
    return dialog;
}

// ---------------------------------------------------------------------------------------------

MaintenanceModeDialog::MaintenanceModeDialog(
    std::weak_ptr<DidaruzuDovodoro::LanguageSystringServiceV2> service)
    : SystringDialog<MaintenanceModeDialog>(std::move(service)) {
    registerSystringListener();
}

MaintenanceModeDialog::~MaintenanceModeDialog() {
    if (isWindow())
        destroyWindow();
}

win::HWND MaintenanceModeDialog::create(win::HWND parent) {
    return DialogImpl::create(parent, maintenanceModeTemplate());
}

const SystringDialogBase::SystringMapEntry* MaintenanceModeDialog::systringMap() const {
    static constexpr SystringMapEntry map[] = {{IDC_MAINTENANCE_TEXT, SYSTRING_MAINTENANCE_TEXT}, END_ENTRY};
    return map;
}

bool MaintenanceModeDialog::processWindowMessage(win::HWND hwnd, win::UINT message, win::WPARAM, win::LPARAM,
                                                 win::LRESULT& result) {
    if (WhiteDialogMixin::whiteColourMessage(message, result))
        return true;
    switch (message) {
    case win::WM_INITDIALOG:
        m_initialClientRect = clientRectOf(hwnd);
        if (win::HWND text = win::getDlgItem(hwnd, IDC_MAINTENANCE_TEXT))
            m_initialTextRect = rectInParent(text, hwnd);
        updateSystrings();
        result = 0;
        return true;
    case win::WM_SIZE: {
        // The text keeps its left edge, top and height; the space right of it equals that left.
        if (win::HWND text = win::getDlgItem(hwnd, IDC_MAINTENANCE_TEXT)) {
            const Rect client = clientRectOf(hwnd);
            const std::int32_t right = client.width() + m_initialClientRect.left - m_initialTextRect.left;
            win::moveWindow(text, m_initialTextRect.left, m_initialTextRect.top,
                            right - m_initialTextRect.left, m_initialTextRect.height(), true);
        }
        result = 0;
        return true;
    }
    case WM_SYSTRINGS_CHANGED:
        updateSystrings();
        result = 0;
        return true;
    default:
        return false;
    }
}

// ---------------------------------------------------------------------------------------------

TrainingDialog::TrainingDialog(std::shared_ptr<DidaruzuDovodoro::LanguageSystringServiceV2> service)
    : m_service(std::move(service)) {}

TrainingDialog::~TrainingDialog() {
    if (isWindow())
        destroyWindow();
    if (m_titleFont)
        win::deleteObject(m_titleFont);
    if (m_promptFont)
        win::deleteObject(m_promptFont);
}

win::HWND TrainingDialog::create(win::HWND parent) {
    return DialogImpl::create(parent, trainingTemplate());
}

void TrainingDialog::loadTexts() {
    m_defaultLabel = systringText(m_service, SYSTRING_TRAINING_LABEL);
    m_promptMarks = systringText(m_service, SYSTRING_PROMPT_MARKS);
    win::setWindowText(m_title, systringText(m_service, SYSTRING_TRAINING_TITLE));
}

float TrainingDialog::computeScale(std::wstring_view text) const {
    const Rect client = clientRectOf(m_hWnd);
    if (text.empty() || client.width() <= 0 || client.height() <= 0)
        return 1.0f;
    // The dialog's context without a font selected: the default GUI font.
    const win::Size extent = win::getTextExtent(win::getStockObject(win::DEFAULT_GUI_FONT), text);
    if (extent.cx <= 0 || extent.cy <= 0)
        return 1.0f;
    const float byWidth = static_cast<float>(client.width()) / static_cast<float>(extent.cx);
    const float byHeight = static_cast<float>(client.height() / 2) / static_cast<float>(extent.cy);
    return std::min(byWidth, byHeight);
}

void TrainingDialog::setFonts(float scale) {
    if (scale == m_scale)
        return;
    win::LogFont base;
    win::getLogFont(win::getStockObject(win::DEFAULT_GUI_FONT), base);

    win::LogFont title = base;
    title.weight = 700;
    title.height = base.height * 7 / 5;
    title.width = base.width * 3 / 2;
    const win::HFONT titleFont = win::createFontIndirect(title);
    win::sendMessage(m_title, win::WM_SETFONT, titleFont, 1);
    if (m_titleFont)
        win::deleteObject(m_titleFont);
    m_titleFont = titleFont;

    win::LogFont prompt = base;
    prompt.weight = 700;
    prompt.height = static_cast<std::int32_t>(static_cast<float>(base.height) * scale);
    prompt.width = static_cast<std::int32_t>(static_cast<float>(base.width) * scale);
    const win::HFONT promptFont = win::createFontIndirect(prompt);
    win::sendMessage(m_prompt, win::WM_SETFONT, promptFont, 1);
    if (m_promptFont)
        win::deleteObject(m_promptFont);
    m_promptFont = promptFont;

    m_scale = scale;
}

void TrainingDialog::showPrompt(const wchar_t* text) {
    win::setWindowText(m_prompt, L"");
    win::setWindowText(m_label, m_defaultLabel);
    std::wstring shown = text;
    if (shown != L"...") {
        if (!m_promptMarks.empty())
            shown.insert(shown.begin(), m_promptMarks[0]);
        if (m_promptMarks.size() > 1)
            shown.push_back(m_promptMarks[1]);
    }
    setFonts(computeScale(shown));
    win::setWindowText(m_prompt, shown);
}

void TrainingDialog::placeControls() {
    if (!m_title || !m_label || !m_prompt)
        return;
    const Rect client = clientRectOf(m_hWnd);
    const std::int32_t w = client.width();
    const std::int32_t h = client.height();
    Rect r;
    win::getWindowRect(m_title, r);
    win::moveWindow(m_title, 0, 6, w, r.height(), false);
    win::getWindowRect(m_label, r);
    win::moveWindow(m_label, 0, h / 2 - 2 * r.height(), w, r.height(), false);
    win::moveWindow(m_prompt, 0, h / 2, w, h, false);
    setFonts(computeScale(win::getWindowText(m_prompt)));
    win::invalidateRect(m_prompt, nullptr, true);
    win::invalidateRect(m_hWnd, nullptr, true);
}

bool TrainingDialog::processWindowMessage(win::HWND hwnd, win::UINT message, win::WPARAM wParam, win::LPARAM,
                                          win::LRESULT& result) {
    if (WhiteDialogMixin::whiteColourMessage(message, result))
        return true;
    switch (message) {
    case win::WM_INITDIALOG:
        m_scale = 0.0f;
        win::showWindow(hwnd, win::SW_HIDE);
        m_title = win::getDlgItem(hwnd, IDC_TRAINING_TITLE);
        m_label = win::getDlgItem(hwnd, IDC_TRAINING_LABEL);
        m_prompt = win::getDlgItem(hwnd, IDC_TRAINING_PROMPT);
        loadTexts();
        win::setWindowText(m_label, m_defaultLabel);
        win::setWindowText(m_prompt, L"");
        result = 0;
        return true;
    case win::WM_SIZE:
        placeControls();
        result = 0;
        return true;
    case WM_TRAINING_SHOW_PROMPT:
        if (wParam == 0) {
            result = -1;
            return true;
        }
        showPrompt(reinterpret_cast<const wchar_t*>(wParam));
        result = 0;
        return true;
    case WM_TRAINING_PROMPT_CLEARED:
        win::setWindowText(m_label, m_defaultLabel);
        win::setWindowText(m_prompt, L"");
        result = 0;
        return true;
    case WM_TRAINING_BUSY:
        win::setWindowText(m_label, L"...");
        win::setWindowText(m_prompt, L"");
        result = 0;
        return true;
    case WM_SYSTRINGS_CHANGED:
        loadTexts();
        result = 0;
        return true;
    default:
        return false;
    }
}

} // namespace NuvoGui
