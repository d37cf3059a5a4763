// The display variant's pairing dialog set and its four dialogs.
#include "LoadableModules/NuvoGui/gui/DravoDialogSet.h"

#include "DidaruzuDovodoro/Language/LanguageSystringServiceV2.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "LoadableModules/NuvoGui/gui/GuiMessages.h"
#include "LoadableModules/NuvoGui/gui/Resources.h"
#include "LoadableModules/NuvoGui/gui/SystringText.h"

#include <exception>
#include <thread>

namespace NuvoGui {

using namespace DidaruzuDovodoro::Platform::Windowing;
namespace OSIL = DidaruzuDovodoro::OSIL;

namespace {

constexpr std::uint32_t TEXT = WS_VISIBLE;
constexpr std::uint32_t BUTTON = BS_PUSHBUTTON | WS_TABSTOP | WS_VISIBLE;

// All four dialogs share this size and the child style, so they can take each other's place inside
// the set without moving anything. Measures are in dialog units.
DialogTemplate pairingTemplate(std::uint32_t id, std::vector<DialogItem> items) {
    DialogTemplate t;
    t.resourceId = id;
    t.style = WS_CHILD;
    t.cx = 192;
    t.cy = 111;
    t.items = std::move(items);
    return t;
}

// Centred in the 192 wide template: (192 - 43) / 2 is about 74. Pictures that no code looks up get
// the id -1.
DialogItem headsetPicture(std::int32_t id, std::int16_t y) {
    DialogItem item{id, CLASS_STATIC, L"", SS_BITMAP | WS_VISIBLE, 74, y, 43, 39};
    item.imageResource = BITMAP_HEADSET;
    return item;
}

// Guards s_sleeper, which may be replaced on one thread while a search result is handled on
// another.
std::mutex s_sleeperMutex;
std::function<void(std::chrono::milliseconds)> s_sleeper;
// Set until the first search result after the module was loaded has been handled.
std::atomic<bool> s_firstResult{true};

// Works on a copy, so the lock is not held during the wait and setFirstResultSleeper is not held
// up by it. With no sleeper set, the calling thread really sleeps.
void firstResultSleep(std::chrono::milliseconds wait) {
    std::function<void(std::chrono::milliseconds)> sleeper;
    {
        std::lock_guard<std::mutex> lock(s_sleeperMutex);
        sleeper = s_sleeper;
    }
    if (sleeper)
        sleeper(wait);
    else
        std::this_thread::sleep_for(wait);
}

// The headband id as the dialogs show it: empty when it is "unknown".
std::wstring headbandText(const std::string& utf8) {
    return utf8 == "unknown" ? std::wstring() : OSIL::widen(utf8);
}

} // namespace

// ---- DravoPairingDialogBase -----------------------------------------------------------------

DravoPairingDialogBase::DravoPairingDialogBase(SystringServiceRef systrings,
                                               HeadsetPairingController* controller)
    : SystringDialog<DravoPairingDialogBase>(systrings), m_systrings(std::move(systrings)),
      m_controller(controller) {}

DravoPairingDialogBase::~DravoPairingDialogBase() {
    // While this object's handlers still exist.
    if (isWindow())
        destroyWindow();
}

// The virtual dialogTemplate supplies the controls, so this must be called on the finished object
// and not from a base constructor.
HWND DravoPairingDialogBase::create(HWND parent) {
    return DialogImpl::create(parent, dialogTemplate());
}

// Controls 1015 and 1014 exist in the connected and connecting templates only. The set fills them
// before it shows either dialog.
void DravoPairingDialogBase::setTexts(const std::wstring& headbandId, const std::wstring& address) {
    setDlgItemText(m_hWnd, 1015, headbandId);
    setDlgItemText(m_hWnd, 1014, address);
}

// Handles what the four dialogs have in common; the rest goes to the derived dialog's onMessage,
// whose false return leaves the message unhandled.
bool DravoPairingDialogBase::processWindowMessage(HWND, UINT message, WPARAM wParam, LPARAM lParam,
                                                  LRESULT& result) {
    switch (message) {
    case WM_INITDIALOG:
        // Comes first so that the derived dialog has fetched its control handles before texts and
        // layout are applied.
        onInitDialog();
        updateSystrings();
        initLayout();
        result = 0;
        return true;
    case WM_SIZE:
        return layoutOnSize(wParam, result);
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSTATIC:
        return whiteColourMessage(message, result);
    case WM_SYSTRINGS_CHANGED:
        // Fixed labels are renewed from the map; the hook after it rebuilds texts composed at run
        // time, such as the firmware notice.
        updateSystrings();
        onSystringsChanged();
        result = 0;
        return true;
    default:
        return onMessage(message, wParam, lParam, result);
    }
}

// ---- the four dialogs -----------------------------------------------------------------------

DravoSearchingDialog::DravoSearchingDialog(SystringServiceRef systrings)
    : DravoPairingDialogBase(std::move(systrings), nullptr) {}

const DialogTemplate& DravoSearchingDialog::dialogTemplate() const {
    // Built on the first call and kept for the life of the program, since a reference to it is
    // returned.
    static const DialogTemplate t = pairingTemplate(
        TEMPLATE_ID, {{1018, CLASS_STATIC, L"Searching for wireless headsets...", TEXT, 10, 20, 172, 10},
                      headsetPicture(-1, 36)});
    return t;
}

const DravoPairingDialogBase::SystringMapEntry* DravoSearchingDialog::systringMap() const {
    // Each pair is a control id and the id of its language string. END_ENTRY must stay last
    // because the returned pointer carries no length.
    static const SystringMapEntry map[] = {{1018, 194}, END_ENTRY};
    return map;
}

DravoConnectedDialog::DravoConnectedDialog(SystringServiceRef systrings, HeadsetPairingController* controller)
    : DravoPairingDialogBase(std::move(systrings), controller) {}

// The notice 1024 starts visible but blank. 1025 and 1026 lack WS_VISIBLE, so they stay hidden
// until setFirmwareInfo reports an unsupported version.
const DialogTemplate& DravoConnectedDialog::dialogTemplate() const {
    // 1024 to 1026 (the firmware notice) are placed below the address.
    static const DialogTemplate t = pairingTemplate(
        TEMPLATE_ID, {{1020, CLASS_STATIC, L"Connected to wireless headset.", TEXT, 10, 4, 172, 10},
                      headsetPicture(1021, 16),
                      {1015, CLASS_STATIC, L"DRAVO", SS_CENTER | TEXT, 10, 57, 172, 9},
                      {1014, CLASS_STATIC, L"00:00:00:00:00", SS_CENTER | TEXT, 10, 66, 172, 9},
                      {1024, CLASS_STATIC, L"", SS_CENTER | TEXT, 10, 75, 172, 9},
                      {1025, CLASS_STATIC, L"", SS_CENTER, 10, 84, 120, 9},
                      {1026, CLASS_STATIC, L"", SS_CENTER, 132, 84, 50, 9},
                      {1, CLASS_BUTTON, L"OK", BUTTON, 10, 94, 80, 14},
                      {1019, CLASS_BUTTON, L"Change Pairing", BUTTON, 102, 94, 80, 14}});
    return t;
}

const DravoPairingDialogBase::SystringMapEntry* DravoConnectedDialog::systringMap() const {
    // 1024 is left out on purpose: its text contains the version, so setFirmwareInfo writes it and
    // a plain label update would lose that.
    static const SystringMapEntry map[] = {{1020, 1072}, {1, 1051}, {1019, 1073}, {1025, 1077}, END_ENTRY};
    return map;
}

void DravoConnectedDialog::onInitDialog() {
    m_unsupported1 = getDlgItem(1025);
    m_unsupported2 = getDlgItem(1026);
}

// Repeats the last call with the remembered values, which rebuilds the notice in the new language.
void DravoConnectedDialog::onSystringsChanged() {
    setFirmwareInfo(m_version, m_supported);
}

// Needs the dialog's window and the handles from onInitDialog. Without the language service the
// notice is blank, while the two warning controls still follow the supported flag.
void DravoConnectedDialog::setFirmwareInfo(const std::string& version, bool supported) {
    std::wstring notice;
    if (const auto service = m_systrings.lock()) {
        notice = systringText(service, 1027);
        const auto at = notice.find(L"%1");
        // Only the first %1 is replaced: "Version %1" with 2.4 becomes "Version 2.4". A string
        // without the mark is shown unchanged.
        if (at != std::wstring::npos)
            notice.replace(at, 2, OSIL::widen(version));
    }
    setDlgItemText(m_hWnd, 1024, notice);
    Win::showWindow(m_unsupported1, supported ? SW_HIDE : SW_SHOW);
    Win::showWindow(m_unsupported2, supported ? SW_HIDE : SW_SHOW);
    // Stored last. When called from onSystringsChanged, version refers to m_version itself, and
    // assigning a string to itself leaves it intact.
    m_version = version;
    m_supported = supported;
}

// Translates the two buttons into controller calls: 1 dismisses the set, 1019 starts a new search.
// Other commands, or a dialog without a controller, remain unhandled.
bool DravoConnectedDialog::onMessage(UINT message, WPARAM wParam, LPARAM, LRESULT& result) {
    if (message != WM_COMMAND || !m_controller)
        return false;
    if (loWord(wParam) == 1) {
        m_controller->dismiss();
    } else if (loWord(wParam) == 1019) {
        m_controller->changePairing();
    } else {
        return false;
    }
    result = 0;
    return true;
}

DravoConnectingDialog::DravoConnectingDialog(SystringServiceRef systrings,
                                             HeadsetPairingController* controller)
    : DravoPairingDialogBase(std::move(systrings), controller) {}

const DialogTemplate& DravoConnectingDialog::dialogTemplate() const {
    static const DialogTemplate t = pairingTemplate(
        TEMPLATE_ID, {{1018, CLASS_STATIC, L"Connecting to wireless headset...", TEXT, 10, 4, 172, 10},
                      headsetPicture(-1, 16),
                      {1015, CLASS_STATIC, L"DRAVO", SS_CENTER | TEXT, 10, 57, 172, 9},
                      {1014, CLASS_STATIC, L"00:00:00:00:00", SS_CENTER | TEXT, 10, 66, 172, 9},
                      {1019, CLASS_BUTTON, L"Change Pairing", BUTTON, 56, 94, 80, 14}});
    return t;
}

const DravoPairingDialogBase::SystringMapEntry* DravoConnectingDialog::systringMap() const {
    static const SystringMapEntry map[] = {{1018, 1074}, {1019, 1073}, END_ENTRY};
    return map;
}

// Change Pairing is the only command here; it abandons the pending connection by clearing the
// pairing and searching again.
bool DravoConnectingDialog::onMessage(UINT message, WPARAM wParam, LPARAM, LRESULT& result) {
    if (message != WM_COMMAND || loWord(wParam) != 1019 || !m_controller)
        return false;
    m_controller->changePairing();
    result = 0;
    return true;
}

DravoSearchCompleteDialog::DravoSearchCompleteDialog(SystringServiceRef systrings,
                                                     HeadsetPairingController* controller)
    : DravoPairingDialogBase(std::move(systrings), controller),
      m_translator(std::make_shared<HeadsetIdToOperNameTranslator>()) {
    // The translator keeps a plain pointer to this dialog, so the destructor has to take it back.
    m_translator->setCallback(this);
}

// The window goes first, while this class's handlers still receive WM_DESTROY. The callback is
// cleared next, because another owner of the translator could keep it alive longer than the
// dialog. The pictures go last, when the list view that uses them no longer exists.
DravoSearchCompleteDialog::~DravoSearchCompleteDialog() {
    if (isWindow())
        destroyWindow();
    m_translator->setCallback(nullptr);
    if (m_images)
        imageListDestroy(m_images);
}

const DialogTemplate& DravoSearchCompleteDialog::dialogTemplate() const {
    // A lambda builds the template because the list needs its extended style set before it is
    // copied in. LVS_SORTASCENDING orders rows by text, so a row's position does not tell which
    // record it shows.
    static const DialogTemplate t = [] {
        DialogItem list{1010,
                        CLASS_LISTVIEW,
                        L"",
                        LVS_REPORT | LVS_SINGLESEL | LVS_SORTASCENDING | LVS_NOCOLUMNHEADER | WS_BORDER |
                            WS_VSCROLL | WS_TABSTOP | WS_VISIBLE,
                        10,
                        16,
                        172,
                        74};
        list.exStyle = WS_EX_CLIENTEDGE;
        return pairingTemplate(TEMPLATE_ID,
                               {{1019, CLASS_STATIC, L"No wireless headsets found.", TEXT, 10, 4, 172, 10},
                                list,
                                {1017, CLASS_BUTTON, L"Search Again", BUTTON, 56, 94, 80, 14}});
    }();
    return t;
}

const DravoPairingDialogBase::SystringMapEntry* DravoSearchCompleteDialog::systringMap() const {
    static const SystringMapEntry map[] = {{1017, 1075}, {1019, 1076}, END_ENTRY};
    return map;
}

// Only stores the records, so it can be called from another thread. The list view changes when
// WM_UPDATE_HEADSET_LIST is handled.
void DravoSearchCompleteDialog::setFoundHeadsets(std::vector<BtDeviceRecord> headsets) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_found = std::move(headsets);
}

