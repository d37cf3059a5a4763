// The display variant of the frame: where it places its elements, which controls it creates, how
// the audio interface, the keypad state and the headset indicator work its buttons, its pairing
// dialog set and its browser.
#include "LoadableModules/NuvoGui/gui/DisplayGui.h"

#include "LoadableModules/NuvoGui/gui/DisplayServices.h"
#include "LoadableModules/NuvoGui/gui/IndicatorServiceImpl.h"
#include "LoadableModules/NuvoGui/gui/TrainingDialogs.h"
#include "LoadableModules/NuvoGui/tests/GuiTestSupport.h"
#include "LoadableModules/NuvoGui/tests/HeadsetFakes.h"
#include "testing/support/CapturingLogger.h"

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

namespace {

using NuvoGui::DisplayGui;
namespace win = DidaruzuDovodoro::Platform::Windowing;
using DidaruzuDovodoro::Audio::AudioPathEventListenerV1;

// The audio path controller: an active interface type, and the listeners told of a change.
class FakeAudioPath : public DidaruzuDovodoro::Audio::AudioPathControlServiceV1 {
public:
    // Holds the listener weakly, as a registration must not keep the frame's listener alive.
    void registerListener(std::shared_ptr<AudioPathEventListenerV1> listener) override {
        std::lock_guard lock(m_mutex);
        m_listeners.push_back(listener);
        ++registrations;
    }
    void unregisterListener(std::shared_ptr<AudioPathEventListenerV1> listener) override {
        std::lock_guard lock(m_mutex);
        // An expired entry locks to null and so does not match a live listener; it stays in the
        // list, and change passes over it.
        std::erase_if(m_listeners, [&](const auto& weak) { return weak.lock() == listener; });
        // Counts the calls, whether or not an entry was removed, so a test can tell one
        // unregistration from two.
        ++unregistrations;
    }
    int32_t getActiveAiType() override { return activeType; }
    int32_t getActiveAiId() override { return 0; }
    bool getHeadsetInfo(HeadsetInfo&) override { return false; }
    std::shared_ptr<DidaruzuDovodoro::Audio::InputAudioStream> getInputStream(int32_t) override {
        return nullptr;
    }
    std::shared_ptr<DidaruzuDovodoro::Audio::OutputAudioStream> getOutputStream(int32_t) override {
        return nullptr;
    }
    int32_t getSpeechOutDelay() override { return 0; }
    int32_t matchOutputSampleRate() override { return 0; }
    bool restartCurrentAiConnection() override { return true; }

    // The interface changes: every listener is told.
    void change(int32_t type) {
        // Stored before anyone is told, so a listener that asks for the active type from inside
        // its callback gets the new one.
        activeType = type;
        // The listeners are called from a copy, with the lock released. The mutex is not
        // recursive, so a listener that registered or unregistered during its callback would
        // otherwise block for good.
        std::vector<std::weak_ptr<AudioPathEventListenerV1>> listeners;
        {
            std::lock_guard lock(m_mutex);
            listeners = m_listeners;
        }
        for (const auto& weak : listeners)
            if (auto listener = weak.lock())
                listener->onAiChange(type);
    }

