// The display variant's pairing dialog set over a recording pairing service and management
// service: which dialog shows for each event, the result list and what a click pairs.
#include "LoadableModules/NuvoGui/gui/DravoDialogSet.h"
#include "LoadableModules/NuvoGui/gui/GuiMessages.h"
#include "LoadableModules/NuvoGui/tests/GuiTestSupport.h"
#include "LoadableModules/NuvoGui/tests/HeadsetFakes.h"
#include "testing/support/MapServiceDirectory.h"

#include "testing/support/TestThread.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

using namespace nuvoguitest;
using NuvoGui::DravoDialogSet;

// Reads the rows back from the control itself with list view messages, top to bottom, so a test
// compares the order a user would see and not the order in which the devices were reported. A list
// without rows gives an empty vector.
std::vector<std::wstring> rows(win::HWND listView) {
    std::vector<std::wstring> texts;
    const auto count = win::sendMessage(listView, win::LVM_GETITEMCOUNT);
    for (win::LRESULT i = 0; i < count; ++i) {
        win::ListViewItem item;
        // The mask tells the control which fields to fill in; without the text flag the reply need
        // not carry the row's text.
        item.mask = win::LVIF_TEXT;
        item.item = static_cast<std::int32_t>(i);
        win::sendMessage(listView, win::LVM_GETITEM, 0, reinterpret_cast<win::LPARAM>(&item));
        texts.push_back(item.text);
    }
    return texts;
}

// Runs the events on a thread of their own and joins it before returning, so whatever they posted
// to the dialogs is already waiting when the caller pumps. The join also keeps lambdas that
// capture the test's locals by reference valid. A failed join ends this helper only; the calling
// test runs on with the failure recorded.
void onServiceThread(const std::function<void()>& events) {
    testsupport::TestThread thread("DRAVO Search", events);
    ASSERT_TRUE(thread.join(10000));
}

// Builds a dialog set inside a plain parent frame with fakes on every side. Tests fire an event on
// the fake service, pump the message queue, then look at the windows and at the calls the fakes
// recorded.
class DialogSetTest : public HeadlessDesktopTest {
protected:
    void SetUp() override {
        HeadlessDesktopTest::SetUp();
        // The delay before the first result is static state of the class, shared by all tests in
        // the process. Without re-arming it, a test that runs after another one with results would
        // find the delay used up.
        DravoDialogSet::rearmFirstResultDelay();
        // Replaces the real sleep with a record of the length asked for, so no test waits. The
        // results arrive on another thread than the one that reads the record, hence the lock.
        DravoDialogSet::setFirstResultSleeper([this](std::chrono::milliseconds wait) {
            std::lock_guard<std::mutex> lock(m_mutex);
            waits.push_back(wait);
        });
        service->btAddress = "00:12:AB:34:CD:56";
        service->headsetId = "0012AB34CD56";
        service->headbandId = "band 7";
        directory->registerService(VoiceClientMgmtServiceV1::REGISTRATION_NAME, management);
        frame.create(0, win::Rect{0, 0, 320, 240}, L"Display", win::WS_OVERLAPPEDWINDOW | win::WS_VISIBLE);
        set = std::make_unique<DravoDialogSet>(systrings);
        // The service and the directory are handed over before create, so the window has both from
        // its first message on.
        set->setPairingService(service);
        set->setServiceDirectory(directory);
        ASSERT_NE(set->create(frame.handle(), win::Rect{0, 0, 288, 180}), 0u);
        // Handles what creation left in the queue, so that each test starts from a settled set.
        pump();
    }
    void TearDown() override {
        // The set goes first, while the frame and the fakes it uses still exist. The sleeper
        // captures this fixture and is held statically, so it has to be taken out before the
        // fixture dies.
        set.reset();
        DravoDialogSet::setFirstResultSleeper(nullptr);
        HeadlessDesktopTest::TearDown();
    }

