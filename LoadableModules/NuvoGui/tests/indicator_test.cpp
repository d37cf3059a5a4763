// The status lamp: lamp states to steady or blinking pictures on the frame's static control,
// blinking order and interval (also when attached later), calls from other threads.
#include "LoadableModules/NuvoGui/gui/IndicatorServiceImpl.h"
#include "LoadableModules/NuvoGui/tests/GuiTestSupport.h"
#include "testing/support/Files.h"

#include <gtest/gtest.h>

#include <atomic>

namespace {

using namespace nuvoguitest;
using NuvoGui::IndicatorServiceImpl;
using win::HWND;

class IndicatorTest : public HeadlessDesktopTest {
protected:
    void SetUp() override {
        HeadlessDesktopTest::SetUp();
        for (std::uint32_t id : IndicatorServiceImpl::PICTURE_RESOURCES)
            writeSolidPng(m_pictures.path() / (std::to_string(id) + ".png"), 25, 25);
        m_desktop->setResourceFolder(m_pictures.path());
        m_frame.create(0, {100, 100, 345, 400}, L"frame", win::WS_OVERLAPPEDWINDOW | win::WS_VISIBLE);
        m_service = std::make_unique<IndicatorServiceImpl>();
    }
    void TearDown() override {
        m_service.reset();
        m_frame.destroyWindow();
        HeadlessDesktopTest::TearDown();
    }

    // The frame's "Indicator" control, taken over by the service.
    HWND attach() {
        win::CreateStruct create;
        create.parent = m_frame.handle();
        create.className = win::CLASS_STATIC;
        create.text = L"Indicator";
        create.style = 0x5400000E;
        create.rect = {219, 60, 244, 85};
        m_control = win::createWindow(create);
        m_service->attachWindow(m_control);
        return m_control;
    }
    // The picture number the control shows (-1: none of the six).
    int shown() {
        const auto bitmap =
            static_cast<win::HBITMAP>(win::sendMessage(m_control, win::STM_GETIMAGE, win::IMAGE_BITMAP));
        for (int i = 0; i < IndicatorServiceImpl::PICTURE_COUNT; ++i)
            if (bitmap != 0 && bitmap == m_service->pictureBitmap(i))
                return i;
        return -1;
    }
    // The pictures shown at each of `ticks` steps of `ms`.
    std::vector<int> sequence(std::uint32_t ms, int ticks) {
        std::vector<int> seen;
        for (int i = 0; i < ticks; ++i) {
            advance(ms);
            seen.push_back(shown());
        }
        return seen;
    }

