// The maintenance mode notice and the training prompt dialog: texts, resizing, prompt marks,
// the busy and cleared states, and the prompt's font scale.
#include "LoadableModules/NuvoGui/gui/TrainingDialogs.h"
#include "LoadableModules/NuvoGui/tests/GuiTestSupport.h"

#include <gtest/gtest.h>

namespace {

using namespace nuvoguitest;
using NuvoGui::MaintenanceModeDialog;
using NuvoGui::TrainingDialog;
using win::HWND;
using win::Rect;

// Creates the two dialogs as children of a plain frame, sends them messages and reads back their
// texts, fonts and control rectangles. DialogTest supplies the frame and the fake strings, and
// TrainingDialogTest adds the training dialog with shortcuts for its label, prompt and prompt
// message. Layouts are compared in the dialog's client coordinates: rectInParent takes a control's
// screen rectangle and maps both corners into its parent. A dialog has to be gone before the frame
// is destroyed, either by leaving the test's scope or by the reset in TearDown.
Rect rectInParent(HWND control) {
    Rect r;
    win::getWindowRect(control, r);
    win::Point corners[2] = {{r.left, r.top}, {r.right, r.bottom}};
    win::mapWindowPoints(0, win::getParent(control), corners, 2);
    return {corners[0].x, corners[0].y, corners[1].x, corners[1].y};
}

class DialogTest : public HeadlessDesktopTest {
protected:
    void SetUp() override {
        HeadlessDesktopTest::SetUp();
        // Left, top, right, bottom: 245 x 300 at (100, 100). As the frame is away from the
        // screen's origin, a mix-up of screen and client coordinates shows in the results.
        m_frame.create(0, {100, 100, 345, 400}, L"frame", win::WS_OVERLAPPEDWINDOW | win::WS_VISIBLE);
        // String 1033 holds two characters, the mark before the prompt and the mark after it. The
        // others are the maintenance text (1044), the training label (1034) and the training title
        // (1047).
        m_systrings = std::make_shared<FakeSystrings>(std::map<int32_t, std::wstring>{
            {1044, L"In maintenance"},
            {1033, L"\u00AB\u00BB"},
            {1034, L"Say:"},
            {1047, L"Training"},
        });
    }
    void TearDown() override {
        // The frame's window goes while the desktop of the base class still exists.
        m_frame.destroyWindow();
        HeadlessDesktopTest::TearDown();
    }

    RecordingWindow m_frame;
    std::shared_ptr<FakeSystrings> m_systrings;
};

TEST_F(DialogTest, MaintenanceTextComesFromItsStringAndFollowsALanguageChange) {
    MaintenanceModeDialog dialog(m_systrings);
    // The constructor already registers the listener, before there is a window to show anything.
    EXPECT_EQ(m_systrings->listenerCount(), 1u);
    const HWND hwnd = dialog.create(m_frame.handle());
    ASSERT_NE(hwnd, 0u);
    pump();
    EXPECT_EQ(win::getDlgItemText(hwnd, NuvoGui::IDC_MAINTENANCE_TEXT), L"In maintenance");

    // The notification carries no text; the dialog reads string 1044 again, so the new text has to
    // be set first.
    m_systrings->setText(1044, L"En maintenance");
    m_systrings->notifyListeners();
    pump();
    EXPECT_EQ(win::getDlgItemText(hwnd, NuvoGui::IDC_MAINTENANCE_TEXT), L"En maintenance");
    const auto white = static_cast<win::LRESULT>(win::getStockObject(win::WHITE_BRUSH));
    // The reply to WM_CTLCOLORSTATIC is the brush for the control's background, here the white
    // stock brush.
    EXPECT_EQ(win::sendMessage(hwnd, win::WM_CTLCOLORSTATIC), white);
}

TEST_F(DialogTest, MaintenanceTextKeepsTheTemplateTextWithoutService) {
    // An empty weak pointer acts as a service that is gone. This dialog then leaves its template
    // text alone, whereas the training dialog shows stars.
    std::weak_ptr<DidaruzuDovodoro::LanguageSystringServiceV2> none;
    MaintenanceModeDialog dialog(none);
    const HWND hwnd = dialog.create(m_frame.handle());
    pump();
    EXPECT_EQ(win::getDlgItemText(hwnd, NuvoGui::IDC_MAINTENANCE_TEXT),
              L"Brontheim Voice\u00AE is in maintenance mode.\r\nYou must exit maintenance mode to resume "
              L"voice tasks.");
}

TEST_F(DialogTest, MaintenanceTextStretchesSoBothMarginsAreEqual) {
    MaintenanceModeDialog dialog(m_systrings);
    const HWND hwnd = dialog.create(m_frame.handle());
    pump();
    const HWND text = win::getDlgItem(hwnd, NuvoGui::IDC_MAINTENANCE_TEXT);
    const Rect initial = rectInParent(text);
    // 1, 1, 102 x 45 dialog units.
    EXPECT_EQ(initial, win::dialogUnitsToPixels({1, 1, 103, 46}));
    // Wider, narrower, wider again: a width worked out from the previous one instead of the
    // dialog's own would drift over these steps. At 300 with a left margin of m the text has to
    // end at 300 - m.
    for (const std::int32_t width : {300, 120, 240}) {
        ASSERT_TRUE(win::driver::resize(hwnd, width, 200));
        const Rect r = rectInParent(text);
        EXPECT_EQ(r.left, initial.left);
        EXPECT_EQ(r.top, initial.top);
        EXPECT_EQ(r.height(), initial.height());
        EXPECT_EQ(width - r.right, initial.left) << width;
    }
}

class TrainingDialogTest : public DialogTest {
protected:
    // Takes the service by shared pointer, which may be null. The pump lets messages posted during
    // creation run before a test reads the controls.
    HWND open(std::shared_ptr<DidaruzuDovodoro::LanguageSystringServiceV2> service) {
        m_dialog = std::make_unique<TrainingDialog>(std::move(service));
        const HWND hwnd = m_dialog->create(m_frame.handle());
        pump();
        return hwnd;
    }
    void TearDown() override {
        // The dialog's window is a child of m_frame, which the base class destroys next.
        m_dialog.reset();
        DialogTest::TearDown();
    }
    std::wstring label() { return win::getDlgItemText(m_dialog->handle(), NuvoGui::IDC_TRAINING_LABEL); }
    std::wstring prompt() { return win::getDlgItemText(m_dialog->handle(), NuvoGui::IDC_TRAINING_PROMPT); }
    // The text travels as a bare pointer in the first message parameter. sendMessage returns after
    // the dialog has handled it, so the text need not outlive the call. The result is 0 for a
    // prompt that was taken and -1 for a null pointer.
    win::LRESULT showPrompt(const wchar_t* text) {
        return win::sendMessage(m_dialog->handle(), NuvoGui::WM_TRAINING_SHOW_PROMPT,
                                reinterpret_cast<win::WPARAM>(text));
    }

