// The tools menu, the maintenance mode item of the menu bar and the frame's handling of
// maintenance mode.
#include "LoadableModules/NuvoGui/tests/FrameFakes.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/FileSystem.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/PlatformDirectories.h"
#include "LoadableModules/NuvoGui/gui/LinguaflipDialog.h"
#include "LoadableModules/NuvoGui/gui/TrainingDialogs.h"

#include <gtest/gtest.h>

#include <thread>

namespace nuvoguitest {
namespace {

using DidaruzuDovodoro::LOG_LEVEL_INFO;
using DidaruzuDovodoro::LOG_LEVEL_WARN;
using NuvoGui::ID_ENTER_MAINTENANCE;
using NuvoGui::ID_EXIT;
using NuvoGui::ID_EXIT_MAINTENANCE;
using NuvoGui::ID_LANGUAGE_CHANGE;
using Ids = std::vector<std::uintptr_t>;

// Runs the standard frame on a simulated desktop and clock and reads back what its menu bar and
// tools popup hold. A test first arranges the fake services, then calls open(), moves the clock
// with advance() and lets the frame handle its messages with pump(). The menu bar starts with the
// tools popup alone; the maintenance item is a second entry that a five second delay adds, after
// the start as well as after a reported change. Reports from a service are made on a second thread
// that is joined before pump(), so the frame has to carry them over to its own thread.
class ToolsMenuTest : public FrameTest<NuvoGui::StandardNuvoGui> {
protected:
    // The tools item is a pop-up item: no command.
    static constexpr std::uintptr_t toolsItem() { return 0; }
};

// The parameter says whether maintenance mode is already active when the frame opens.
class MaintenanceItemTest : public ToolsMenuTest, public ::testing::WithParamInterface<bool> {};

TEST_P(MaintenanceItemTest, ComesFiveSecondsAfterTheStart) {
    const bool active = GetParam();
    // Set before open(), so the frame finds the state in place instead of hearing of a change.
    maintenance->active = active;
    open();
    ASSERT_EQ(menuBar().size(), 1u);
    EXPECT_EQ(menuBar()[0].flags & win::MF_POPUP, win::MF_POPUP);
    EXPECT_EQ(menuBar()[0].text, L"Tools");
    EXPECT_EQ(toolsIds(), (Ids{ID_LANGUAGE_CHANGE, ID_EXIT}));
    // One step short of the delay and then the last one: at 4999 the bar still holds one entry, at
    // 5000 it holds two. A delay that is shorter or longer fails one of the two checks.
    advance(4999);
    EXPECT_EQ(menuBar().size(), 1u);
    advance(1);
    ASSERT_EQ(menuBar().size(), 2u);
    // The item offers the way out of the present state: active gives the exit command, not active
    // the enter command.
    EXPECT_EQ(menuBar()[1].id, active ? ID_EXIT_MAINTENANCE : ID_ENTER_MAINTENANCE);
    EXPECT_EQ(menuBar()[1].text, active ? L"Leave maintenance" : L"Enter maintenance");
    // One-shot: nothing more later.
    advance(20000);
    EXPECT_EQ(menuBar().size(), 2u);
}

// The generated names become part of the test names, so they have to differ from each other and
// hold no spaces.
INSTANTIATE_TEST_SUITE_P(States, MaintenanceItemTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Active" : "NotActive"; });

TEST_F(ToolsMenuTest, LanguageChangeItemNeedsTheParameter) {
    // With "0" the popup is built without the language item; the parameterised test above leaves
    // the parameter alone and finds both ids.
    config->set(L"enableVoiceSwitchMenu", L"0");
    open();
    EXPECT_EQ(toolsIds(), (Ids{ID_EXIT}));
}

TEST_F(ToolsMenuTest, WithoutParameterOrMaintenanceServiceOnlyExitRemains) {
    // Two separate fallbacks: the popup is filled during open() and drops the language item when
    // there is no parameter service, while the missing maintenance service is noticed when the
    // delay has run out.
    open({.maintenance = false, .config = false});
    EXPECT_EQ(toolsIds(), (Ids{ID_EXIT}));
    EXPECT_TRUE(log->has(LOG_LEVEL_WARN, L"Could not aqcuire config param service in populateToolsMenu"));
    advance(5000);
    EXPECT_EQ(menuBar().size(), 1u);
    EXPECT_TRUE(log->has(LOG_LEVEL_WARN, L"Cannot find maint mode service."));
}

TEST_F(ToolsMenuTest, ChoosingTheItemRemovesItUntilTheServiceReportsTheChange) {
    open();
    advance(5000);
    // The item has to be in the menu before it can be chosen, hence the five seconds above.
    ASSERT_TRUE(win::driver::menuCommand(hwnd, ID_ENTER_MAINTENANCE));
    pump();
    EXPECT_EQ(maintenance->enterCalls, 1);
    // The item goes at once, so the same request cannot be chosen twice while the first is under
    // way.
    EXPECT_EQ(menuBar().size(), 1u);
    EXPECT_TRUE(frame->maintenanceModeDialog().isWindow());
    // The fake reports the change during the request, so the delay runs again from here: nothing
    // at 4999, the opposite command at 5000.
    advance(4999);
    EXPECT_EQ(menuBar().size(), 1u);
    advance(1);
    EXPECT_EQ(menuBarIds(), (Ids{toolsItem(), ID_EXIT_MAINTENANCE}));

    ASSERT_TRUE(win::driver::menuCommand(hwnd, ID_EXIT_MAINTENANCE));
    pump();
    EXPECT_EQ(maintenance->exitCalls, 1);
    EXPECT_FALSE(frame->maintenanceModeDialog().isWindow());
    // The notice is a window inside the frame; when it goes, the focus has to come back to the
    // frame.
    EXPECT_EQ(win::getFocus(), hwnd);
    advance(5000);
    EXPECT_EQ(menuBarIds(), (Ids{toolsItem(), ID_ENTER_MAINTENANCE}));
}

TEST_F(ToolsMenuTest, AnIgnoredRequestLeavesTheItemAway) {
    // The fake takes the request but reports no change. The item is still away after 60000 ms,
    // twelve times the delay, which shows that the report starts the delay and not the choice.
    maintenance->reportsChanges = false;
    open();
    advance(5000);
    ASSERT_TRUE(win::driver::menuCommand(hwnd, ID_ENTER_MAINTENANCE));
    pump();
    advance(60000);
    EXPECT_EQ(menuBar().size(), 1u);
    // A change reported from the service's thread brings the item back.
    std::thread([&] { maintenance->setActive(true); }).join();
    pump();
    // The delay counts from the report, so the item needs its five seconds here too.
    advance(5000);
    EXPECT_EQ(menuBarIds(), (Ids{toolsItem(), ID_EXIT_MAINTENANCE}));
}

TEST_F(ToolsMenuTest, ALanguageChangeRebuildsTheMenu) {
    open();
    advance(5000);
    ASSERT_EQ(menuBar().size(), 2u);
    // Kept to show below that the old popup is destroyed and not merely replaced, which would leak
    // a menu with every language change.
    const win::HMENU oldTools = frame->toolsMenu();
    systrings->setText(1059, L"Werkzeuge");
    systrings->setText(1057, L"Beenden");
    systrings->setText(1056, L"Wartung");
    // The texts are in place before the listeners hear of the change, because the frame reads them
    // while it rebuilds the menu.
    std::thread([&] { systrings->notifyListeners(); }).join();
    pump();
    EXPECT_NE(frame->toolsMenu(), oldTools);
    EXPECT_FALSE(win::isMenu(oldTools));
    ASSERT_EQ(menuBar().size(), 1u);
    EXPECT_EQ(menuBar()[0].text, L"Werkzeuge");
    EXPECT_EQ(win::getMenuItems(frame->toolsMenu()).back().text, L"Beenden");
    // The rebuilt bar starts with the popup alone, so the maintenance item has to wait for the
    // delay once more before its new text can be seen.
    advance(5000);
    ASSERT_EQ(menuBar().size(), 2u);
    EXPECT_EQ(menuBar()[1].text, L"Wartung");
}

TEST_F(ToolsMenuTest, MenuTextsReadStarsWithoutTheLanguageService) {
    open({.systrings = false});
    // Lets the maintenance item come, so that its text is checked together with the popup's.
    advance(5000);
    for (const auto& item : menuBar())
        EXPECT_EQ(item.text, L"****");
    for (const auto& item : win::getMenuItems(frame->toolsMenu()))
        EXPECT_EQ(item.text, L"****");
}

TEST_F(ToolsMenuTest, EnteringMaintenanceClosesTheHeadsetAndLanguageDialogs) {
    open();
    // Both dialogs are opened and confirmed first; otherwise the checks for closed windows would
    // pass without anything having been closed.
    win::sendMessage(hwnd, NuvoGui::WM_SHOW_HEADSET_DIALOG);
    win::sendMessage(hwnd, win::WM_COMMAND, ID_LANGUAGE_CHANGE);
    ASSERT_TRUE(frame->headsetDialog()->hasWindow());
    ASSERT_TRUE(frame->linguaflipDialog().isWindow());
    // No menu command is involved: the report by itself closes the dialogs and shows the notice,
    // whoever switched the mode.
    std::thread([&] { maintenance->setActive(true); }).join();
    pump();
    EXPECT_FALSE(frame->headsetDialog()->hasWindow());
    EXPECT_FALSE(frame->linguaflipDialog().isWindow());
    EXPECT_TRUE(frame->maintenanceModeDialog().isWindow());
    EXPECT_TRUE(frame->maintenanceModeDialog().isWindowVisible());
}

TEST_F(ToolsMenuTest, LanguageChangeShowsTheDialogCentredWithTheFocus) {
    open();
    ASSERT_TRUE(win::driver::menuCommand(hwnd, ID_LANGUAGE_CHANGE));
    pump();
    const std::wstring path = DidaruzuDovodoro::OSIL::getCommonDirectory() + L"Modules";
    EXPECT_EQ(frame->linguaflipDialog().voiceModulePath(), path);
    EXPECT_TRUE(log->has(LOG_LEVEL_INFO, L"NUvoMainFrame:: " + path));
    NuvoGui::LinguaflipDialog& dialog = frame->linguaflipDialog();
    ASSERT_TRUE(dialog.isWindow());
    EXPECT_TRUE(dialog.isWindowVisible());
    const win::HWND focus = win::getFocus();
    // The dialog may hand the focus on to one of its controls, so a direct child counts as well.
    EXPECT_TRUE(focus == dialog.handle() || win::getParent(focus) == dialog.handle());

    // No place for id 13: the dialog keeps its size, centred in the client area.
    win::Rect placed;
    win::getWindowRect(dialog.handle(), placed);
    EXPECT_GT(placed.width(), 0);
    // Window rectangles are in screen coordinates, the expected place is in the frame's client
    // area. Converting the corner is enough, as the size is the same in both.
    win::Point origin{placed.left, placed.top};
    win::screenToClient(hwnd, origin);
    const win::Rect client = frame->clientRect();
    EXPECT_EQ(origin.x, (client.width() - placed.width()) / 2);
    EXPECT_EQ(origin.y, (client.height() - placed.height()) / 2);

    // Choosing the item while the dialog is open must reuse its window. The focus is moved to the
    // frame first, so that its return to the dialog can be seen.
    const win::HWND first = dialog.handle();
    win::setFocus(hwnd);
    ASSERT_TRUE(win::driver::menuCommand(hwnd, ID_LANGUAGE_CHANGE));
    pump();
    EXPECT_EQ(dialog.handle(), first);
    EXPECT_NE(win::getFocus(), hwnd);
}

} // namespace
} // namespace nuvoguitest