    win::Window* current() { return set->current(); }
    win::HWND listView() { return set->searchCompleteDialog().getDlgItem(1010); }
    std::vector<std::chrono::milliseconds> recordedWaits() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return waits;
    }

    // Each id has a text of its own, so a wrong id shows up as a wrong text. 1027 holds its
    // placeholder twice to pin down that one replacement is made, not two.
    std::shared_ptr<FakeSystrings> systrings =
        std::make_shared<FakeSystrings>(std::map<int32_t, std::wstring>{{194, L"Searching..."},
                                                                        {195, L"None found"},
                                                                        {1027, L"Firmware %1 (%1)"},
                                                                        {1051, L"OK"},
                                                                        {1072, L"Connected"},
                                                                        {1073, L"Change"},
                                                                        {1074, L"Connecting"},
                                                                        {1075, L"Again"},
                                                                        {1076, L"Pick one"},
                                                                        {1077, L"Unsupported"}});
    std::shared_ptr<FakePairingService> service = std::make_shared<FakePairingService>();
    std::shared_ptr<testsupport::MapServiceDirectory> directory =
        std::make_shared<testsupport::MapServiceDirectory>();
    std::shared_ptr<FakeMgmtService> management = std::make_shared<FakeMgmtService>();
    // A bare parent for the set: returning false reports each message as not handled here.
    class Frame : public win::WindowImpl {
        bool processWindowMessage(win::HWND, win::UINT, win::WPARAM, win::LPARAM, win::LRESULT&) override {
            return false;
        }
    } frame;
    // Reset in TearDown and not left to member destruction: m_mutex and waits, which the sleeper
    // uses, are declared after it and would be destroyed before it.
    std::unique_ptr<DravoDialogSet> set;
    std::mutex m_mutex;
    std::vector<std::chrono::milliseconds> waits;
};

TEST_F(DialogSetTest, ListenersLiveFromCreationToDestruction) {
    EXPECT_EQ(service->pairingListenerCount(), 1u);
    EXPECT_EQ(service->searchListenerCount(), 1u);
    EXPECT_EQ(win::getWindowText(set->searchingDialog().getDlgItem(1018)), L"Searching...");
    EXPECT_EQ(win::getWindowText(set->connectedDialog().getDlgItem(1020)), L"Connected");
    // Only the window is destroyed; the set object lives on until TearDown. Both counts must
    // therefore drop through the window's end, not through the destructor.
    set->destroyWindow();
    EXPECT_EQ(service->pairingListenerCount(), 0u);
    EXPECT_EQ(service->searchListenerCount(), 0u);
}

// The steps form one sequence on one set, so each result depends on the steps before it and they
// can't be reordered.
TEST_F(DialogSetTest, PairingStatusChoosesTheDialogAndTheSetsVisibility) {
    struct Step {
        int32_t status;
        win::Window* shown;
        bool visible;
    };
    win::Window* none = nullptr;
    // 100, 101, 102 and 105 leave the current dialog and the visibility alone: at the start that
    // means no dialog, after 104 it means the connected dialog in a hidden set. 103 brings up the
    // connecting dialog and shows the set again, 104 switches to the connected dialog and hides
    // the set.
    const std::vector<Step> steps = {{100, none, true},
                                     {101, none, true},
                                     {102, none, true},
                                     {105, none, true},
                                     {103, &set->connectingDialog(), true},
                                     {104, &set->connectedDialog(), false},
                                     {102, &set->connectedDialog(), false},
                                     {105, &set->connectedDialog(), false},
                                     {103, &set->connectingDialog(), true}};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.status);
        service->fireStatus(step.status);
        pump();
        EXPECT_EQ(current(), step.shown);
        EXPECT_EQ(set->isWindowVisible(), step.visible);
    }
    EXPECT_TRUE(set->connectingDialog().isWindowVisible());
    EXPECT_FALSE(set->connectedDialog().isWindowVisible());
    EXPECT_EQ(win::getWindowText(set->connectingDialog().getDlgItem(1015)), L"band 7");
    EXPECT_EQ(win::getWindowText(set->connectingDialog().getDlgItem(1014)), L"00:12:AB:34:CD:56");
    // Client rectangles start at 0,0, so equality here means the dialog has the full size of the
    // set's client area.
    win::Rect placed;
    win::getClientRect(set->connectingDialog().handle(), placed);
    EXPECT_EQ(placed, set->clientRect());
}

TEST_F(DialogSetTest, RefreshShowsWhatTheServiceReports) {
    struct Case {
        bool connected;
        std::string address;
        win::Window* shown;
        std::size_t searches;
    };
    // A connection wins over everything else. Without one, the address the service reports decides
    // between starting a search and showing the connecting dialog, and only the former may call
    // startSearch.
    const std::vector<Case> cases = {{true, "00:12:AB:34:CD:56", &set->connectedDialog(), 0},
                                     {false, "", &set->searchingDialog(), 1},
                                     {false, "00:12:AB:34:CD:56", &set->connectingDialog(), 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address + (c.connected ? " connected" : ""));
        // Drops the calls of the case before, so the count belongs to this refresh alone.
        service->clearCalls();
        service->connected = c.connected;
        service->btAddress = c.address;
        set->postMessage(NuvoGui::WM_REFRESH_PAIRING);
        pump();
        EXPECT_EQ(current(), c.shown);
        EXPECT_EQ(service->count("startSearch"), c.searches);
    }
}

