// The built-in controls driven as a user would, against a parent that records what it is told.
#include "Platform/Windowing/BrowserView.h"
#include "Platform/Windowing/Desktop.h"
#include "Platform/Windowing/Internal.h"
#include "Platform/Windowing/tests/PngWriter.h"

#include "testing/support/Files.h"

#include <gtest/gtest.h>

using namespace DidaruzuDovodoro::Platform::Windowing;

namespace {

struct Notice {
    UINT message;
    std::uint16_t id;
    std::uint16_t code; // WM_COMMAND's notification
    HWND from;
    std::int32_t notifyCode = 0; // WM_NOTIFY
    std::int32_t item = -1;
};

class RecordingParent : public WindowImpl {
public:
    bool processWindowMessage(HWND, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override {
        if (message == WM_COMMAND) {
            notices.push_back({message, loWord(wParam), hiWord(wParam), static_cast<HWND>(lParam)});
            result = 0;
            return true;
        }
        if (message == WM_NOTIFY) {
            const auto* header = reinterpret_cast<const NotifyHeader*>(lParam);
            Notice notice{message, static_cast<std::uint16_t>(wParam), 0, header->from, header->code};
            if (header->code == NM_CLICK)
                notice.item = reinterpret_cast<const NotifyItemActivate*>(lParam)->item;
            notices.push_back(notice);
            result = 0;
            return true;
        }
        if (message == WM_CTLCOLORSTATIC && staticBrush != 0) {
            result = static_cast<LRESULT>(staticBrush);
            return true;
        }
        return false;
    }

    std::vector<Notice> notices;
    HBRUSH staticBrush = 0;
};

// A bitmap button as the display makes them: it paints itself and keeps the button's clicks.
class SelfPaintingButton : public WindowImpl {
public:
    bool processWindowMessage(HWND hwnd, UINT message, WPARAM, LPARAM, LRESULT& result) override {
        if (message != WM_PAINT)
            return false;
        PaintStruct ps;
        if (DeviceContext* dc = beginPaint(hwnd, ps)) {
            dc->textOut(0, 0, L"own");
            endPaint(hwnd, ps);
        }
        ++paints;
        result = 0;
        return true;
    }
    int paints = 0;
};

class ControlsTest : public ::testing::Test {
protected:
    void SetUp() override {
        DesktopOptions options;
        options.manualClock = true;
        options.resourceFolder = m_dir.path();
        m_desktop = Desktop::open(options);
        ASSERT_NE(m_parent.create(0, {0, 0, 400, 300}, L"Parent", WS_OVERLAPPEDWINDOW | WS_VISIBLE), 0u);
    }
    void TearDown() override {
        m_parent.destroyWindow();
        m_desktop->close();
    }

    HWND make(const wchar_t* className, std::uint32_t id, std::uint32_t style, std::wstring_view text = L"",
              Rect rect = {10, 10, 110, 60}) {
        CreateStruct create;
        create.className = className;
        create.parent = m_parent.handle();
        create.id = id;
        create.rect = rect;
        create.style = WS_CHILD | WS_VISIBLE | style;
        create.text = std::wstring(text);
        HWND hwnd = createWindow(create);
        EXPECT_NE(hwnd, 0u) << "create " << id;
        return hwnd;
    }

    std::vector<std::wstring> listBoxTexts(HWND list) {
        std::vector<std::wstring> texts;
        auto count = sendMessage(list, LB_GETCOUNT);
        for (LRESULT i = 0; i < count; ++i) {
            std::wstring text;
            sendMessage(list, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&text));
            texts.push_back(text);
        }
        return texts;
    }

    LRESULT insertItem(HWND list, const std::wstring& text, LPARAM param, std::int32_t image = 0,
                       int at = 0) {
        ListViewItem item;
        item.mask = LVIF_TEXT | LVIF_PARAM | LVIF_IMAGE;
        item.item = at;
        item.text = text;
        item.param = param;
        item.image = image;
        return sendMessage(list, LVM_INSERTITEM, 0, reinterpret_cast<LPARAM>(&item));
    }

    testsupport::TempDir m_dir{"controls"};
    std::shared_ptr<Desktop> m_desktop;
    RecordingParent m_parent;
};

std::vector<int> rectOf(const Json::Value& rect) {
    return {rect["left"].asInt(), rect["top"].asInt(), rect["right"].asInt(), rect["bottom"].asInt()};
}

} // namespace

