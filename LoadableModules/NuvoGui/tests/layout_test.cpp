// The dialog bases: controls kept in place on resize, texts from language strings and refreshed
// after a language change, the white background.
#include "LoadableModules/NuvoGui/gui/Layout.h"
#include "LoadableModules/NuvoGui/tests/GuiTestSupport.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace {

using namespace nuvoguitest;
using NuvoGui::SystringDialogBase;
using win::HWND;
using win::Rect;

constexpr std::int32_t ID_FIRST = 1010;
constexpr std::int32_t ID_SECOND = 1011;
constexpr std::int32_t ID_NESTED = 1012;
constexpr std::int32_t ID_TWIN = -1;

// 132 x 64 dialog units: 198 x 104 pixels.
win::DialogTemplate testTemplate() {
    win::DialogTemplate t;
    t.resourceId = 900;
    t.style = win::WS_CHILD | win::WS_VISIBLE;
    t.cx = 132;
    t.cy = 64;
    const std::uint32_t style = win::WS_CHILD | win::WS_VISIBLE;
    t.items = {
        {ID_FIRST, win::CLASS_STATIC, L"first", style, 4, 4, 40, 10},
        {ID_SECOND, win::CLASS_BUTTON, L"second", style, 60, 30, 40, 14},
        {ID_TWIN, win::CLASS_STATIC, L"twin a", style, 4, 50, 20, 8},
        {ID_TWIN, win::CLASS_STATIC, L"twin b", style, 30, 50, 20, 8},
    };
    return t;
}

Rect rectInParent(HWND control) {
    Rect r;
    win::getWindowRect(control, r);
    win::Point corners[2] = {{r.left, r.top}, {r.right, r.bottom}};
    win::mapWindowPoints(0, win::getParent(control), corners, 2);
    return {corners[0].x, corners[0].y, corners[1].x, corners[1].y};
}

// A dialog with all three bases; its calculator keeps the controls' group centred.
class TestDialog : public win::DialogImpl,
                   public NuvoGui::LayoutDialog<TestDialog>,
                   public NuvoGui::SystringDialog<TestDialog>,
                   public NuvoGui::WhiteDialogMixin {
public:
    explicit TestDialog(std::weak_ptr<DidaruzuDovodoro::LanguageSystringServiceV2> service,
                        std::vector<SystringMapEntry> map = {{ID_FIRST, 2001}, {ID_SECOND, 2002}, END_ENTRY},
                        bool registerListener = true)
        : SystringDialog<TestDialog>(std::move(service)), m_map(std::move(map)) {
        if (registerListener)
            registerSystringListener();
    }
    ~TestDialog() override {
        if (isWindow())
            destroyWindow();
    }

    HWND create(HWND parent) { return DialogImpl::create(parent, testTemplate()); }

    const SystringMapEntry* systringMap() const override { return m_map.data(); }
    Rect calculateRect(std::uint32_t id) override { return offsetByHalfChange(id); }

    bool processWindowMessage(HWND hwnd, win::UINT message, win::WPARAM wParam, win::LPARAM lParam,
                              win::LRESULT& result) override {
        if (whiteColourMessage(message, result))
            return true;
        switch (message) {
        case win::WM_INITDIALOG: {
            // A nested child, created before the layout is recorded.
            win::CreateStruct nested;
            nested.parent = win::getDlgItem(hwnd, ID_SECOND);
            nested.className = win::CLASS_STATIC;
            nested.id = ID_NESTED;
            nested.style = win::WS_CHILD | win::WS_VISIBLE;
            nested.rect = {2, 2, 12, 8};
            win::createWindow(nested);
            updateSystrings();
            initLayout();
            result = 0;
            return true;
        }
        case win::WM_SIZE:
            ++sizeMessages;
            return layoutOnSize(wParam, result);
        case NuvoGui::WM_SYSTRINGS_CHANGED:
            ++systringMessages;
            updateSystrings();
            result = 0;
            return true;
        default:
            (void)lParam;
            return false;
        }
    }

    using LayoutDialog<TestDialog>::initialRect;
    int sizeMessages = 0;
    int systringMessages = 0;

private:
    std::vector<SystringMapEntry> m_map;
};

class LayoutDialogTest : public HeadlessDesktopTest {
protected:
    void SetUp() override {
        HeadlessDesktopTest::SetUp();
        m_frame =
            m_frameImpl.create(0, {0, 0, 600, 400}, L"frame", win::WS_OVERLAPPEDWINDOW | win::WS_VISIBLE);
        ASSERT_NE(m_frame, 0u);
        m_systrings = std::make_shared<FakeSystrings>(
            std::map<int32_t, std::wstring>{{2001, L"Eins"}, {2002, L"Zwei"}});
    }
    void TearDown() override {
        m_frameImpl.destroyWindow();
        HeadlessDesktopTest::TearDown();
    }

    std::map<HWND, Rect> childRects(HWND dialog) {
        std::map<HWND, Rect> rects;
        win::enumChildWindows(dialog, [&](HWND child) {
            rects[child] = rectInParent(child);
            return true;
        });
        return rects;
    }