// Returns a copy, which stays valid when the next search replaces the records.
std::vector<BtDeviceRecord> DravoSearchCompleteDialog::foundHeadsets() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_found;
}

// Names are keyed by headset address and replace the earlier ones as a whole. They are stored
// before the message is posted, so its handler finds them. Without a window they simply wait for
// the next update.
void DravoSearchCompleteDialog::onOperNamesChanged(std::map<std::wstring, std::wstring> names) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_names = std::move(names);
    }
    if (const HWND window = m_window.load())
        postMessage(window, WM_UPDATE_HEADSET_LIST);
}

// With the name "Ward 3" known for address A the row reads "Ward 3 - A". An unknown or blank name
// falls back to the name the headset itself reported.
std::wstring DravoSearchCompleteDialog::itemText(const BtDeviceRecord& headset,
                                                 const std::map<std::wstring, std::wstring>& names) {
    const auto it = names.find(headset.address);
    if (it != names.end() && !it->second.empty())
        return it->second + L" - " + headset.address;
    return headset.name;
}

void DravoSearchCompleteDialog::onInitDialog() {
    // This copy of the handle is the one read by other threads before they post; WM_DESTROY sets
    // it back to zero.
    m_window = m_hWnd;
    m_listView = getDlgItem(1010);
    setDlgItemText(m_hWnd, 1019, L"");
    // Loaded once and reused if the window is created again.
    if (!m_images)
        m_images = imageListLoad(BITMAP_HEADSET, 64, rgb(MASK_RED, MASK_GREEN, MASK_BLUE));
    Win::sendMessage(m_listView, LVM_SETIMAGELIST, 0, static_cast<LPARAM>(m_images));
    static const wchar_t* const emptyTitle = L"";
    Win::sendMessage(m_listView, LVM_INSERTCOLUMN, 0, reinterpret_cast<LPARAM>(emptyTitle));
    // The single column has no header to drag, so it is given the width of the dialog's client
    // area.
    Win::sendMessage(m_listView, LVM_SETCOLUMNWIDTH, 0, clientRect().width());
}

