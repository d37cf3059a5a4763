// The main frame (through its standard variant): texts, exit, on-screen keys, the headset
// status, refocus, activation, maintenance painting and closing.
#include "LoadableModules/NuvoGui/tests/FrameFakes.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/NamedProcessEvents.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "LoadableModules/NuvoGui/gui/TrainingDialogs.h"
#include "testing/support/TestDataRoot.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

namespace nuvoguitest {
namespace {

using DidaruzuDovodoro::LOG_LEVEL_DEBUG;
using DidaruzuDovodoro::LOG_LEVEL_ERROR;
using DidaruzuDovodoro::LOG_LEVEL_INFO;
using DidaruzuDovodoro::LOG_LEVEL_WARN;
using NuvoGui::StandardNuvoGui;

class MainFrameTest : public FrameTest<StandardNuvoGui> {
protected:
    // The text lines of the frame's last paint.
    std::vector<std::string> paintedTexts() {
        std::vector<std::string> texts;
        win::updateWindow(hwnd);
        for (const auto& op : win::driver::lastPaint(hwnd))
            if (op["op"].asString() == "text")
                texts.push_back(op["text"].asString());
        return texts;
    }
    bool painted(const std::string& fragment) {
        for (const auto& text : paintedTexts())
            if (text.find(fragment) != std::string::npos)
                return true;
        return false;
    }
};

TEST_F(MainFrameTest, TextsComeFromTheEnvironmentAndTheLanguageStrings) {
    open();
    EXPECT_EQ(frame->getWindowText(), L"Terminal");
    EXPECT_EQ(frame->versionText(), L"Version 4.2.7");
    EXPECT_EQ(frame->hardwareText(), L"Hardware T9\nType Standard");
    EXPECT_EQ(frame->deviceIdText(), L"Id D-17");
    EXPECT_EQ(frame->printerPortText(), L"Printer: ---");
    EXPECT_EQ(frame->deviceType(), L"Standard");
    EXPECT_TRUE(painted("Version 4.2.7"));
    EXPECT_TRUE(painted("Printer: ---"));
    EXPECT_TRUE(painted("Type Standard"));
    // The text block ends below the logo.
    EXPECT_GT(frame->textBottom(), frame->calculateRect(4).bottom);
}

TEST_F(MainFrameTest, ResizingMovesTheLaidOutChildren) {
    open();
    win::driver::resize(hwnd, 345, 300);
    pump();
    const auto clientOrigin = [&](win::HWND child) {
        win::Rect r;
        win::getWindowRect(child, r);
        win::Point p{r.left, r.top};
        win::screenToClient(hwnd, p);
        return p;
    };
    EXPECT_EQ(clientOrigin(frame->indicatorWindow()), (win::Point{319, 60}));
    // The headset button stays under the indicator; the training dialog starts under it.
    EXPECT_EQ(clientOrigin(frame->headsetButton().handle()), (win::Point{319, 90}));
    EXPECT_EQ(clientOrigin(frame->logoWindow()), (win::Point{122, 69}));
    EXPECT_EQ(clientOrigin(frame->trainingDialog().handle()), (win::Point{2, 116}));
}

TEST_F(MainFrameTest, OpensWithoutAnyOptionalService) {
    open({.maintenance = false, .config = false, .loader = false, .pairing = false});
    EXPECT_TRUE(log->has(LOG_LEVEL_WARN, L"NUVO Gui can't get config param service"));
    EXPECT_TRUE(log->has(LOG_LEVEL_WARN, L"No Ombra pairing service. DRAVO indications will not show up"));
    EXPECT_EQ(frame->printerPortText(), L"Printer: ---");

    win::driver::queueMessageBoxAnswer(win::IDNO);
    win::driver::closeBox(hwnd);
    ASSERT_FALSE(win::driver::messageBoxHistory().empty());
    EXPECT_EQ(win::driver::messageBoxHistory().back().text, L"Exit?");
    EXPECT_EQ(win::driver::messageBoxHistory().back().type, win::MB_YESNO | win::MB_ICONQUESTION);

    win::sendMessage(hwnd, win::WM_COMMAND, NuvoGui::ID_PAIRING);
    EXPECT_TRUE(log->has(LOG_LEVEL_WARN, L"Pressed DRAVO button, but no Ombra service. Ignoring"));
    win::sendMessage(hwnd, NuvoGui::WM_SHOW_HEADSET_DIALOG);
    pump();
    EXPECT_FALSE(frame->headsetDialog()->hasWindow());
    EXPECT_TRUE(frame->isWindow());
}

TEST_F(MainFrameTest, EveryTextReadsStarsWithoutTheLanguageService) {
    open({.systrings = false});
    EXPECT_EQ(frame->getWindowText(), L"****");
    EXPECT_EQ(frame->versionText(), L"****.7");
    EXPECT_EQ(frame->printerPortText(), L"**** ---");
    win::driver::queueMessageBoxAnswer(win::IDNO);
    win::driver::closeBox(hwnd);
    EXPECT_EQ(win::driver::messageBoxHistory().back().text, L"****");
    EXPECT_EQ(win::driver::messageBoxHistory().back().caption, L"****");
}

TEST_F(MainFrameTest, PrinterPortFollowsTheParameterAndSurvivesALanguageChange) {
    open();
    config->set(L"printerport", L"LPT1");
    // The parameter service tells its listeners on its own thread, under its lock.
    std::thread([&] { config->notifyListeners(); }).join();
    pump();
    EXPECT_EQ(frame->printerPortText(), L"Printer: LPT1");

    systrings->setText(1062, L"Drucker:");
    std::thread([&] { systrings->notifyListeners(); }).join();
    pump();
    EXPECT_EQ(frame->printerPortText(), L"Drucker: LPT1");
}

TEST_F(MainFrameTest, AFailingHandlerIsLoggedAndTheFrameGoesOn) {
    open();
    config->failReads = true;
    std::thread([&] { config->notifyListeners(); }).join();
    pump();
    EXPECT_TRUE(log->contains(L"failed: parameter store unreadable"));
    EXPECT_EQ(frame->printerPortText(), L"Printer: ---");
    config->failReads = false;
    config->set(L"printerport", L"COM2");
    config->notifyListeners();
    pump();
    EXPECT_EQ(frame->printerPortText(), L"Printer: COM2");
}

TEST_F(MainFrameTest, VersionTemplatesAreFormattedWithTheirInsert) {
    using NuvoGui::formatMessageString;
    EXPECT_EQ(formatMessageString(L"Version %1 of %1", {L"4"}), L"Version 4 of 4");
    EXPECT_EQ(formatMessageString(L"100%% %1%nnext", {L"x"}), L"100% x\nnext");
    EXPECT_EQ(formatMessageString(L"%1!s! done", {L"x"}), L"x done");
    EXPECT_EQ(formatMessageString(L"cut%0 here", {}), L"cut");
    EXPECT_EQ(formatMessageString(L"%2", {L"x"}), L""); // a missing insert
    EXPECT_EQ(formatMessageString(L"trailing %", {}), L"");
}

struct ExitCase {
    const char* name;
    bool withReceiver;
    int answer;
    std::vector<std::string> events;
    bool eventSet;
};

void PrintTo(const ExitCase& c, std::ostream* os) {
    *os << c.name;
}

class ExitTest : public MainFrameTest, public ::testing::WithParamInterface<ExitCase> {};

TEST_P(ExitTest, ClosingAsksAndThenShutsDown) {
    const ExitCase& c = GetParam();
    testsupport::TestDataRoot root; // an IPC namespace of its own
    auto event = DidaruzuDovodoro::OSIL::openNamedEventObject(DidaruzuDovodoro::OSIL::shutdownEventName(0),
                                                              true, false);
    ASSERT_TRUE(event);
    open();
    if (!c.withReceiver)
        frame->setKeypadEventReceiver({});

    win::driver::queueMessageBoxAnswer(c.answer);
    win::driver::closeBox(hwnd);
    pump();

    EXPECT_TRUE(log->has(LOG_LEVEL_INFO, L"Received a WM_CLOSE - CE"));
    EXPECT_EQ(win::driver::messageBoxHistory().back().caption, L"Exit caption");
    EXPECT_EQ(receiver->events(), c.events);
    DidaruzuDovodoro::OSIL::NamedEventState state;
    ASSERT_TRUE(DidaruzuDovodoro::OSIL::queryNamedEvent(*event, state));
    EXPECT_EQ(state.signalled, c.eventSet);
    EXPECT_EQ(log->has(LOG_LEVEL_ERROR, L"GUI Exit, but no receiver. Initiating PSControl shutdown"),
              c.eventSet);
    // The window stays: the platform's shutdown closes it.
    EXPECT_TRUE(frame->isWindow());
}

INSTANTIATE_TEST_SUITE_P(Answers, ExitTest,
                         ::testing::Values(ExitCase{"No", true, win::IDNO, {}, false},
                                           ExitCase{
                                               "Yes", true, win::IDYES, {"shutdown+", "shutdown-"}, false},
                                           ExitCase{"YesWithoutReceiver", false, win::IDYES, {}, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(MainFrameTest, PendingModuleOperationsChangeTheExitQuestion) {
    open();
    loader->pending = 3;
    win::driver::queueMessageBoxAnswer(win::IDNO);
    win::sendMessage(hwnd, win::WM_COMMAND, NuvoGui::ID_EXIT);
    const auto box = win::driver::messageBoxHistory().back();
    EXPECT_EQ(box.text, L"Exit with pending?");
    EXPECT_EQ(box.type, win::MB_YESNO | win::MB_ICONEXCLAMATION);
    EXPECT_TRUE(log->has(LOG_LEVEL_DEBUG, L"Module loader reports 3 pending operations."));
    EXPECT_TRUE(log->has(LOG_LEVEL_DEBUG, L"> NuvoMainFrame::onExit()"));
}

TEST_F(MainFrameTest, OnScreenButtonsPressAndReleaseOneKeyEach) {
    open();
    std::thread([&] { frame->enableKeys(); }).join(); // the keypad service's thread
    EXPECT_TRUE(frame->areKeysEnabled());
    pump();
    const std::vector<std::pair<const wchar_t*, std::vector<std::string>>> buttons = {
        {L"Play", {"play+", "play-"}},
        {L"Plus", {"plus+", "plus-"}},
        {L"Minus", {"minus+", "minus-"}},
        {L"Operator", {"operator+", "operator-"}},
    };
    for (const auto& [text, events] : buttons) {
        receiver->clear();
        const win::HWND button = win::driver::findByText(hwnd, text);
        ASSERT_NE(button, 0u) << text;
        EXPECT_TRUE(win::driver::click(button)) << text;
        pump();
        EXPECT_EQ(receiver->events(), events) << text;
    }
    EXPECT_TRUE(log->has(LOG_LEVEL_DEBUG, L"< NuvoMainFrame::onEnable (KeypadFeedbackHandler)"));
    EXPECT_TRUE(log->has(LOG_LEVEL_DEBUG, L"(returning true)"));
}

TEST_F(MainFrameTest, KeysWithoutReceiverAreLoggedAndLeftUnhandled) {
    open();
    frame->setKeypadEventReceiver({});
    const std::vector<std::pair<unsigned, const wchar_t*>> keys = {
        {NuvoGui::ID_PLAY_PAUSE, L"PlayPause pressed, but no receiver"},
        {NuvoGui::ID_PLUS, L"Plus pressed, but no receiver"},
        {NuvoGui::ID_MINUS, L"Minus pressed, but no receiver"},
        {NuvoGui::ID_OPERATOR, L"Operator pressed, but no receiver"},
    };
    for (const auto& [id, line] : keys) {
        win::LRESULT result = 0;
        EXPECT_FALSE(frame->processWindowMessage(hwnd, win::WM_COMMAND, id, 0, result)) << id;
        EXPECT_EQ(result, 1);
        EXPECT_TRUE(log->has(LOG_LEVEL_WARN, line));
    }
}

struct PairingCase {
    int32_t state;
    bool searching;
    int status;
    std::wstring statusText;
};

TEST_F(MainFrameTest, PairingStatesReachTheHeadsetButtonAndDialog) {
    open();
    pairing->headsetId = "HS-\xc3\xa4";
    const std::vector<PairingCase> cases = {
        {100, false, 1, L""},          {101, false, 1, L"Unpaired"},  {102, false, 3, L"Not connected"},
        {103, false, 2, L"Searching"}, {104, false, 4, L"Connected"}, {105, false, 1, L""},
        {104, true, 2, L"Searching"},
    };
    for (const auto& c : cases) {
        pairing->status = c.state;
        if (c.searching)
            pairing->fireSearchStarted();
        win::sendMessage(hwnd, NuvoGui::WM_SET_HEADSET_STATUS, 0, 1);
        // The pairing events arrive on the service's thread.
        std::thread([&] { frame->updatePairingStatus(); }).join();
        pump();
        EXPECT_EQ(frame->headsetButton().getStatus(), c.status) << c.state;
        EXPECT_EQ(frame->headsetDialog()->statusText(), c.statusText) << c.state;
        EXPECT_EQ(frame->headsetDialog()->idText(), c.searching ? L"" : L"HS-\u00e4") << c.state;
    }
    EXPECT_EQ(log->count(LOG_LEVEL_WARN, L"PairState=Unknown"), 1u);
}

TEST_F(MainFrameTest, HeadsetStatusMessageNeedsMarkerAndRange) {
    open();
    win::sendMessage(hwnd, NuvoGui::WM_SET_HEADSET_STATUS, 1, 1);
    const std::vector<std::tuple<win::WPARAM, win::LPARAM, int>> cases = {
        {2, 0, 1}, {2, 2, 1}, {5, 1, 1}, {static_cast<win::WPARAM>(-1), 1, 1}, {4, 1, 4}, {0, 1, 0},
    };
    for (const auto& [status, marker, expected] : cases) {
        win::sendMessage(hwnd, NuvoGui::WM_SET_HEADSET_STATUS, status, marker);
        EXPECT_EQ(frame->headsetButton().getStatus(), expected) << status << "," << marker;
    }
}

TEST_F(MainFrameTest, PairingButtonFollowsThePairingState) {
    open();
    pairing->status = 104;
    win::sendMessage(hwnd, win::WM_COMMAND, NuvoGui::ID_PAIRING);
    EXPECT_TRUE(frame->headsetDialog()->hasWindow());
    EXPECT_EQ(frame->headsetButton().getStatus(), 4);

    frame->headsetDialog()->destroyWindow();
    pairing->status = 100;
    win::sendMessage(hwnd, win::WM_COMMAND, NuvoGui::ID_PAIRING);
    EXPECT_FALSE(frame->headsetDialog()->hasWindow());
    EXPECT_EQ(frame->headsetButton().getStatus(), 0);

    // Unpaired: the dialog opens and its new-pairing button starts a search.
    pairing->status = 101;
    win::sendMessage(hwnd, win::WM_COMMAND, NuvoGui::ID_PAIRING);
    pump();
    EXPECT_TRUE(frame->headsetDialog()->hasWindow());
    EXPECT_EQ(pairing->count("startSearch"), 1u);
    EXPECT_TRUE(frame->headsetDialog()->pairingDialog().isWindow());

    // The headset dialogs' OK request closes it.
    frame->headsetDialog()->pairingDialog().destroyWindow();
    win::sendMessage(hwnd, NuvoGui::WM_HEADSET_DIALOG_OK);
    pump();
    EXPECT_FALSE(frame->headsetDialog()->isWindowVisible());
}

TEST_F(MainFrameTest, ALanguageChangeRefreshesTheHeadsetTexts) {
    open();
    pairing->status = 101;
    frame->updatePairingStatus();
    pump();
    ASSERT_EQ(frame->headsetDialog()->statusText(), L"Unpaired");
    systrings->setText(1037, L"Ungepaart");
    std::thread([&] { systrings->notifyListeners(); }).join();
    pump();
    EXPECT_EQ(frame->headsetDialog()->statusText(), L"Ungepaart");
}

TEST_F(MainFrameTest, HeadsetDialogLeavesMaintenanceModeAndWaitsForTraining) {
    open();
    maintenance->setActive(true);
    pump();
    win::sendMessage(hwnd, win::WM_COMMAND, NuvoGui::ID_HEADSET);
    pump();
    EXPECT_EQ(maintenance->exitCalls, 1);
    EXPECT_FALSE(maintenance->active);
    ASSERT_TRUE(frame->headsetDialog()->hasWindow());
    EXPECT_TRUE(frame->headsetDialog()->isWindowVisible());

    frame->headsetDialog()->destroyWindow();
    training->show();
    pump();
    ASSERT_TRUE(training->isVisible());
    win::sendMessage(hwnd, win::WM_COMMAND, NuvoGui::ID_HEADSET);
    EXPECT_FALSE(frame->headsetDialog()->hasWindow());
}

TEST_F(MainFrameTest, RefocusRestoresAMinimizedFrame) {
    open();
    frame->showWindow(win::SW_SHOW);
    win::driver::minimize(hwnd);
    pump();
    ASSERT_TRUE(win::isIconic(hwnd));
    win::postMessage(win::HWND_BROADCAST, win::registerWindowMessage(NuvoGui::REFOCUS_MESSAGE_NAME));
    pump();
    EXPECT_FALSE(win::isIconic(hwnd));
    EXPECT_EQ(win::getForegroundWindow(), hwnd);
    EXPECT_TRUE(log->has(LOG_LEVEL_DEBUG, L"NUvoMainFrame::onWakeup()"));
}

class RecordingHandler : public DidaruzuDovodoro::SystemMessageHandler {
public:
    void onFocusGained() override { events.push_back("gained"); }
    void onFocusLost() override { events.push_back("lost"); }
    void onHibernate() override {}
    std::vector<std::string> events;
};

TEST_F(MainFrameTest, ActivationIsReportedUnlessItComesFromAnOwnedWindow) {
    open();
    auto handler = std::make_shared<RecordingHandler>();
    systemMessages->addHandler(handler);
    win::driver::activate(hwnd, false);
    win::driver::activate(hwnd, true);
    pump();
    EXPECT_EQ(handler->events, (std::vector<std::string>{"lost", "gained"}));
    EXPECT_TRUE(log->has(LOG_LEVEL_DEBUG, L"GUI got an indication that the app was deactivated"));

    // A window the frame owns taking or giving the activation changes nothing.
    win::CreateStruct popup;
    popup.parent = hwnd;
    popup.style = win::WS_POPUP;
    popup.className = win::CLASS_STATIC;
    popup.rect = {0, 0, 10, 10};
    const win::HWND owned = win::createWindow(popup);
    ASSERT_EQ(win::getWindow(owned, win::GW_OWNER), hwnd);
    win::driver::activate(hwnd, false, owned);
    pump();
    EXPECT_EQ(handler->events.size(), 2u);
}

TEST_F(MainFrameTest, MaintenanceModeShowsItsDialogAndTwoLines) {
    open();
    EXPECT_TRUE(painted("Hardware T9"));
    maintenance->setActive(true);
    pump();
    NuvoGui::MaintenanceModeDialog& dialog = frame->maintenanceModeDialog();
    ASSERT_TRUE(dialog.isWindow());
    EXPECT_FALSE(painted("Hardware T9"));
    EXPECT_FALSE(painted("Printer:"));
    EXPECT_TRUE(painted("Version 4.2.7"));
    EXPECT_TRUE(painted("Id D-17"));
    EXPECT_TRUE(dialog.isWindowVisible());
    win::Rect placed;
    win::getWindowRect(dialog.handle(), placed);
    win::Point origin{placed.left, placed.top};
    win::screenToClient(hwnd, origin);
    EXPECT_EQ(origin.x, frame->calculateRect(9).left);
    EXPECT_EQ(origin.y, frame->textBottom() + 3);

    maintenance->setActive(false);
    pump();
    EXPECT_FALSE(dialog.isWindow());
    EXPECT_TRUE(painted("Hardware T9"));
    EXPECT_TRUE(painted("Printer: ---"));
}

TEST_F(MainFrameTest, CloseGuiUnregistersEverythingAndEndsTheLoop) {
    open();
    ASSERT_EQ(NuvoGui::NuvoMainFrame::mainFrame(), frame);
    EXPECT_EQ(maintenance->listenerCount(), 1u);
    EXPECT_EQ(config->listenerCount(), 1u);
    const int unregisteredBefore = systrings->unregisterCalls();
    EXPECT_EQ(pairing->pairingListenerCount(), 1u);

    win::postMessage(hwnd, NuvoGui::WM_CLOSE_GUI);
    EXPECT_FALSE(win::pumpMessages()); // the frame ended the loop
    EXPECT_FALSE(frame->isWindow());
    EXPECT_FALSE(frame->areKeysEnabled());
    EXPECT_EQ(maintenance->listenerCount(), 0u);
    EXPECT_EQ(config->listenerCount(), 0u);
    EXPECT_EQ(pairing->pairingListenerCount(), 0u);
    EXPECT_EQ(pairing->searchListenerCount(), 0u);
    EXPECT_GT(systrings->unregisterCalls(), unregisteredBefore);
    EXPECT_EQ(NuvoGui::NuvoMainFrame::mainFrame(), nullptr);

    // A pairing event after the close finds no frame.
    frame->updatePairingStatus();
    EXPECT_TRUE(log->has(LOG_LEVEL_WARN, L"Warning! No mainframe pointer to update the OmbraStatusListener"));
}

class FailingMenuFrame : public StandardNuvoGui {
public:
    using StandardNuvoGui::StandardNuvoGui;

protected:
    void createToolsMenu() override { throw std::runtime_error("Could not create tools submenu."); }
};

class FailingMenuTest : public FrameTest<FailingMenuFrame> {};

TEST_F(FailingMenuTest, AFailingToolsMenuFailsTheCreationCleanly) {
    frame =
        std::make_shared<FailingMenuFrame>(systemMessages, indicator, training, directory, log, systrings);
    EXPECT_EQ(frame->createFrameWindow(), 0u);
    EXPECT_FALSE(frame->isWindow());
    EXPECT_TRUE(log->contains(L"Could not create tools submenu."));
    EXPECT_TRUE(win::pumpMessages()); // no quit: the loop goes on
}

} // namespace
} // namespace nuvoguitest
