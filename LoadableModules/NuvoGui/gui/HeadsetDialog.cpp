// Headset dialogs of the standard frames and the frame's pairing listener.
#include "LoadableModules/NuvoGui/gui/HeadsetDialog.h"

#include "DidaruzuDovodoro/Logging/Logger.h"
#include "LoadableModules/NuvoGui/gui/GuiMessages.h"
#include "LoadableModules/NuvoGui/gui/SystringText.h"
#include "Platform/Windowing/Desktop.h"

namespace NuvoGui {

using namespace DidaruzuDovodoro::Platform::Windowing;

namespace {

// Without a current desktop the answer is false, so callers take the posting route instead of
// touching controls directly.
bool onGuiThread() {
    const auto desktop = Desktop::current();
    return desktop && desktop->isGuiThread();
}

// A child's window rectangle in its dialog's client coordinates.
Rect childRect(HWND dialog, std::int32_t id) {
    // getWindowRect() gives screen coordinates, so both corners are mapped from window 0, the
    // screen, into the dialog. With the client origin at (100, 50), a child at screen (102, 64)
    // comes out at (2, 14). A missing child gives an empty rectangle.
    Rect rect;
    const HWND child = getDlgItem(dialog, id);
    if (!child || !getWindowRect(child, rect))
        return {};
    Point corners[2] = {{rect.left, rect.top}, {rect.right, rect.bottom}};
    mapWindowPoints(0, dialog, corners, 2);
    return {corners[0].x, corners[0].y, corners[1].x, corners[1].y};
}

// An id without a control is skipped, so the layout code need not test each child.
void place(HWND dialog, std::int32_t id, std::int32_t x, std::int32_t y, std::int32_t width,
           std::int32_t height) {
    if (const HWND child = getDlgItem(dialog, id))
        moveWindow(child, x, y, width, height, true);
}

} // namespace

// ---- HeadsetPairingDialog -------------------------------------------------------------------

HeadsetPairingDialog::HeadsetPairingDialog(
    std::shared_ptr<DidaruzuDovodoro::LanguageSystringServiceV2> systrings,
    std::shared_ptr<DidaruzuDovodoro::Logger> logger)
    : m_logger(std::move(logger)), m_systrings(std::move(systrings)) {}

HeadsetPairingDialog::~HeadsetPairingDialog() {
    // While this object's handlers still exist.
    if (isWindow())
        destroyWindow();
}

const DialogTemplate& HeadsetPairingDialog::dialogTemplate() {
    // Built once and shared by every instance. The positions are only a starting point:
    // WM_INITDIALOG measures the created controls and layout() works from those measurements.
    static const DialogTemplate dialog = [] {
        DialogTemplate t;
        t.resourceId = TEMPLATE_ID;
        // A pop-up is placed in screen coordinates, which onNewPairing() relies on. The style
        // lacks WS_VISIBLE, so the window can be sized before it is shown.
        t.style = WS_POPUP;
        t.cx = 103;
        t.cy = 77;
        t.items = {
            {ID_STATUS, CLASS_STATIC, L"*Searching for Headsets...*", SS_CENTER | WS_VISIBLE, 2, 2, 99, 10},
            {ID_LIST, CLASS_LISTBOX, L"",
             LBS_SORT | LBS_NOTIFY | WS_BORDER | WS_VSCROLL | WS_TABSTOP | WS_VISIBLE, 2, 14, 99, 42},
            {ID_CANCEL, CLASS_BUTTON, L"*Cancel*", BS_DEFPUSHBUTTON | WS_DISABLED | WS_TABSTOP | WS_VISIBLE,
             53, 60, 48, 14},
            {ID_SELECT, CLASS_BUTTON, L"*Select*", BS_DEFPUSHBUTTON | WS_DISABLED | WS_TABSTOP | WS_VISIBLE,
             2, 60, 48, 14},
        };
        return t;
    }();
    return dialog;
}

HWND HeadsetPairingDialog::create(HWND parent) {
    // Kept for finish(), which tells this window to close after the pop-up itself is gone.
    m_parent = parent;
    return DialogImpl::create(parent, dialogTemplate());
}

// Works from m_window, which is set in WM_INITDIALOG and zeroed in WM_DESTROY, so the pairing
// listener can ask without using the window object's own handle.
bool HeadsetPairingDialog::hasWindow() const {
    const HWND window = m_window.load();
    return window && Win::isWindow(window);
}

void HeadsetPairingDialog::setPairingService(std::weak_ptr<PairingService> service) {
    m_service = std::move(service);
}

void HeadsetPairingDialog::setLanguageStrings(
    std::shared_ptr<DidaruzuDovodoro::LanguageSystringServiceV2> systrings) {
    {
        // The lock must end before loadTexts(), because that reaches text(), which takes the same
        // non-recursive mutex and would deadlock.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_systrings = std::move(systrings);
    }
    loadTexts();
}

std::wstring HeadsetPairingDialog::text(int32_t id) const {
    std::shared_ptr<DidaruzuDovodoro::LanguageSystringServiceV2> systrings;
    {
        // Only the pointer is copied under the lock. The copy keeps the service alive during the
        // lookup even if setLanguageStrings() replaces it meanwhile.
        std::lock_guard<std::mutex> lock(m_mutex);
        systrings = m_systrings;
    }
    return systringText(systrings, id);
}

// Puts a 2 behind the first "DRAVO": "DRAVO headset" becomes "DRAVO2 headset". The offset 5 is the
// length of that word, and text without it comes back unchanged.
std::wstring HeadsetPairingDialog::withProductSuffix(std::wstring text) {
    const auto at = text.find(L"DRAVO");
    if (at != std::wstring::npos)
        text.insert(at + 5, L"2");
    return text;
}

void HeadsetPairingDialog::setState(int state) {
    // The text is looked up before the lock is taken, since text() locks m_mutex itself. FOUND has
    // no text of its own and leaves the previous one standing.
    std::wstring status;
    if (state == SEARCHING)
        status = withProductSuffix(text(1041));
    else if (state == ENDED_WITH_HEADSETS)
        status = text(1042);
    else if (state == ENDED_EMPTY)
        status = withProductSuffix(text(1043));
    {
        // Only wishes are recorded here, so any thread may call this. The button and list changes
        // are carried out by applyState(), and the status text reaches the window in refresh().
        std::lock_guard<std::mutex> lock(m_mutex);
        m_state = state;
        switch (state) {
        case SEARCHING:
            m_statusText = status;
            // Addresses still queued from an earlier search are dropped together with the visible
            // list; otherwise the next refresh() would add them to the new results.
            m_pending.clear();
            m_clearList = true;
            m_selectEnabled = false;
            m_cancelEnabled = true;
            break;
        case FOUND:
            m_selectEnabled = true;
            m_cancelEnabled = true;
            break;
        case ENDED_WITH_HEADSETS:
            m_statusText = status;
            m_selectEnabled = true;
            m_cancelEnabled = true;
            break;
        // Select is not mentioned here, so its last permission stays in force; an empty list keeps
        // the button disabled anyway.
        case ENDED_EMPTY:
            m_statusText = status;
            m_cancelEnabled = true;
            break;
        // An unknown value is still stored in m_state, but no control changes and nothing is
        // applied.
        default:
            return;
        }
    }
    // Called after the lock is released, because applyState() may run at once on this thread and
    // takes the mutex again.
    requestApply();
}

int HeadsetPairingDialog::state() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_state;
}