// Takes the records and names in one locked step, then fills the list without the lock. It must
// run on the window's thread, which alone uses m_shown.
void DravoSearchCompleteDialog::updateHeadsetList() {
    std::map<std::wstring, std::wstring> names;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The rows are tied to this snapshot. A later search may replace m_found, but a click
        // still finds the record that was displayed.
        m_shown = m_found;
        names = m_names;
    }
    // The heading depends on the result: string 195 when no headset was found, 1076 otherwise.
    if (getDlgItem(1019))
        if (const auto service = m_systrings.lock())
            setDlgItemText(m_hWnd, 1019, systringText(service, m_shown.empty() ? 195 : 1076));
    Win::sendMessage(m_listView, LVM_DELETEALLITEMS);
    for (std::size_t i = 0; i < m_shown.size(); ++i) {
        ListViewItem item;
        item.mask = LVIF_TEXT | LVIF_IMAGE | LVIF_PARAM;
        // Only a requested position, since sorting may insert the row elsewhere. Records "Zeta"
        // and "Alpha" appear as Alpha with param 1 above Zeta with param 0.
        item.item = static_cast<std::int32_t>(i);
        item.text = itemText(m_shown[i], names);
        item.image = 0;
        item.param = static_cast<LPARAM>(i); // the row's own record, whatever its text
        Win::sendMessage(m_listView, LVM_INSERTITEM, 0, reinterpret_cast<LPARAM>(&item));
    }
}