TEST_F(DialogSetTest, SearchResultsListTheHeadsetsAndOnlyTheFirstWaits) {
    service->fireSearchStarted();
    pump();
    EXPECT_EQ(current(), &set->searchingDialog());
    onServiceThread([&] {
        service->fireSearchComplete(
            {headsetRecord(L"DRAVO-2 b", L"00BB00000002"), headsetRecord(L"DRAVO-2 a", L"00AA00000001")});
    });
    pump();
    EXPECT_EQ(current(), &set->searchCompleteDialog());
    // The device ending in b was reported first but is listed second: the rows are sorted by text.
    // The address request below still follows the order of the report.
    EXPECT_EQ(rows(listView()), (std::vector<std::wstring>{L"DRAVO-2 a", L"DRAVO-2 b"}));
    EXPECT_EQ(win::getWindowText(set->searchCompleteDialog().getDlgItem(1019)), L"Pick one");
    // The first address is asked for; the next waits for its answer.
    EXPECT_EQ(management->requests(), (std::vector<std::string>{"00BB00000002"}));

    onServiceThread([&] { service->fireSearchComplete({}); });
    pump();
    EXPECT_TRUE(rows(listView()).empty());
    EXPECT_EQ(win::getWindowText(set->searchCompleteDialog().getDlgItem(1019)), L"None found");
    // Two results came in, yet one wait of 1000 ms is recorded, so the second result was shown
    // without delay.
    EXPECT_EQ(recordedWaits(), (std::vector<std::chrono::milliseconds>{std::chrono::milliseconds(1000)}));
}

// Pairing must go by the record behind the clicked row. Searching for an address in the row's text
// would pick the wrong headset here, since one device carries the other's address in its name.
TEST_F(DialogSetTest, AClickedRowPairsWithExactlyItsOwnHeadset) {
    // Answers each request as soon as it is made: the real headset gets a name, which then leads
    // its row, and the other gets a result of 3 and keeps its device name as row text.
    management->answerAtOnce([](FakeMgmtService& m, const std::string& id) {
        if (id == "0012AB34CD56")
            m.complete(0, "Ann");
        else
            m.complete(3);
    });
    // A device whose name holds another headset's address is listed first.
    const std::vector<BtDeviceRecord> found = {headsetRecord(L"x 0012AB34CD56", L"00AA00000001"),
                                               headsetRecord(L"DRAVO-2 real", L"0012AB34CD56")};
    onServiceThread([&] { service->fireSearchComplete(found); });
    pump();
    const auto texts = rows(listView());
    // Fatal, because the clicks below go by row number. The order is the reverse of the report, so
    // a row number used as an index into the found devices would also pair wrongly.
    ASSERT_EQ(texts, (std::vector<std::wstring>{L"Ann - 0012AB34CD56", L"x 0012AB34CD56"}));

    ASSERT_TRUE(win::driver::clickListItem(listView(), 0));
    pump();
    ASSERT_EQ(service->pairings().size(), 1u);
    EXPECT_EQ(service->pairings()[0].address, L"0012AB34CD56");
    EXPECT_EQ(service->pairings()[0].source, 3);
    // The pairing carries the device's own name, not the text composed for the row.
    EXPECT_EQ(service->pairings()[0].name, L"DRAVO-2 real");

    ASSERT_TRUE(win::driver::clickListItem(listView(), 1));
    pump();
    ASSERT_EQ(service->pairings().size(), 2u);
    EXPECT_EQ(service->pairings()[1].address, L"00AA00000001");
}