TEST_F(ControlsTest, ButtonClickNotifiesItsParentUnlessDisabled) {
    HWND button = make(CLASS_BUTTON, 1001, BS_PUSHBUTTON, L"OK");
    ASSERT_TRUE(driver::click(button));
    ASSERT_EQ(m_parent.notices.size(), 1u);
    EXPECT_EQ(m_parent.notices[0].message, WM_COMMAND);
    EXPECT_EQ(m_parent.notices[0].id, 1001);
    EXPECT_EQ(m_parent.notices[0].code, BN_CLICKED);
    EXPECT_EQ(m_parent.notices[0].from, button);

    enableWindow(button, false);
    EXPECT_FALSE(driver::click(button));
    // Even messages that reach it directly do nothing while it is disabled.
    sendMessage(button, WM_LBUTTONDOWN, 1, makeLParam(5, 5));
    sendMessage(button, WM_LBUTTONUP, 0, makeLParam(5, 5));
    sendMessage(button, WM_KEYDOWN, VK_RETURN, 1);
    sendMessage(button, BM_CLICK);
    EXPECT_EQ(m_parent.notices.size(), 1u);
    enableWindow(button, true);
    sendMessage(button, BM_CLICK);
    ASSERT_EQ(m_parent.notices.size(), 2u);
    EXPECT_EQ(m_parent.notices[1].code, BN_CLICKED);
    m_parent.notices.clear();

    // Disabled while pressed: the press is dropped.
    sendMessage(button, WM_LBUTTONDOWN, 1, makeLParam(5, 5));
    enableWindow(button, false);
    enableWindow(button, true);
    sendMessage(button, WM_LBUTTONUP, 0, makeLParam(5, 5));
    // Released outside the button: no click.
    sendMessage(button, WM_LBUTTONDOWN, 1, makeLParam(5, 5));
    sendMessage(button, WM_LBUTTONUP, 0, makeLParam(500, 5));
    // Released without being pressed: no click.
    sendMessage(button, WM_LBUTTONUP, 0, makeLParam(5, 5));
    EXPECT_TRUE(m_parent.notices.empty());
}

TEST_F(ControlsTest, SpaceAndReturnClickTheFocusedButton) {
    HWND button = make(CLASS_BUTTON, 1002, BS_PUSHBUTTON, L"Go");
    setFocus(button);
    ASSERT_TRUE(driver::key(VK_SPACE, false, true)); // held down: pressed, not yet clicked
    EXPECT_TRUE(m_parent.notices.empty());
    EXPECT_TRUE(driver::dumpTree(button)["pressed"].asBool());
    EXPECT_EQ(sendMessage(button, BM_GETSTATE), BST_PUSHED | BST_FOCUS);
    sendMessage(button, WM_KEYUP, VK_SPACE, 1 | KEY_WAS_DOWN);
    ASSERT_EQ(m_parent.notices.size(), 1u);
    EXPECT_EQ(sendMessage(button, BM_GETSTATE), BST_FOCUS);
    ASSERT_TRUE(driver::key(VK_RETURN));
    ASSERT_EQ(m_parent.notices.size(), 2u);
    EXPECT_EQ(m_parent.notices[1].id, 1002);
    ASSERT_TRUE(driver::key(VK_RETURN, true)); // auto-repeat does not click again
    EXPECT_EQ(m_parent.notices.size(), 2u);
    ASSERT_TRUE(driver::key(VK_F1)); // other keys pass on
    EXPECT_EQ(m_parent.notices.size(), 2u);
}

TEST_F(ControlsTest, SuperclassedButtonPaintsItselfAndKeepsTheClick) {
    SelfPaintingButton button;
    ASSERT_NE(button.create(m_parent.handle(), {10, 10, 60, 40}, L"Plus", WS_CHILD | WS_VISIBLE, 0, 40005, 0,
                            CLASS_BUTTON),
              0u);
    pumpMessages();
    EXPECT_GT(button.paints, 0);
    ASSERT_TRUE(driver::click(button.handle()));
    ASSERT_EQ(m_parent.notices.size(), 1u);
    EXPECT_EQ(m_parent.notices[0].id, 40005);
    EXPECT_EQ(m_parent.notices[0].code, BN_CLICKED);
    button.destroyWindow();
}

