// The headset dialog, its pairing pop-up and the frame's pairing listener, over a recording
// pairing service and a small stand-in frame; search events come from a service thread.
#include "LoadableModules/NuvoGui/gui/GuiMessages.h"
#include "LoadableModules/NuvoGui/gui/HeadsetDialog.h"
#include "LoadableModules/NuvoGui/tests/GuiTestSupport.h"
#include "LoadableModules/NuvoGui/tests/HeadsetFakes.h"

#include "testing/support/TestThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace nuvoguitest;
using NuvoGui::HeadsetDialog;
using NuvoGui::HeadsetPairingDialog;
using NuvoGui::OmbraPairingListenerImpl;

// The frame as the listener sees it: it stores status texts in the dialog and posts the refresh.
class TestFrame : public win::WindowImpl, public NuvoGui::PairingFrame {
public:
    explicit TestFrame(HeadsetDialog& dialog) : m_dialog(dialog) {}
    ~TestFrame() override = default;

    void open() {
        create(0, win::Rect{10, 20, 330, 420}, L"Frame", win::WS_OVERLAPPEDWINDOW | win::WS_VISIBLE);
        m_window = handle();
    }
    void updatePairingStatus() override {
        const int count = ++updates;
        m_dialog.setStatusText(L"update " + std::to_wstring(count));
        m_dialog.setIdText(L"0012AB34CD56");
        win::postMessage(m_window, NuvoGui::WM_HEADSET_STATUS_CHANGED);
    }
    HeadsetDialog* headsetDialog() override { return &m_dialog; }
    bool processWindowMessage(win::HWND, win::UINT message, win::WPARAM, win::LPARAM,
                              win::LRESULT& result) override {
        if (message != NuvoGui::WM_HEADSET_STATUS_CHANGED && message != NuvoGui::WM_HEADSET_LIST_CHANGED)
            return false;
        m_dialog.refresh();
        result = 0;
        return true;
    }

    std::atomic<int> updates{0};

private:
    HeadsetDialog& m_dialog;
    win::HWND m_window = 0;
};

std::vector<std::wstring> listEntries(win::HWND list) {
    std::vector<std::wstring> entries;
    const auto count = win::sendMessage(list, win::LB_GETCOUNT);
    for (win::LRESULT i = 0; i < count; ++i) {
        std::wstring text;
        win::sendMessage(list, win::LB_GETTEXT, static_cast<win::WPARAM>(i),
                         reinterpret_cast<win::LPARAM>(&text));
        entries.push_back(text);
    }
    return entries;
}

win::Rect rectIn(win::HWND dialog, win::HWND child) {
    win::Rect r;
    win::getWindowRect(child, r);
    win::Point corners[2] = {{r.left, r.top}, {r.right, r.bottom}};
    win::mapWindowPoints(0, dialog, corners, 2);
    return {corners[0].x, corners[0].y, corners[1].x, corners[1].y};
}

// Runs the events on a named thread, as the pairing service does, and waits for it (the GUI
// thread does not pump meanwhile: the listener must not need it).
void onServiceThread(const std::function<void()>& events) {
    testsupport::TestThread thread("DRAVO Search", events);
    ASSERT_TRUE(thread.join(10000));
}

class HeadsetDialogTest : public HeadlessDesktopTest {
protected:
    void SetUp() override {
        HeadlessDesktopTest::SetUp();
        systrings = std::make_shared<FakeSystrings>(
            std::map<int32_t, std::wstring>{{1035, L"Status: "},
                                            {1036, L"Searching"},
                                            {1040, L"ID: "},
                                            {1041, L"Looking for DRAVO headsets"},
                                            {1042, L"Choose a headset"},
                                            {1043, L"No DRAVO headset found, DRAVO"},
                                            {1049, L"Clear"},
                                            {1050, L"New"},
                                            {1051, L"OK"},
                                            {1052, L"Cancel"},
                                            {1053, L"Select"}});
        dialog = std::make_unique<HeadsetDialog>(systrings, nullptr);
        frame = std::make_shared<TestFrame>(*dialog);
        frame->open();
        dialog->setPairingService(service);
        ASSERT_NE(dialog->create(frame->handle()), 0u);
        dialog->showWindow(win::SW_SHOW);
        listener = std::make_shared<OmbraPairingListenerImpl>(systrings, nullptr, frame->handle());
        listener->setFrame(frame);
        pump();
    }
    void TearDown() override {
        listener.reset();
        dialog->releasePairingService();
        frame.reset();
        dialog.reset();
        HeadlessDesktopTest::TearDown();
    }