// Goes from the row to its param and from there to the record, because the sorted row index would
// pick the wrong headset. A click beside the rows arrives as -1 and is ignored.
void DravoSearchCompleteDialog::onHeadsetClicked(int index) {
    if (index < 0 || !m_controller)
        return;
    ListViewItem item;
    item.mask = LVIF_PARAM;
    item.item = index;
    if (!Win::sendMessage(m_listView, LVM_GETITEM, 0, reinterpret_cast<LPARAM>(&item)))
        return;
    // The index comes back from the control, so it is checked against the current snapshot before
    // use.
    if (item.param < 0 || static_cast<std::size_t>(item.param) >= m_shown.size())
        return;
    // A copy, so the strings passed on do not depend on m_shown staying unchanged during the call.
    const BtDeviceRecord record = m_shown[static_cast<std::size_t>(item.param)];
    m_controller->pairWith(record.address, record.name);
}

bool DravoSearchCompleteDialog::onMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
    switch (message) {
    case WM_COMMAND:
        if (loWord(wParam) != 1017)
            return false;
        // The old result disappears at once, so its rows cannot be clicked while the new search
        // runs.
        setDlgItemText(m_hWnd, 1019, L"");
        Win::sendMessage(m_listView, LVM_DELETEALLITEMS);
        if (m_controller)
            m_controller->changePairing();
        result = 0;
        return true;
    case WM_NOTIFY: {
        const auto* header = reinterpret_cast<const NotifyHeader*>(lParam);
        // The control and code are checked through the common header first; only then is it known
        // that lParam points to the larger structure with the item index.
        if (!header || header->idFrom != 1010 || header->code != NM_CLICK)
            return false;
        onHeadsetClicked(reinterpret_cast<const NotifyItemActivate*>(lParam)->item);
        result = 0;
        return true;
    }
    case WM_UPDATE_HEADSET_LIST:
        updateHeadsetList();
        result = 0;
        return true;
    case WM_DESTROY:
        // From here on other threads find no window and post nothing. Returning false leaves the
        // message to further processing.
        m_window = 0;
        return false;
    default:
        return false;
    }
}

