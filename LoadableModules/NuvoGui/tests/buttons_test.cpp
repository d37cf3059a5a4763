// Picture buttons as they paint (the headless recording), click and repeat, and the headset
// indicator's pictures per state.
#include "LoadableModules/NuvoGui/gui/Buttons.h"
#include "LoadableModules/NuvoGui/tests/GuiTestSupport.h"
#include "testing/support/Files.h"

#include <gtest/gtest.h>

namespace {

using namespace nuvoguitest;
using NuvoGui::OvraBitmapButton;
using NuvoGui::OvraHeadsetIndicatorButton;
using win::HWND;
using win::Rect;

constexpr std::uint32_t STRIP_56 = 950; // four 56 x 56 pictures
constexpr std::uint32_t STRIP_24 = 951; // four 24 x 24 pictures
constexpr win::COLORREF MASK = win::rgb(190, 193, 189);

// Picks the recorded operations of one kind, in the order they were painted. A paint that recorded
// nothing gives an empty list.
std::vector<Json::Value> ops(const Json::Value& paint, const std::string& op) {
    std::vector<Json::Value> found;
    for (const auto& item : paint)
        if (item["op"].asString() == op)
            found.push_back(item);
    return found;
}

// Runs buttons as children of one visible frame, with picture strips written for the test, and
// reads back what each paint drew from the headless recording.
class ButtonTest : public HeadlessDesktopTest {
protected:
    void SetUp() override {
        HeadlessDesktopTest::SetUp();
        // The file name is the number a strip is loaded by, and the width is the picture count
        // times the side: 4 * 56 = 224 pixels. Loading cuts the strip by the side it is given.
        writeSolidPng(m_pictures.path() / "950.png", 4 * 56, 56);
        writeSolidPng(m_pictures.path() / "951.png", 4 * 24, 24);
        // Ten pictures of 24 pixels, 240 in all. This is the strip the headset button loads for
        // itself; the other tests name theirs.
        writeSolidPng(m_pictures.path() / "174.png", 10 * 24, 24);
        // Must come before any button is built, because the tests load their image lists while
        // constructing the button.
        m_desktop->setResourceFolder(m_pictures.path());
        m_frame.create(0, {0, 0, 400, 300}, L"frame", win::WS_OVERLAPPEDWINDOW | win::WS_VISIBLE);
        ASSERT_TRUE(m_frame.isWindow());
    }
    void TearDown() override {
        // The frame goes before the base fixture takes the desktop down. Buttons are local to the
        // test bodies, so they are already destroyed by then.
        m_frame.destroyWindow();
        HeadlessDesktopTest::TearDown();
    }

    // The button repainted now; its recorded paint.
    Json::Value repaint(HWND button) {
        win::invalidateRect(button, nullptr, true);
        pump();
        return win::driver::lastPaint(button);
    }
    // The one picture drawn (index, x, y); index -2 when none was.
    struct Drawn {
        // Distinct from -1, which setImages takes as no picture for a state, so a missing draw
        // cannot be mistaken for an index that was passed through.
        int index = -2;
        int x = 0;
        int y = 0;
        bool operator==(const Drawn&) const = default;
    };
    Drawn drawn(const Json::Value& paint) {
        const auto images = ops(paint, "image");
        // Two pictures in one paint are treated like none, so a button that draws over itself also
        // fails the comparison.
        if (images.size() != 1)
            return {};
        return {images[0]["index"].asInt(), images[0]["x"].asInt(), images[0]["y"].asInt()};
    }

