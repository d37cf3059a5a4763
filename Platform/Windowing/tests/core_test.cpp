// The window layer's core on the headless backend, single-threaded: creation and destruction,
// dispatch, timers on the manual clock, geometry, state, focus, painting, menus, modal boxes,
// dialogs and the driver's tree.
#include "Platform/Windowing/tests/WindowingTestSupport.h"

#include "Platform/Windowing/Backend.h"
#include "Platform/Windowing/Internal.h"
#include "testing/support/Files.h"

#include <json/value.h>

#include <stdexcept>

using namespace windowingtest;
namespace Windowing = DidaruzuDovodoro::Platform::Windowing;

namespace {

// Filters the shared journal down to one window and keeps the arrival order, so a test can compare
// exact sequences although several recorders write into the same journal.
std::vector<UINT> messagesOf(const Journal& journal, HWND hwnd) {
    std::vector<UINT> out;
    for (const Seen& s : journal.all())
        if (s.hwnd == hwnd)
            out.push_back(s.message);
    return out;
}

// Adds nothing to its base and exists to give the suite its own name. TEST_F builds a new fixture
// for each test, so a test that closes the desktop leaves the next one unaffected.
class CoreTest : public DesktopTest {};

TEST_F(CoreTest, CreationSendsCreateThenSizeAndShowsOnlyWithVisibleStyle) {
    Recorder window(&journal);
    // The rectangle is given by its edges, not by a size: 110 - 10 = 100 wide and 70 - 20 = 50
    // high. These are the two words expected in the lParam of WM_SIZE below.
    HWND hwnd = window.create(0, {10, 20, 110, 70}, L"title", WS_OVERLAPPEDWINDOW | WS_VISIBLE);
    ASSERT_NE(hwnd, 0u);
    EXPECT_EQ(window.handle(), hwnd);
    auto seen = messagesOf(journal, hwnd);
    // An assertion, not an expectation: the three lines after it index into the vector, and the
    // test has to stop here if fewer messages came.
    ASSERT_GE(seen.size(), 3u);
    EXPECT_EQ(seen[0], WM_CREATE);
    EXPECT_EQ(seen[1], WM_SIZE);
    EXPECT_EQ(seen[2], WM_SHOWWINDOW);
    auto size = journal.of(WM_SIZE).front();
    EXPECT_EQ(loWord(size.lParam), 100);
    EXPECT_EQ(hiWord(size.lParam), 50);
    EXPECT_TRUE(isWindowVisible(hwnd));
    EXPECT_EQ(getWindowText(hwnd), L"title");

    Recorder hidden(&journal);
    HWND second = hidden.create(0, {0, 0, 10, 10}, L"", WS_POPUP);
    EXPECT_FALSE(isWindowVisible(second));
    // Handles grow with each creation. The test of destruction relies on the same order to show
    // that old values do not come back.
    EXPECT_GT(second, hwnd);
}

TEST_F(CoreTest, CreateAnsweringMinusOneFailsAndDestroysTheWindow) {
    HWND created = 0;
    // The handler stores the handle because create() answers 0 on failure, and the checks below
    // need the real value to ask what became of the window.
    Recorder window(&journal, [&](HWND hwnd, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (message == WM_CREATE) {
            created = hwnd;
            return -1;
        }
        return std::nullopt;
    });
    EXPECT_EQ(window.create(0, {0, 0, 50, 50}, L"", WS_OVERLAPPEDWINDOW), 0u);
    ASSERT_NE(created, 0u);
    EXPECT_FALSE(isWindow(created));
    EXPECT_EQ(window.handle(), 0u);
    // The failed window goes through the ordinary end: it gets WM_DESTROY and one final message,
    // and the recorder lets go of its handle. The -1 also stops creation before the first WM_SIZE.
    EXPECT_EQ(window.finalMessages, 1);
    EXPECT_EQ(journal.windowsThatGot(WM_DESTROY), std::vector<HWND>{created});
    EXPECT_TRUE(journal.of(WM_SIZE).empty());
    EXPECT_NE(getLastError(), 0u);
    EXPECT_TRUE(topLevelWindows().empty());
}

TEST_F(CoreTest, DestroyGoesParentFirstThenChildrenDepthFirstAndKillsHandlesAndTimers) {
    Recorder top(&journal), a(&journal), a1(&journal), b(&journal), popup(&journal);
    HWND hTop = topLevel(top);
    HWND hA = child(a, hTop, {0, 0, 10, 10}, 1);
    HWND hA1 = child(a1, hA, {0, 0, 5, 5}, 2);
    HWND hB = child(b, hTop, {20, 0, 30, 10}, 3);
    HWND hPopup = popup.create(hTop, {0, 0, 10, 10}, L"owned", WS_POPUP);
    EXPECT_EQ(getWindow(hPopup, GW_OWNER), hTop);
    EXPECT_EQ(getWindow(hA, GW_OWNER), 0u);
    // The timer sits on the deepest child, which is not destroyed by name. That killTimer fails on
    // it afterwards shows that the cleanup reaches down the whole tree.
    ASSERT_EQ(setTimer(hA1, 7, 10), 7u);

    journal.clear();
    EXPECT_TRUE(destroyWindow(hTop));
    // The owned popup goes before its owner. Then the walk tells a parent before its children and
    // finishes one branch before the next: top, A, A1 inside A, and last B.
    EXPECT_EQ(journal.windowsThatGot(WM_DESTROY), (std::vector<HWND>{hPopup, hTop, hA, hA1, hB}));
    for (HWND h : {hTop, hA, hA1, hB, hPopup})
        EXPECT_FALSE(isWindow(h));
    for (Recorder* r : {&top, &a, &a1, &b, &popup}) {
        EXPECT_EQ(r->finalMessages, 1);
        EXPECT_EQ(r->handle(), 0u);
    }
    // Calls on a dead handle fail quietly: the Boolean ones answer false and a send answers 0.
    // Callers may therefore hold a stale handle without checking it first.
    EXPECT_FALSE(killTimer(hA1, 7));
    EXPECT_FALSE(destroyWindow(hTop));
    EXPECT_EQ(sendMessage(hA, WM_USER), 0);
    EXPECT_FALSE(postMessage(hB, WM_USER));

    // Handles are never handed out again.
    Recorder again(&journal);
    // The popup had the highest handle of the five, so a larger value here differs from every one
    // that was destroyed.
    EXPECT_GT(topLevel(again), hPopup);
}

TEST_F(CoreTest, DestroyingAnAncestorFromInsideWmDestroyTellsEachWindowOnce) {
    Recorder top(&journal), a(&journal), a1(&journal), b(&journal);
    HWND hTop = topLevel(top);
    HWND hA = child(a, hTop, {0, 0, 10, 10});
    HWND hA1 = child(a1, hA, {0, 0, 5, 5});
    HWND hB = child(b, hTop, {20, 0, 30, 10});
    // WM_DESTROY of A starts a second destruction, that of its parent, while the first is still on
    // the stack. Both walks would reach A and A1, so a window must be marked as being destroyed
    // before its procedure runs.
    a.setHandler([&](HWND, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (message == WM_DESTROY) {
            EXPECT_TRUE(destroyWindow(hTop));
        }
        return std::nullopt;
    });
    EXPECT_TRUE(destroyWindow(hA));
    // The inner call tells top and B and passes over the branch of A, which is already under way.
    // A1 hears of it last, when the handler returns and the outer call goes on.
    EXPECT_EQ(journal.windowsThatGot(WM_DESTROY), (std::vector<HWND>{hA, hTop, hB, hA1}));
    for (Recorder* r : {&top, &a, &a1, &b})
        EXPECT_EQ(r->finalMessages, 1);
    EXPECT_TRUE(topLevelWindows().empty());
}

TEST_F(CoreTest, DestroyingAnOwnedWindowReEnablesItsOwner) {
    Recorder owner(&journal), dialog(&journal);
    HWND hOwner = topLevel(owner);
    HWND hDialog = dialog.create(hOwner, {0, 0, 10, 10}, L"", WS_POPUP);
    // Disables the owner by hand, as a modal dialog does for its lifetime. Without the automatic
    // enabling, an owner whose dialog was destroyed directly would stay dead to input.
    enableWindow(hOwner, false);
    ASSERT_FALSE(isWindowEnabled(hOwner));
    destroyWindow(hDialog);
    EXPECT_TRUE(isWindowEnabled(hOwner));
}

TEST_F(CoreTest, SendsReEnterAndUnhandledMessagesReachTheDefaultProcedure) {
    Recorder other(&journal, [](HWND, UINT message, WPARAM wParam, LPARAM) -> std::optional<LRESULT> {
        if (message == WM_USER + 2)
            return static_cast<LRESULT>(wParam * 10);
        return std::nullopt;
    });
    HWND hOther = topLevel(other);
    int depth = 0, deepest = 0;
    Recorder window(&journal);
    window.setHandler([&](HWND self, UINT message, WPARAM wParam, LPARAM) -> std::optional<LRESULT> {
        if (message != WM_USER + 1)
            return std::nullopt;
        ++depth;
        deepest = std::max(deepest, depth);
        // With wParam 3 the window sends to itself with 2, 1 and 0, and at 0 asks the other
        // window, which answers 4 * 10 = 40. Each of the three returning levels adds 1, giving 43.
        // Four calls are open at the deepest point.
        LRESULT r = wParam == 0 ? sendMessage(hOther, WM_USER + 2, 4)
                                : sendMessage(self, WM_USER + 1, wParam - 1) + 1;
        --depth;
        return r;
    });
    HWND hwnd = topLevel(window);
    EXPECT_EQ(sendMessage(hwnd, WM_USER + 1, 3), 43);
    EXPECT_EQ(deepest, 4);
    // WM_CLOSE is not handled by the recorder: the default procedure destroys the window.
    sendMessage(hwnd, WM_CLOSE);
    EXPECT_FALSE(isWindow(hwnd));
}

TEST_F(CoreTest, AThrowingProcedureIsLoggedAndCountsAsHandledWithZero) {
    Recorder window(&journal, [](HWND, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (message == WM_USER)
            throw std::runtime_error("handler broke");
        if (message == WM_USER + 1)
            return 9;
        return std::nullopt;
    });
    HWND hwnd = topLevel(window);
    EXPECT_EQ(sendMessage(hwnd, WM_USER), 0);
    // Counted before the same message is posted below, since that second throw would add another
    // log entry and the exact count of 1 would no longer hold.
    EXPECT_EQ(logger->countContaining(DidaruzuDovodoro::LOG_LEVEL_ERROR, L"handler broke"), 1u);
    ASSERT_TRUE(postMessage(hwnd, WM_USER));
    // Queued behind the message whose handler throws. Its arrival shows that an exception neither
    // leaves the loop nor drops what is waiting after it.
    ASSERT_TRUE(postMessage(hwnd, WM_USER + 1));
    EXPECT_TRUE(pumpMessages());
    EXPECT_EQ(journal.of(WM_USER + 1).size(), 1u);
    EXPECT_EQ(sendMessage(hwnd, WM_USER + 1), 9);
}

TEST_F(CoreTest, DefaultHandlingPassesTheMessageOnToTheNextProcedure) {
    Recorder window(&journal);
    HWND hwnd = topLevel(window);
    Recorder front(&journal);
    front.setHandler([&](HWND, UINT message, WPARAM, LPARAM lParam) -> std::optional<LRESULT> {
        if (message == WM_SETTEXT) {
            std::wstring upper = reinterpret_cast<const wchar_t*>(lParam);
            upper += L"!";
            // Returns a result, so the message counts as handled and the unchanged text does not
            // follow. The changed text lives in a local string, so the next procedure has to take
            // its copy before this call returns.
            return front.defaultHandling(WM_SETTEXT, 0, reinterpret_cast<LPARAM>(upper.c_str()));
        }
        return std::nullopt;
    });
    ASSERT_TRUE(front.subclassWindow(hwnd));
    setWindowText(hwnd, L"hello");
    EXPECT_EQ(getWindowText(hwnd), L"hello!");
    // Taking the front procedure off hands back the window's handle and leaves the window alive.
    // The next text arrives without the exclamation mark.
    EXPECT_EQ(front.unsubclassWindow(), hwnd);
    setWindowText(hwnd, L"plain");
    EXPECT_EQ(getWindowText(hwnd), L"plain");
}

TEST_F(CoreTest, TimersOnTheManualClockFireReplaceAndStop) {
    Recorder window(&journal);
    HWND hwnd = topLevel(window);
    // Delivers what is queued, counts the timer messages and empties the journal, so that each
    // call counts just what came since the one before. It has to pump first, because a due timer
    // only puts its message in the queue.
    auto ticks = [&] {
        pumpMessages();
        auto n = journal.of(WM_TIMER).size();
        journal.clear();
        return n;
    };
    ASSERT_EQ(setTimer(hwnd, 1, 100), 1u);
    desktop->advanceTime(99);
    EXPECT_EQ(ticks(), 0u);
    desktop->advanceTime(1);
    EXPECT_EQ(ticks(), 1u);
    // Periodic; a long step gives one message, not a burst.
    desktop->advanceTime(100);
    EXPECT_EQ(ticks(), 1u);
    // At 200 the clock jumps to 550 and passes the due times 300, 400 and 500, yet one message
    // comes. The next due time stays on the original grid at 600 and does not become 550 + 100.
    desktop->advanceTime(350);
    EXPECT_EQ(ticks(), 1u);
    desktop->advanceTime(50); // phase kept: due at 600
    EXPECT_EQ(ticks(), 1u);

    // The same window and id replace the timer.
    setTimer(hwnd, 1, 30);
    desktop->advanceTime(30);
    EXPECT_EQ(ticks(), 1u);

    // Two timers, each with its id.
    setTimer(hwnd, 2, 10);
    // The clock goes from 630 to 660. Timer 2 was first due at 640 and timer 1 at 660, so the
    // messages come in order of due time and not of id. Timer 2 also passes 650 and 660 without a
    // further message.
    desktop->advanceTime(30);
    pumpMessages();
    auto both = journal.of(WM_TIMER);
    ASSERT_EQ(both.size(), 2u);
    EXPECT_EQ(both[0].wParam, 2u);
    EXPECT_EQ(both[1].wParam, 1u);
    journal.clear();

    // While its message waits in the queue a timer posts no second one.
    desktop->advanceTime(10);
    desktop->advanceTime(10);
    desktop->advanceTime(10);
    pumpMessages();
    EXPECT_EQ(journal.of(WM_TIMER).size(), 2u); // ids 2 and 1 once each
    journal.clear();

    // Killing stops it, even with its message already queued.
    desktop->advanceTime(10);
    EXPECT_TRUE(killTimer(hwnd, 2));
    EXPECT_TRUE(killTimer(hwnd, 1));
    EXPECT_FALSE(killTimer(hwnd, 1));
    EXPECT_EQ(ticks(), 0u);
    desktop->advanceTime(1000);
    EXPECT_EQ(ticks(), 0u);
    // A handle that names no window gets no timer, and the answer 0 is the failure value.
    EXPECT_EQ(setTimer(0x7FFFFFF0, 1, 10), 0u);
}

TEST_F(CoreTest, RegisteredMessagesAndBroadcastToTopLevelWindows) {
    UINT a = registerWindowMessage(L"Brontheim.Test.Alpha");
    UINT b = registerWindowMessage(L"Brontheim.Test.Beta");
    EXPECT_GE(a, FIRST_REGISTERED_MESSAGE);
    EXPECT_GE(b, FIRST_REGISTERED_MESSAGE);
    EXPECT_NE(a, b);
    EXPECT_EQ(registerWindowMessage(L"Brontheim.Test.Alpha"), a);
    // Names are matched without regard to case, so two parts of a program that spell a name
    // differently still share one id.
    EXPECT_EQ(registerWindowMessage(L"brontheim.test.ALPHA"), a);

    Recorder one(&journal), two(&journal), kid(&journal);
    HWND h1 = topLevel(one);
    HWND h2 = topLevel(two);
    // The child is there to be passed over: the broadcast below must reach exactly two windows,
    // the top-level ones, in the order of their creation.
    HWND hKid = child(kid, h1, {0, 0, 5, 5});
    ASSERT_TRUE(postMessage(HWND_BROADCAST, a, 5, 6));
    pumpMessages();
    auto got = journal.of(a);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].hwnd, h1);
    EXPECT_EQ(got[1].hwnd, h2);
    EXPECT_EQ(got[1].wParam, 5u);
    EXPECT_EQ(got[1].lParam, 6);
    (void)hKid;

    // Process-wide: without a desktop the same ids come back.
    desktop->close();
    EXPECT_EQ(registerWindowMessage(L"Brontheim.Test.Beta"), b);
    EXPECT_FALSE(postMessage(HWND_BROADCAST, a));
}