void HeadsetPairingDialog::setStatusText(std::wstring text) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_statusText = std::move(text);
}

std::wstring HeadsetPairingDialog::statusText() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_statusText;
}

// The address is only queued; refresh() moves it into the list box. Until then Select can stay
// disabled although it is permitted here, because applyState() also counts the entries.
void HeadsetPairingDialog::addFoundHeadset(std::wstring address) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_pending.push_back(std::move(address));
        m_selectEnabled = true;
        m_cancelEnabled = true;
        // The state is set directly instead of through setState(), so that the address and the
        // state change under one lock.
        m_state = FOUND;
    }
    requestApply();
}

// Controls are changed on the GUI thread only. From another thread a message is posted, which does
// not block the caller. Without a window nothing is sent, but the recorded wishes remain for the
// next applyState().
void HeadsetPairingDialog::requestApply() {
    if (onGuiThread())
        applyState();
    else if (const HWND window = m_window.load())
        postMessage(window, WM_APPLY_STATE);
}

void HeadsetPairingDialog::applyState() {
    if (!isWindow())
        return;
    bool clearList = false;
    std::optional<bool> select, cancel;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Swapping takes each wish and resets it, so it is carried out once. An empty optional
        // means that no change was asked for. If SEARCHING and FOUND arrive before one call, the
        // list is cleared and the later Select permission wins.
        std::swap(clearList, m_clearList);
        std::swap(select, m_selectEnabled);
        std::swap(cancel, m_cancelEnabled);
    }
    const HWND list = getDlgItem(ID_LIST);
    if (clearList)
        Win::sendMessage(list, LB_RESETCONTENT);
    // The permission is remembered apart from the button, so a later call without a new wish can
    // judge it again against the current number of entries.
    if (select)
        m_selectAllowed = *select;
    // Select needs an entry to pair with.
    const bool hasEntries = Win::sendMessage(list, LB_GETCOUNT) > 0;
    Win::enableWindow(getDlgItem(ID_SELECT), m_selectAllowed && hasEntries);
    if (cancel)
        Win::enableWindow(getDlgItem(ID_CANCEL), *cancel);
}

