// GDI objects, PNG sizes, image lists, the fixed metrics, the classic text layout and the
// recording context.
#include "Platform/Windowing/Backend.h"
#include "Platform/Windowing/Desktop.h"
#include "Platform/Windowing/Internal.h"
#include "Platform/Windowing/tests/PngWriter.h"

#include "testing/support/Files.h"
#include "testing/support/TestThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>

using namespace DidaruzuDovodoro::Platform::Windowing;
using windowingtest::writePng;

namespace {

// Checks the windowing layer's graphics objects and classic text layout through numbers and
// recorded operations, with no real screen. Layout tests draw into a RecordingContext built on
// FixedTextMetrics, whose sizes follow from the font alone, then read back the JSON operations it
// kept; textOps reduces those to position and text. Handle tests create, look up and delete
// objects directly and watch for the last error. Tests that load resources need an open Desktop
// pointed at a temporary folder, which DesktopGdiTest sets up and closes around each of them.
struct TextOp {
    std::int32_t x;
    std::int32_t y;
    std::string text;
};

// Keeps the order of drawing, so the layout table can compare line by line by index. Other
// operations, such as font changes and fills, are dropped.
std::vector<TextOp> textOps(const Json::Value& ops) {
    std::vector<TextOp> out;
    for (const Json::Value& op : ops)
        if (op["op"].asString() == "text")
            out.push_back({op["x"].asInt(), op["y"].asInt(), op["text"].asString()});
    return out;
}

} // namespace