    RecordingWindow m_frameImpl;
    HWND m_frame = 0;
    std::shared_ptr<FakeSystrings> m_systrings;
};

TEST_F(LayoutDialogTest, ResizeMovesEveryControlByHalfTheChangeAndBackExactly) {
    TestDialog dialog(m_systrings);
    const HWND hwnd = dialog.create(m_frame);
    ASSERT_NE(hwnd, 0u);
    pump();
    ASSERT_TRUE(win::driver::resize(hwnd, 198, 104));
    const auto before = childRects(hwnd);
    const HWND first = win::getDlgItem(hwnd, ID_FIRST);
    const HWND second = win::getDlgItem(hwnd, ID_SECOND);
    ASSERT_NE(first, 0u);
    ASSERT_NE(second, 0u);

    // 198 x 104 to 298 x 144: every recorded control moves by (50, 20) and keeps its size.
    ASSERT_TRUE(win::driver::resize(hwnd, 298, 144));
    EXPECT_EQ(rectInParent(first), before.at(first).offset(50, 20));
    EXPECT_EQ(rectInParent(second), before.at(second).offset(50, 20));

    // Shrinking back restores the initial positions exactly; so does a round trip through an
    // odd size (no accumulated rounding).
    ASSERT_TRUE(win::driver::resize(hwnd, 199, 105));
    ASSERT_TRUE(win::driver::resize(hwnd, 198, 104));
    EXPECT_EQ(rectInParent(first), before.at(first));
    EXPECT_EQ(rectInParent(second), before.at(second));
}

TEST_F(LayoutDialogTest, OnlyRestoredAndMaximizedSizesRelayoutAndNoneIsHandled) {
    struct Case {
        win::WPARAM type;
        bool moves;
    };
    // The dialog starts at 198 x 104; each resize goes to 298 x 144.
    for (const Case c :
         {Case{win::SIZE_MINIMIZED, false}, Case{win::SIZE_MAXSHOW, false}, Case{win::SIZE_MAXHIDE, false},
          Case{win::SIZE_MAXIMIZED, true}, Case{win::SIZE_RESTORED, true}}) {
        SCOPED_TRACE(c.type);
        TestDialog dialog(m_systrings);
        const HWND hwnd = dialog.create(m_frame);
        pump();
        const HWND first = win::getDlgItem(hwnd, ID_FIRST);
        const Rect initial = rectInParent(first);
        const int sizesBefore = dialog.sizeMessages;
        ASSERT_TRUE(win::driver::resize(hwnd, 298, 144, c.type));
        EXPECT_GT(dialog.sizeMessages, sizesBefore);
        EXPECT_EQ(rectInParent(first), c.moves ? initial.offset(50, 20) : initial);
    }
}

TEST_F(LayoutDialogTest, NestedChildrenAreRecordedAndTwinIdsMoveOnlyTheLaterOne) {
    TestDialog dialog(m_systrings);
    const HWND hwnd = dialog.create(m_frame);
    pump();
    ASSERT_TRUE(win::driver::resize(hwnd, 198, 104));
    HWND twins[2] = {0, 0};
    int n = 0;
    win::enumChildWindows(hwnd, [&](HWND child) {
        if (win::getDlgCtrlId(child) == ID_TWIN && n < 2)
            twins[n++] = child;
        return true;
    });
    ASSERT_EQ(n, 2);
    const HWND nested = win::driver::find(hwnd, ID_NESTED);
    ASSERT_NE(nested, 0u);
    const Rect twinA = rectInParent(twins[0]);
    const Rect twinB = rectInParent(twins[1]);

    ASSERT_TRUE(win::driver::resize(hwnd, 298, 144));
    EXPECT_EQ(rectInParent(twins[0]), twinA);
    EXPECT_EQ(rectInParent(twins[1]), twinB.offset(50, 20));
    // The nested child was recorded in the dialog's coordinates and is moved by the same rule:
    // placed at its dialog position offset by (50, 20) within its own parent.
    const Rect nestedInDialog = dialog.initialRect(ID_NESTED);
    EXPECT_NE(nestedInDialog, Rect{});
    EXPECT_EQ(rectInParent(nested), nestedInDialog.offset(50, 20));
}

TEST_F(LayoutDialogTest, DestroyedControlIsSkippedAndTheOthersStillMove) {
    TestDialog dialog(m_systrings);
    const HWND hwnd = dialog.create(m_frame);
    pump();
    ASSERT_TRUE(win::driver::resize(hwnd, 198, 104));
    const HWND first = win::getDlgItem(hwnd, ID_FIRST);
    const HWND second = win::getDlgItem(hwnd, ID_SECOND);
    const Rect secondBefore = rectInParent(second);
    ASSERT_TRUE(win::destroyWindow(first));
    ASSERT_TRUE(win::driver::resize(hwnd, 298, 144));
    EXPECT_EQ(rectInParent(second), secondBefore.offset(50, 20));
}