void HeadsetPairingDialog::refresh() {
    if (!isWindow())
        return;
    std::wstring status;
    std::vector<std::wstring> pending;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        status = m_statusText;
        // Taking the whole queue in one swap ensures that each address is added once, and the lock
        // is not held while messages go to the controls.
        pending.swap(m_pending);
    }
    // This first call carries out a pending clear before the new addresses go in; done later, it
    // would erase them. The call at the end is needed because Select depends on the entry count,
    // which has changed by then.
    applyState();
    setDlgItemText(m_hWnd, ID_STATUS, status);
    const HWND list = getDlgItem(ID_LIST);
    for (const auto& address : pending)
        Win::sendMessage(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(address.c_str()));
    // Selects the first entry in sorted order, so finish() has a selection to read. A refresh
    // therefore also moves a selection made by the user back to the top.
    Win::sendMessage(list, LB_SETCURSEL, 0);
    applyState();
}

void HeadsetPairingDialog::loadTexts() {
    if (!isWindow())
        return;
    setDlgItemText(m_hWnd, ID_STATUS, text(1036));
    setDlgItemText(m_hWnd, ID_CANCEL, text(1052));
    setDlgItemText(m_hWnd, ID_SELECT, text(1053));
    refresh();
}

void HeadsetPairingDialog::layout(int width, int height) {
    // The two buttons share the width with margins of 2 and a gap of 2. At width 200, half is 100:
    // Select covers 2 to 99 and Cancel 101 to 198.
    const int half = width / 2;
    place(m_hWnd, ID_STATUS, 2, m_initialStatus.top, width - 4, m_initialStatus.height());
    // The button keeps its original distance from the bottom edge. If the client height was 150
    // and the button began at 116, the distance is 34, so at height 200 it begins at 166.
    const int selectTop = height - (m_initialClient.bottom - m_initialSelect.top);
    place(m_hWnd, ID_SELECT, 2, selectTop, half - 3, m_initialSelect.height());
    const int cancelTop = height - (m_initialClient.bottom - m_initialCancel.top);
    place(m_hWnd, ID_CANCEL, half + 1, cancelTop, width - 2 - (half + 1), m_initialCancel.height());
    // The list takes the space left between the status line and the buttons, so it alone grows or
    // shrinks with the height.
    const int listTop = m_initialStatus.bottom + 2;
    place(m_hWnd, ID_LIST, 2, listTop, width - 4, selectTop - 2 - listTop);
}