// The cell width is (|height| * 6 + 5) / 11 in whole numbers and the line height is |height| + 2.
// For height 16 that is 101 / 11 = 9 wide and 18 high.
TEST(FixedTextMetricsTest, CharacterCellsFollowTheFontHeightOrWidth) {
    FixedTextMetrics metrics;
    struct Case {
        LogFont font;
        std::wstring text;
        Size extent;
    } cases[] = {
        {LogFont{}, L"abc", {18, 13}},                   // default font: 6 x 13
        {LogFont{-22, 0, 400, L"X"}, L"ab", {24, 24}},   // (22 * 6 + 5) / 11 = 12
        {LogFont{-11, 8, 400, L"X"}, L"abcd", {32, 13}}, // a set width is the cell width
        {LogFont{-11, 0, 700, L"X"}, L"abc", {18, 13}},  // bold adds nothing
        {LogFont{16, 0, 400, L"X"}, L"a", {9, 18}},      // positive heights count the same
        {LogFont{}, L"", {0, 13}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(metrics.extent(c.font, c.text), c.extent) << c.font.height << "/" << c.font.width;
        // The line height has to match the extent's height even for empty text, which is 0 wide
        // but still 13 high.
        EXPECT_EQ(metrics.lineHeight(c.font), c.extent.cy);
    }
}

// The rows use the default font, 6 x 13 a character. A line may fill the width exactly: "one two"
// is 7 * 6 = 42 and stays whole in 42. Centring halves the space left: 42 in a width of 60 leaves
// 18, so x is 10 + 9 = 19. An empty line adds 13 to the height but records no text, which is why
// "b" lands at y 26 after one.
TEST(DrawTextTest, ClassicLayoutTable) {
    FixedTextMetrics metrics;
    struct Case {
        const char* name;
        std::wstring text;
        Rect rect;
        UINT format;
        // What drawText returns. For empty text it is 0, even in the single line row where the
        // measured rectangle still becomes 13 high (3 to 16).
        std::int32_t height;
        // Empty in the DT_CALCRECT rows, because measuring must not draw.
        std::vector<TextOp> ops;
        Rect after; // the rectangle afterwards (only DT_CALCRECT changes it)
    } cases[] = {
        {"wraps at blanks",
         L"one two three",
         {0, 0, 50, 100},
         DT_WORDBREAK,
         26,
         {{0, 0, "one two"}, {0, 13, "three"}},
         {0, 0, 50, 100}},
        {"fits exactly", L"one two", {0, 0, 42, 100}, DT_WORDBREAK, 13, {{0, 0, "one two"}}, {0, 0, 42, 100}},
        {"blanks at a break are dropped",
         L"aaaa    bbbb",
         {0, 0, 30, 100},
         DT_WORDBREAK,
         26,
         {{0, 0, "aaaa"}, {0, 13, "bbbb"}},
         {0, 0, 30, 100}},
        {"a long word stays whole",
         L"x supercalifragilistic y",
         {0, 0, 30, 100},
         DT_WORDBREAK,
         39,
         {{0, 0, "x"}, {0, 13, "supercalifragilistic"}, {0, 26, "y"}},
         {0, 0, 30, 100}},
        {"centres each line",
         L"ab cdef",
         {10, 5, 70, 50},
         DT_WORDBREAK | DT_CENTER,
         13,
         {{19, 5, "ab cdef"}},
         {10, 5, 70, 50}},
        {"centres wrapped lines separately",
         L"ab cdef",
         {0, 0, 30, 50},
         DT_WORDBREAK | DT_CENTER,
         26,
         {{9, 0, "ab"}, {3, 13, "cdef"}},
         {0, 0, 30, 50}},
        {"newline breaks without wordbreak",
         L"a\r\n\nb",
         {0, 0, 100, 100},
         DT_LEFT,
         39,
         {{0, 0, "a"}, {0, 26, "b"}},
         {0, 0, 100, 100}},
        {"no wordbreak: one long line",
         L"one two three",
         {0, 0, 20, 100},
         DT_LEFT,
         13,
         {{0, 0, "one two three"}},
         {0, 0, 20, 100}},
        {"single line ignores newlines, centred vertically",
         L"a\nb",
         {0, 0, 40, 33},
         DT_SINGLELINE | DT_VCENTER | DT_CENTER,
         13,
         {{14, 10, "ab"}},
         {0, 0, 40, 33}},
        {"calc rect of wrapped text sets the bottom",
         L"one two three",
         {5, 10, 55, 11},
         DT_WORDBREAK | DT_CALCRECT,
         26,
         {},
         {5, 10, 55, 36}},
        {"calc rect of one line sets the right",
         L"hello",
         {5, 10, 200, 11},
         DT_WORDBREAK | DT_CALCRECT,
         13,
         {},
         {5, 10, 35, 23}},
        {"calc rect widens for a long word",
         L"x supercalifragilistic",
         {0, 0, 30, 0},
         DT_WORDBREAK | DT_CALCRECT,
         26,
         {},
         {0, 0, 120, 26}},
        {"a final line break opens no line",
         L"ab\n",
         {0, 0, 100, 0},
         DT_WORDBREAK | DT_CALCRECT,
         13,
         {},
         {0, 0, 12, 13}},
        {"an empty line before the final break counts",
         L"a\n\n",
         {0, 0, 100, 100},
         DT_WORDBREAK,
         26,
         {{0, 0, "a"}},
         {0, 0, 100, 100}},
        {"empty text", L"", {0, 0, 30, 40}, DT_WORDBREAK | DT_CALCRECT, 0, {}, {0, 0, 0, 0}},
        {"empty single line keeps a line",
         L"",
         {2, 3, 30, 40},
         DT_SINGLELINE | DT_CALCRECT,
         0,
         {},
         {2, 3, 2, 16}},
        {"empty text draws nothing", L"", {0, 0, 30, 40}, DT_WORDBREAK, 0, {}, {0, 0, 30, 40}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new context for each row, so operations of an earlier row can't be counted in this
        // one.
        detail::RecordingContext dc(metrics);
        // drawText may rewrite the rectangle it gets, so the row's own copy stays as the input.
        Rect rect = c.rect;
        EXPECT_EQ(drawText(&dc, c.text, rect, c.format), c.height);
        EXPECT_EQ(rect, c.after);
        std::vector<TextOp> ops = textOps(dc.operations());
        // Must stop here on a mismatch, as the loop below indexes both lists by the same i.
        ASSERT_EQ(ops.size(), c.ops.size());
        for (std::size_t i = 0; i < ops.size(); ++i) {
            EXPECT_EQ(ops[i].x, c.ops[i].x) << i;
            EXPECT_EQ(ops[i].y, c.ops[i].y) << i;
            EXPECT_EQ(ops[i].text, c.ops[i].text) << i;
        }
    }
}

TEST(DrawTextTest, MeasuresInTheSelectedFont) {
    FixedTextMetrics metrics;
    detail::RecordingContext dc(metrics);
    HFONT big = createFontIndirect(LogFont{-22, 0, 700, L"MS Shell Dlg"});
    // selectFont hands back the font it replaces, and a new context starts with the default GUI
    // font. The caller keeps that handle to restore it later.
    HFONT previous = dc.selectFont(big);
    EXPECT_EQ(previous, getStockObject(DEFAULT_GUI_FONT));
    Size size;
    ASSERT_TRUE(getTextExtentPoint(&dc, L"abc", size));
    // Height -22 gives cells of 12, so 3 * 12 = 36 wide and 22 + 2 = 24 high. The weight of 700
    // changes neither.
    EXPECT_EQ(size, (Size{36, 24}));

    // The bottom is 0, yet both lines are still recorded below: the rectangle's height does not
    // limit the drawing here.
    Rect rect{0, 0, 50, 0};
    EXPECT_EQ(drawText(&dc, L"abc def", rect, DT_WORDBREAK), 48); // 7 cells of 12 do not fit in 50
    const Json::Value& ops = dc.operations();
    // One operation for the font change and one for each of the two lines. The refused selectFont
    // comes later, so it plays no part in this count.
    ASSERT_EQ(ops.size(), 3u);
    EXPECT_EQ(ops[0]["op"].asString(), "font");
    EXPECT_EQ(ops[1]["text"].asString(), "abc");
    // A text operation carries the font's height and weight, so a reader of the record need not
    // track earlier font operations.
    EXPECT_EQ(ops[1]["height"].asInt(), -22);
    EXPECT_EQ(ops[1]["weight"].asInt(), 700);
    EXPECT_EQ(ops[2]["y"].asInt(), 24);

    // A refused selection returns 0 and leaves the selected font alone, as the next line checks.
    EXPECT_EQ(dc.selectFont(big + 1000000), 0u) << "an unknown font is refused";
    EXPECT_EQ(dc.currentFont(), big);
    // The old font goes back first, so the big one is no longer selected when it is deleted.
    EXPECT_EQ(dc.selectFont(previous), big);
    EXPECT_TRUE(deleteObject(big));
}

// A null context is accepted only for measuring. DT_CALCRECT then gives the default size, 3 * 6 by
// 13, while a plain draw returns 0.
TEST(DrawTextTest, WithoutContextOnlyMeasures) {
    Rect rect{0, 0, 100, 0};
    EXPECT_EQ(drawText(nullptr, L"abc", rect, DT_CALCRECT), 13);
    EXPECT_EQ(rect, (Rect{0, 0, 18, 13}));
    EXPECT_EQ(drawText(nullptr, L"abc", rect, DT_LEFT), 0);
    Size size;
    EXPECT_FALSE(getTextExtentPoint(nullptr, L"abc", size));
    // This variant takes a font handle in place of a context, so it works where getTextExtentPoint
    // has to fail.
    EXPECT_EQ(getTextExtent(getStockObject(DEFAULT_GUI_FONT), L"abcd"), (Size{24, 13}));
}

TEST(RecordingContextTest, RecordsFillsEdgesAndColours) {
    FixedTextMetrics metrics;
    detail::RecordingContext dc(metrics);
    HBRUSH brush = createSolidBrush(rgb(1, 2, 3));
    dc.fillRect({1, 2, 3, 4}, brush);
    dc.drawEdge({0, 0, 10, 10}, BDR_RAISEDOUTER | BDR_RAISEDINNER, BF_RECT);
    // Changing the text colour is recorded as an operation of its own, which makes four in all
    // from these calls.
    dc.setTextColor(rgb(9, 8, 7));
    dc.textOut(4, 5, L"\u00e9t\u00e9");
    const Json::Value& ops = dc.operations();
    ASSERT_EQ(ops.size(), 4u);
    EXPECT_EQ(ops[0]["op"].asString(), "fill");
    EXPECT_EQ(ops[0]["colour"].asUInt(), rgb(1, 2, 3));
    EXPECT_EQ(ops[0]["rect"]["right"].asInt(), 3);
    EXPECT_EQ(ops[0]["rect"]["top"].asInt(), 2);
    EXPECT_EQ(ops[1]["op"].asString(), "edge");
    // The edge flags are stored as one number: BDR_RAISEDOUTER is 1 and BDR_RAISEDINNER is 4, so
    // together 5.
    EXPECT_EQ(ops[1]["edge"].asUInt(), 5u);
    EXPECT_EQ(ops[2]["colour"].asUInt(), rgb(9, 8, 7));
    // Wide text is stored as UTF-8, where U+00E9 takes the two bytes C3 A9.
    EXPECT_EQ(ops[3]["text"].asString(), "\xc3\xa9t\xc3\xa9");
    // No font was selected, so the text carries the default font's height.
    EXPECT_EQ(ops[3]["height"].asInt(), -11);
    deleteObject(brush);
}

TEST(GdiTest, StockObjectsAndSystemColours) {
    auto white = detail::gdiBrush(getStockObject(WHITE_BRUSH));
    ASSERT_TRUE(white);
    EXPECT_EQ(white->colour, rgb(255, 255, 255));
    EXPECT_TRUE(white->stock);

    LogFont font;
    ASSERT_TRUE(getLogFont(getStockObject(DEFAULT_GUI_FONT), font));
    EXPECT_EQ(font, (LogFont{-11, 0, 400, L"MS Shell Dlg"}));

    EXPECT_EQ(detail::gdiBrush(getSysColorBrush(COLOR_BTNFACE))->colour, rgb(240, 240, 240));
    EXPECT_EQ(getSysColor(COLOR_BTNFACE), rgb(240, 240, 240));
    EXPECT_EQ(detail::gdiBrush(getSysColorBrush(COLOR_WINDOW))->colour, rgb(255, 255, 255));
    // Asking twice gives the same handle, so callers don't gain a new object with each call.
    EXPECT_EQ(getSysColorBrush(COLOR_WINDOW), getSysColorBrush(COLOR_WINDOW));

    // Stock objects survive deletion.
    HGDIOBJ stock[] = {getStockObject(WHITE_BRUSH), getStockObject(DEFAULT_GUI_FONT),
                       getSysColorBrush(COLOR_BTNFACE)};
    for (HGDIOBJ object : stock) {
        // The result is left unchecked, as only the object's survival matters. The next line
        // accepts a brush or a font because the array mixes both.
        deleteObject(object);
        EXPECT_TRUE(detail::gdiBrush(object) || detail::gdiFont(object)) << object;
    }
    // An unknown stock number gives handle 0 and sets the last error instead of falling back to
    // some default.
    EXPECT_EQ(getStockObject(12345), 0u);
    EXPECT_NE(getLastError(), 0u);
}

TEST(GdiTest, CreatedObjectsDieOnceAndHandlesAreNotReused) {
    HBRUSH brush = createSolidBrush(rgb(10, 20, 30));
    HFONT font = createFontIndirect(LogFont{-13, 0, 700, L"Face"});
    // Brushes and fonts draw from the same range of handles, so no number stands for both. The
    // typed lookups then refuse a handle of another kind.
    EXPECT_NE(brush, font);
    EXPECT_FALSE(detail::gdiFont(brush)) << "a brush is not a font";
    EXPECT_FALSE(detail::gdiBitmap(font));
    EXPECT_TRUE(deleteObject(brush));
    EXPECT_FALSE(detail::gdiBrush(brush));
    // The first deletion ends the handle; a second one fails and sets the last error.
    EXPECT_FALSE(deleteObject(brush));
    EXPECT_NE(getLastError(), 0u);
    HBRUSH next = createSolidBrush(rgb(10, 20, 30));
    // Handles keep rising, so the number freed by the first brush is not handed out again. A stale
    // handle therefore can't reach a newer object.
    EXPECT_GT(next, font);
    LogFont out;
    EXPECT_TRUE(getLogFont(font, out));
    EXPECT_EQ(out.weight, 700);
    EXPECT_FALSE(getLogFont(next, out));
    deleteObject(font);
    deleteObject(next);
}

TEST(GdiTest, HandlesFromManyThreadsAreDistinct) {
    constexpr int THREADS = 8;
    constexpr int PER_THREAD = 500;
    std::mutex mutex;
    std::set<HGDIOBJ> seen;
    std::atomic<int> wrong{0};
    {
        std::vector<std::unique_ptr<testsupport::TestThread>> threads;
        for (int t = 0; t < THREADS; ++t)
            threads.push_back(std::make_unique<testsupport::TestThread>("gdi" + std::to_string(t), [&, t] {
                // Each thread gathers its handles locally and takes the mutex once at the end, so
                // the lock does not put the creations one after another.
                std::vector<HGDIOBJ> mine;
                for (int i = 0; i < PER_THREAD; ++i) {
                    // The colour names the thread and the step, so a lookup that returned another
                    // thread's brush would show up. The step wraps at 256: 300 becomes 44.
                    COLORREF colour = rgb(static_cast<std::uint8_t>(t), static_cast<std::uint8_t>(i), 0);
                    HBRUSH brush = createSolidBrush(colour);
                    auto data = detail::gdiBrush(brush);
                    if (!data || data->colour != colour)
                        ++wrong;
                    mine.push_back(brush);
                    // Every second brush is deleted while other threads are still creating. If a
                    // freed handle were reused, the set below would end up smaller.
                    if (i % 2 == 0 && !deleteObject(brush))
                        ++wrong;
                }
                std::lock_guard lock(mutex);
                seen.insert(mine.begin(), mine.end());
            }));
    }
    EXPECT_EQ(wrong.load(), 0);
    // Deleted handles count too: 8 * 500 = 4000 different numbers, although half of the objects
    // are gone.
    EXPECT_EQ(seen.size(), static_cast<std::size_t>(THREADS * PER_THREAD));
}

TEST(PngSizeTest, ReadsTheHeaderAndRefusesOtherFiles) {
    testsupport::TempDir dir("pngsize");
    writePng(dir.path() / "ok.png", 37, 12);
    EXPECT_EQ(detail::readPngSize(dir.path() / "ok.png"), (Size{37, 12}));

    std::string good = testsupport::readFile(dir / "ok.png");
    // In a PNG the width ends at byte 20 and the height at byte 24, so this cut leaves a correct
    // signature and width but no height.
    testsupport::writeFile(dir / "short.png", good.substr(0, 20));
    std::string bad = good;
    // Byte 1 is the "P" of the PNG signature. The rest stays intact, so only the signature check
    // can refuse this file.
    bad[1] = 'Q';
    testsupport::writeFile(dir / "bad.png", bad);
    // At 34 characters this is longer than the 24 bytes needed, so it must fail on its content and
    // not on its length.
    testsupport::writeFile(dir / "text.png", "just some text that is long enough");
    for (const char* name : {"short.png", "bad.png", "text.png", "missing.png"})
        EXPECT_FALSE(detail::readPngSize(dir.path() / name)) << name;
}

class DesktopGdiTest : public ::testing::Test {
protected:
    void SetUp() override {
        DesktopOptions options;
        options.manualClock = true;
        // Resources are looked up by number in this folder, so a test writes its picture files
        // there before loading them.
        options.resourceFolder = m_dir.path();
        m_desktop = Desktop::open(options);
    }
    void TearDown() override {
        if (m_desktop)
            m_desktop->close();
    }

    // Declared before the desktop, so it is destroyed after it and the folder outlasts its user.
    testsupport::TempDir m_dir{"gdires"};
    std::shared_ptr<Desktop> m_desktop;
};

TEST_F(DesktopGdiTest, BitmapsComeFromTheResourceFolder) {
    writePng(m_dir.path() / "112.png", 245, 60);
    HBITMAP bitmap = loadBitmap(112);
    ASSERT_NE(bitmap, 0u);
    EXPECT_EQ(getBitmapSize(bitmap), (Size{245, 60}));
    auto data = detail::gdiBitmap(bitmap);
    ASSERT_TRUE(data);
    EXPECT_EQ(data->resourceId, 112u);
    EXPECT_EQ(data->file, m_dir.path() / "112.png");
    EXPECT_NE(loadBitmap(112), bitmap) << "each load is a new bitmap";

    // No 113.png exists. A missing file and, below, one that is no picture both give handle 0.
    EXPECT_EQ(loadBitmap(113), 0u);
    EXPECT_NE(getLastError(), 0u);
    testsupport::writeFile(m_dir / "114.png", "not a picture at all, really not");
    EXPECT_EQ(loadBitmap(114), 0u);
    EXPECT_EQ(getBitmapSize(0), (Size{}));
}

// The count is the strip's width divided by the picture's, rounded down: 200 / 64 = 3 with 8
// columns left over, and 200 / 201 = 0. A list of no pictures is still a valid handle. The height
// is that of the whole strip.
TEST_F(DesktopGdiTest, ImageListsCountWholePictures) {
    writePng(m_dir.path() / "180.png", 192, 64);
    writePng(m_dir.path() / "181.png", 200, 30);
    struct Case {
        std::uint32_t resource;
        std::int32_t width;
        int count;
        std::int32_t cy;
    } cases[] = {{180, 64, 3, 64}, {181, 64, 3, 30}, {181, 200, 1, 30}, {181, 201, 0, 30}};
    for (const Case& c : cases) {
        HIMAGELIST list = imageListLoad(c.resource, c.width, rgb(190, 193, 189));
        ASSERT_NE(list, 0u) << c.resource << "/" << c.width;
        EXPECT_EQ(imageListCount(list), c.count);
        std::int32_t cx = 0, cy = 0;
        ASSERT_TRUE(imageListGetIconSize(list, cx, cy));
        EXPECT_EQ(cx, c.width);
        EXPECT_EQ(cy, c.cy);
        auto data = detail::gdiImageList(list);
        ASSERT_TRUE(data);
        EXPECT_EQ(data->mask, rgb(190, 193, 189));
        EXPECT_TRUE(detail::gdiBitmap(data->strip));
        EXPECT_TRUE(imageListDestroy(list));
        // The data is still read after the list is destroyed, so what gdiImageList returned has to
        // stay usable beyond the handle's life.
        EXPECT_FALSE(detail::gdiBitmap(data->strip)) << "the list owns its strip";
        EXPECT_FALSE(imageListDestroy(list));
        // A destroyed list counts as empty and does not fail in some other way.
        EXPECT_EQ(imageListCount(list), 0);
    }
    EXPECT_EQ(imageListLoad(999, 64, 0), 0u);
    // The file exists, but a picture width of 0 allows no count, so the load is refused.
    EXPECT_EQ(imageListLoad(180, 0, 0), 0u);
}