    // Read and written without the mutex, hence atomic.
    std::atomic<int32_t> activeType{DidaruzuDovodoro::Audio::AI_TYPE_NONE};
    int registrations = 0;
    int unregistrations = 0;

private:
    std::mutex m_mutex;
    std::vector<std::weak_ptr<AudioPathEventListenerV1>> m_listeners;
};

// Needs no frame: the pictures are loaded straight from the resources.
class PicturesTest : public nuvoguitest::HeadlessDesktopTest {};

// Every picture the display loads, at its size; strips cut into their number of pictures.
TEST_F(PicturesTest, EachPictureHasItsSizeAndEachStripItsPictures) {
    struct Case {
        std::uint32_t id;
        win::Size size;
        std::int32_t pictureWidth; // 0: not a strip
        int pictures;
    };
    // For a strip, the count is its width divided by the picture width: 138 is 448 wide with
    // pictures of 56, which gives 8, and 174 is 240 wide with pictures of 24, which gives 10. 180
    // is a strip of one, so it has a picture width of 64 and not 0.
    const Case cases[] = {
        {112, {25, 25}, 0, 0},    {113, {25, 25}, 0, 0},   {114, {25, 25}, 0, 0},   {115, {25, 25}, 0, 0},
        {146, {25, 25}, 0, 0},    {147, {25, 25}, 0, 0},   {138, {448, 56}, 56, 8}, {169, {140, 24}, 70, 2},
        {170, {140, 24}, 70, 2},  {171, {140, 24}, 70, 2}, {172, {96, 24}, 48, 2},  {173, {96, 24}, 48, 2},
        {174, {240, 24}, 24, 10}, {180, {64, 64}, 64, 1},
    };
    for (const Case& c : cases) {
        const win::HBITMAP bitmap = win::loadBitmap(c.id);
        // Fatal, since neither the size nor the strip check means anything without a bitmap.
        ASSERT_NE(bitmap, 0u) << c.id;
        EXPECT_EQ(win::getBitmapSize(bitmap), c.size) << c.id;
        // Released before the jump for single pictures, so both kinds free it. The image list
        // below is loaded by id and does not need this handle.
        win::deleteObject(bitmap);
        if (c.pictureWidth == 0)
            continue;
        const win::HIMAGELIST list = win::imageListLoad(c.id, c.pictureWidth, win::rgb(190, 193, 189));
        EXPECT_EQ(win::imageListCount(list), c.pictures) << c.id;
        win::imageListDestroy(list);
    }
    // Only checked for not being empty; the placement test works out its rectangles from whatever
    // size the logo has.
    const win::HBITMAP logo = win::loadBitmap(NuvoGui::BITMAP_LOGO);
    EXPECT_FALSE(win::getBitmapSize(logo) == win::Size{});
    win::deleteObject(logo);
}

// The audio path is registered for every test, but the frame is left to createFrame, because a
// test chooses there whether a pairing service exists.
class DisplayGuiTest : public nuvoguitest::HeadlessDesktopTest {
protected:
    void SetUp() override {
        HeadlessDesktopTest::SetUp();
        m_directory->registerService(DidaruzuDovodoro::Audio::AudioPathControlServiceV1::REGISTRATION_NAME,
                                     m_audio);
    }
    void TearDown() override {
        // A test may have destroyed the window itself, so this is done only while there is one. It
        // comes before the release of the frame and before the desktop is torn down.
        if (m_frame && m_frame->isWindow())
            m_frame->destroyWindow();
        m_frame.reset();
        HeadlessDesktopTest::TearDown();
    }

    // Registers the services first and builds the frame afterwards, so the frame finds them in the
    // directory as it creates its window. With false the pairing service is simply absent. A fatal
    // failure in here returns to the test, which goes on.
    void createFrame(bool withPairing = true) {
        if (withPairing)
            m_directory->registerService(DidaruzuDovodoro::Audio::OmbraPairingServiceV1::REGISTRATION_NAME,
                                         m_pairing);
        m_frame =
            std::make_shared<DisplayGui>(std::make_shared<NuvoGui::SystemMessageNotificationServiceImpl>(),
                                         m_indicator, m_training, m_directory, m_logger, m_systrings);
        ASSERT_NE(m_frame->createFrameWindow(), 0u);
        win::showWindow(m_frame->handle(), win::SW_SHOWNORMAL);
        // Brings every test to the same client area of 640 by 480, on which the expected
        // rectangles rest.
        ASSERT_TRUE(win::driver::resize(m_frame->handle(), 640, 480));
        pump();
    }
    // Gives 0 when the frame has no such control, which one test uses to show that the indicator
    // is absent.
    win::HWND child(std::int32_t id) { return win::driver::find(m_frame->handle(), id); }
    // Pumps after the switch, so the buttons have taken their new state when it returns.
    void setKeys(bool enabled) {
        if (enabled)
            m_frame->enableKeys();
        else
            m_frame->disableKeys();
        pump();
    }