void HeadsetPairingDialog::finish(bool select) {
    // Locked once, so the service stays alive through both calls below. If it is already gone, the
    // dialog still closes but no pairing is set.
    const auto service = m_service.lock();
    if (select) {
        const HWND list = getDlgItem(ID_LIST);
        const LRESULT index = Win::sendMessage(list, LB_GETCURSEL);
        if (index == LB_ERR)
            return; // nothing to pair with; the pairing stays as it is
        std::wstring address;
        Win::sendMessage(list, LB_GETTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&address));
        if (service) {
            // The search is stopped before the chosen address is handed over as the paired
            // headset.
            service->stopSearch(5);
            service->setPairedHeadset(address, PairingService::PAIRING_SOURCE_DISPLAY, L"unknown");
        }
    } else if (service) {
        service->stopSearch(5);
    }
    // Our window goes first: the parent's close would take it with it.
    const HWND parent = m_parent;
    destroyWindow();
    // The parent answers by pressing its own OK button, so both Select and Cancel end by closing
    // the two dialogs.
    if (parent)
        Win::sendMessage(parent, WM_HEADSET_DIALOG_OK);
}

bool HeadsetPairingDialog::processWindowMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam,
                                                LRESULT& result) {
    switch (message) {
    case WM_INITDIALOG:
        // Set first, so that hasWindow() is true and other threads can post to the window from
        // here on.
        m_window = hwnd;
        getClientRect(hwnd, m_initialClient);
        m_initialStatus = childRect(hwnd, ID_STATUS);
        m_initialSelect = childRect(hwnd, ID_SELECT);
        m_initialCancel = childRect(hwnd, ID_CANCEL);
        m_initialList = childRect(hwnd, ID_LIST);
        loadTexts();
        // A new window starts as if a search were running: empty list, Select disabled, Cancel
        // enabled. onNewPairing() creates the window before it starts the search, so this cannot
        // overwrite results of that search.
        setState(SEARCHING);
        result = 0;
        return true;
    case WM_SIZE:
        layout(loWord(static_cast<std::uintptr_t>(lParam)), hiWord(static_cast<std::uintptr_t>(lParam)));
        result = 0;
        return true;
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSTATIC:
        result = static_cast<LRESULT>(getStockObject(WHITE_BRUSH));
        return true;
    // Posted by requestApply() from threads other than the GUI thread.
    case WM_APPLY_STATE:
        applyState();
        result = 0;
        return true;
    case WM_COMMAND:
        if (loWord(wParam) == ID_SELECT || loWord(wParam) == ID_CANCEL) {
            finish(loWord(wParam) == ID_SELECT);
            result = 0;
            return true;
        }
        return false;
    case WM_DESTROY:
        // From now on requestApply() posts nothing and the listener treats the pop-up as closed.
        // Returning false leaves the message to the default handling.
        m_window = 0;
        return false;
    default:
        return false;
    }
}

// ---- HeadsetDialog --------------------------------------------------------------------------

HeadsetDialog::HeadsetDialog(std::shared_ptr<DidaruzuDovodoro::LanguageSystringServiceV2> systrings,
                             std::shared_ptr<DidaruzuDovodoro::Logger> logger)
    : m_popup(systrings, logger), m_systrings(std::move(systrings)), m_logger(std::move(logger)) {}

// Destroying the window here lets the WM_DESTROY handler reach m_popup, which is still a live
// member at this point.
HeadsetDialog::~HeadsetDialog() {
    if (isWindow())
        destroyWindow();
}