TEST_F(ControlsTest, ButtonPaintsFaceCentredTextAndEdge) {
    HWND button = make(CLASS_BUTTON, 1003, BS_PUSHBUTTON, L"Exit", {0, 0, 60, 25});
    pumpMessages();
    Json::Value ops = driver::lastPaint(button);
    ASSERT_EQ(ops.size(), 4u) << ops.toStyledString();
    EXPECT_EQ(ops[0]["op"].asString(), "fill");
    EXPECT_EQ(ops[0]["colour"].asUInt(), rgb(240, 240, 240)) << ops.toStyledString();
    EXPECT_EQ(ops[2]["op"].asString(), "text");
    EXPECT_EQ(ops[2]["text"].asString(), "Exit");
    EXPECT_EQ(ops[2]["x"].asInt(), 18); // (60 - 24) / 2
    EXPECT_EQ(ops[2]["y"].asInt(), 6);  // (25 - 13) / 2
    EXPECT_EQ(ops[3]["op"].asString(), "edge");
    EXPECT_EQ(ops[3]["edge"].asUInt(), BDR_RAISEDOUTER | BDR_RAISEDINNER);

    sendMessage(button, WM_LBUTTONDOWN, 1, makeLParam(5, 5));
    pumpMessages();
    ops = driver::lastPaint(button);
    ASSERT_EQ(ops.size(), 4u);
    EXPECT_EQ(ops[2]["x"].asInt(), 19) << "a pressed face moves its text";
    EXPECT_EQ(ops[3]["edge"].asUInt(), BDR_SUNKENOUTER | BDR_SUNKENINNER);

    sendMessage(button, WM_LBUTTONUP, 0, makeLParam(5, 5));
    enableWindow(button, false);
    pumpMessages();
    ops = driver::lastPaint(button);
    ASSERT_EQ(ops.size(), 4u);
    EXPECT_EQ(ops[1]["colour"].asUInt(), rgb(160, 160, 160)) << "a disabled button greys its text";
}

TEST_F(ControlsTest, StaticTextPaintsOnTheParentsBrushWrappedAndCentred) {
    m_parent.staticBrush = getStockObject(WHITE_BRUSH);
    HWND label = make(CLASS_STATIC, 1004, SS_CENTER, L"Hello big world", {0, 0, 60, 40});
    pumpMessages();
    Json::Value ops = driver::lastPaint(label);
    ASSERT_EQ(ops.size(), 3u) << ops.toStyledString();
    EXPECT_EQ(ops[0]["op"].asString(), "fill");
    EXPECT_EQ(ops[0]["colour"].asUInt(), rgb(255, 255, 255));
    EXPECT_EQ(ops[1]["text"].asString(), "Hello big");
    EXPECT_EQ(ops[1]["x"].asInt(), 3); // (60 - 54) / 2
    EXPECT_EQ(ops[2]["text"].asString(), "world");
    EXPECT_EQ(ops[2]["y"].asInt(), 13);

    // Without a brush from the parent the face colour shows; a new text repaints.
    m_parent.staticBrush = 0;
    HFONT bold = createFontIndirect(LogFont{-11, 0, 700, L"MS Shell Dlg"});
    sendMessage(label, WM_SETFONT, bold, 0);
    EXPECT_EQ(static_cast<HFONT>(sendMessage(label, WM_GETFONT)), bold);
    setWindowText(label, L"Bye");
    pumpMessages();
    ops = driver::lastPaint(label);
    ASSERT_EQ(ops.size(), 3u) << ops.toStyledString();
    EXPECT_EQ(ops[0]["op"].asString(), "font");
    EXPECT_EQ(ops[1]["colour"].asUInt(), rgb(240, 240, 240));
    EXPECT_EQ(ops[ops.size() - 1]["text"].asString(), "Bye");
    EXPECT_EQ(ops[ops.size() - 1]["weight"].asInt(), 700);
    destroyWindow(label);
    deleteObject(bold);
}