TEST_F(CoreTest, GeometryInScreenAndClientCoordinates) {
    Recorder top(&journal), panel(&journal), button(&journal);
    HWND hTop = topLevel(top, {100, 50, 400, 250});
    HWND hPanel = child(panel, hTop, {10, 20, 110, 120});
    HWND hButton = child(button, hPanel, {5, 6, 25, 16});
    Rect r;
    ASSERT_TRUE(getClientRect(hTop, r));
    EXPECT_EQ(r, (Rect{0, 0, 300, 200}));
    // Offsets add up along the parents: 100 + 10 + 5 = 115 and 50 + 20 + 6 = 76. The button is 20
    // by 10, which gives the far corner 135, 86. On this backend the client area starts at the
    // window's own corner.
    ASSERT_TRUE(getWindowRect(hButton, r));
    EXPECT_EQ(r, (Rect{115, 76, 135, 86}));

    // A menu bar takes a row off the client area.
    HMENU bar = createMenu();
    appendMenu(bar, MF_STRING, 40001, L"File");
    journal.clear();
    // The bar is 20 pixels high. It takes the client height from 200 to 180 and moves the client
    // origin down by 20, so the screen position of the children changes although their own
    // rectangles do not.
    ASSERT_TRUE(setMenu(hTop, bar));
    ASSERT_EQ(journal.of(WM_SIZE).size(), 1u);
    EXPECT_EQ(hiWord(journal.of(WM_SIZE)[0].lParam), 180);
    getClientRect(hTop, r);
    EXPECT_EQ(r, (Rect{0, 0, 300, 180}));
    Point p{1, 2};
    // Now the bar counts: x is 100 + 10 + 5 + 1 = 116 and y is 50 + 20 + 20 + 6 + 2 = 98. Back in
    // the panel, whose origin is at 110, 90, the point becomes 6, 8.
    ASSERT_TRUE(clientToScreen(hButton, p));
    EXPECT_EQ(p, (Point{116, 98}));
    ASSERT_TRUE(screenToClient(hPanel, p));
    EXPECT_EQ(p, (Point{6, 8}));
    Point pts[2] = {{0, 0}, {3, 4}};
    // Both points shift by the button's place in the top-level window, 10 + 5 and 20 + 6. The bar
    // does not matter here, as both sides are measured in client coordinates.
    mapWindowPoints(hButton, hTop, pts, 2);
    EXPECT_EQ(pts[0], (Point{15, 26}));
    EXPECT_EQ(pts[1], (Point{18, 30}));
    // Target 0 means the screen, so the bar counts again: 15 + 100 = 115 and 26 + 50 + 20 = 96.
    // The count of 1 leaves the second point alone.
    mapWindowPoints(hTop, 0, pts, 1);
    EXPECT_EQ(pts[0], (Point{115, 96}));

    // WM_SIZE only when the size changes; WM_MOVE when the place does.
    journal.clear();
    // The panel is 100 by 100 already and only its left edge goes from 10 to 30, so no WM_SIZE may
    // follow. The next call keeps the place and changes the size, for the opposite case.
    moveWindow(hPanel, 30, 20, 100, 100, true);
    EXPECT_EQ(messagesOf(journal, hPanel), std::vector<UINT>{WM_MOVE});
    journal.clear();
    moveWindow(hPanel, 30, 20, 50, 40, true);
    EXPECT_EQ(messagesOf(journal, hPanel), std::vector<UINT>{WM_SIZE});
    journal.clear();
    setWindowPos(hPanel, 0, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER);
    EXPECT_TRUE(messagesOf(journal, hPanel).empty());
    // SWP_NOSIZE makes the two zeros for width and height count for nothing: the panel keeps its
    // 50 by 40. Its corner is at 100 + 1 and 50 + 20 + 2, with the bar included.
    setWindowPos(hPanel, 0, 1, 2, 0, 0, SWP_NOSIZE);
    getWindowRect(hPanel, r);
    EXPECT_EQ(r, (Rect{101, 72, 151, 112}));
}