const DialogTemplate& HeadsetDialog::dialogTemplate() {
    static const DialogTemplate dialog = [] {
        DialogTemplate t;
        t.resourceId = TEMPLATE_ID;
        // A child of the frame, unlike the pairing pop-up, and likewise without WS_VISIBLE in its
        // style.
        t.style = WS_CHILD;
        t.cx = 102;
        t.cy = 88;
        t.items = {
            {ID_STATUS, CLASS_STATIC, L"--Stat placeholder--", SS_CENTER | WS_VISIBLE, 2, 4, 98, 10},
            {ID_ID, CLASS_STATIC, L"--ID placeholder---", SS_CENTER | WS_VISIBLE, 2, 18, 98, 10},
            {ID_CLEAR, CLASS_BUTTON, L"*Clear Pairing*", BS_PUSHBUTTON | WS_TABSTOP | WS_VISIBLE, 52, 52, 48,
             14},
            {ID_NEW_PAIRING, CLASS_BUTTON, L"*New Pairing*", BS_PUSHBUTTON | WS_TABSTOP | WS_VISIBLE, 2, 52,
             48, 14},
            {ID_OK, CLASS_BUTTON, L"*OK*", BS_DEFPUSHBUTTON | WS_TABSTOP | WS_VISIBLE, 2, 70, 98, 14},
        };
        return t;
    }();
    return dialog;
}

HWND HeadsetDialog::create(HWND parent) {
    return DialogImpl::create(parent, dialogTemplate());
}

bool HeadsetDialog::hasWindow() const {
    const HWND window = m_window.load();
    return window && Win::isWindow(window);
}

void HeadsetDialog::setPairingService(std::weak_ptr<PairingService> service) {
    // Copied here and moved in the next line; in the opposite order this dialog would be left with
    // an empty pointer.
    m_service = service;
    m_popup.setPairingService(std::move(service));
}

// Afterwards Clear and New Pairing log a warning and start nothing, and the pop-up's buttons no
// longer reach a service.
void HeadsetDialog::releasePairingService() {
    m_popup.setPairingService({});
    m_service.reset();
}

std::wstring HeadsetDialog::text(int32_t id) const {
    return systringText(m_systrings, id);
}

void HeadsetDialog::addFoundHeadset(std::wstring address) {
    m_popup.addFoundHeadset(std::move(address));
}

// Stores the text only, under its own mutex; the control shows it after the next refresh().
void HeadsetDialog::setStatusText(std::wstring text) {
    std::lock_guard<std::mutex> lock(m_textMutex);
    m_statusText = std::move(text);
}

void HeadsetDialog::setIdText(std::wstring text) {
    std::lock_guard<std::mutex> lock(m_textMutex);
    m_idText = std::move(text);
}

std::wstring HeadsetDialog::statusText() const {
    std::lock_guard<std::mutex> lock(m_textMutex);
    return m_statusText;
}

std::wstring HeadsetDialog::idText() const {
    std::lock_guard<std::mutex> lock(m_textMutex);
    return m_idText;
}

void HeadsetDialog::refresh() {
    // The pop-up has its own queue and status text, so this one call brings both dialogs up to
    // date.
    if (m_popup.isWindow())
        m_popup.refresh();
    if (!isWindow())
        return;
    // Each line is a language label followed by the stored value, so a language change needs only
    // another refresh() for these two controls.
    setDlgItemText(m_hWnd, ID_STATUS, text(1035) + statusText());
    setDlgItemText(m_hWnd, ID_ID, text(1040) + idText());
}

void HeadsetDialog::loadTexts() {
    setDlgItemText(m_hWnd, ID_CLEAR, text(1049));
    setDlgItemText(m_hWnd, ID_NEW_PAIRING, text(1050));
    setDlgItemText(m_hWnd, ID_OK, text(1051));
}

void HeadsetDialog::layout(int width, int height) {
    const int half = width / 2;
    place(m_hWnd, ID_STATUS, 2, m_initialStatus.top, width - 3, m_initialStatus.height());
    place(m_hWnd, ID_ID, 2, m_initialId.top, width - 3, m_initialId.height());
    // The rows are stacked from the bottom up. With a client height of 150 and OK at 120
    // originally, a height of 200 puts OK at 170; a New Pairing button 24 high then begins at 170
    // - 2 - 24 = 144.
    const int okTop = height - (m_initialClient.bottom - m_initialOk.top);
    place(m_hWnd, ID_OK, 2, okTop, width - 4, m_initialOk.height());
    place(m_hWnd, ID_NEW_PAIRING, 2, okTop - 2 - m_initialNew.height(), half - 3, m_initialNew.height());
    place(m_hWnd, ID_CLEAR, half + 1, okTop - 2 - m_initialClear.height(), width - half - 3,
          m_initialClear.height());
}