// ---- DravoDialogSet -------------------------------------------------------------------------

DravoDialogSet::DravoDialogSet(SystringServiceRef systrings)
    : m_systrings(systrings), m_searching(systrings), m_connected(systrings, this),
      m_connecting(systrings, this), m_searchComplete(systrings, this) {}

DravoDialogSet::~DravoDialogSet() {
    if (isWindow())
        destroyWindow();
}

void DravoDialogSet::setPairingService(
    std::weak_ptr<DidaruzuDovodoro::Audio::OmbraPairingServiceV1> service) {
    // Locked at each use, so the set does not keep the service alive. It has to be set before
    // create, or onCreate registers no listeners.
    m_service = std::move(service);
}

void DravoDialogSet::setServiceDirectory(std::weak_ptr<DidaruzuDovodoro::ServiceDirectoryV1> directory) {
    if (const auto& translator = m_searchComplete.translator())
        translator->setServiceDirectory(std::move(directory));
}

// The WM_CREATE this triggers also creates the four dialogs, so they exist when the call returns
// successfully.
HWND DravoDialogSet::create(HWND parent, const Rect& rect) {
    return WindowImpl::create(parent, rect, L"", WINDOW_STYLE);
}

// Shared by all sets of the module. Passing an empty function brings back the real sleep.
void DravoDialogSet::setFirstResultSleeper(std::function<void(std::chrono::milliseconds)> sleeper) {
    std::lock_guard<std::mutex> lock(s_sleeperMutex);
    s_sleeper = std::move(sleeper);
}

// The next search that ends waits again, as the first one did.
void DravoDialogSet::rearmFirstResultDelay() {
    s_firstResult = true;
}

void DravoDialogSet::changePairing() {
    const auto service = m_service.lock();
    if (!service)
        return;
    // Posted before the search starts, so it is queued ahead of messages the search brings about.
    // The other way round, a quick result could be covered by the searching dialog.
    postMessage(WM_SHOW_SEARCHING);
    service->clearPairing();
    service->startSearch(false);
}