TEST_F(CoreTest, ShowEnableAndMinimizeStates) {
    Recorder top(&journal), kid(&journal);
    HWND hTop = topLevel(top);
    HWND hKid = child(kid, hTop, {0, 0, 10, 10});
    EXPECT_FALSE(isWindowVisible(hKid)); // its parent is hidden
    // The style bit tells what the window itself was asked to be, while isWindowVisible also looks
    // at its parents. A hidden parent leaves the child's bit set, so showing the parent is enough
    // to bring the child back.
    EXPECT_TRUE(getWindowStyle(hKid) & WS_VISIBLE);
    journal.clear();
    // The result is the visibility before the call, not success: false the first time, true the
    // second. The second call changes nothing and so sends no further WM_SHOWWINDOW.
    EXPECT_FALSE(showWindow(hTop, SW_SHOW));
    EXPECT_TRUE(showWindow(hTop, SW_SHOW));
    EXPECT_EQ(journal.of(WM_SHOWWINDOW).size(), 1u);
    EXPECT_TRUE(isWindowVisible(hKid));

    journal.clear();
    showWindow(hTop, SW_MINIMIZE);
    EXPECT_TRUE(isIconic(hTop));
    ASSERT_EQ(journal.of(WM_SIZE).size(), 1u);
    EXPECT_EQ(journal.of(WM_SIZE)[0].wParam, SIZE_MINIMIZED);
    showWindow(hTop, SW_RESTORE);
    EXPECT_FALSE(isIconic(hTop));
    EXPECT_EQ(journal.of(WM_SIZE).back().wParam, SIZE_RESTORED);

    // Showing and restoring activate a top-level window; minimizing and showing a child do not.
    Recorder other(&journal);
    HWND hOther = topLevel(other);
    journal.clear();
    showWindow(hOther, SW_SHOWNORMAL);
    EXPECT_EQ(getForegroundWindow(), hOther);
    showWindow(hTop, SW_MINIMIZE);
    showWindow(hKid, SW_SHOW);
    EXPECT_EQ(getForegroundWindow(), hOther);
    showWindow(hTop, SW_RESTORE);
    EXPECT_EQ(getForegroundWindow(), hTop);
    ASSERT_FALSE(journal.of(WM_ACTIVATE).empty());
    EXPECT_EQ(journal.of(WM_ACTIVATE).back().hwnd, hTop);

    journal.clear();
    enableWindow(hKid, false);
    // Repeats the state the child already has. Three calls give two WM_ENABLE messages, so a
    // handler can take each one as a real change.
    enableWindow(hKid, false);
    EXPECT_FALSE(isWindowEnabled(hKid));
    EXPECT_TRUE(getWindowStyle(hKid) & WS_DISABLED);
    enableWindow(hKid, true);
    auto enables = journal.of(WM_ENABLE);
    ASSERT_EQ(enables.size(), 2u);
    EXPECT_EQ(enables[0].wParam, 0u);
    EXPECT_EQ(enables[1].wParam, 1u);
}