    testsupport::TempDir m_pictures{"nuvogui-buttons"};
    RecordingWindow m_frame;
};

// The expected offsets fit (client - picture + 1) / 2 in integer division. For 25 and 24 that is 2
// / 2 = 1, and for 60 and 56 it is 5 / 2 = 2. A picture larger than the button gets a negative
// offset truncated toward zero: 50 and 56 give -5 / 2 = -2, where rounding down would give -3.
TEST_F(ButtonTest, PictureIsCentredWithTruncatingHalves) {
    struct Case {
        std::uint32_t strip;
        std::int32_t width;
        std::int32_t height;
        int x;
        int y;
    };
    for (const Case c : {Case{STRIP_56, 60, 60, 2, 2}, Case{STRIP_24, 25, 25, 1, 1},
                         Case{STRIP_24, 40, 24, 8, 0}, Case{STRIP_56, 50, 53, -2, -1}}) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
        const std::int32_t side = c.strip == STRIP_56 ? 56 : 24;
        OvraBitmapButton button(0, win::imageListLoad(c.strip, side, MASK));
        ASSERT_NE(button.getImageList(), 0u);
        button.setImages(0, 1, 2, 3);
        // The button sits at 10, 10 in the frame, while the expected offsets count from its own
        // client area, so a mix-up of the two would show as a shift of ten.
        const HWND hwnd = button.create(m_frame.handle(), {10, 10, 10 + c.width, 10 + c.height}, L"b", 1001);
        ASSERT_NE(hwnd, 0u);
        const Json::Value paint = repaint(hwnd);
        EXPECT_EQ(drawn(paint), (Drawn{0, c.x, c.y}));
        // The background is the button face, filled over the whole client area first.
        ASSERT_FALSE(paint.empty());
        EXPECT_EQ(paint[0]["op"].asString(), "fill");
    }
}