TEST_F(LayoutDialogTest, StringMapFillsTheControlsAndSkipsWhatItCannotApply) {
    struct Case {
        const char* name;
        std::vector<SystringDialogBase::SystringMapEntry> map;
        std::wstring first;
        std::wstring second;
    };
    const std::vector<Case> cases = {
        {"both", {{ID_FIRST, 2001}, {ID_SECOND, 2002}, SystringDialogBase::END_ENTRY}, L"Eins", L"Zwei"},
        {"end entry only", {SystringDialogBase::END_ENTRY}, L"first", L"second"},
        {"missing control first",
         {{4711, 2001}, {ID_SECOND, 2002}, SystringDialogBase::END_ENTRY},
         L"first",
         L"Zwei"},
        {"unknown string id keeps the text",
         {{ID_FIRST, 3999}, {ID_SECOND, 2002}, SystringDialogBase::END_ENTRY},
         L"first",
         L"Zwei"},
        {"nothing after the end entry",
         {{ID_FIRST, 2001}, SystringDialogBase::END_ENTRY, {ID_SECOND, 2002}},
         L"Eins",
         L"second"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestDialog dialog(m_systrings, c.map);
        const HWND hwnd = dialog.create(m_frame);
        pump();
        EXPECT_EQ(win::getDlgItemText(hwnd, ID_FIRST), c.first);
        EXPECT_EQ(win::getDlgItemText(hwnd, ID_SECOND), c.second);
    }
}

TEST_F(LayoutDialogTest, GoneServiceLeavesTheTemplateTextsAndRegistersNothing) {
    std::weak_ptr<DidaruzuDovodoro::LanguageSystringServiceV2> gone;
    {
        auto temporary = std::make_shared<FakeSystrings>(std::map<int32_t, std::wstring>{{2001, L"Eins"}});
        gone = temporary;
    }
    TestDialog dialog(gone);
    EXPECT_EQ(dialog.systringListener(), nullptr);
    const HWND hwnd = dialog.create(m_frame);
    pump();
    EXPECT_EQ(win::getDlgItemText(hwnd, ID_FIRST), L"first");
}

TEST_F(LayoutDialogTest, LanguageChangeOnAnotherThreadReappliesTheTextsOnTheGuiThread) {
    auto dialog = std::make_unique<TestDialog>(m_systrings);
    dialog->registerSystringListener(); // a second call registers nothing more
    EXPECT_EQ(m_systrings->registerCalls(), 1);
    const HWND hwnd = dialog->create(m_frame);
    pump();
    ASSERT_EQ(win::getDlgItemText(hwnd, ID_FIRST), L"Eins");

    m_systrings->setText(2001, L"Un");
    {
        WorkerThread loader("systring loader", [&] { m_systrings->notifyListeners(); });
    }
    // Only posted: the text changes once the GUI thread handles the message.
    EXPECT_EQ(win::getDlgItemText(hwnd, ID_FIRST), L"Eins");
    ASSERT_TRUE(pumpUntil([&] { return dialog->systringMessages == 1; }));
    EXPECT_EQ(win::getDlgItemText(hwnd, ID_FIRST), L"Un");
    EXPECT_EQ(win::getDlgItemText(hwnd, ID_SECOND), L"Zwei");

    // Twice in a row: applied twice, nothing else changes.
    const int gets = m_systrings->getCalls();
    win::postMessage(hwnd, NuvoGui::WM_SYSTRINGS_CHANGED);
    win::postMessage(hwnd, NuvoGui::WM_SYSTRINGS_CHANGED);
    pump();
    EXPECT_EQ(dialog->systringMessages, 3);
    EXPECT_EQ(m_systrings->getCalls() - gets, 4);
    EXPECT_EQ(win::getDlgItemText(hwnd, ID_FIRST), L"Un");

    // The destructor takes the listener out of the service.
    dialog.reset();
    EXPECT_EQ(m_systrings->unregisterCalls(), 1);
    EXPECT_EQ(m_systrings->listenerCount(), 0u);
}

TEST_F(LayoutDialogTest, ListenerOfADialogWithoutWindowPostsNothing) {
    TestDialog unshown(m_systrings);
    ASSERT_NE(unshown.systringListener(), nullptr);
    EXPECT_EQ(unshown.systringListener()->window(), 0u);

    // One with a window that is gone again: its listener finds no window either.
    TestDialog closed(m_systrings);
    const HWND hwnd = closed.create(m_frame);
    pump();
    EXPECT_EQ(closed.systringListener()->window(), hwnd);
    closed.destroyWindow();
    m_systrings->notifyListeners();
    pump();
    EXPECT_EQ(unshown.systringMessages, 0);
    EXPECT_EQ(closed.systringMessages, 0);
}

TEST_F(LayoutDialogTest, BackgroundAndStaticTextsAreWhite) {
    TestDialog dialog(m_systrings);
    const HWND hwnd = dialog.create(m_frame);
    pump();
    const auto white = static_cast<win::LRESULT>(win::getStockObject(win::WHITE_BRUSH));
    ASSERT_NE(white, 0);
    EXPECT_EQ(win::sendMessage(hwnd, win::WM_CTLCOLORDLG), white);
    EXPECT_EQ(win::sendMessage(hwnd, win::WM_CTLCOLORSTATIC), white);
}

} // namespace