    std::unique_ptr<TrainingDialog> m_dialog;
};

TEST_F(TrainingDialogTest, StartsHiddenWithItsTexts) {
    const HWND hwnd = open(m_systrings);
    ASSERT_NE(hwnd, 0u);
    EXPECT_FALSE(win::isWindowVisible(hwnd));
    EXPECT_EQ(win::getDlgItemText(hwnd, NuvoGui::IDC_TRAINING_TITLE), L"Training");
    EXPECT_EQ(label(), L"Say:");
    EXPECT_EQ(prompt(), L"");
}

TEST_F(TrainingDialogTest, WithoutServiceTheTextsReadStars) {
    const HWND hwnd = open(nullptr);
    EXPECT_EQ(win::getDlgItemText(hwnd, NuvoGui::IDC_TRAINING_TITLE), L"****");
    EXPECT_EQ(label(), L"****");
    // "****" as marks: its first and second characters around the prompt.
    EXPECT_EQ(showPrompt(L"apple"), 0);
    EXPECT_EQ(prompt(), L"*apple*");
}

TEST_F(TrainingDialogTest, PromptsAreMarkedExceptTheEllipsis) {
    open(m_systrings);
    struct Case {
        const wchar_t* text;
        const wchar_t* shown;
    };
    // The exception is for exactly three dots: four dots and even the empty text get their marks.
    for (const Case c : {Case{L"apple", L"\u00ABapple\u00BB"}, Case{L"...", L"..."},
                         Case{L"", L"\u00AB\u00BB"}, Case{L"....", L"\u00AB....\u00BB"}}) {
        EXPECT_EQ(showPrompt(c.text), 0);
        EXPECT_EQ(prompt(), c.shown);
        EXPECT_EQ(label(), L"Say:");
    }
}

TEST_F(TrainingDialogTest, BusyClearedAndEmptyPromptMessages) {
    const HWND hwnd = open(m_systrings);
    showPrompt(L"apple");
    // Busy replaces the label by the ellipsis and empties the prompt; the cleared message further
    // down brings the label back and leaves the prompt empty.
    EXPECT_EQ(win::sendMessage(hwnd, NuvoGui::WM_TRAINING_BUSY), 0);
    EXPECT_EQ(label(), L"...");
    EXPECT_EQ(prompt(), L"");

    // A prompt message without text changes nothing.
    EXPECT_EQ(win::sendMessage(hwnd, NuvoGui::WM_TRAINING_SHOW_PROMPT, 0), -1);
    EXPECT_EQ(label(), L"...");

    EXPECT_EQ(win::sendMessage(hwnd, NuvoGui::WM_TRAINING_PROMPT_CLEARED), 0);
    EXPECT_EQ(label(), L"Say:");
    EXPECT_EQ(prompt(), L"");
}

TEST_F(TrainingDialogTest, LanguageChangeReloadsTextsButKeepsWhatIsShown) {
    const HWND hwnd = open(m_systrings);
    showPrompt(L"apple");
    m_systrings->setText(1034, L"Dites :");
    m_systrings->setText(1033, L"<>");
    // The dialog takes in the new strings but does not touch what is on show: the trainee keeps
    // seeing "apple" in its old marks, and the new label and marks come with the next prompt.
    win::sendMessage(hwnd, NuvoGui::WM_SYSTRINGS_CHANGED);
    EXPECT_EQ(label(), L"Say:");
    EXPECT_EQ(prompt(), L"\u00ABapple\u00BB");
    showPrompt(L"pear");
    EXPECT_EQ(label(), L"Dites :");
    EXPECT_EQ(prompt(), L"<pear>");
}

TEST_F(TrainingDialogTest, PromptFontScalesToTheTextAndIsKeptForTheSameScale) {
    const HWND hwnd = open(m_systrings);
    // The scale depends on the dialog's size, so it is fixed at 216 x 62 before the first prompt.
    ASSERT_TRUE(win::driver::resize(hwnd, 216, 62));
    win::LogFont base;
    ASSERT_TRUE(win::getLogFont(win::getStockObject(win::DEFAULT_GUI_FONT), base));

    // Sixty wide letters do not fit into 216 pixels at the base size, so the width sets the limit
    // and the scale falls below 1.
    const std::wstring longText(60, L'w');
    showPrompt(longText.c_str());
    const float longScale = m_dialog->promptScale();
    EXPECT_LT(longScale, 1.0f);
    win::LogFont font;
    ASSERT_TRUE(win::getLogFont(m_dialog->promptFont(), font));
    // The product is cut to a whole number, not rounded. The expected value has to be worked out
    // the same way or it may be off by one.
    EXPECT_EQ(font.height, static_cast<std::int32_t>(static_cast<float>(base.height) * longScale));
    EXPECT_EQ(font.weight, 700);

    // A short word is limited by half the dialog's height, not by its width.
    showPrompt(L"a");
    const float shortScale = m_dialog->promptScale();
    EXPECT_GT(shortScale, 1.0f);
    // Measured in the unscaled base font and with the marks, since these are part of the shown
    // prompt.
    const win::Size extent = win::getTextExtent(win::getStockObject(win::DEFAULT_GUI_FONT), L"\u00ABa\u00BB");
    ASSERT_GT(extent.cy, 0);
    // The scale is the smaller of two ratios, width to text width and half height to text height.
    // Half of 62 is 31, so a text 10 high would give 3.1.
    EXPECT_FLOAT_EQ(shortScale, static_cast<float>(62 / 2) / static_cast<float>(extent.cy));
    // The ratio for the width is larger, which confirms that the height was the limit here.
    EXPECT_LT(shortScale, 216.0f / static_cast<float>(extent.cx));

    // The same scale again: no new fonts.
    const win::HFONT promptFont = m_dialog->promptFont();
    const win::HFONT titleFont = m_dialog->titleFont();
    showPrompt(L"a");
    EXPECT_EQ(m_dialog->promptFont(), promptFont);
    EXPECT_EQ(m_dialog->titleFont(), titleFont);
    ASSERT_TRUE(win::getLogFont(titleFont, font));
    // Multiplied before dividing, as whole numbers: a height of -11 gives -77 / 5 = -15, while 7 /
    // 5 taken first would be 1 and change nothing.
    EXPECT_EQ(font.height, base.height * 7 / 5);
    EXPECT_EQ(font.weight, 700);
}

TEST_F(TrainingDialogTest, ResizePlacesTitleLabelAndPrompt) {
    const HWND hwnd = open(m_systrings);
    const HWND title = win::getDlgItem(hwnd, NuvoGui::IDC_TRAINING_TITLE);
    const HWND labelControl = win::getDlgItem(hwnd, NuvoGui::IDC_TRAINING_LABEL);
    const HWND promptControl = win::getDlgItem(hwnd, NuvoGui::IDC_TRAINING_PROMPT);
    // Taken before the resize, because the title and the label keep these heights and just move
    // and widen.
    const std::int32_t titleHeight = rectInParent(title).height();
    const std::int32_t labelHeight = rectInParent(labelControl).height();
    ASSERT_TRUE(win::driver::resize(hwnd, 245, 101));
    EXPECT_EQ(rectInParent(title), (Rect{0, 6, 245, 6 + titleHeight}));
    // The odd height shows the whole-number middle: 101 / 2 = 50. The label ends one label height
    // above it.
    EXPECT_EQ(rectInParent(labelControl), (Rect{0, 50 - 2 * labelHeight, 245, 50 - labelHeight}));
    // The prompt starts at the middle and is as tall as the whole dialog: 50 + 101 = 151.
    EXPECT_EQ(rectInParent(promptControl), (Rect{0, 50, 245, 151}));
}

} // namespace