void HeadsetDialog::onClear() {
    // The dialog holds the service weakly, so it may have ended while the window is still open.
    // The displayed texts are not changed here.
    if (const auto service = m_service.lock()) {
        service->clearPairing();
    } else
        BRONTHEIM_LOG(m_logger, warn, L"HeadsetDialog onClear called, but no valid pairing service");
}

void HeadsetDialog::onNewPairing() {
    // An open pop-up is reused. For a new one the strings are set before create(), because
    // WM_INITDIALOG already loads the texts from them.
    if (!m_popup.isWindow()) {
        m_popup.setLanguageStrings(m_systrings);
        m_popup.create(m_hWnd);
    }
    const auto service = m_service.lock();
    if (!service) {
        BRONTHEIM_LOG(m_logger, warn, L"HeadsetDialog onFind called, but no valid pairing service");
        return;
    }
    // The existing pairing is given up before the search begins, and cancelling the pop-up does
    // not set it again.
    service->clearPairing();
    BRONTHEIM_LOG(m_logger, debug, L"GUI initiating search for Ombra headsets");
    service->startSearch(false);
    Rect frame, own;
    // The pop-up covers the frame's full width from this dialog's top down to the frame's bottom.
    // With a frame from (100, 50) to (500, 650) and this dialog's top at 250, it is placed at
    // (100, 250), 400 wide and 400 high.
    getWindowRect(getParent(m_hWnd), frame);
    getWindowRect(m_hWnd, own);
    Win::moveWindow(m_popup.handle(), frame.left, own.top, frame.width(), frame.bottom - own.top, true);
    // Shown only after it has been moved, so it does not appear first at its template size.
    m_popup.showWindow(SW_SHOW);
}

bool HeadsetDialog::processWindowMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam,
                                         LRESULT& result) {
    switch (message) {
    case WM_INITDIALOG:
        m_window = hwnd;
        // The controls are measured before anything moves them, since layout() derives its
        // distances and heights from these rectangles.
        getClientRect(hwnd, m_initialClient);
        m_initialStatus = childRect(hwnd, ID_STATUS);
        m_initialId = childRect(hwnd, ID_ID);
        m_initialOk = childRect(hwnd, ID_OK);
        m_initialNew = childRect(hwnd, ID_NEW_PAIRING);
        m_initialClear = childRect(hwnd, ID_CLEAR);
        loadTexts();
        refresh();
        result = 0;
        return true;
    case WM_SIZE:
        layout(loWord(static_cast<std::uintptr_t>(lParam)), hiWord(static_cast<std::uintptr_t>(lParam)));
        result = 0;
        return true;
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSTATIC:
        result = static_cast<LRESULT>(getStockObject(WHITE_BRUSH));
        return true;
    case WM_COMMAND:
        switch (loWord(wParam)) {
        case ID_OK:
            destroyWindow();
            result = 0;
            return true;
        case ID_CLEAR:
            onClear();
            result = 0;
            return true;
        case ID_NEW_PAIRING:
            onNewPairing();
            result = 0;
            return true;
        default:
            return false;
        }
    case WM_HEADSET_DIALOG_OK:
        BRONTHEIM_LOG(m_logger, debug, L"received request to resolve dialog.  Pressing OK button.");
        // Goes through the normal OK command, so there is one way to close the dialog. The call is
        // synchronous: the window is already destroyed when it returns.
        Win::sendMessage(hwnd, WM_COMMAND, makeWParam(ID_OK, BN_CLICKED));
        result = 0;
        return true;
    case WM_DESTROY:
        // Cleared before the pop-up is destroyed, so the listener already sees this dialog as
        // closed during the teardown.
        m_window = 0;
        // The pop-up is owned, not a child: it goes with the dialog.
        if (m_popup.isWindow())
            m_popup.destroyWindow();
        return false;
    default:
        return false;
    }
}

// ---- OmbraPairingListenerImpl ---------------------------------------------------------------