    HeadsetPairingDialog& popup() { return dialog->pairingDialog(); }
    win::HWND popupItem(int id) { return popup().getDlgItem(id); }
    void pressNewPairing() {
        ASSERT_TRUE(win::driver::click(dialog->getDlgItem(HeadsetDialog::ID_NEW_PAIRING)));
        pump();
    }

    std::shared_ptr<FakeSystrings> systrings;
    std::shared_ptr<FakePairingService> service = std::make_shared<FakePairingService>();
    std::unique_ptr<HeadsetDialog> dialog;
    std::shared_ptr<TestFrame> frame;
    std::shared_ptr<OmbraPairingListenerImpl> listener;
};

TEST_F(HeadsetDialogTest, TextsComeFromLanguageStrings) {
    EXPECT_EQ(win::getWindowText(dialog->getDlgItem(HeadsetDialog::ID_CLEAR)), L"Clear");
    EXPECT_EQ(win::getWindowText(dialog->getDlgItem(HeadsetDialog::ID_NEW_PAIRING)), L"New");
    EXPECT_EQ(win::getWindowText(dialog->getDlgItem(HeadsetDialog::ID_OK)), L"OK");
    dialog->setStatusText(L"paired");
    dialog->setIdText(L"0012AB34CD56");
    dialog->refresh();
    EXPECT_EQ(win::getWindowText(dialog->getDlgItem(HeadsetDialog::ID_STATUS)), L"Status: paired");
    EXPECT_EQ(win::getWindowText(dialog->getDlgItem(HeadsetDialog::ID_ID)), L"ID: 0012AB34CD56");

    HeadsetDialog bare(nullptr, nullptr);
    ASSERT_NE(bare.create(frame->handle()), 0u);
    bare.setStatusText(L"x");
    bare.refresh();
    EXPECT_EQ(win::getWindowText(bare.getDlgItem(HeadsetDialog::ID_OK)), L"****");
    EXPECT_EQ(win::getWindowText(bare.getDlgItem(HeadsetDialog::ID_STATUS)), L"****x");
}