TEST_F(ControlsTest, StaticImageReplaceReturnsThePrevious) {
    windowingtest::writePng(m_dir.path() / "112.png", 245, 60);
    windowingtest::writePng(m_dir.path() / "113.png", 25, 25);
    HBITMAP logo = loadBitmap(112);
    HBITMAP lamp = loadBitmap(113);
    ASSERT_NE(logo, 0u);
    ASSERT_NE(lamp, 0u);
    HWND picture = make(CLASS_STATIC, 1005, SS_BITMAP, L"Logo");
    EXPECT_EQ(sendMessage(picture, STM_SETIMAGE, IMAGE_BITMAP, logo), 0);
    EXPECT_EQ(static_cast<HBITMAP>(sendMessage(picture, STM_SETIMAGE, IMAGE_BITMAP, lamp)), logo);
    EXPECT_EQ(static_cast<HBITMAP>(sendMessage(picture, STM_GETIMAGE, IMAGE_BITMAP)), lamp);
    EXPECT_EQ(sendMessage(picture, STM_SETIMAGE, 1 /* an icon */, logo), 0) << "only bitmaps";
    EXPECT_EQ(static_cast<HBITMAP>(sendMessage(picture, STM_GETIMAGE, IMAGE_BITMAP)), lamp);
    HWND label = make(CLASS_STATIC, 1006, SS_LEFT, L"Text");
    EXPECT_EQ(sendMessage(label, STM_SETIMAGE, IMAGE_BITMAP, logo), 0) << "a text static takes no bitmap";
    EXPECT_EQ(sendMessage(label, STM_GETIMAGE, IMAGE_BITMAP), 0);

    pumpMessages();
    Json::Value node = driver::dumpTree(picture);
    EXPECT_EQ(node["image"]["resource"].asUInt(), 113u) << node.toStyledString();
    EXPECT_EQ(node["image"]["cx"].asInt(), 25);
    EXPECT_EQ(node["image"]["cy"].asInt(), 25);
    Json::Value ops = driver::lastPaint(picture);
    ASSERT_EQ(ops.size(), 2u) << ops.toStyledString();
    EXPECT_EQ(ops[1]["op"].asString(), "bitmap");
    EXPECT_EQ(ops[1]["resource"].asUInt(), 113u);
}