TEST_F(CoreTest, FocusAndActivationTellBothWindows) {
    Recorder a(&journal), b(&journal), ka(&journal), kb(&journal);
    HWND hA = topLevel(a);
    HWND hB = topLevel(b);
    HWND hKa = child(ka, hA, {0, 0, 5, 5});
    HWND hKb = child(kb, hA, {5, 0, 9, 5});
    // The result is the window that had the focus before, with 0 for none. This first call
    // therefore sends a WM_SETFOCUS but no WM_KILLFOCUS, which explains the counts of 2 and 1
    // below.
    EXPECT_EQ(setFocus(hKa), 0u);
    EXPECT_EQ(setFocus(hKb), hKa);
    EXPECT_EQ(getFocus(), hKb);
    auto kill = journal.of(WM_KILLFOCUS);
    auto set = journal.of(WM_SETFOCUS);
    ASSERT_EQ(kill.size(), 1u);
    ASSERT_EQ(set.size(), 2u);
    EXPECT_EQ(kill[0].hwnd, hKa);
    // The message names the other side of the change: the loser learns who gets the focus and the
    // winner who had it.
    EXPECT_EQ(kill[0].wParam, hKb);
    EXPECT_EQ(set[1].hwnd, hKb);
    EXPECT_EQ(set[1].wParam, hKa);

    journal.clear();
    ASSERT_TRUE(setForegroundWindow(hKa)); // its top-level comes forward
    EXPECT_EQ(getForegroundWindow(), hA);
    ASSERT_TRUE(setForegroundWindow(hB));
    auto activations = journal.of(WM_ACTIVATE);
    // One message for the first activation, when no window was active before, and two for the
    // change to B. The old window is told first, and the lParam of each names its counterpart.
    ASSERT_EQ(activations.size(), 3u);
    EXPECT_EQ(activations[0].hwnd, hA);
    EXPECT_EQ(loWord(activations[0].wParam), WA_ACTIVE);
    EXPECT_EQ(activations[1].hwnd, hA);
    EXPECT_EQ(loWord(activations[1].wParam), WA_INACTIVE);
    EXPECT_EQ(activations[1].lParam, static_cast<LPARAM>(hB));
    EXPECT_EQ(activations[2].hwnd, hB);
    EXPECT_EQ(loWord(activations[2].wParam), WA_ACTIVE);
    EXPECT_EQ(activations[2].lParam, static_cast<LPARAM>(hA));
    // The focus left with the old top-level.
    EXPECT_EQ(getFocus(), 0u);
    destroyWindow(hB);
    // Destroying the active window leaves none in front; the other top-level window is not
    // activated in its place.
    EXPECT_EQ(getForegroundWindow(), 0u);
}

TEST_F(CoreTest, TreeQueriesWalkDepthFirstInCreationOrder) {
    Recorder top, a, a1, a2, b;
    HWND hTop = topLevel(top);
    HWND hA = child(a, hTop, {0, 0, 1, 1}, 10);
    HWND hA1 = child(a1, hA, {0, 0, 1, 1}, 11);
    HWND hA2 = child(a2, hA, {0, 0, 1, 1}, 20);
    // Shares id 20 with A2 on purpose. Both lie under the top-level window, and the lookup below
    // must settle on the one that the depth-first walk meets first.
    HWND hB = child(b, hTop, {0, 0, 1, 1}, 20);
    std::vector<HWND> order;
    enumChildWindows(hTop, [&](HWND h) {
        order.push_back(h);
        return true;
    });
    EXPECT_EQ(order, (std::vector<HWND>{hA, hA1, hA2, hB}));
    order.clear();
    // The callback answers whether to go on. It says true after the first window and false after
    // the second, so the walk ends with two of the four, from inside the branch of A.
    enumChildWindows(hTop, [&](HWND h) {
        order.push_back(h);
        return order.size() < 2;
    });
    EXPECT_EQ(order.size(), 2u);
    EXPECT_EQ(getDlgItem(hTop, 11), hA1);
    EXPECT_EQ(getDlgItem(hTop, 20), hA2); // first found, depth first
    EXPECT_EQ(getDlgItem(hTop, 99), 0u);
    EXPECT_EQ(getDlgCtrlId(hB), 20);
    EXPECT_EQ(getParent(hA1), hA);
    EXPECT_EQ(getWindow(hTop, GW_CHILD), hA);
    setDlgItemText(hTop, 11, L"deep");
    EXPECT_EQ(getDlgItemText(hTop, 11), L"deep");
    EXPECT_EQ(driver::findByText(0, L"deep"), hA1);
    EXPECT_EQ(driver::find(hTop, 10), hA);
}

TEST_F(CoreTest, PaintingGoesParentsFirstToVisibleWindowsOnlyAndKeepsTheLastPaint) {
    int paints = 0;
    // One handler serves three windows and numbers the paints across them, so the text a window
    // wrote tells which paint it came from. The beginPaint and endPaint pair marks the area as
    // done; without it the window would be asked again.
    auto painter = [&](HWND hwnd, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (message != WM_PAINT)
            return std::nullopt;
        PaintStruct ps;
        DeviceContext* dc = beginPaint(hwnd, ps);
        EXPECT_NE(dc, nullptr);
        ++paints;
        dc->textOut(1, 2, std::to_wstring(paints));
        endPaint(hwnd, ps);
        return 0;
    };
    Recorder top(&journal, painter), kid(&journal, painter), hiddenKid(&journal, painter);
    HWND hTop = topLevel(top, {0, 0, 100, 100}, WS_OVERLAPPEDWINDOW | WS_VISIBLE);
    HWND hKid = child(kid, hTop, {0, 0, 10, 10});
    HWND hHidden = child(hiddenKid, hTop, {0, 0, 10, 10}, 0, WS_CHILD);
    pumpMessages();
    EXPECT_EQ(journal.windowsThatGot(WM_PAINT), (std::vector<HWND>{hTop, hKid}));
    journal.clear();
    pumpMessages();
    EXPECT_TRUE(journal.of(WM_PAINT).empty());

    invalidateRect(hKid, nullptr, true);
    invalidateRect(hHidden, nullptr, true);
    pumpMessages();
    EXPECT_EQ(journal.windowsThatGot(WM_PAINT), std::vector<HWND>{hKid});
    // The first round gave 1 to the top-level window and 2 to the child, so this paint wrote 3. A
    // single entry shows that the new record replaces the old one and is not added to it.
    Json::Value ops = driver::lastPaint(hKid);
    ASSERT_EQ(ops.size(), 1u);
    EXPECT_EQ(ops[0]["op"].asString(), "text");
    EXPECT_EQ(ops[0]["text"].asString(), "3");

    // updateWindow paints at once.
    journal.clear();
    invalidateRect(hTop, nullptr, false);
    // No pumping here: the paint has to happen inside this call. Invalidating the parent does not
    // ask the child to paint, so the parent is alone in the journal.
    updateWindow(hTop);
    EXPECT_EQ(journal.windowsThatGot(WM_PAINT), std::vector<HWND>{hTop});
}

// The area of what a recorded drawing shows: its "visible" parts, else its whole rectangle.
int shownArea(const Json::Value& op) {
    const auto area = [](const Json::Value& r) {
        return (r["right"].asInt() - r["left"].asInt()) * (r["bottom"].asInt() - r["top"].asInt());
    };
    if (!op.isMember("visible"))
        return area(op["rect"]);
    // The sum is right as long as the parts do not overlap. A rectangle of 60 by 60 with a corner
    // of 20 by 20 hidden gives 3600 - 400 = 3200, however the rest is cut into parts.
    int total = 0;
    for (const Json::Value& part : op["visible"])
        total += area(part);
    return total;
}