TEST_F(HeadsetDialogTest, SearchFromTheServiceThreadListsTheHeadsetsAndSelectPairsTheChosenOne) {
    pressNewPairing();
    EXPECT_EQ(service->calls(), (std::vector<std::string>{"clearPairing", "startSearch"}));
    ASSERT_TRUE(popup().hasWindow());
    EXPECT_TRUE(popup().isWindowVisible());
    EXPECT_FALSE(win::isWindowEnabled(popupItem(HeadsetPairingDialog::ID_SELECT)));
    EXPECT_TRUE(win::isWindowEnabled(popupItem(HeadsetPairingDialog::ID_CANCEL)));
    // Placed over the frame from the dialog's top down.
    win::Rect frameRect, dialogRect, popupRect;
    win::getWindowRect(frame->handle(), frameRect);
    win::getWindowRect(dialog->handle(), dialogRect);
    win::getWindowRect(popup().handle(), popupRect);
    EXPECT_EQ(popupRect, (win::Rect{frameRect.left, dialogRect.top, frameRect.right, frameRect.bottom}));

    const std::vector<BtDeviceRecord> found = {headsetRecord(L"DRAVO-2 c", L"00CC00000003"),
                                               headsetRecord(L"DRAVO-2 a", L"00AA00000001"),
                                               headsetRecord(L"DRAVO-2 b", L"00BB00000002")};
    onServiceThread([&] {
        listener->onSearchStarted();
        for (const auto& record : found)
            listener->onDeviceFound(record);
        listener->onSearchComplete(found);
    });
    EXPECT_FALSE(listener->isSearching());
    pump();

    EXPECT_EQ(frame->updates.load(), 2);
    const win::HWND list = popupItem(HeadsetPairingDialog::ID_LIST);
    EXPECT_EQ(listEntries(list),
              (std::vector<std::wstring>{L"00AA00000001", L"00BB00000002", L"00CC00000003"}));
    EXPECT_EQ(win::sendMessage(list, win::LB_GETCURSEL), 0);
    EXPECT_EQ(popup().state(), HeadsetPairingDialog::ENDED_WITH_HEADSETS);
    EXPECT_EQ(win::getWindowText(popupItem(HeadsetPairingDialog::ID_STATUS)), L"Choose a headset");
    EXPECT_EQ(win::getWindowText(dialog->getDlgItem(HeadsetDialog::ID_STATUS)), L"Status: update 2");
    ASSERT_TRUE(win::isWindowEnabled(popupItem(HeadsetPairingDialog::ID_SELECT)));

    ASSERT_TRUE(win::driver::clickListItem(list, 1));
    service->clearCalls();
    ASSERT_TRUE(win::driver::click(popupItem(HeadsetPairingDialog::ID_SELECT)));
    pump();
    EXPECT_EQ(service->calls(), (std::vector<std::string>{"stopSearch(5)", "setPairedHeadset"}));
    ASSERT_EQ(service->pairings().size(), 1u);
    EXPECT_EQ(service->pairings()[0].address, L"00BB00000002");
    EXPECT_EQ(service->pairings()[0].source, 3);
    EXPECT_EQ(service->pairings()[0].name, L"unknown");
    EXPECT_FALSE(popup().hasWindow());
    EXPECT_FALSE(dialog->hasWindow());
}

TEST_F(HeadsetDialogTest, ASearchWithoutHeadsetsLeavesSelectDisabledAndCancelOnlyStopsTheSearch) {
    pressNewPairing();
    onServiceThread([&] {
        listener->onSearchStarted();
        listener->onSearchFailed({});
    });
    pump();
    EXPECT_EQ(popup().state(), HeadsetPairingDialog::ENDED_EMPTY);
    EXPECT_EQ(win::getWindowText(popupItem(HeadsetPairingDialog::ID_STATUS)),
              L"No DRAVO2 headset found, DRAVO");
    EXPECT_FALSE(win::isWindowEnabled(popupItem(HeadsetPairingDialog::ID_SELECT)));

    // Select without an entry would clear the pairing: it does nothing.
    popup().sendMessage(win::WM_COMMAND, win::makeWParam(HeadsetPairingDialog::ID_SELECT, win::BN_CLICKED));
    EXPECT_TRUE(popup().hasWindow());
    EXPECT_EQ(service->count("setPairedHeadset"), 0u);

    ASSERT_TRUE(win::driver::click(popupItem(HeadsetPairingDialog::ID_CANCEL)));
    pump();
    EXPECT_EQ(service->count("stopSearch(5)"), 1u);
    EXPECT_EQ(service->count("setPairedHeadset"), 0u);
    EXPECT_FALSE(popup().hasWindow());
    EXPECT_FALSE(dialog->hasWindow());
}

TEST_F(HeadsetDialogTest, NewPairingAgainRestartsTheSearchInTheSamePopup) {
    pressNewPairing();
    const win::HWND first = popup().handle();
    dialog->addFoundHeadset(L"00AA00000001");
    dialog->refresh();
    EXPECT_TRUE(win::isWindowEnabled(popupItem(HeadsetPairingDialog::ID_SELECT)));
    pressNewPairing();
    EXPECT_EQ(popup().handle(), first);
    EXPECT_EQ(service->count("startSearch"), 2u);
    EXPECT_EQ(service->count("clearPairing"), 2u);
    // The new search empties the list.
    listener->onSearchStarted();
    pump();
    EXPECT_TRUE(listEntries(popupItem(HeadsetPairingDialog::ID_LIST)).empty());
    EXPECT_FALSE(win::isWindowEnabled(popupItem(HeadsetPairingDialog::ID_SELECT)));
}