OmbraPairingListenerImpl::OmbraPairingListenerImpl(
    std::shared_ptr<DidaruzuDovodoro::LanguageSystringServiceV2> systrings,
    std::shared_ptr<DidaruzuDovodoro::Logger> logger, HWND frameWindow)
    : m_systrings(std::move(systrings)), m_logger(std::move(logger)), m_frameWindow(frameWindow) {}

OmbraPairingListenerImpl::~OmbraPairingListenerImpl() = default;

// The mutex lets the frame be set or replaced while a pairing callback is reading it.
void OmbraPairingListenerImpl::setFrame(std::weak_ptr<PairingFrame> frame) {
    std::lock_guard<std::mutex> lock(m_frameMutex);
    m_frame = std::move(frame);
}

// Gives the callback a strong reference for its own duration, or null once the frame is gone. The
// listener itself does not keep the frame alive.
std::shared_ptr<PairingFrame> OmbraPairingListenerImpl::frame() const {
    std::lock_guard<std::mutex> lock(m_frameMutex);
    return m_frame.lock();
}

namespace {

void updateStatus(const std::shared_ptr<PairingFrame>& frame,
                  const std::shared_ptr<DidaruzuDovodoro::Logger>& logger) {
    if (frame)
        frame->updatePairingStatus();
    else
        BRONTHEIM_LOG(logger, warn, L"Warning! No mainframe pointer to update the OmbraStatusListener");
}

// The frame's headset dialog when its window exists.
HeadsetDialog* openHeadsetDialog(const std::shared_ptr<PairingFrame>& frame) {
    HeadsetDialog* dialog = frame ? frame->headsetDialog() : nullptr;
    return dialog && dialog->hasWindow() ? dialog : nullptr;
}

} // namespace

// The reported value is not used; the frame is merely told to update its pairing status.
void OmbraPairingListenerImpl::onStatusChange(int32_t) {
    updateStatus(frame(), m_logger);
}

void OmbraPairingListenerImpl::onSearchStarted() {
    // Recorded even when no dialog is open; only the pop-up's state depends on its window.
    m_searching = true;
    const auto f = frame();
    if (HeadsetDialog* dialog = openHeadsetDialog(f); dialog && dialog->pairingDialog().hasWindow())
        dialog->pairingDialog().setState(HeadsetPairingDialog::SEARCHING);
    updateStatus(f, m_logger);
}

void OmbraPairingListenerImpl::onDeviceFound(const BtDeviceRecord& device) {
    // Without an open headset dialog the found device is dropped here, neither queued nor
    // announced.
    if (HeadsetDialog* dialog = openHeadsetDialog(frame())) {
        dialog->addFoundHeadset(device.address);
        // addFoundHeadset() has only queued the address, so the frame is told that the list
        // changed. Posting means the callback does not wait for the GUI thread.
        postMessage(m_frameWindow, WM_HEADSET_LIST_CHANGED);
    }
}

// A cancelled or failed search ends like a completed one: devices found up to then can still be
// selected.
void OmbraPairingListenerImpl::onSearchCancelled(const std::vector<BtDeviceRecord>& devices) {
    onSearchComplete(devices);
}

void OmbraPairingListenerImpl::onSearchFailed(const std::vector<BtDeviceRecord>& devices) {
    onSearchComplete(devices);
}

void OmbraPairingListenerImpl::onSearchComplete(const std::vector<BtDeviceRecord>& devices) {
    m_searching = false;
    const auto f = frame();
    updateStatus(f, m_logger);
    // The number of devices picks the end state: two found give ENDED_WITH_HEADSETS and permit
    // Select, none gives ENDED_EMPTY. If the user has already closed the pop-up, only the frame's
    // status is updated.
    if (HeadsetDialog* dialog = openHeadsetDialog(f); dialog && dialog->pairingDialog().hasWindow())
        dialog->pairingDialog().setState(devices.empty() ? HeadsetPairingDialog::ENDED_EMPTY
                                                         : HeadsetPairingDialog::ENDED_WITH_HEADSETS);
}

} // namespace NuvoGui