// Later siblings lie above: a window with WS_CLIPSIBLINGS paints only outside those over it (and
// so do its children), a parent with WS_CLIPCHILDREN only outside its children; a drawing wholly
// hidden is left out of the record. What a window leaves by hiding, going or moving, the windows
// under it paint again.
TEST_F(CoreTest, PaintingIsClippedToWhereEachWindowShowsInZOrder) {
    // Each window fills its whole client area and, but for the top-level, writes at (45, 45).
    const auto painter = [&](HWND hwnd, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (message != WM_PAINT)
            return std::nullopt;
        PaintStruct ps;
        DeviceContext* dc = beginPaint(hwnd, ps);
        Rect client;
        getClientRect(hwnd, client);
        dc->fillRect(client, getStockObject(WHITE_BRUSH));
        if (getParent(hwnd) != 0)
            dc->textOut(45, 45, L"x");
        endPaint(hwnd, ps);
        return 0;
    };
    // The painter fills first, so entry 0 is the fill. The lambda's deduced return type is a
    // value, so the caller holds its own copy of the entry.
    const auto fill = [](HWND hwnd) { return driver::lastPaint(hwnd)[0]; };
    // Two entries mean the fill and the text. Text that is wholly covered is not recorded, which
    // leaves one.
    const auto wrote = [](HWND hwnd) { return driver::lastPaint(hwnd).size() == 2; };
    struct Case {
        const char* name;
        std::uint32_t topStyle, lowerStyle;
        int topShows, lowerShows, innerShows; // areas of the fills
        bool lowerWrites;                     // its text at (45, 45), under the upper window
    };
    constexpr std::uint32_t CHILD = WS_CHILD | WS_VISIBLE;
    // Lower covers 0 to 60 and upper 40 to 100 both ways, so they share 20 * 20 = 400. Together
    // they cover 3600 + 3600 - 400 = 6800, which a parent that clips its children leaves out.
    // Inner spans 30 to 60 and loses the same 400 of its 900 through its parent's clipping. The
    // text at 45, 45 lies in the shared square.
    const Case cases[] = {
        {"no clip styles", WS_VISIBLE, CHILD, 100 * 100, 60 * 60, 30 * 30, true},
        {"clip children", WS_VISIBLE | WS_CLIPCHILDREN, CHILD, 100 * 100 - 6800, 60 * 60, 30 * 30, true},
        {"clip siblings", WS_VISIBLE, CHILD | WS_CLIPSIBLINGS, 100 * 100, 3600 - 400, 900 - 400, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Recorder top(&journal, painter), lower(&journal, painter), inner(&journal, painter),
            upper(&journal, painter);
        HWND hTop = topLevel(top, {0, 0, 100, 100}, c.topStyle);
        HWND hLower = child(lower, hTop, {0, 0, 60, 60}, 1, c.lowerStyle);
        HWND hInner = child(inner, hLower, {30, 30, 60, 60}, 2);
        HWND hUpper = child(upper, hTop, {40, 40, 100, 100}, 3);
        pumpMessages();
        EXPECT_EQ(shownArea(fill(hTop)), c.topShows);
        EXPECT_EQ(shownArea(fill(hLower)), c.lowerShows);
        EXPECT_EQ(shownArea(fill(hInner)), c.innerShows);
        EXPECT_EQ(wrote(hLower), c.lowerWrites);
        EXPECT_EQ(shownArea(fill(hUpper)), 60 * 60);
        // The topmost window has nothing over it, so its drawing carries no list of parts and
        // shownArea takes the whole rectangle.
        EXPECT_FALSE(fill(hUpper).isMember("visible"));

        // Hidden, gone or moved off, the upper window uncovers the lower one: it paints whole.
        const std::function<void()> uncover[] = {
            [&] { showWindow(hUpper, SW_HIDE); },
            [&] { moveWindow(hUpper, 70, 70, 30, 30, true); },
            [&] { destroyWindow(hUpper); },
        };
        for (const auto& step : uncover) {
            showWindow(hUpper, SW_SHOW);
            moveWindow(hUpper, 40, 40, 60, 60, true);
            pumpMessages();
            // Confirms that the upper window is back over the lower one before the step runs.
            // Otherwise the full area found afterwards could be left over from the round before.
            EXPECT_EQ(shownArea(fill(hLower)), c.lowerShows);
            step();
            pumpMessages();
            EXPECT_EQ(shownArea(fill(hLower)), 60 * 60);
            EXPECT_TRUE(wrote(hLower));
        }
        // The recorders go out of scope at the end of the round, and the next case needs a desktop
        // without the old windows.
        destroyWindow(hTop);
    }
}

// A dialog's default erasing fills it with the brush its WM_CTLCOLORDLG gives, else the face.
TEST_F(CoreTest, ADialogErasesItsAreaWithItsColourBrush) {
    Recorder frame(&journal);
    HWND hFrame = topLevel(frame, {0, 0, 640, 480}, WS_OVERLAPPEDWINDOW | WS_VISIBLE);
    DialogTemplate tmpl;
    tmpl.style = WS_CHILD | WS_VISIBLE;
    tmpl.cx = 40;
    tmpl.cy = 16;
    const HBRUSH white = getStockObject(WHITE_BRUSH);
    // The brush 0 stands for a dialog that gives no answer: its handler returns false and the
    // default handling picks the face colour.
    for (const HBRUSH answer : {white, HBRUSH{0}}) {
        SCOPED_TRACE(answer);
        class ColouredDialog : public DialogImpl {
        public:
            explicit ColouredDialog(HBRUSH brush) : m_brush(brush) {}
            bool processWindowMessage(HWND, UINT message, WPARAM, LPARAM, LRESULT& result) override {
                if (message != WM_CTLCOLORDLG || m_brush == 0)
                    return false;
                // The brush travels back as the message's result, and true tells the caller that
                // the result is to be used.
                result = static_cast<LRESULT>(m_brush);
                return true;
            }

        private:
            HBRUSH m_brush;
        } dialog(answer);
        HWND hDialog = dialog.create(hFrame, tmpl);
        pumpMessages();
        const Json::Value ops = driver::lastPaint(hDialog);
        ASSERT_EQ(ops.size(), 1u);
        EXPECT_EQ(ops[0]["op"].asString(), "fill");
        // The template's size is in dialog units: 40 * 6 / 4 = 60 wide and 16 * 13 / 8 = 26 high.
        EXPECT_EQ(ops[0]["rect"]["right"].asInt(), 60);
        EXPECT_EQ(ops[0]["rect"]["bottom"].asInt(), 26);
        EXPECT_EQ(ops[0]["brush"].asUInt(), answer != 0 ? white : getSysColorBrush(COLOR_BTNFACE));
        destroyWindow(hDialog);
    }
}

TEST_F(CoreTest, MenusFindCommandsInSubmenusAndRemoveThem) {
    Recorder top(&journal);
    HWND hTop = topLevel(top);
    HMENU bar = createMenu();
    HMENU tools = createPopupMenu();
    appendMenu(tools, MF_STRING, 40029, L"Tools...");
    appendMenu(tools, MF_STRING, 40030, L"About");
    appendMenu(bar, MF_STRING, 40001, L"Exit");
    appendMenu(bar, MF_POPUP, tools, L"Help");
    setMenu(hTop, bar);
    EXPECT_EQ(getMenu(hTop), bar);
    EXPECT_EQ(getMenuItemCount(bar), 2);

    // The id sits in the submenu, so the search has to go down from the bar. An id that is found
    // nowhere answers false and sends no command.
    ASSERT_TRUE(driver::menuCommand(hTop, 40030));
    auto commands = journal.of(WM_COMMAND);
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(loWord(commands[0].wParam), 40030);
    EXPECT_FALSE(driver::menuCommand(hTop, 49999));

    // Removal by command also searches the submenus: the item leaves the tools menu although the
    // bar was named. A second try finds nothing.
    EXPECT_TRUE(removeMenu(bar, 40030, MF_BYCOMMAND));
    EXPECT_FALSE(removeMenu(bar, 40030, MF_BYCOMMAND));
    EXPECT_EQ(getMenuItemCount(tools), 1);
    EXPECT_FALSE(driver::menuCommand(hTop, 40030));
    // By position, 0 means the bar's own first entry, Exit. Help moves up into its place, which
    // the next line reads.
    EXPECT_TRUE(removeMenu(bar, 0, MF_BYPOSITION));
    EXPECT_EQ(getMenuItems(bar)[0].submenu, tools);
    // A menu owns its submenus, so the tools handle dies with the bar and must not be destroyed
    // again.
    EXPECT_TRUE(destroyMenu(bar));
    EXPECT_FALSE(isMenu(tools));
}

TEST_F(CoreTest, PopupMenuTakesQueuedChoices) {
    Recorder top(&journal);
    HWND hTop = topLevel(top);
    HMENU popup = createPopupMenu();
    appendMenu(popup, MF_STRING, 7, L"Seven");
    appendMenu(popup, MF_STRING, 8, L"Eight");
    // The choice is queued before the menu opens because trackPopupMenu does not return until the
    // menu is answered. With TPM_RETURNCMD the id is the result and no WM_COMMAND goes out.
    driver::queuePopupMenuChoice(8);
    EXPECT_EQ(trackPopupMenu(popup, TPM_RETURNCMD, 10, 10, hTop), 8u);
    EXPECT_TRUE(journal.of(WM_COMMAND).empty());
    driver::queuePopupMenuChoice(7);
    // Without TPM_RETURNCMD the result just says that it worked, and the choice arrives as a
    // posted WM_COMMAND, hence the pumping before the check.
    EXPECT_NE(trackPopupMenu(popup, TPM_LEFTALIGN, 10, 10, hTop), 0u);
    pumpMessages();
    ASSERT_EQ(journal.of(WM_COMMAND).size(), 1u);
    EXPECT_EQ(loWord(journal.of(WM_COMMAND)[0].wParam), 7);
    // A choice of 0 stands for closing the menu without picking an item.
    driver::queuePopupMenuChoice(0);
    EXPECT_EQ(trackPopupMenu(popup, TPM_RETURNCMD, 0, 0, hTop), 0u);
    EXPECT_FALSE(driver::choosePopupMenuItem(7)); // none open

    // Answered while open, from inside the nested loop.
    Recorder chooser(&journal, [](HWND, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (message == WM_USER) {
            EXPECT_FALSE(driver::choosePopupMenuItem(99)); // not an item
            EXPECT_TRUE(driver::choosePopupMenuItem(7));
            return 0;
        }
        return std::nullopt;
    });
    HWND hChooser = topLevel(chooser);
    // Posted before the menu opens, so that the menu's own loop delivers it. The handler belongs
    // to a different window than the menu's, which shows that the nested loop serves the other
    // windows too.
    postMessage(hChooser, WM_USER);
    EXPECT_EQ(trackPopupMenu(popup, TPM_RETURNCMD, 0, 0, hTop), 7u);
}

TEST_F(CoreTest, MessageBoxDisablesItsOwnerAndKeepsHistory) {
    // Starts as true, so that finding false later proves both that the handler ran during the box
    // and that the owner was disabled then.
    bool ownerEnabledDuringBox = true;
    Recorder owner(&journal);
    HWND hOwner = topLevel(owner);
    owner.setHandler([&](HWND, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (message == WM_USER) {
            ownerEnabledDuringBox = isWindowEnabled(hOwner);
            Json::Value tree = driver::dumpTree();
            EXPECT_EQ(tree["messageBox"]["text"].asString(), "Really?");
            EXPECT_TRUE(driver::answerMessageBox(IDNO));
            // The first answer already closed the box, so a second one finds none to answer, even
            // though the code is still inside the box's loop.
            EXPECT_FALSE(driver::answerMessageBox(IDYES));
            return 0;
        }
        return std::nullopt;
    });
    // Used up by the next box. The one after it finds no queued answer, stays open and is answered
    // from the handler by the message posted before it.
    driver::queueMessageBoxAnswer(IDYES);
    EXPECT_EQ(messageBox(hOwner, L"Sure?", L"Question", MB_YESNO), IDYES);
    postMessage(hOwner, WM_USER);
    EXPECT_EQ(messageBox(hOwner, L"Really?", L"Question", MB_YESNO | MB_ICONQUESTION), IDNO);
    EXPECT_FALSE(ownerEnabledDuringBox);
    EXPECT_TRUE(isWindowEnabled(hOwner));
    EXPECT_FALSE(driver::answerMessageBox(IDOK));
    auto history = driver::messageBoxHistory();
    // Both ways of answering are recorded, oldest first, with the owner and the flags as they were
    // passed.
    ASSERT_EQ(history.size(), 2u);
    EXPECT_EQ(history[0].text, L"Sure?");
    EXPECT_EQ(history[0].answer, IDYES);
    EXPECT_EQ(history[1].owner, hOwner);
    EXPECT_EQ(history[1].type, MB_YESNO | MB_ICONQUESTION);
    EXPECT_EQ(history[1].answer, IDNO);
    EXPECT_TRUE(driver::dumpTree()["messageBox"].isNull());
}

TEST_F(CoreTest, QuitEndsTheLoopAndANestedLoopLeavesItToTheOuterOne) {
    Recorder window(&journal);
    HWND hwnd = topLevel(window);
    int boxResult = -1;
    window.setHandler([&](HWND, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (message == WM_USER) {
            postQuitMessage(3);
            // The quit message is already waiting when the box opens. The box gives up with 0,
            // which is no button's id, and leaves the quit for runMessageLoop, which returns its
            // code 3. If the nested loop swallowed it, the outer loop would go on waiting.
            boxResult = messageBox(hwnd, L"never answered", L"", MB_OK);
            return 0;
        }
        return std::nullopt;
    });
    postMessage(hwnd, WM_USER);
    EXPECT_EQ(runMessageLoop(), 3);
    EXPECT_EQ(boxResult, 0);
    postQuitMessage(0);
    // False reports the quit and uses it up, so the next call finds an ordinary queue and answers
    // true.
    EXPECT_FALSE(pumpMessages());
    EXPECT_TRUE(pumpMessages());
    // The driver's own pumping leaves WM_QUIT to the loop.
    postQuitMessage(5);
    EXPECT_TRUE(driver::key(VK_F1, false, false, hwnd));
    EXPECT_EQ(runMessageLoop(), 5);
}

TEST_F(CoreTest, DialogUnitsConvertWithTheBaseUnits) {
    struct Case {
        Rect units;
        Rect pixels;
    } cases[] = {
        {{0, 0, 4, 8}, {0, 0, 6, 13}},
        {{10, 16, 110, 66}, {15, 26, 165, 107}},
        {{1, 1, 3, 3}, {1, 1, 4, 4}},
        {{7, 5, 9, 7}, {10, 8, 13, 11}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(dialogUnitsToPixels(c.units), c.pixels) << c.units.left << "," << c.units.top;
}

class RecordingDialog : public DialogImpl {
public:
    // Notes the messages in order and answers just WM_INITDIALOG; false for the others sends them
    // to the dialog's default handling. Looking up a control during initialisation shows that the
    // controls exist by then, which dialog code depends on when it fills them.
    bool processWindowMessage(HWND hwnd, UINT message, WPARAM, LPARAM lParam, LRESULT& result) override {
        messages.push_back(message);
        if (message == WM_INITDIALOG) {
            initParam = lParam;
            controlDuringInit = Windowing::getDlgItem(hwnd, 1002);
            result = 1;
            return true;
        }
        return false;
    }
    std::vector<UINT> messages;
    LPARAM initParam = 0;
    HWND controlDuringInit = 0;
};

TEST_F(CoreTest, DialogsAreBuiltFromTemplates) {
    Recorder frame(&journal);
    HWND hFrame = topLevel(frame, {0, 0, 640, 480}, WS_OVERLAPPEDWINDOW | WS_VISIBLE);
    DialogTemplate tmpl;
    tmpl.resourceId = 130;
    // WS_VISIBLE is left out, so the dialog is built hidden. Its controls have the bit set and
    // appear as soon as the dialog is shown at the end.
    tmpl.style = WS_CHILD;
    tmpl.cx = 200;
    tmpl.cy = 100;
    tmpl.items.push_back({1001, CLASS_STATIC, L"Label", SS_LEFT | WS_VISIBLE, 10, 10, 80, 8});
    tmpl.items.push_back(
        {1002, CLASS_BUTTON, L"OK", BS_PUSHBUTTON | WS_VISIBLE | WS_TABSTOP, 10, 30, 50, 14});
    RecordingDialog dialog;
    HWND hDialog = dialog.create(hFrame, tmpl, 77);
    ASSERT_NE(hDialog, 0u);
    EXPECT_EQ(dialog.handle(), hDialog);
    EXPECT_EQ(getClassName(hDialog), L"#32770");
    ASSERT_FALSE(dialog.messages.empty());
    EXPECT_EQ(dialog.messages.front(), WM_INITDIALOG); // no WM_CREATE for a dialog's procedure
    EXPECT_EQ(dialog.initParam, 77);
    EXPECT_NE(dialog.controlDuringInit, 0u);
    EXPECT_FALSE(isWindowVisible(hDialog));
    Rect r;
    getClientRect(hDialog, r);
    // 200 * 6 / 4 = 300 and 100 * 13 / 8 = 162.5, cut to 162.
    EXPECT_EQ(r, (Rect{0, 0, 300, 162}));
    HWND ok = getDlgItem(hDialog, 1002);
    getWindowRect(ok, r);
    // The edges are converted, not the size. The bottom edge is 30 + 14 = 44 units, and 44 * 13 /
    // 8 = 71.5 gives 71; converting top and height apart would give 48 + 22 = 70. Frame and dialog
    // both start at 0, 0, so screen and dialog coordinates agree.
    EXPECT_EQ(r, (Rect{15, 48, 90, 71}));
    EXPECT_EQ(getWindowText(getDlgItem(hDialog, 1001)), L"Label");
    EXPECT_EQ(getClassName(ok), CLASS_BUTTON);

    // WM_CTLCOLOR* unhandled: the dialog's default handling gives no brush.
    EXPECT_EQ(sendMessage(hDialog, WM_CTLCOLORSTATIC, 0, 0), 0);
    showWindow(hDialog, SW_SHOW);
    EXPECT_TRUE(isWindowVisible(ok));
}

// As the classic dialog manager does: the focus given to a dialog goes on to the control that
// had it last (still visible and enabled), else to the first tab stop; without one it stays.
TEST_F(CoreTest, ADialogPassesTheFocusToItsLastControlElseItsFirstTabStop) {
    Recorder frame(&journal);
    HWND hFrame = topLevel(frame, {0, 0, 640, 480}, WS_OVERLAPPEDWINDOW | WS_VISIBLE);
    DialogTemplate tmpl;
    tmpl.style = WS_CHILD | WS_VISIBLE;
    tmpl.cx = 200;
    tmpl.cy = 100;
    tmpl.items.push_back({1001, CLASS_STATIC, L"Label", SS_LEFT | WS_VISIBLE, 10, 10, 80, 8});
    tmpl.items.push_back({1002, CLASS_BUTTON, L"A", BS_PUSHBUTTON | WS_VISIBLE | WS_TABSTOP, 10, 30, 50, 14});
    tmpl.items.push_back({1003, CLASS_BUTTON, L"B", BS_PUSHBUTTON | WS_VISIBLE | WS_TABSTOP, 70, 30, 50, 14});
    RecordingDialog dialog;
    HWND hDialog = dialog.create(hFrame, tmpl, 0);
    ASSERT_NE(hDialog, 0u);
    const HWND a = getDlgItem(hDialog, 1002);
    const HWND b = getDlgItem(hDialog, 1003);

    // The label comes first in the template but has no WS_TABSTOP, so the focus goes past it to
    // the first button.
    setFocus(hDialog);
    EXPECT_EQ(getFocus(), a);
    setFocus(b);
    // The focus has to leave the dialog and come back, as the dialog is to remember B from the
    // time before. Starting over at the first tab stop would put the user back on A.
    setFocus(hFrame);
    setFocus(hDialog);
    EXPECT_EQ(getFocus(), b);
    // B is still the remembered control, but a disabled one could not take any keys, so the dialog
    // falls back to its first tab stop.
    enableWindow(b, false);
    setFocus(hFrame);
    setFocus(hDialog);
    EXPECT_EQ(getFocus(), a);

    DialogTemplate bare;
    bare.style = WS_CHILD | WS_VISIBLE;
    bare.cx = 50;
    bare.cy = 20;
    bare.items.push_back({1001, CLASS_STATIC, L"Label", SS_LEFT | WS_VISIBLE, 1, 1, 40, 8});
    RecordingDialog other;
    HWND hOther = other.create(hFrame, bare, 0);
    ASSERT_NE(hOther, 0u);
    // A label alone offers no tab stop. The dialog keeps the focus itself, so that it is not lost.
    setFocus(hOther);
    EXPECT_EQ(getFocus(), hOther);
}

// The button's own procedure is still running when its click destroys its window.
TEST_F(CoreTest, AControlWhoseClickDestroysItsWindowFinishesSafely) {
    Recorder frame(&journal);
    HWND hFrame = topLevel(frame, {0, 0, 200, 100}, WS_OVERLAPPEDWINDOW | WS_VISIBLE);
    Recorder panel(&journal);
    HWND hPanel = child(panel, hFrame, {0, 0, 200, 100}, 5);
    CreateStruct cs;
    cs.parent = hPanel;
    cs.id = 40005;
    cs.rect = {10, 10, 90, 40};
    cs.style = WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON;
    cs.className = CLASS_BUTTON;
    cs.text = L"Close";
    // Created directly and not through a recorder, so the button runs its real procedure. It
    // writes nothing to the journal, which is why the last check finds the panel alone.
    HWND button = createWindow(cs);
    ASSERT_NE(button, 0u);
    panel.setHandler([&](HWND self, UINT message, WPARAM wParam, LPARAM) -> std::optional<LRESULT> {
        if (message == WM_COMMAND && loWord(wParam) == 40005) {
            // Runs inside the button's click: the button tells its parent, the parent destroys
            // itself and the button goes with it. When this returns, the button's procedure still
            // has code to run, so its object must live until that call is over.
            destroyWindow(self);
            return 0;
        }
        return std::nullopt;
    });
    EXPECT_TRUE(driver::click(button));
    EXPECT_FALSE(isWindow(button));
    EXPECT_FALSE(isWindow(hPanel));
    EXPECT_TRUE(isWindow(hFrame));
    EXPECT_EQ(journal.windowsThatGot(WM_DESTROY), std::vector<HWND>{hPanel});
}

TEST_F(CoreTest, DialogBitmapItemsShowTheirPictures) {
    testsupport::TempDir pictures;
    // A PNG header is all the bitmap table reads: 40 x 30 pixels.
    static const char header[] = "\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0\0\x28\0\0\0\x1e\x08\x06\0\0\0";
    // The header contains zero bytes, so the length is given; a constructor that looks for the end
    // of the text would stop at the first of them. The 1 taken off is the terminator the compiler
    // adds to the literal.
    const std::string png(header, sizeof header - 1);
    testsupport::writeFile(pictures / "501.png", png);
    // The folder has to be set before the dialog is created, as the items find their pictures in
    // it by number: 501 is 501.png. Nothing is written for 502, to test a missing picture.
    desktop->setResourceFolder(pictures.path());
    DialogTemplate tmpl;
    tmpl.style = WS_POPUP | WS_VISIBLE | DS_CENTER;
    tmpl.cx = 100;
    tmpl.cy = 40;
    DialogItem picture{2001, CLASS_STATIC, L"", SS_BITMAP | WS_VISIBLE, 0, 0, 20, 20};
    picture.imageResource = 501;
    DialogItem missing{2002, CLASS_STATIC, L"", SS_BITMAP | WS_VISIBLE, 30, 0, 20, 20};
    missing.imageResource = 502;
    tmpl.items = {picture, missing};
    RecordingDialog dialog;
    HWND hDialog = dialog.create(0, tmpl);
    ASSERT_NE(hDialog, 0u);
    EXPECT_TRUE(isWindowVisible(hDialog));
    Rect r;
    getWindowRect(hDialog, r);
    // The size is 100 * 6 / 4 = 150 by 40 * 13 / 8 = 65. Centring gives (1024 - 150) / 2 = 437 and
    // (768 - 65) / 2 = 351.5, cut to 351.
    EXPECT_EQ(r, (Rect{437, 351, 587, 416})); // centred on the 1024 x 768 headless screen
    auto image = static_cast<HBITMAP>(sendMessage(getDlgItem(hDialog, 2001), STM_GETIMAGE, IMAGE_BITMAP));
    ASSERT_NE(image, 0u);
    auto data = detail::gdiBitmap(image);
    ASSERT_TRUE(data.has_value());
    EXPECT_EQ(data->resourceId, 501u);
    // The picture's own size in pixels, not that of the item, which is 20 by 20 dialog units.
    EXPECT_EQ(data->size, (Size{40, 30}));
    EXPECT_EQ(sendMessage(getDlgItem(hDialog, 2002), STM_GETIMAGE, IMAGE_BITMAP), 0);
    // A missing picture costs one log entry and leaves its control empty; the dialog is still
    // created, as the checks above show.
    EXPECT_EQ(logger->countContaining(DidaruzuDovodoro::LOG_LEVEL_ERROR, L"picture 502"), 1u);
}

TEST_F(CoreTest, DumpTreeDescribesWindowsAndTheDesktop) {
    Recorder top(&journal), kid(&journal);
    HWND hTop = topLevel(top, {5, 5, 105, 105}, WS_OVERLAPPEDWINDOW | WS_VISIBLE);
    HWND hKid = child(kid, hTop, {1, 2, 11, 12}, 42);
    setWindowText(hKid, L"Grüße");
    HMENU bar = createMenu();
    appendMenu(bar, MF_STRING, 40009, L"Exit");
    setMenu(hTop, bar);
    setForegroundWindow(hTop);
    setFocus(hKid);
    Json::Value tree = driver::dumpTree();
    EXPECT_EQ(tree["foreground"].asUInt(), hTop);
    EXPECT_EQ(tree["focus"].asUInt(), hKid);
    ASSERT_EQ(tree["windows"].size(), 1u);
    const Json::Value& t = tree["windows"][0];
    EXPECT_EQ(t["handle"].asUInt(), hTop);
    EXPECT_EQ(t["menu"][0]["id"].asUInt(), 40009u);
    EXPECT_EQ(t["menu"][0]["text"].asString(), "Exit");
    ASSERT_EQ(t["children"].size(), 1u);
    const Json::Value& k = t["children"][0];
    EXPECT_EQ(k["id"].asInt(), 42);
    // The tree holds UTF-8, so the two special letters take two bytes each. The literal is split
    // before the e because a hex escape goes on for as long as hex digits follow, and e is one.
    EXPECT_EQ(k["text"].asString(), "Gr\xC3\xBC\xC3\x9F"
                                    "e");
    // Rectangles of children are relative to the parent: the left edge is 1, where the screen
    // position would be 5 + 1 = 6.
    EXPECT_EQ(k["rect"]["left"].asInt(), 1);
    EXPECT_EQ(k["rect"]["bottom"].asInt(), 12);
    EXPECT_TRUE(k["visible"].asBool());
    EXPECT_TRUE(k["enabled"].asBool());
    EXPECT_EQ(driver::dumpTree(hKid)["id"].asInt(), 42);
}

TEST_F(CoreTest, DriverInputGoesToTheRightWindows) {
    Recorder top(&journal), kid(&journal);
    HWND hTop = topLevel(top, {0, 0, 200, 100}, WS_OVERLAPPEDWINDOW | WS_VISIBLE);
    HWND hKid = child(kid, hTop, {10, 10, 50, 30});
    setForegroundWindow(hTop);
    ASSERT_TRUE(driver::key(VK_RETURN));
    // With both flags set, the press is marked as a repeat and sends no WM_KEYUP. That leaves one
    // WM_KEYUP for the two presses.
    ASSERT_TRUE(driver::key(VK_F1, true, true));
    auto downs = journal.of(WM_KEYDOWN);
    ASSERT_EQ(downs.size(), 2u);
    EXPECT_EQ(downs[0].hwnd, hTop);
    EXPECT_EQ(downs[0].lParam & KEY_WAS_DOWN, 0);
    EXPECT_EQ(downs[1].lParam & KEY_WAS_DOWN, KEY_WAS_DOWN);
    EXPECT_EQ(journal.of(WM_KEYUP).size(), 1u);
    setFocus(hKid);
    // No window is named, so the key follows the focus, which is now on the child and no longer on
    // the window in front.
    driver::key(VK_SPACE);
    EXPECT_EQ(journal.of(WM_KEYDOWN).back().hwnd, hKid);

    journal.clear();
    ASSERT_TRUE(driver::click(hKid));
    auto down = journal.of(WM_LBUTTONDOWN);
    ASSERT_EQ(down.size(), 1u);
    // A click lands in the middle of the window, in its own client coordinates: the child is 40 by
    // 20, so 20, 10.
    EXPECT_EQ(down[0].lParam, makeLParam(20, 10));
    EXPECT_EQ(journal.of(WM_LBUTTONUP).size(), 1u);
    enableWindow(hKid, false);
    // The driver refuses a disabled window and reports false, so a script cannot press a control
    // that a user could not.
    EXPECT_FALSE(driver::click(hKid));

    journal.clear();
    ASSERT_TRUE(driver::resize(hTop, 300, 150));
    ASSERT_EQ(journal.of(WM_SIZE).size(), 1u);
    EXPECT_EQ(journal.of(WM_SIZE)[0].lParam, makeLParam(300, 150));
    ASSERT_TRUE(driver::minimize(hTop));
    EXPECT_TRUE(isIconic(hTop));
    // False takes the activation away, so the last WM_ACTIVATE carries WA_INACTIVE.
    ASSERT_TRUE(driver::activate(hTop, false, 0));
    EXPECT_EQ(loWord(journal.of(WM_ACTIVATE).back().wParam), WA_INACTIVE);
    // The recorder leaves the close request unhandled, so the default handling destroys the
    // window.
    ASSERT_TRUE(driver::closeBox(hTop));
    EXPECT_FALSE(isWindow(hTop));
}

TEST(DesktopLifetime, OneDesktopAtATimeAndNothingWorksAfterClose) {
    Journal journal;
    DesktopOptions options;
    options.manualClock = true;
    // Opened by hand and not by the fixture, since the test has to control the desktop's whole
    // life and a second one may not exist beside it.
    auto desktop = Desktop::open(options);
    EXPECT_EQ(Desktop::current(), desktop);
    EXPECT_TRUE(desktop->isGuiThread());
    EXPECT_THROW(Desktop::open(options), std::logic_error);
    Recorder window(&journal);
    HWND hwnd = window.create(0, {0, 0, 10, 10}, L"", WS_OVERLAPPEDWINDOW);
    desktop->advanceTime(25);
    EXPECT_EQ(desktop->nowMs(), 25u);
    desktop->close();
    // Closing destroys the windows that are left in the regular way, with WM_DESTROY, so their
    // owners can clean up and the recorder drops its handle.
    EXPECT_EQ(journal.windowsThatGot(WM_DESTROY), std::vector<HWND>{hwnd});
    EXPECT_EQ(window.handle(), 0u);
    EXPECT_EQ(Desktop::current(), nullptr);
    // After closing, the free functions find no desktop and answer with their failure values. Code
    // that runs late during shutdown gets 0 or false and no exception, and a message box returns
    // at once without waiting for an answer.
    EXPECT_EQ(sendMessage(hwnd, WM_USER), 0);
    EXPECT_FALSE(postMessage(hwnd, WM_USER));
    EXPECT_FALSE(isWindow(hwnd));
    EXPECT_EQ(createWindow({}, nullptr), 0u);
    EXPECT_EQ(messageBox(0, L"x", L"y", MB_OK), 0);
    desktop.reset();
    // Closing gave up the single place for a desktop, so opening another one in the same process
    // works and does not throw as it did above.
    auto again = Desktop::open(options);
    EXPECT_NE(again, nullptr);
}

TEST(DesktopLifetime, BackendChoice) {
    EXPECT_EQ(chooseBackend("headless"), BackendKind::HEADLESS);
    EXPECT_EQ(chooseBackend("GTK"), BackendKind::GTK);
    // A name that is not known is an error and does not fall back to one of the backends, so a
    // misspelt setting shows at once.
    EXPECT_THROW(chooseBackend("x11"), std::invalid_argument);
}

} // namespace