TEST_F(ControlsTest, ListBoxSortsWithoutCaseAndKeepsSelectionAndData) {
    HWND list = make(CLASS_LISTBOX, 1023, LBS_SORT | LBS_NOTIFY);
    auto add = [&](const wchar_t* text) {
        return sendMessage(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
    };
    EXPECT_EQ(add(L"VoiceModule_en_US_6"), 0);
    EXPECT_EQ(add(L"banana"), 0);
    EXPECT_EQ(sendMessage(list, LB_SETCURSEL, 1), 1);
    EXPECT_EQ(add(L"Apple"), 0);
    EXPECT_EQ(sendMessage(list, LB_GETCURSEL), 2) << "the selected entry moves with its text";
    EXPECT_EQ(add(L"apple"), 1) << "equal texts keep their order";
    EXPECT_EQ(add(L"cherry"), 3);
    EXPECT_EQ(listBoxTexts(list),
              (std::vector<std::wstring>{L"Apple", L"apple", L"banana", L"cherry", L"VoiceModule_en_US_6"}));
    EXPECT_EQ(sendMessage(list, LB_GETCURSEL), 4);

    EXPECT_EQ(sendMessage(list, LB_SETITEMDATA, 2, 77), 0);
    EXPECT_EQ(sendMessage(list, LB_GETITEMDATA, 2), 77);
    EXPECT_EQ(sendMessage(list, LB_GETTEXTLEN, 4), 19);
    EXPECT_EQ(sendMessage(list, LB_GETTEXTLEN, 5), LB_ERR);
    EXPECT_EQ(sendMessage(list, LB_GETITEMDATA, 9), LB_ERR);
    EXPECT_EQ(sendMessage(list, LB_SETCURSEL, 9), LB_ERR);
    EXPECT_EQ(sendMessage(list, LB_GETCURSEL), 4) << "a bad index keeps the selection";

    EXPECT_EQ(sendMessage(list, LB_DELETESTRING, 0), 4);
    EXPECT_EQ(sendMessage(list, LB_GETCURSEL), 3);
    EXPECT_EQ(sendMessage(list, LB_GETITEMDATA, 1), 77);
    EXPECT_EQ(sendMessage(list, LB_DELETESTRING, 3), 3);
    EXPECT_EQ(sendMessage(list, LB_GETCURSEL), LB_ERR) << "deleting the selection clears it";
    EXPECT_EQ(sendMessage(list, LB_DELETESTRING, 3), LB_ERR);
    EXPECT_TRUE(m_parent.notices.empty()) << "programmatic changes do not notify";

    sendMessage(list, LB_RESETCONTENT);
    EXPECT_EQ(sendMessage(list, LB_GETCOUNT), 0);
    EXPECT_EQ(sendMessage(list, LB_GETCURSEL), LB_ERR);
}

TEST_F(ControlsTest, SortedListsOrderAsTheClassicControls) {
    // Punctuation before digits before letters, without case; hyphens only break ties.
    const std::vector<std::wstring> order{L"A",  L"a_1", L"a1",  L"ab", L"a-c",
                                          L"ac", L"b",   L"B-2", L"b2", L"VoiceModule_en_US_6"};
    HWND box = make(CLASS_LISTBOX, 1025, LBS_SORT);
    HWND view = make(CLASS_LISTVIEW, 1026, LVS_REPORT | LVS_SORTASCENDING);
    for (std::size_t i = order.size(); i-- > 0;) {
        sendMessage(box, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(order[i].c_str()));
        insertItem(view, order[i], static_cast<LPARAM>(i));
    }
    EXPECT_EQ(listBoxTexts(box), order);
    std::vector<std::wstring> viewTexts;
    for (int i = 0; i < static_cast<int>(order.size()); ++i) {
        ListViewItem item;
        item.mask = LVIF_TEXT;
        item.item = i;
        sendMessage(view, LVM_GETITEM, 0, reinterpret_cast<LPARAM>(&item));
        viewTexts.push_back(item.text);
    }
    EXPECT_EQ(viewTexts, order);
}

TEST_F(ControlsTest, ListBoxClicksSelectAndNotifyWithLbsNotify) {
    HWND notifying = make(CLASS_LISTBOX, 1008, LBS_NOTIFY, L"", {0, 0, 100, 130});
    HWND quiet = make(CLASS_LISTBOX, 1009, 0, L"", {0, 140, 100, 270});
    for (HWND list : {notifying, quiet})
        for (const wchar_t* text : {L"zeta", L"alpha", L"mid"})
            sendMessage(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
    EXPECT_EQ(listBoxTexts(notifying), (std::vector<std::wstring>{L"zeta", L"alpha", L"mid"}))
        << "unsorted appends";

    ASSERT_TRUE(driver::clickListItem(notifying, 2));
    EXPECT_EQ(sendMessage(notifying, LB_GETCURSEL), 2);
    ASSERT_EQ(m_parent.notices.size(), 1u);
    EXPECT_EQ(m_parent.notices[0].id, 1008);
    EXPECT_EQ(m_parent.notices[0].code, LBN_SELCHANGE);
    EXPECT_EQ(m_parent.notices[0].from, notifying);
    EXPECT_FALSE(driver::clickListItem(notifying, 3));
    EXPECT_EQ(sendMessage(notifying, LB_GETCURSEL), 2);

    ASSERT_TRUE(driver::clickListItem(quiet, 1));
    EXPECT_EQ(sendMessage(quiet, LB_GETCURSEL), 1);
    EXPECT_EQ(m_parent.notices.size(), 1u);

    // A click at a point selects the entry under it (13 pixels a line): once, on release.
    ASSERT_TRUE(driver::click(notifying)); // the centre, y 65: entry 5 does not exist
    EXPECT_EQ(sendMessage(notifying, LB_GETCURSEL), 2);
    moveWindow(notifying, 0, 0, 100, 30, true); // centre y 15: entry 1
    ASSERT_TRUE(driver::click(notifying));
    EXPECT_EQ(sendMessage(notifying, LB_GETCURSEL), 1);
    EXPECT_EQ(m_parent.notices.size(), 2u);

    Json::Value node = driver::dumpTree(notifying);
    EXPECT_EQ(node["selected"].asInt(), 1);
    ASSERT_EQ(node["items"].size(), 3u);
    EXPECT_EQ(node["items"][0]["text"].asString(), "zeta");

    // The arrow keys move the selection of the focused list (it took the focus when clicked).
    ASSERT_EQ(getFocus(), notifying);
    ASSERT_TRUE(driver::key(VK_DOWN));
    ASSERT_TRUE(driver::key(VK_DOWN)); // stays on the last entry
    EXPECT_EQ(sendMessage(notifying, LB_GETCURSEL), 2);
    ASSERT_TRUE(driver::key(VK_UP));
    EXPECT_EQ(sendMessage(notifying, LB_GETCURSEL), 1);
    ASSERT_EQ(m_parent.notices.size(), 4u);
    EXPECT_EQ(m_parent.notices[3].code, LBN_SELCHANGE);

    enableWindow(notifying, false);
    EXPECT_FALSE(driver::clickListItem(notifying, 0));
    EXPECT_EQ(sendMessage(notifying, LB_GETCURSEL), 1);
}

TEST_F(ControlsTest, ListBoxScrollsToShowItsSelection) {
    HWND list = make(CLASS_LISTBOX, 1024, LBS_NOTIFY, L"", {0, 0, 80, 39}); // three lines
    for (const wchar_t* text : {L"a", L"b", L"c", L"d", L"e", L"f"})
        sendMessage(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
    auto shown = [&] {
        pumpMessages();
        std::vector<std::pair<std::string, int>> rows;
        for (const Json::Value& op : driver::lastPaint(list))
            if (op["op"].asString() == "text")
                rows.emplace_back(op["text"].asString(), op["y"].asInt());
        return rows;
    };
    using Rows = std::vector<std::pair<std::string, int>>;
    EXPECT_EQ(shown(), (Rows{{"a", 0}, {"b", 13}, {"c", 26}}));
    sendMessage(list, LB_SETCURSEL, 5);
    EXPECT_EQ(shown(), (Rows{{"d", 0}, {"e", 13}, {"f", 26}}));
    ASSERT_TRUE(driver::click(list)); // the middle line shows "e"
    EXPECT_EQ(sendMessage(list, LB_GETCURSEL), 4);
    EXPECT_EQ(driver::dumpTree(list)["top"].asInt(), 3);
    ASSERT_TRUE(driver::key(VK_UP));
    ASSERT_TRUE(driver::key(VK_UP));
    EXPECT_EQ(sendMessage(list, LB_GETCURSEL), 2);
    EXPECT_EQ(shown(), (Rows{{"c", 0}, {"d", 13}, {"e", 26}}));
    sendMessage(list, LB_RESETCONTENT);
    EXPECT_TRUE(shown().empty());
}

TEST_F(ControlsTest, ListViewSortsSelectsAndReportsClicksWithTheItem) {
    HWND list =
        make(CLASS_LISTVIEW, 1010, LVS_REPORT | LVS_SINGLESEL | LVS_SORTASCENDING | LVS_NOCOLUMNHEADER, L"",
             {0, 0, 200, 100});
    EXPECT_EQ(sendMessage(list, LVM_INSERTCOLUMN, 0, reinterpret_cast<LPARAM>(L"")), 0);
    EXPECT_EQ(insertItem(list, L"x 0012AB34CD56", 30), 0);
    EXPECT_EQ(insertItem(list, L"Bravo", 10, 0, 5), 0);
    EXPECT_EQ(insertItem(list, L"charlie", 20), 1);
    EXPECT_EQ(insertItem(list, L"alpha", 40), 0);
    EXPECT_EQ(sendMessage(list, LVM_GETITEMCOUNT), 4);

    ListViewItem got;
    got.mask = LVIF_TEXT | LVIF_PARAM | LVIF_IMAGE;
    got.item = 2;
    ASSERT_TRUE(sendMessage(list, LVM_GETITEM, 0, reinterpret_cast<LPARAM>(&got)));
    EXPECT_EQ(got.text, L"charlie");
    EXPECT_EQ(got.param, 20);
    EXPECT_EQ(got.image, 0);
    got.item = 4;
    EXPECT_FALSE(sendMessage(list, LVM_GETITEM, 0, reinterpret_cast<LPARAM>(&got)));
    EXPECT_EQ(sendMessage(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED), -1);

    ListViewItem state;
    state.state = LVIS_SELECTED;
    state.stateMask = LVIS_SELECTED;
    ASSERT_TRUE(sendMessage(list, LVM_SETITEMSTATE, 1, reinterpret_cast<LPARAM>(&state)));
    ASSERT_TRUE(sendMessage(list, LVM_SETITEMSTATE, 3, reinterpret_cast<LPARAM>(&state)));
    EXPECT_EQ(sendMessage(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED), 3)
        << "single selection";
    EXPECT_EQ(sendMessage(list, LVM_GETNEXTITEM, 3, LVNI_SELECTED), -1);
    EXPECT_TRUE(m_parent.notices.empty());

    ASSERT_TRUE(driver::clickListItem(list, 1));
    ASSERT_EQ(m_parent.notices.size(), 1u);
    EXPECT_EQ(m_parent.notices[0].message, WM_NOTIFY);
    EXPECT_EQ(m_parent.notices[0].id, 1010);
    EXPECT_EQ(m_parent.notices[0].from, list);
    EXPECT_EQ(m_parent.notices[0].notifyCode, NM_CLICK);
    EXPECT_EQ(m_parent.notices[0].item, 1);
    LRESULT selected = sendMessage(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED);
    ASSERT_EQ(selected, 1);
    got.mask = LVIF_PARAM | LVIF_STATE;
    got.item = 1;
    got.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    ASSERT_TRUE(sendMessage(list, LVM_GETITEM, 0, reinterpret_cast<LPARAM>(&got)));
    EXPECT_EQ(got.param, 10) << "the clicked row carries its own record";
    EXPECT_EQ(got.state, LVIS_SELECTED | LVIS_FOCUSED);
    EXPECT_FALSE(driver::clickListItem(list, 4));
    EXPECT_EQ(m_parent.notices.size(), 1u);

    // A click below the rows clears the selection and reports no item.
    ASSERT_TRUE(driver::click(list)); // centre y 50, rows of 17: row 2
    EXPECT_EQ(m_parent.notices.back().item, 2);
    moveWindow(list, 0, 0, 200, 300, true);
    ASSERT_TRUE(driver::click(list));
    EXPECT_EQ(m_parent.notices.back().item, -1);
    EXPECT_EQ(sendMessage(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED), -1);

    Json::Value node = driver::dumpTree(list);
    ASSERT_EQ(node["items"].size(), 4u) << node.toStyledString();
    EXPECT_EQ(node["items"][0]["text"].asString(), "alpha");
    EXPECT_EQ(node["items"][3]["param"].asInt(), 30);

    EXPECT_TRUE(sendMessage(list, LVM_DELETEITEM, 0));
    EXPECT_FALSE(sendMessage(list, LVM_DELETEITEM, 3));
    EXPECT_EQ(sendMessage(list, LVM_GETITEMCOUNT), 3);
    EXPECT_TRUE(sendMessage(list, LVM_DELETEALLITEMS));
    EXPECT_EQ(sendMessage(list, LVM_GETITEMCOUNT), 0);
}

TEST_F(ControlsTest, ListViewArrowKeysSelectAndScrollWithoutClicking) {
    HWND list =
        make(CLASS_LISTVIEW, 1014, LVS_REPORT | LVS_SINGLESEL | LVS_NOCOLUMNHEADER, L"", {0, 0, 200, 100});
    for (int i = 0; i < 8; ++i)
        insertItem(list, L"i" + std::to_wstring(i), i, 0, i);
    setFocus(list);
    for (int i = 0; i < 7; ++i)
        ASSERT_TRUE(driver::key(VK_DOWN));
    EXPECT_EQ(sendMessage(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED), 6);
    EXPECT_EQ(sendMessage(list, LVM_GETNEXTITEM, 6, LVNI_SELECTED), -1);
    EXPECT_TRUE(m_parent.notices.empty()) << "keys do not click";
    pumpMessages();
    Json::Value ops = driver::lastPaint(list);
    std::vector<std::string> texts;
    for (const Json::Value& op : ops)
        if (op["op"].asString() == "text")
            texts.push_back(op["text"].asString());
    // Rows of 17 pixels: five fit, so item 6 shows as the last of items 2 to 6.
    EXPECT_EQ(texts, (std::vector<std::string>{"i2", "i3", "i4", "i5", "i6", "i7"})) << ops.toStyledString();
    ASSERT_TRUE(driver::click(list)); // y 50: the third row shown
    ASSERT_EQ(m_parent.notices.size(), 1u);
    EXPECT_EQ(m_parent.notices[0].item, 4);
    ASSERT_TRUE(driver::key(VK_UP));
    EXPECT_EQ(sendMessage(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED), 3);
}

TEST_F(ControlsTest, ListViewPaintsItsPicturesAndKeepsInsertionOrderUnsorted) {
    windowingtest::writePng(m_dir.path() / "180.png", 64, 64);
    HIMAGELIST images = imageListLoad(180, 64, rgb(190, 193, 189));
    ASSERT_NE(images, 0u);
    HWND list = make(CLASS_LISTVIEW, 1011, LVS_REPORT | LVS_NOCOLUMNHEADER, L"", {0, 0, 200, 200});
    EXPECT_EQ(sendMessage(list, LVM_SETIMAGELIST, 1, images), 0);
    EXPECT_EQ(insertItem(list, L"zulu", 1), 0);
    EXPECT_EQ(insertItem(list, L"alpha", 2, 0, 1), 1);
    EXPECT_EQ(insertItem(list, L"first", 3, 0, 0), 0);
    pumpMessages();
    Json::Value ops = driver::lastPaint(list);
    std::vector<std::pair<std::string, int>> rows;
    for (const Json::Value& op : ops) {
        if (op["op"].asString() == "image") {
            EXPECT_EQ(op["list"].asUInt(), images);
            EXPECT_EQ(op["x"].asInt(), 2);
        }
        if (op["op"].asString() == "text")
            rows.emplace_back(op["text"].asString(), op["x"].asInt());
    }
    EXPECT_EQ(rows, (std::vector<std::pair<std::string, int>>{{"first", 70}, {"zulu", 70}, {"alpha", 70}}))
        << ops.toStyledString();

    // The selection mark: the label, or the whole row with full-row selection.
    auto highlight = [&] {
        pumpMessages();
        for (const Json::Value& op : driver::lastPaint(list))
            if (op["op"].asString() == "fill" && op["colour"].asUInt() == getSysColor(13))
                return rectOf(op["rect"]);
        return std::vector<int>{};
    };
    ASSERT_TRUE(driver::clickListItem(list, 1));
    EXPECT_EQ(highlight(), (std::vector<int>{68, 66, 96, 132})) << "rows are as high as the pictures";
    EXPECT_EQ(sendMessage(list, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT, LVS_EX_FULLROWSELECT), 0);
    EXPECT_EQ(sendMessage(list, LVM_GETEXTENDEDLISTVIEWSTYLE), LVS_EX_FULLROWSELECT);
    EXPECT_EQ(highlight(), (std::vector<int>{0, 66, 200, 132}));
    EXPECT_EQ(sendMessage(list, LVM_GETSTRINGWIDTH, 0, reinterpret_cast<LPARAM>(L"")), 0);
    EXPECT_EQ(sendMessage(list, LVM_GETSTRINGWIDTH, 0, reinterpret_cast<LPARAM>(L"abc")), 18);
    destroyWindow(list);
    imageListDestroy(images);
}

TEST_F(ControlsTest, BrowserHostNavigatesToItsTextAndFollowsItsWindow) {
    HWND browser = make(CLASS_BROWSER_HOST, 1012, 0, L"http://127.0.0.1:8080/start", {5, 5, 205, 105});
    HWND blank = make(CLASS_BROWSER_HOST, 1013, 0, L"");
    BrowserView* view = getBrowserView(browser);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->currentAddress(), L"http://127.0.0.1:8080/start");
    ASSERT_NE(getBrowserView(blank), nullptr);
    EXPECT_EQ(getBrowserView(blank)->currentAddress(), L"about:blank");
    EXPECT_EQ(getBrowserView(m_parent.handle()), nullptr);

    view->navigate(L"http://localhost:9/next", NAV_NO_HISTORY);
    Json::Value node = driver::dumpTree(browser);
    EXPECT_EQ(node["address"].asString(), "http://localhost:9/next");
    ASSERT_EQ(node["navigations"].size(), 2u);
    EXPECT_EQ(node["navigations"][0].asString(), "http://127.0.0.1:8080/start");

    // The view follows its window: placed over it in the top-level's client area, hidden with it.
    auto placement = [&] {
        Json::Value p = driver::dumpTree(browser)["placement"];
        return std::make_pair(rectOf(p["rect"]), p["visible"].asBool());
    };
    EXPECT_EQ(placement(), std::make_pair(std::vector<int>{5, 5, 205, 105}, true));
    moveWindow(browser, 20, 30, 100, 50, true);
    EXPECT_EQ(placement(), std::make_pair(std::vector<int>{20, 30, 120, 80}, true));
    showWindow(m_parent.handle(), SW_HIDE);
    EXPECT_FALSE(placement().second);
    showWindow(m_parent.handle(), SW_SHOW);
    EXPECT_TRUE(placement().second);
    showWindow(browser, SW_HIDE);
    EXPECT_FALSE(placement().second);
}