TEST_F(HeadsetDialogTest, WithoutThePairingServiceTheButtonsDoNothing) {
    dialog->releasePairingService();
    ASSERT_TRUE(win::driver::click(dialog->getDlgItem(HeadsetDialog::ID_CLEAR)));
    pressNewPairing();
    EXPECT_TRUE(service->calls().empty());
    EXPECT_FALSE(popup().isWindowVisible());

    dialog->setPairingService(service);
    ASSERT_TRUE(win::driver::click(dialog->getDlgItem(HeadsetDialog::ID_CLEAR)));
    pump();
    EXPECT_EQ(service->calls(), (std::vector<std::string>{"clearPairing"}));
}

TEST_F(HeadsetDialogTest, ResolveRequestClosesTheDialog) {
    pressNewPairing();
    dialog->sendMessage(NuvoGui::WM_HEADSET_DIALOG_OK);
    EXPECT_FALSE(dialog->hasWindow());
    EXPECT_FALSE(popup().hasWindow());
}

TEST_F(HeadsetDialogTest, EveryPairingStatusRefreshesTheFrame) {
    service->registerPairingListener(listener);
    for (int32_t status = 100; status <= 105; ++status)
        service->fireStatus(status);
    EXPECT_EQ(frame->updates.load(), 6);
    pump();
    EXPECT_EQ(win::getWindowText(dialog->getDlgItem(HeadsetDialog::ID_STATUS)), L"Status: update 6");
    EXPECT_FALSE(listener->isSearching());
}

TEST_F(HeadsetDialogTest, ClosingTheFrameTakesThePopupWithIt) {
    pressNewPairing();
    ASSERT_TRUE(popup().hasWindow());
    frame->destroyWindow();
    EXPECT_FALSE(dialog->hasWindow());
    EXPECT_FALSE(popup().hasWindow());
}

TEST_F(HeadsetDialogTest, ButtonsShareTheWidthWhenResized) {
    ASSERT_TRUE(win::driver::resize(dialog->handle(), 200, 150));
    pump();
    const win::Rect newPairing = rectIn(dialog->handle(), dialog->getDlgItem(HeadsetDialog::ID_NEW_PAIRING));
    const win::Rect clear = rectIn(dialog->handle(), dialog->getDlgItem(HeadsetDialog::ID_CLEAR));
    const win::Rect ok = rectIn(dialog->handle(), dialog->getDlgItem(HeadsetDialog::ID_OK));
    EXPECT_EQ(newPairing.left, 2);
    EXPECT_EQ(newPairing.width(), 97);
    EXPECT_EQ(clear.left, 101);
    EXPECT_EQ(clear.width(), 97);
    EXPECT_EQ(ok.width(), 196);
    EXPECT_EQ(newPairing.bottom, ok.top - 2);
    EXPECT_EQ(clear.bottom, ok.top - 2);
}

TEST_F(HeadsetDialogTest, EventsWithoutAFrameOrWindowsAreSkipped) {
    dialog->destroyWindow();
    listener->onDeviceFound(headsetRecord(L"a", L"00AA00000001"));
    listener->onSearchComplete({});
    EXPECT_EQ(frame->updates.load(), 1);
    frame.reset();
    listener->onSearchStarted();
    listener->onDeviceFound(headsetRecord(L"a", L"00AA00000001"));
    EXPECT_TRUE(listener->isSearching());
    pump();
}

TEST(HeadsetPairingDialogText, ProductSuffixFollowsTheFirstDravo) {
    EXPECT_EQ(HeadsetPairingDialog::withProductSuffix(L"Find DRAVO and DRAVO"), L"Find DRAVO2 and DRAVO");
    EXPECT_EQ(HeadsetPairingDialog::withProductSuffix(L"****"), L"****");
}

} // namespace