// Only hands the choice to the service. The dialogs change later, when the service reports a new
// pairing status.
void DravoDialogSet::pairWith(const std::wstring& address, const std::wstring& name) {
    if (const auto service = m_service.lock())
        service->setPairedHeadset(
            address, DidaruzuDovodoro::Audio::OmbraPairingServiceV1::PAIRING_SOURCE_DISPLAY, name);
}

// Hides the set without destroying it, so the frame or a later status can show it again.
void DravoDialogSet::dismiss() {
    showWindow(SW_HIDE);
}

// Uses the atomic handle because the service may call from its own thread; the dialog is switched
// when the window handles the message.
void DravoDialogSet::onSearchStarted() {
    if (const HWND window = m_window.load())
        Win::postMessage(window, WM_SHOW_SEARCHING);
}

// Single finds are not displayed; the full list arrives when the search ends.
void DravoDialogSet::onDeviceFound(const BtDeviceRecord&) {}

// A cancelled or failed search is treated like a completed one, so headsets found up to then can
// still be chosen.
void DravoDialogSet::onSearchCancelled(const std::vector<BtDeviceRecord>& devices) {
    onSearchEnded(devices);
}

void DravoDialogSet::onSearchComplete(const std::vector<BtDeviceRecord>& devices) {
    onSearchEnded(devices);
}

void DravoDialogSet::onSearchFailed(const std::vector<BtDeviceRecord>& devices) {
    onSearchEnded(devices);
}

// Passes the result to the window's thread by storing it first and posting afterwards. It waits on
// the first result, so it should not run on a thread that has to stay responsive.
void DravoDialogSet::onSearchEnded(const std::vector<BtDeviceRecord>& devices) {
    m_searchComplete.setFoundHeadsets(devices);
    // The exchange reads and clears the flag in one step, so only one caller waits the 1000
    // milliseconds even if two searches end together.
    if (s_firstResult.exchange(false))
        firstResultSleep(std::chrono::milliseconds(1000));
    // Names may arrive later through onOperNamesChanged, which posts another list update. Until
    // then rows show the names already known or those the headsets reported.
    if (const auto& translator = m_searchComplete.translator())
        translator->translate(devices);
    // Posted before WM_SHOW_SEARCH_RESULT. Both windows belong to one thread and share its queue,
    // so the list is filled before the dialog is brought up.
    if (const HWND dialog = m_searchComplete.m_window.load())
        Win::postMessage(dialog, WM_UPDATE_HEADSET_LIST);
    if (const HWND window = m_window.load())
        Win::postMessage(window, WM_SHOW_SEARCH_RESULT);
}

void DravoDialogSet::OmbraPairingListener::onStatusChange(int32_t status) {
    // The status travels in wParam and is cast back to int32_t on receipt, which also preserves a
    // negative value.
    Win::postMessage(m_set, WM_PAIRING_STATUS, static_cast<WPARAM>(status), 0);
}

void DravoDialogSet::OmbraPairingListener::onFirmwareInfo() {
    Win::postMessage(m_set, WM_FIRMWARE_INFO);
}

// The dialogs are created before any listener is registered, because an event may follow at once
// and needs a dialog to show. Without a service they still exist, but no events arrive.
void DravoDialogSet::onCreate() {
    m_searching.create(m_hWnd);
    m_connected.create(m_hWnd);
    m_connecting.create(m_hWnd);
    m_searchComplete.create(m_hWnd);
    const auto service = m_service.lock();
    if (!service)
        return;
    // Both listeners are kept as members because unregistering needs the same objects again.
    m_pairingListener = std::make_shared<OmbraPairingListener>(m_hWnd);
    service->registerPairingListener(m_pairingListener);
    m_searchProxy = std::make_shared<OmbraSearchListenerProxy>(this);
    service->registerSearchListener(m_searchProxy);
}

// The handle is cleared first, so a search callback still running posts nothing more. A missing
// pairing listener means onCreate found no service and nothing was registered.
void DravoDialogSet::onDestroy() {
    m_window = 0;
    if (!m_pairingListener)
        return;
    if (const auto service = m_service.lock()) {
        service->unregisterPairingListener(m_pairingListener);
        service->unregisterSearchListener(m_searchProxy);
    }
}