// The four indexes are normal, pushed, focused or hovered, and disabled. A state whose index is -1
// falls back to the normal picture; with no normal picture nothing is drawn, although the other
// three are set.
TEST_F(ButtonTest, ChosenPictureFollowsStateAndFallsBackToNormal) {
    struct Case {
        const char* name;
        std::array<int, 4> images;
        bool disabled;
        bool focused;
        int expected;
    };
    const std::vector<Case> cases = {
        {"enabled", {0, 1, 2, 3}, false, false, 0},
        {"disabled", {0, 1, 2, 3}, true, false, 3},
        {"disabled without its picture", {0, 1, 2, -1}, true, false, 0},
        {"focused", {0, 1, 2, 3}, false, true, 2},
        {"focused without its picture", {0, 1, -1, 3}, false, true, 0},
        {"enabled without a normal picture", {-1, 1, 2, 3}, false, false, -2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OvraBitmapButton button(0, win::imageListLoad(STRIP_24, 24, MASK));
        button.setImages(c.images[0], c.images[1], c.images[2], c.images[3]);
        const HWND hwnd = button.create(m_frame.handle(), {0, 0, 25, 25}, L"b", 1001);
        // The state is set after creation and before the forced repaint, so the paint that is read
        // already reflects it.
        if (c.disabled)
            win::enableWindow(hwnd, false);
        if (c.focused)
            win::setFocus(hwnd);
        EXPECT_EQ(drawn(repaint(hwnd)).index, c.expected);
    }
}

// Without a pushed picture, a press is shown by moving the normal one a pixel right and down, from
// 2, 2 to 3, 3. With a pushed picture the index changes and the position stays. The edge turns
// from raised to sunken in both cases.
TEST_F(ButtonTest, PressedWithBorderAndNoPushedPictureShiftsAndSinks) {
    for (const bool hasPushed : {false, true}) {
        SCOPED_TRACE(hasPushed ? "with pushed picture" : "without pushed picture");
        OvraBitmapButton button(OvraBitmapButton::BMPBTN_AUTO3D_SINGLE,
                                win::imageListLoad(STRIP_56, 56, MASK));
        button.setImages(0, hasPushed ? 1 : -1, -1, -1);
        const HWND hwnd = button.create(m_frame.handle(), {0, 0, 60, 60}, L"b", 1001);

        Json::Value paint = repaint(hwnd);
        EXPECT_EQ(drawn(paint), (Drawn{0, 2, 2}));
        auto edges = ops(paint, "edge");
        ASSERT_EQ(edges.size(), 1u);
        EXPECT_EQ(edges[0]["edge"].asUInt(), win::BDR_RAISEDINNER);

        // The message goes straight to the button with a point inside its 60 x 60 area, so no real
        // pointer is needed and the pressed flag can be checked at once.
        win::sendMessage(hwnd, win::WM_LBUTTONDOWN, 0, win::makeLParam(5, 5));
        EXPECT_TRUE(button.stateFlags() & OvraBitmapButton::STATE_PRESSED);
        paint = repaint(hwnd);
        EXPECT_EQ(drawn(paint), hasPushed ? (Drawn{1, 2, 2}) : (Drawn{0, 3, 3}));
        edges = ops(paint, "edge");
        ASSERT_EQ(edges.size(), 1u);
        EXPECT_EQ(edges[0]["edge"].asUInt(), win::BDR_SUNKENOUTER);

        win::sendMessage(hwnd, win::WM_LBUTTONUP, 0, win::makeLParam(5, 5));
        EXPECT_FALSE(button.stateFlags() & OvraBitmapButton::STATE_PRESSED);
    }
}

TEST_F(ButtonTest, HoverModeShowsEdgeAndHoverPictureOnlyWhileTheMouseIsOver) {
    // Hover mode is combined with a border style because the edge, too, must appear just while the
    // mouse is over the button.
    OvraBitmapButton button(OvraBitmapButton::BMPBTN_HOVER | OvraBitmapButton::BMPBTN_AUTO3D_SINGLE,
                            win::imageListLoad(STRIP_24, 24, MASK));
    button.setImages(0, 1, 2, 3);
    const HWND hwnd = button.create(m_frame.handle(), {0, 0, 25, 25}, L"b", 1001);
    // Focus does not count in hover mode.
    win::setFocus(hwnd);
    Json::Value paint = repaint(hwnd);
    EXPECT_EQ(drawn(paint).index, 0);
    EXPECT_TRUE(ops(paint, "edge").empty());

    win::sendMessage(hwnd, win::WM_MOUSEMOVE, 0, win::makeLParam(3, 3));
    paint = repaint(hwnd);
    EXPECT_EQ(drawn(paint).index, 2);
    ASSERT_EQ(ops(paint, "edge").size(), 1u);

    // x = 40 lies past the 25 pixel width while y is still inside, so leaving on one axis is
    // enough to end the hover.
    win::sendMessage(hwnd, win::WM_MOUSEMOVE, 0, win::makeLParam(40, 3));
    paint = repaint(hwnd);
    EXPECT_EQ(drawn(paint).index, 0);
    EXPECT_TRUE(ops(paint, "edge").empty());
}

TEST_F(ButtonTest, WithoutBorderStyleNoEdgeAndNoShift) {
    OvraBitmapButton button(0, win::imageListLoad(STRIP_24, 24, MASK));
    // With no pushed picture this is the case that would shift under a border style. Here the
    // picture has to stay at 1, 1 even while pressed.
    button.setImages(0, -1, -1, -1);
    const HWND hwnd = button.create(m_frame.handle(), {0, 0, 25, 25}, L"b", 1001);
    win::sendMessage(hwnd, win::WM_LBUTTONDOWN, 0, win::makeLParam(5, 5));
    const Json::Value paint = repaint(hwnd);
    EXPECT_EQ(drawn(paint), (Drawn{0, 1, 1}));
    EXPECT_TRUE(ops(paint, "edge").empty());
}

TEST_F(ButtonTest, WithoutImageListOnlyBackgroundAndBorder) {
    // The test folder holds no strip of this number, so loading gives 0. The button must still be
    // created and painted without a list, even though picture indexes are set on it.
    OvraBitmapButton button(OvraBitmapButton::BMPBTN_AUTO3D_DOUBLE, win::imageListLoad(4242, 24, MASK));
    EXPECT_EQ(button.getImageList(), 0u);
    button.setImages(0, 1, 2, 3);
    const HWND hwnd = button.create(m_frame.handle(), {0, 0, 25, 25}, L"b", 1001);
    const Json::Value paint = repaint(hwnd);
    EXPECT_TRUE(ops(paint, "image").empty());
    EXPECT_EQ(ops(paint, "fill").size(), 1u);
    const auto edges = ops(paint, "edge");
    ASSERT_EQ(edges.size(), 1u);
    // The double border is one edge operation with both raised bits set, not two operations.
    EXPECT_EQ(edges[0]["edge"].asUInt(), win::BDR_RAISEDOUTER | win::BDR_RAISEDINNER);
}

// A change of focus updates the state flag at once but leaves the screen as it was. The picture
// catches up at the next repaint, whatever causes it.
TEST_F(ButtonTest, FocusChangesDoNotRepaint) {
    OvraBitmapButton button(0, win::imageListLoad(STRIP_24, 24, MASK));
    button.setImages(0, 1, 2, 3);
    const HWND hwnd = button.create(m_frame.handle(), {0, 0, 25, 25}, L"b", 1001);
    ASSERT_EQ(drawn(repaint(hwnd)).index, 0);
    win::setFocus(hwnd);
    pump();
    EXPECT_TRUE(button.stateFlags() & OvraBitmapButton::STATE_FOCUS);
    // The last paint is still the unfocused one; the next one shows the focus picture.
    EXPECT_EQ(drawn(win::driver::lastPaint(hwnd)).index, 0);
    EXPECT_EQ(drawn(repaint(hwnd)).index, 2);
    win::setFocus(m_frame.handle());
    pump();
    EXPECT_FALSE(button.stateFlags() & OvraBitmapButton::STATE_FOCUS);
    // The focus is gone, but the last paint still carries the focus picture, as losing focus does
    // not repaint either.
    EXPECT_EQ(drawn(win::driver::lastPaint(hwnd)).index, 2);
}

// One press and release must reach the parent as one command, with the button's number in the low
// word, the click code in the high word and the button's handle in the other parameter.
TEST_F(ButtonTest, ClickNotifiesTheParentOnce) {
    OvraBitmapButton button(OvraBitmapButton::BMPBTN_AUTO3D_SINGLE, win::imageListLoad(STRIP_24, 24, MASK));
    button.setImages(0);
    const HWND hwnd = button.create(m_frame.handle(), {0, 0, 25, 25}, L"Plus", 40005);
    ASSERT_TRUE(win::driver::click(hwnd));
    pump();
    const auto commands = m_frame.commands();
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(win::loWord(commands[0].wParam), 40005);
    EXPECT_EQ(win::hiWord(commands[0].wParam), win::BN_CLICKED);
    EXPECT_EQ(static_cast<HWND>(commands[0].lParam), hwnd);
    EXPECT_FALSE(button.stateFlags() & OvraBitmapButton::STATE_PRESSED);
}

TEST_F(ButtonTest, AutoRepeatClicksWhileHeldAndStopsOnRelease) {
    OvraBitmapButton button(OvraBitmapButton::BMPBTN_AUTOFIRE, win::imageListLoad(STRIP_24, 24, MASK));
    button.setImages(0);
    const HWND hwnd = button.create(m_frame.handle(), {0, 0, 25, 25}, L"Plus", 40005);
    win::sendMessage(hwnd, win::WM_LBUTTONDOWN, 0, win::makeLParam(5, 5));
    // First delay (1 + 1) * 250 ms, then every 10000 / (10 * 31 + 25) = 29 ms.
    advance(499);
    // One millisecond before the first delay of 500 ms ends there must be no click; the next step
    // reaches it exactly. The repeats are then due at 529 and 558 ms.
    EXPECT_EQ(m_frame.commands().size(), 0u);
    advance(1);
    EXPECT_EQ(m_frame.commands().size(), 1u);
    advance(29);
    EXPECT_EQ(m_frame.commands().size(), 2u);
    advance(29);
    EXPECT_EQ(m_frame.commands().size(), 3u);
    win::sendMessage(hwnd, win::WM_LBUTTONUP, 0, win::makeLParam(5, 5));
    pump();
    // Counted after the release and not fixed at three, so the test leaves open whether letting go
    // adds a click of its own. What matters is that the count then stands still for 1000 ms, time
    // enough for more than thirty repeats.
    const std::size_t afterRelease = m_frame.commands().size();
    advance(1000);
    EXPECT_EQ(m_frame.commands().size(), afterRelease);
}

// ---------------------------------------------------------------------------------------------

class PlainIndicator : public NuvoGui::HeadsetIndicator {
public:
    // The one override needed here. The status logic under test comes from the base class and runs
    // without a window.
    win::Size getImageSize() const override { return {24, 24}; }
};

// Five statuses are valid, 0 to 4, and a new indicator starts at 1. setStatus returns the value it
// was given even when it does not keep it, so callers must use getStatus to learn what is in
// force.
TEST(HeadsetIndicatorTest, StatusIsKeptOnlyBelowTheCount) {
    PlainIndicator indicator;
    EXPECT_EQ(indicator.getStatus(), 1);
    EXPECT_EQ(indicator.getStatusCount(), 5);
    struct Case {
        std::int32_t set;
        std::int32_t kept;
    };
    // The rows share one indicator, so their order counts: 5 and -1 leave the initial 1 in place,
    // and 100 leaves the 0 set by the row before it.
    for (const Case c : {Case{5, 1}, Case{-1, 1}, Case{4, 4}, Case{0, 0}, Case{100, 0}}) {
        EXPECT_EQ(indicator.setStatus(c.set), c.set);
        EXPECT_EQ(indicator.getStatus(), c.kept) << c.set;
    }
}

TEST_F(ButtonTest, HeadsetButtonShowsTheRowOfItsStatus) {
    // Built with no arguments, the button loads its own strip, which works here because SetUp has
    // already pointed the desktop at the test's pictures.
    OvraHeadsetIndicatorButton button;
    ASSERT_NE(button.getImageList(), 0u);
    EXPECT_EQ(win::imageListCount(button.getImageList()), 10);
    EXPECT_EQ(button.getImageSize(), (win::Size{24, 24}));
    // The frame's first pictures.
    button.setImages(4, 5);
    const HWND hwnd =
        button.create(m_frame.handle(), {219, 90, 243, 114}, L"DRAVO Pairing", 40040, 0x5E000000);
    ASSERT_NE(hwnd, 0u);
    // The button starts out disabled, so the paints below go through the fallback from the missing
    // disabled picture to the normal one.
    EXPECT_FALSE(win::isWindowEnabled(hwnd));

    struct Case {
        std::int32_t status;
        int normal;
        int pushed;
    };
    // The ten pictures form five pairs, the pushed one right after its normal one. The order of
    // rows matters: 7 is out of range and keeps the pair 6, 7 of status 2, and -3 keeps the pair
    // 2, 3 of status 3.
    for (const Case c : {Case{2, 6, 7}, Case{7, 6, 7}, Case{0, 8, 9}, Case{3, 2, 3}, Case{-3, 2, 3},
                         Case{4, 0, 1}, Case{1, 4, 5}}) {
        SCOPED_TRACE(c.status);
        button.setStatus(c.status);
        // No repaint is forced in this loop. Setting the status and updating must by themselves
        // get the new picture painted at the next pump.
        button.update();
        EXPECT_EQ(button.imageIndex(OvraBitmapButton::IMAGE_NORMAL), c.normal);
        EXPECT_EQ(button.imageIndex(OvraBitmapButton::IMAGE_PUSHED), c.pushed);
        // Focus and disabled pictures are never touched by a status.
        EXPECT_EQ(button.imageIndex(OvraBitmapButton::IMAGE_FOCUS_OR_HOVER), -1);
        EXPECT_EQ(button.imageIndex(OvraBitmapButton::IMAGE_DISABLED), -1);
        // Disabled without a disabled picture: the normal one is painted.
        pump();
        EXPECT_EQ(drawn(win::driver::lastPaint(hwnd)).index, c.normal);
    }
}

using ModulePicturesTest = HeadlessDesktopTest;

// Uses the base fixture alone, without the solid strips ButtonTest writes and without naming a
// resource folder, so the button must find its strip in the desktop's own setup.
TEST_F(ModulePicturesTest, HeadsetButtonLoadsTheModulesStripOfTen) {
    OvraHeadsetIndicatorButton button;
    ASSERT_NE(button.getImageList(), 0u);
    EXPECT_EQ(win::imageListCount(button.getImageList()), 10);
    std::int32_t cx = 0, cy = 0;
    // The count and the size are checked together because the count follows from the strip's width
    // divided by the side, so a strip of other proportions would fail one of them.
    ASSERT_TRUE(win::imageListGetIconSize(button.getImageList(), cx, cy));
    EXPECT_EQ(cx, 24);
    EXPECT_EQ(cy, 24);
}

} // namespace