    std::shared_ptr<nuvoguitest::FakeDirectory> m_directory = std::make_shared<nuvoguitest::FakeDirectory>();
    std::shared_ptr<FakeAudioPath> m_audio = std::make_shared<FakeAudioPath>();
    std::shared_ptr<nuvoguitest::FakePairingService> m_pairing =
        std::make_shared<nuvoguitest::FakePairingService>();
    std::shared_ptr<nuvoguitest::FakeSystrings> m_systrings = std::make_shared<nuvoguitest::FakeSystrings>();
    std::shared_ptr<NuvoGui::TrainingServiceImpl> m_training =
        std::make_shared<NuvoGui::TrainingServiceImpl>();
    std::shared_ptr<NuvoGui::IndicatorServiceImpl> m_indicator =
        std::make_shared<NuvoGui::IndicatorServiceImpl>();
    std::shared_ptr<testsupport::CapturingLogger> m_logger = std::make_shared<testsupport::CapturingLogger>();
    std::shared_ptr<DisplayGui> m_frame;
};

TEST_F(DisplayGuiTest, ElementsArePlacedByTheirGraphicIds) {
    createFrame();
    win::Rect client;
    win::getClientRect(m_frame->handle(), client);
    // Fatal, because every rectangle below is worked out from this size.
    ASSERT_EQ(client, (win::Rect{0, 0, 640, 480}));
    const win::Size logo = win::getBitmapSize(win::loadBitmap(NuvoGui::BITMAP_LOGO));
    const win::Size lamp = m_indicator->getPictureSize();
    // The indicator sits in the top right corner with a margin of 2, so its right edge is 640 - 2
    // = 638 and its left edge depends on the lamp picture.
    const win::Rect indicator{638 - lamp.cx, 2, 638, 2 + lamp.cy};
    // The first four ids are squares of 59 set 60 apart: id 2 runs from 2 * 60 = 120 to 179. The
    // logo ends 2 to the left of the indicator. The area below the buttons starts at 59 + 2 = 61
    // and ends at 480 - 2 = 478; ids 12 to 14 start 8 lower. Id 9 lies one further in on each side
    // and follows the text's bottom edge. 8 and 10 belong to no element and give an empty
    // rectangle.
    const std::pair<std::uint32_t, win::Rect> cases[] = {
        {0, {0, 0, 59, 59}},
        {1, {60, 0, 119, 59}},
        {2, {120, 0, 179, 59}},
        {3, {180, 0, 239, 59}},
        {4, {indicator.left - 2 - logo.cx, 2, indicator.left - 2, 2 + logo.cy}},
        {5, {2, 61, 638, 478}},
        {6, indicator},
        {7, {indicator.left, indicator.bottom + 5, indicator.left + 24, indicator.bottom + 29}},
        {9, {3, m_frame->textBottom() + 3, 637, 477}},
        {11, {2, 61, 638, 478}},
        {12, {2, 69, 638, 478}},
        {13, {2, 69, 638, 478}},
        {14, {2, 69, 638, 478}},
        {8, {}},
        {10, {}},
    };
    for (const auto& [id, rect] : cases)
        EXPECT_EQ(m_frame->calculateRect(id), rect) << "graphic id " << id;
    // An unknown id is also logged with its number, so an empty rectangle can be traced to its
    // cause.
    EXPECT_TRUE(m_logger->contains(L"Unknown GraphicID : 8"));
    EXPECT_TRUE(m_logger->contains(L"Unknown GraphicID : 10"));
    // The logo window was put at its rectangle.
    win::Rect logoWindow;
    ASSERT_TRUE(win::getWindowRect(m_frame->logoWindow(), logoWindow));
    // Only the width is compared, as the window rectangle is in screen coordinates and its
    // position depends on the frame's.
    EXPECT_EQ(logoWindow.width(), logo.cx);
}

TEST_F(DisplayGuiTest, WindowCreationMakesTheButtonsTheBrowserAndThePairingSet) {
    createFrame();
    const std::pair<std::int32_t, const wchar_t*> buttons[] = {
        {101, L"Play"}, {40005, L"Plus"}, {40006, L"Minus"}, {40007, L"Operator"}};
    for (const auto& [id, text] : buttons) {
        const win::HWND button = child(id);
        ASSERT_NE(button, 0u) << id;
        EXPECT_EQ(win::getWindowText(button), text);
        EXPECT_FALSE(win::isWindowEnabled(button)) << "buttons start disabled";
    }
    // The two indexes checked are the first and the last of the strip's eight pictures, so both
    // ends of the range are covered.
    EXPECT_EQ(m_frame->button(0).imageIndex(NuvoGui::OvraBitmapButton::IMAGE_NORMAL), 0);
    EXPECT_EQ(m_frame->button(3).imageIndex(NuvoGui::OvraBitmapButton::IMAGE_DISABLED), 7);
    EXPECT_EQ(win::imageListCount(m_frame->commandPictures()), 8);

    const win::HWND browser = m_frame->browser().handle();
    EXPECT_EQ(win::getClassName(browser), win::CLASS_BROWSER_HOST);
    // The browser window exists from the start but stays hidden until there is something to show.
    EXPECT_FALSE(win::isWindowVisible(browser));
    EXPECT_NE(win::getWindowExStyle(browser) & win::WS_EX_CLIENTEDGE, 0u);

    const win::HWND headset = child(40040);
    ASSERT_NE(headset, 0u);
    EXPECT_EQ(win::getWindowText(headset), L"DRAVO Pairing");
    EXPECT_EQ(m_frame->headsetIndicator().imageIndex(NuvoGui::OvraBitmapButton::IMAGE_NORMAL), 4);

    EXPECT_TRUE(m_frame->pairingDialogSet().isWindowVisible());
    // One registration here and one unregistration at the end: a second listener would be told of
    // each change twice.
    EXPECT_EQ(m_audio->registrations, 1);

    // The window's end unregisters the audio listener.
    m_frame->destroyWindow();
    // The test still holds the frame object, so the listener is removed by the window's end and
    // not by the destructor. TearDown then finds no window to destroy.
    EXPECT_EQ(m_audio->unregistrations, 1);
}

// The pairing service is optional: createFrame still has to succeed, only the indicator is left
// out and no headset counts as connected.
TEST_F(DisplayGuiTest, WithoutThePairingServiceThereIsNoHeadsetIndicator) {
    createFrame(false);
    EXPECT_EQ(child(40040), 0u);
    EXPECT_FALSE(m_frame->isHeadsetConnected());
}

TEST_F(DisplayGuiTest, ButtonsFollowTheKeypadAndTheAudioInterface) {
    createFrame();
    const win::HWND play = child(101);
    const win::HWND headset = child(40040);
    struct Case {
        bool keys;
        int32_t audio;
        bool buttons;
        bool indicator;
    };
    // The command buttons need both the keypad and a wired or wireless headset interface. The
    // indicator needs the keypad alone, so a headset can still be paired while no usable interface
    // is active.
    const Case cases[] = {
        {true, DidaruzuDovodoro::Audio::AI_TYPE_WIRED_ANALOG, true, true},
        {true, DidaruzuDovodoro::Audio::AI_TYPE_WIRELESS_HEADSET, true, true},
        {true, DidaruzuDovodoro::Audio::AI_TYPE_AUDIO_CARD, false, true},
        {true, DidaruzuDovodoro::Audio::AI_TYPE_NONE, false, true},
        {false, DidaruzuDovodoro::Audio::AI_TYPE_WIRED_ANALOG, false, false},
    };
    for (const Case& c : cases) {
        m_audio->change(c.audio);
        setKeys(c.keys);
        pump();
        EXPECT_EQ(win::isWindowEnabled(play), c.buttons) << c.audio << " keys " << c.keys;
        // Together with the first button this checks both ends of the row.
        EXPECT_EQ(win::isWindowEnabled(child(40007)), c.buttons);
        EXPECT_EQ(win::isWindowEnabled(headset), c.indicator);
    }

    // Enabled buttons are picture buttons that send their command to the frame.
    m_audio->change(DidaruzuDovodoro::Audio::AI_TYPE_WIRED_ANALOG);
    // The last case left the keys off, so they are switched on again before the click.
    setKeys(true);
    EXPECT_TRUE(win::driver::click(child(40005)));
}

TEST_F(DisplayGuiTest, TheHeadsetIndicatorAndTheAudioInterfaceShowAndHideThePairingSet) {
    createFrame();
    // The indicator is disabled along with the keypad, so the clicks below need the keys.
    setKeys(true);
    NuvoGui::DravoDialogSet& set = m_frame->pairingDialogSet();
    ASSERT_TRUE(set.isWindowVisible());
    ASSERT_TRUE(win::driver::click(child(40040)));
    pump();
    EXPECT_FALSE(set.isWindowVisible());

    // The wireless headset becoming active leaves the set alone; any other interface shows it.
    m_audio->change(DidaruzuDovodoro::Audio::AI_TYPE_WIRELESS_HEADSET);
    pump();
    // The click above hid the set, so a wireless change that wrongly showed it would be seen here.
    EXPECT_FALSE(set.isWindowVisible());
    m_audio->change(DidaruzuDovodoro::Audio::AI_TYPE_WIRED_ANALOG);
    pump();
    EXPECT_TRUE(set.isWindowVisible());

    // Two clicks in a row, with no audio change between them, show that the indicator toggles the
    // set: the first hides it, the second brings it back.
    ASSERT_TRUE(win::driver::click(child(40040)));
    pump();
    EXPECT_FALSE(set.isWindowVisible());
    ASSERT_TRUE(win::driver::click(child(40040)));
    pump();
    EXPECT_TRUE(set.isWindowVisible());
}

TEST_F(DisplayGuiTest, TheTrainingPromptBlocksTheHeadsetIndicatorAndTheBrowser) {
    createFrame();
    setKeys(true);
    m_audio->change(DidaruzuDovodoro::Audio::AI_TYPE_WIRED_ANALOG);
    pump();
    NuvoGui::DravoDialogSet& set = m_frame->pairingDialogSet();
    ASSERT_TRUE(set.isWindowVisible());
    EXPECT_TRUE(m_frame->browser().isAllowed());

    m_training->show();
    pump();
    ASSERT_TRUE(m_training->isVisible());
    // The indicator can still be clicked while the prompt shows; it is the command that has no
    // effect.
    ASSERT_TRUE(win::driver::click(child(40040)));
    pump();
    EXPECT_TRUE(set.isWindowVisible()) << "the click did nothing while the prompt shows";
    // The type is the same as before. The event is sent again so that the frame handles an
    // interface change while the prompt shows, and the browser must not be allowed afterwards.
    m_audio->change(DidaruzuDovodoro::Audio::AI_TYPE_WIRED_ANALOG);
    pump();
    EXPECT_FALSE(m_frame->browser().isAllowed());

    m_training->hide();
    m_audio->change(DidaruzuDovodoro::Audio::AI_TYPE_WIRED_ANALOG);
    pump();
    EXPECT_TRUE(m_frame->browser().isAllowed());
    // The same click as before now hides the set, which shows that the prompt alone had held it
    // back.
    ASSERT_TRUE(win::driver::click(child(40040)));
    pump();
    EXPECT_FALSE(set.isWindowVisible());
}

TEST_F(DisplayGuiTest, DisplayGoesToTheBrowserAndRefusesForeignAddresses) {
    createFrame();
    m_frame->display(L"http://127.0.0.1:1/page");
    EXPECT_EQ(m_frame->browser().currentAddress(), L"http://127.0.0.1:1/page");
    // A refused address leaves the browser on the page it had; the check after it expects the
    // loopback page, not a blank one.
    m_frame->display(L"file:///etc/passwd");
    EXPECT_EQ(m_frame->browser().currentAddress(), L"http://127.0.0.1:1/page");
    m_frame->display(L"");
    EXPECT_EQ(m_frame->browser().currentAddress(), L"");
}

} // namespace