// Connecting brings the set up. Connected prepares the matching dialog but hides the set, so the
// details are ready when the user opens it from the indicator. Other statuses leave the display
// unchanged.
void DravoDialogSet::onPairingStatus(int32_t status) {
    const auto service = m_service.lock();
    if (!service)
        return;
    const std::wstring address = OSIL::widen(service->getHeadsetBtAddress());
    const std::wstring headband = headbandText(service->getHeadbandId());
    if (status == DidaruzuDovodoro::Audio::OmbraPairingServiceV1::PAIRING_STATUS_CONNECTING) {
        m_connecting.setTexts(headband, address);
        show(m_connecting);
        showWindow(SW_SHOW);
    } else if (status == DidaruzuDovodoro::Audio::OmbraPairingServiceV1::PAIRING_STATUS_CONNECTED) {
        m_connected.setTexts(headband, address);
        show(m_connected);
        showWindow(SW_HIDE);
    }
}

// Chooses the dialog from the service's present state: connected, no paired address, or an address
// whose headset is not connected yet. It does not show or hide the set itself; that is left to the
// caller.
void DravoDialogSet::onRefreshPairing() {
    const auto service = m_service.lock();
    if (!service)
        return;
    const std::wstring address = OSIL::widen(service->getHeadsetBtAddress());
    const std::wstring headband = headbandText(service->getHeadbandId());
    if (service->isHeadsetConnected()) {
        m_connected.setTexts(headband, address);
        show(m_connected);
    } else if (address.empty()) {
        // With no address there is nothing to connect to, so a search is started right away.
        service->startSearch(false);
        show(m_searching);
    } else {
        m_connecting.setTexts(headband, address);
        show(m_connecting);
    }
}

void DravoDialogSet::onFirmwareInfoMessage() {
    const auto service = m_service.lock();
    if (!service)
        return;
    std::string version;
    // Starts as supported, so no warning appears if the service leaves the value untouched.
    bool supported = true;
    service->getAudioCardFirmwareVersion(version, supported);
    m_connected.setFirmwareInfo(version, supported);
    const std::wstring headset = OSIL::widen(service->getHeadsetId());
    // Warns once for each change of headset: unsupported A shows the set, a repeated message for A
    // hides it, and unsupported B shows it again.
    if (!supported && headset != m_lastFirmwareHeadset) {
        show(m_connected);
        showWindow(SW_SHOW);
    } else {
        showWindow(SW_HIDE);
    }
    // Stored for supported headsets too, so returning to an unsupported A after a supported B
    // warns anew.
    m_lastFirmwareHeadset = headset;
}

bool DravoDialogSet::processWindowMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam,
                                          LRESULT& result) {
    switch (message) {
    case WM_CREATE:
        m_hWnd = hwnd;
        // Set before onCreate, because callbacks may arrive as soon as the search listener is
        // registered there and they post to this handle.
        m_window = hwnd;
        onCreate();
        result = 0;
        return true;
    case WM_DESTROY:
        onDestroy();
        // The listeners are gone by now; false lets the default handling of the message follow.
        return false;
    case WM_PAIRING_STATUS:
        onPairingStatus(static_cast<int32_t>(wParam));
        result = 0;
        return true;
    case WM_SHOW_SEARCH_RESULT:
        show(m_searchComplete);
        result = 0;
        return true;
    case WM_SHOW_SEARCHING:
        show(m_searching);
        result = 0;
        return true;
    case WM_REFRESH_PAIRING:
        onRefreshPairing();
        result = 0;
        return true;
    case WM_FIRMWARE_INFO:
        onFirmwareInfoMessage();
        result = 0;
        return true;
    case WM_SYSTRINGS_CHANGED:
        // Each dialog renews its own texts when it handles the message, including those not
        // displayed at the moment.
        for (Window* dialog :
             std::initializer_list<Window*>{&m_searching, &m_connected, &m_connecting, &m_searchComplete})
            dialog->postMessage(WM_SYSTRINGS_CHANGED, 0, 0);
        result = 0;
        return true;
    default:
        // Whatever the set does not know itself is left to its window set base.
        return processWindowSetMessage(message, lParam, result);
    }
}

} // namespace NuvoGui