// The notice interrupts the user once for a headset: the first report shows the set, a repeat for
// the same headset hides it.
TEST_F(DialogSetTest, UnsupportedFirmwarePopsUpOncePerHeadset) {
    service->firmwareVersion = "1.9";
    service->firmwareSupported = false;
    service->fireFirmwareInfo();
    pump();
    EXPECT_EQ(current(), &set->connectedDialog());
    EXPECT_TRUE(set->isWindowVisible());
    // Only the first placeholder is filled: "Firmware %1 (%1)" with 1.9 becomes "Firmware 1.9
    // (%1)".
    EXPECT_EQ(win::getWindowText(set->connectedDialog().getDlgItem(1024)), L"Firmware 1.9 (%1)");
    EXPECT_TRUE(win::isWindowVisible(set->connectedDialog().getDlgItem(1025)));
    EXPECT_EQ(win::getWindowText(set->connectedDialog().getDlgItem(1025)), L"Unsupported");

    service->fireFirmwareInfo();
    pump();
    EXPECT_FALSE(set->isWindowVisible());

    // A language change re-applies the notice with the stored version.
    systrings->setText(1027, L"FW %1");
    set->postMessage(NuvoGui::WM_SYSTRINGS_CHANGED);
    pump();
    EXPECT_EQ(win::getWindowText(set->connectedDialog().getDlgItem(1024)), L"FW 1.9");

    service->firmwareSupported = true;
    service->headsetId = "00BB00000002";
    // Shown by hand so that the next report has something to hide; the set was already hidden by
    // the repeat above.
    set->showWindow(win::SW_SHOW);
    service->fireFirmwareInfo();
    pump();
    EXPECT_FALSE(set->isWindowVisible());
    // A child of a hidden window counts as not visible whatever its own state. The set has to be
    // shown first, or the check on the notice would pass for the wrong reason.
    set->showWindow(win::SW_SHOW);
    EXPECT_FALSE(win::isWindowVisible(set->connectedDialog().getDlgItem(1025)));
}

TEST_F(DialogSetTest, ButtonsOfTheDialogsReachTheController) {
    service->fireStatus(104);
    pump();
    // Status 104 hides the set, so it has to be shown again before its button can be clicked.
    set->showWindow(win::SW_SHOW);
    ASSERT_TRUE(win::driver::click(set->connectedDialog().getDlgItem(1)));
    pump();
    EXPECT_FALSE(set->isWindowVisible());

    set->showWindow(win::SW_SHOW);
    service->clearCalls();
    // Control ids are per dialog: 1019 is a button here and the message text in the search result
    // dialog. The old pairing must be cleared before the new search starts, and the exact list of
    // calls checks that order.
    ASSERT_TRUE(win::driver::click(set->connectedDialog().getDlgItem(1019)));
    pump();
    EXPECT_EQ(service->calls(), (std::vector<std::string>{"clearPairing", "startSearch"}));
    EXPECT_EQ(current(), &set->searchingDialog());

    // Puts a row into the list, so that its removal by the next button can be seen.
    onServiceThread([&] { service->fireSearchComplete({headsetRecord(L"DRAVO-2 a", L"00AA00000001")}); });
    pump();
    ASSERT_EQ(rows(listView()).size(), 1u);
    service->clearCalls();
    ASSERT_TRUE(win::driver::click(set->searchCompleteDialog().getDlgItem(1017)));
    pump();
    EXPECT_TRUE(rows(listView()).empty());
    EXPECT_EQ(win::getWindowText(set->searchCompleteDialog().getDlgItem(1019)), L"");
    EXPECT_EQ(service->calls(), (std::vector<std::string>{"clearPairing", "startSearch"}));
    EXPECT_EQ(current(), &set->searchingDialog());
}

TEST_F(DialogSetTest, ShowingTheCurrentDialogAgainLeavesItWhereItIs) {
    set->show(set->searchingDialog());
    // Moves the dialog off its fitted place, so that a second layout by show would be noticed.
    set->searchingDialog().moveWindow(win::Rect{5, 6, 105, 106});
    set->show(set->searchingDialog());
    win::Rect now;
    win::getWindowRect(set->searchingDialog().handle(), now);
    win::Point corner{now.left, now.top};
    // The window rectangle is in screen coordinates; converting it makes the result independent of
    // where the frame stands on the desktop.
    win::screenToClient(set->handle(), corner);
    EXPECT_EQ(corner, (win::Point{5, 6}));
    EXPECT_TRUE(set->searchingDialog().isWindowVisible());
    // A resize of the set fits the current dialog to it.
    ASSERT_TRUE(win::driver::resize(set->handle(), 200, 120));
    pump();
    win::Rect client;
    win::getClientRect(set->searchingDialog().handle(), client);
    EXPECT_EQ(client, (win::Rect{0, 0, 200, 120}));
}

TEST_F(DialogSetTest, WithoutThePairingServiceNothingIsRegisteredOrAsked) {
    DravoDialogSet orphan(systrings);
    ASSERT_NE(orphan.create(frame.handle(), win::Rect{0, 0, 288, 180}), 0u);
    // The one listener belongs to the fixture's own set; a registration by the orphan would make
    // it two.
    EXPECT_EQ(service->pairingListenerCount(), 1u);
    orphan.postMessage(NuvoGui::WM_REFRESH_PAIRING);
    orphan.changePairing();
    pump();
    EXPECT_EQ(orphan.current(), nullptr);
    EXPECT_EQ(service->count("startSearch"), 0u);
}

} // namespace
