// The three frame variants: element rectangles, buttons and their states, the wearable keys and
// the tools popup.
#include "LoadableModules/NuvoGui/tests/FrameFakes.h"

#include <gtest/gtest.h>

#include <thread>

namespace nuvoguitest {
namespace {

using DidaruzuDovodoro::LOG_LEVEL_INFO;
using DidaruzuDovodoro::LOG_LEVEL_WARN;
using NuvoGui::GlyphonWearableNuvoGui;
using NuvoGui::StandardNuvoGui;
using NuvoGui::WenkWearableNuvoGui;
using Rect = win::Rect;

// Opens the three frame variants on the simulated desktop and compares their layout and their
// reaction to keypad, maintenance mode and device keys. The expected rectangles are written out as
// left, top, right, bottom for the client size and picture sizes noted at StandardTest, and
// expectRects asks the frame for one graphic id after the other. Keypad changes come from a second
// thread and take effect after pump(). The states combine: a button's look and a key's effect
// depend on the keypad and on maintenance mode together, so the tests go through the combinations.
struct RectCase {
    std::uint32_t id;
    Rect expected;
};

// An id that a variant does not place is expected as the empty rectangle; the geometry tests also
// look for the log line it leaves.
void expectRects(NuvoGui::NuvoMainFrame& frame, const std::vector<RectCase>& cases) {
    for (const auto& c : cases)
        EXPECT_EQ(frame.calculateRect(c.id), c.expected) << "graphic id " << c.id;
}

// Client 245 x 300, logo 100 x 30, indicator picture 25 x 25, headset button 24 x 24.
class StandardTest : public FrameTest<StandardNuvoGui> {};

TEST_F(StandardTest, Geometry) {
    open();
    // Depends on the measured height of the text, so it is read from the opened frame and not
    // written as a number.
    const std::int32_t text = frame->textBottom();
    expectRects(*frame, {
                            {0, {0, 0, 59, 59}},
                            {1, {60, 0, 119, 59}},
                            {2, {120, 0, 179, 59}},
                            {3, {180, 0, 239, 59}},
                            {4, {72, 69, 172, 99}},
                            {5, {2, 116, 243, 298}},
                            {6, {219, 60, 244, 85}},
                            {7, {219, 90, 243, 114}},
                            {9, {3, text + 3, 242, 297}},
                            {11, {3, 102, 242, 297}},
                            {12, {2, 116, 243, 298}},
                            {13, {}},
                        });
    // Logged by the expectRects call above, which asked for id 13.
    EXPECT_TRUE(log->has(LOG_LEVEL_INFO, L"Unknown GraphicID : 13"));
    EXPECT_TRUE(log->has(LOG_LEVEL_INFO, L"Running standard NUVO GUI"));
    // The windows are where their rectangles say.
    win::Rect indicatorRect;
    // A rectangle may be worked out rightly and still not be applied, so the window itself is
    // measured and its corner converted to client coordinates.
    win::getWindowRect(frame->indicatorWindow(), indicatorRect);
    win::Point corner{indicatorRect.left, indicatorRect.top};
    win::screenToClient(hwnd, corner);
    EXPECT_EQ(corner, (win::Point{219, 60}));
}

// The text block and the training dialog start under the headset button where there is one
// (above: 116), else under the logo.
TEST_F(StandardTest, WithoutAHeadsetButtonTheTextStartsUnderTheLogo) {
    // Two pixels below whatever is above: the headset button ends at 114 and gives 116, the logo
    // ends at 99 and gives 101.
    open({.pairing = false});
    expectRects(*frame, {{5, {2, 101, 243, 298}}, {12, {2, 101, 243, 298}}});
}

TEST_F(StandardTest, TheLogoMovesLeftOfTheIndicator) {
    // At this width the indicator gets in the way. The logo keeps its 100 pixels and ends where
    // the indicator starts, which puts its left edge at 124 - 100 = 24 instead of the centred 25.
    open({}, 150, 300);
    // Centred it would reach 125; the indicator starts at 124.
    EXPECT_EQ(frame->calculateRect(4), (Rect{24, 69, 124, 99}));
}

TEST_F(StandardTest, ButtonsFollowKeypadMaintenanceAndTheHeadsetDialog) {
    open();
    // Five states: the four frame buttons, which also have to exist, and then the headset button.
    const auto buttonsEnabled = [&] {
        std::vector<bool> states;
        for (std::size_t i = 0; i < 4; ++i)
            states.push_back(frame->button(i).isWindow() && win::isWindowEnabled(frame->button(i).handle()));
        states.push_back(win::isWindowEnabled(frame->headsetButton().handle()));
        return states;
    };
    const std::vector<bool> all(5, true), none(5, false);
    ASSERT_TRUE(frame->headsetButton().isWindow());
    EXPECT_EQ(frame->headsetButton().getWindowText(), L"DRAVO Pairing");
    EXPECT_EQ(buttonsEnabled(), none); // created disabled

    // The service may call from its own thread; the buttons are looked at after the frame has
    // handled the message.
    std::thread([&] { frame->enableKeys(); }).join();
    pump();
    EXPECT_EQ(buttonsEnabled(), all);

    maintenance->setActive(true);
    pump();
    EXPECT_EQ(buttonsEnabled(), none);
    // No new enableKeys() here: the frame remembers that the keypad was enabled and restores the
    // buttons when maintenance mode ends.
    maintenance->setActive(false);
    pump();
    EXPECT_EQ(buttonsEnabled(), all);

    win::sendMessage(hwnd, NuvoGui::WM_SHOW_HEADSET_DIALOG);
    // The open headset dialog locks the buttons although the keypad is still enabled.
    EXPECT_EQ(buttonsEnabled(), none);
    frame->headsetDialog()->destroyWindow();
    // After the dialog is gone, an enableKeys() brings the buttons back.
    std::thread([&] { frame->enableKeys(); }).join();
    pump();
    EXPECT_EQ(buttonsEnabled(), all);

    std::thread([&] { frame->disableKeys(); }).join();
    pump();
    EXPECT_EQ(buttonsEnabled(), none);
}

TEST_F(StandardTest, NoHeadsetButtonWithoutPairingService) {
    open({.pairing = false});
    EXPECT_FALSE(frame->headsetButton().isWindow());
    EXPECT_EQ(win::driver::findByText(hwnd, L"DRAVO Pairing"), 0u);
    // Enabling has to get by without the headset button and still reach the others.
    std::thread([&] { frame->enableKeys(); }).join();
    pump();
    EXPECT_TRUE(win::isWindowEnabled(frame->button(0).handle()));
}

TEST_F(StandardTest, HeadsetStatusShowsOnTheHeadsetButton) {
    open();
    // The first parameter is the status that the button takes over.
    win::sendMessage(hwnd, NuvoGui::WM_SET_HEADSET_STATUS, 2, 1);
    EXPECT_EQ(frame->headsetButton().getStatus(), 2);
}

class WenkTest : public FrameTest<WenkWearableNuvoGui> {};

TEST_F(WenkTest, GeometryFollowsMaintenanceMode) {
    open();
    // The text starts two pixels under the logo: 94 + 2 = 96 here, and 35 + 2 = 37 in the
    // maintenance layout below.
    expectRects(*frame, {
                            {4, {72, 64, 172, 94}},
                            {5, {2, 96, 243, 298}},
                            {6, {219, 5, 244, 30}},
                            {7, {}},
                            {13, {}},
                        });
    EXPECT_TRUE(log->has(LOG_LEVEL_WARN, L"Unknown graphic ID: 7"));
    EXPECT_TRUE(log->has(LOG_LEVEL_INFO, L"Running Wenk wearable specific GUI"));
    // Set without telling any listener, and the rectangles change all the same: they are worked
    // out from the service's present state at the time of the call.
    maintenance->active = true;
    expectRects(*frame, {{4, {72, 5, 172, 35}}, {12, {2, 37, 243, 298}}});
}

TEST_F(WenkTest, ButtonsHideOnlyInMaintenanceWithTheKeypadEnabled) {
    open();
    // True for a button that is both visible and enabled, so hiding or disabling alone turns it
    // false.
    const auto shown = [&] {
        std::vector<bool> states;
        for (std::size_t i = 0; i < 4; ++i)
            states.push_back(frame->button(i).isWindowVisible() &&
                             win::isWindowEnabled(frame->button(i).handle()));
        return states;
    };
    // A child window counts as visible when its parents are visible too, so the frame has to be
    // shown first.
    frame->showWindow(win::SW_SHOW);
    maintenance->setActive(true);
    pump();
    EXPECT_EQ(shown(), std::vector<bool>(4, true)); // keypad disabled: shown and enabled
    // The second condition is now met as well: maintenance mode and an enabled keypad together
    // hide the buttons.
    std::thread([&] { frame->enableKeys(); }).join();
    pump();
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_FALSE(frame->button(i).isWindowVisible());
    // The logo went to the top when the maintenance face was laid out.
    win::Rect logo;
    // Checks the window's real place: the logo has to be moved when the mode changes, not just
    // calculated anew.
    win::getWindowRect(frame->logoWindow(), logo);
    win::Point corner{logo.left, logo.top};
    win::screenToClient(hwnd, corner);
    EXPECT_EQ(corner.y, 5);
    // The keypad stays enabled; the end of maintenance mode is enough to bring the buttons back.
    maintenance->setActive(false);
    pump();
    EXPECT_EQ(shown(), std::vector<bool>(4, true));
}

class GlyphonTest : public FrameTest<GlyphonWearableNuvoGui> {
protected:
    // A device key as the frame gets it.
    void key(win::WPARAM vk, bool repeat = false) {
        win::driver::key(vk, repeat, false, hwnd);
        pump();
    }
};

TEST_F(GlyphonTest, Geometry) {
    open();
    const std::int32_t text = frame->textBottom();
    // The text area 5 lies two pixels under the logo (32 + 2 = 34), left of the side buttons (193
    // - 2 = 191) and above the bottom row (272 - 2 = 270). Rectangle 9 keeps 8 pixels from its
    // left, right and lower edges: 10, 183 and 262.
    expectRects(*frame, {
                            {0, {132, 272, 204, 298}},
                            {8, {40, 272, 112, 298}},
                            {3, {171, 272, 243, 298}},
                            {1, {193, 119, 243, 145}},
                            {2, {193, 155, 243, 181}},
                            {4, {72, 2, 172, 32}},
                            {5, {2, 34, 191, 270}},
                            {6, {210, 10, 235, 35}},
                            {9, {10, text + 10, 183, 262}},
                            {12, {2, 34, 191, 298}},
                            {11, {}},
                            {13, {}},
                        });
    EXPECT_TRUE(log->has(LOG_LEVEL_WARN, L"Unknown graphic ID: 11"));
    EXPECT_TRUE(log->has(LOG_LEVEL_INFO, L"Running Glyphon wearable specific GUI"));
}

TEST_F(GlyphonTest, NoMenuBarAndTheTimerFindsNone) {
    open();
    EXPECT_EQ(win::getMenu(hwnd), 0u);
    // Runs past the moment at which the standard frame adds its maintenance item. Without a menu
    // bar this must neither create one nor bring the frame down.
    advance(5000);
    EXPECT_EQ(win::getMenu(hwnd), 0u);
    EXPECT_TRUE(frame->isWindow());
}

// One combination of states with the button events that the receiver is expected to get from it.
struct KeyCase {
    const char* name;
    bool keypadEnabled;
    bool maintenanceActive;
    bool repeat;
    std::vector<std::string> events; // for Enter, Up, Down, F13 in turn
};

// GoogleTest finds this by the type's namespace and prints the name; without it a failure would
// show the raw bytes of the struct.
void PrintTo(const KeyCase& c, std::ostream* os) {
    *os << c.name;
}

class GlyphonKeyTest : public GlyphonTest, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(GlyphonKeyTest, DeviceKeysWorkTheFrame) {
    const KeyCase& c = GetParam();
    maintenance->active = c.maintenanceActive;
    open();
    // Without this call the keypad stays disabled, as it is after the start.
    if (c.keypadEnabled) {
        std::thread([&] { frame->enableKeys(); }).join();
        pump();
    }
    // A key press gives a down and an up event of its button, marked + and -, so four keys make
    // eight events: Enter is the operator button, Up is plus, Down is minus and F13 is play. A
    // repeat from a held key gives none.
    for (win::WPARAM vk : {win::VK_RETURN, win::VK_UP, win::VK_DOWN, win::VK_F13})
        key(vk, c.repeat);
    EXPECT_EQ(receiver->events(), c.events);
    // Only maintenance mode with the keypad enabled disables the four buttons.
    const bool enabled = !(c.keypadEnabled && c.maintenanceActive);
    for (std::size_t i = GlyphonWearableNuvoGui::PLAY_PAUSE; i <= GlyphonWearableNuvoGui::MINUS; ++i)
        EXPECT_EQ(win::isWindowEnabled(frame->button(i).handle()), enabled) << i;
    // The tools button stays enabled in all five cases, since its popup has to open in maintenance
    // mode as well.
    EXPECT_TRUE(win::isWindowEnabled(frame->button(GlyphonWearableNuvoGui::TOOLS).handle()));
}

// The last argument turns the case names into test names, so they have to be unique and made of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(States, GlyphonKeyTest,
                         ::testing::Values(KeyCase{"Allowed",
                                                   true,
                                                   false,
                                                   false,
                                                   {"operator+", "operator-", "plus+", "plus-", "minus+",
                                                    "minus-", "play+", "play-"}},
                                           KeyCase{"Repeat", true, false, true, {}},
                                           KeyCase{"Maintenance", true, true, false, {}},
                                           KeyCase{"KeypadDisabled", false, false, false, {}},
                                           KeyCase{"KeypadDisabledInMaintenance", false, true, false, {}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(GlyphonTest, F12AndTheToolsButtonOpenTheToolsPopup) {
    maintenance->active = true;
    open();
    std::thread([&] { frame->enableKeys(); }).join();
    pump();
    // Counted first, so that the checks below depend on the boxes of this test alone.
    const std::size_t before = win::driver::messageBoxHistory().size();
    // F12 works in maintenance mode too; the chosen item reaches the frame.
    win::driver::queuePopupMenuChoice(NuvoGui::ID_EXIT);
    // Both answers are queued before the key, because the popup and the box ask for them while the
    // key is being handled. Answering no keeps the frame open for the steps that follow.
    win::driver::queueMessageBoxAnswer(win::IDNO);
    key(win::VK_F12);
    pump();
    ASSERT_EQ(win::driver::messageBoxHistory().size(), before + 1);
    EXPECT_EQ(win::driver::messageBoxHistory().back().text, L"Exit?");

    win::driver::queuePopupMenuChoice(NuvoGui::ID_EXIT);
    win::driver::queueMessageBoxAnswer(win::IDNO);
    ASSERT_TRUE(win::driver::click(frame->button(GlyphonWearableNuvoGui::TOOLS).handle()));
    pump();
    // The button leads to the same popup as F12, so the same choice brings up the same question.
    EXPECT_EQ(win::driver::messageBoxHistory().size(), before + 2);

    // Dismissed: nothing happens.
    win::driver::queuePopupMenuChoice(0);
    key(win::VK_F12);
    // A choice of 0 stands for a popup closed without picking an item: no command, and so no
    // further question.
    EXPECT_EQ(win::driver::messageBoxHistory().size(), before + 2);
    EXPECT_TRUE(frame->isWindow());
}

} // namespace
} // namespace nuvoguitest