    testsupport::TempDir m_pictures{"nuvogui-lamp"};
    RecordingWindow m_frame;
    std::unique_ptr<IndicatorServiceImpl> m_service;
    HWND m_control = 0;
};

TEST_F(IndicatorTest, PicturesAreLoadedAndSized) {
    for (int i = 0; i < IndicatorServiceImpl::PICTURE_COUNT; ++i)
        EXPECT_NE(m_service->pictureBitmap(i), 0u) << i;
    EXPECT_EQ(m_service->getPictureSize(), (win::Size{25, 25}));
}

TEST_F(IndicatorTest, SteadyLampStatesShowAtOnceAndReportTheirState) {
    attach();
    struct Case {
        std::int32_t lamp;
        int picture;
        std::int32_t state;
    };
    for (const Case c : {Case{6, 2, 2}, Case{9, 3, 3}, Case{5, 1, 0}, Case{1, 0, 0}}) {
        SCOPED_TRACE(c.lamp);
        m_service->setIndicator(c.lamp);
        EXPECT_EQ(shown(), c.picture);
        EXPECT_EQ(m_service->getIndicatorState(), c.state);
        advance(2000);
        EXPECT_EQ(shown(), c.picture);
    }
}

TEST_F(IndicatorTest, FlashingLampStatesAlternateWithPictureZeroFromTheFirstTick) {
    attach();
    struct Case {
        std::int32_t lamp;
        int colour;
    };
    for (const Case c : {Case{2, 1}, Case{3, 2}, Case{4, 2}, Case{7, 2}, Case{8, 3}, Case{10, 3}}) {
        SCOPED_TRACE(c.lamp);
        m_service->setIndicator(6); // steady red first
        m_service->setBlinkInterval(500);
        m_service->setIndicator(c.lamp);
        // Nothing changes before the first tick, and the state is the last steady one.
        EXPECT_EQ(shown(), 2);
        EXPECT_EQ(m_service->getIndicatorState(), 2);
        advance(499);
        EXPECT_EQ(shown(), 2);
        advance(1);
        EXPECT_EQ(shown(), 0);
        EXPECT_EQ(sequence(500, 3), (std::vector<int>{c.colour, 0, c.colour}));
    }
}

TEST_F(IndicatorTest, UnknownLampStatesChangeNothing) {
    attach();
    m_service->setBlinkInterval(100);
    m_service->setIndicator(8);
    advance(100);
    ASSERT_EQ(shown(), 0);
    for (std::int32_t lamp : {0, 11, -1}) {
        m_service->setIndicator(lamp);
        EXPECT_EQ(sequence(100, 2), (std::vector<int>{3, 0})) << lamp;
    }
}

TEST_F(IndicatorTest, SteadyStateWhileBlinkingStopsTheTimer) {
    attach();
    m_service->setBlinkInterval(125);
    m_service->setIndicator(2);
    advance(125);
    ASSERT_EQ(shown(), 0);
    m_service->setIndicator(6);
    EXPECT_EQ(shown(), 2);
    EXPECT_EQ(sequence(125, 4), (std::vector<int>(4, 2)));
}

TEST_F(IndicatorTest, FlashingAfterSteadyKeepsTheLastNonZeroInterval) {
    attach();
    m_service->setBlinkInterval(500);
    m_service->setIndicator(5); // steady green: the stored interval is reset
    ASSERT_EQ(shown(), 1);
    m_service->setIndicator(8); // no new interval given
    advance(499);
    EXPECT_EQ(shown(), 1);
    advance(1);
    EXPECT_EQ(shown(), 0);
    EXPECT_EQ(sequence(500, 2), (std::vector<int>{3, 0}));
}

TEST_F(IndicatorTest, StateGivenBeforeTheWindowIsShownOnAttach) {
    // Blinking remembered: attaching starts it at the stored interval.
    m_service->setBlinkInterval(125);
    m_service->setIndicator(3);
    attach();
    const int before = shown();
    advance(124);
    EXPECT_EQ(shown(), before);
    advance(1);
    EXPECT_EQ(shown(), 0);
    EXPECT_EQ(sequence(125, 3), (std::vector<int>{2, 0, 2}));
}

TEST_F(IndicatorTest, SteadyPictureGivenBeforeTheWindowIsShownOnAttach) {
    m_service->setSteadyPicture(5);
    EXPECT_EQ(m_service->getIndicatorState(), 5);
    attach();
    EXPECT_EQ(shown(), 5);
}

TEST_F(IndicatorTest, PictureOutsideTheSixIsRefusedAndChangesNothing) {
    attach();
    m_service->setSteadyPicture(4);
    EXPECT_EQ(shown(), 4);
    EXPECT_EQ(m_service->getIndicatorState(), 4);
    for (std::int32_t picture : {6, -1})
        EXPECT_THROW(m_service->setSteadyPicture(picture), DidaruzuDovodoro::bad_indicator_state_exception);
    EXPECT_EQ(shown(), 4);
    EXPECT_EQ(m_service->getIndicatorState(), 4);
}

TEST_F(IndicatorTest, WithoutWindowOnlyStoresAndAfterItsDestructionToo) {
    m_service->setIndicator(9);
    EXPECT_EQ(m_service->getIndicatorState(), 3);
    attach();
    EXPECT_EQ(shown(), 3);
    ASSERT_TRUE(win::destroyWindow(m_control));
    m_service->setBlinkInterval(100);
    m_service->setIndicator(2);
    m_service->setIndicator(6);
    advance(500);
    EXPECT_EQ(m_service->getIndicatorState(), 2);
}

TEST_F(IndicatorTest, CallsFromAnotherThreadAreShownByTheGuiThread) {
    attach();
    std::atomic<int> done{0};
    {
        WorkerThread caller("lamp caller", [&] {
            m_service->setIndicator(6);
            done = 1;
            m_service->setBlinkInterval(250);
            m_service->setIndicator(10);
            done = 2;
        });
        ASSERT_TRUE(pumpUntil([&] { return done.load() == 2; }));
    }
    EXPECT_EQ(shown(), 2);
    EXPECT_EQ(sequence(250, 2), (std::vector<int>{0, 3}));
}

// The module's own pictures: six lamps of 25 x 25.
using ModulePicturesTest = HeadlessDesktopTest;

TEST_F(ModulePicturesTest, LampPicturesAreTheModulesOwn) {
    IndicatorServiceImpl service;
    for (int i = 0; i < IndicatorServiceImpl::PICTURE_COUNT; ++i) {
        ASSERT_NE(service.pictureBitmap(i), 0u) << i;
        EXPECT_EQ(win::getBitmapSize(service.pictureBitmap(i)), (win::Size{25, 25})) << i;
    }
}

} // namespace
