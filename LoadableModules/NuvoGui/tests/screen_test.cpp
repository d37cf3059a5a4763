// The display's frames on a real screen (the GTK backend, run under xvfb-run): each variant opens,
// paints its pictures where its layout puts them and is kept as a screenshot; the lamp shows the
// indicator's state and blinks on the timer; the display variant's browser shows a local page.
// Screenshots of the variants are kept in <build>/screenshots/<variant>.png (the shown page in
// DisplayGui-page.png).
#include "LoadableModules/NuvoGui/gui/DisplayGui.h"
#include "LoadableModules/NuvoGui/gui/FrameVariants.h"
#include "LoadableModules/NuvoGui/tests/FrameFakes.h"
#include "LoadableModules/NuvoGui/tests/PngImage.h"
#include "Platform/Windowing/Backend.h"
#include "testing/support/ChildProcess.h"
#include "testing/support/Files.h"
#include "testing/support/FreePort.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace win = DidaruzuDovodoro::Platform::Windowing;
using namespace std::chrono_literals;

using nuvoguitest::Colour;
using nuvoguitest::Image;
using nuvoguitest::readPng;

// The pictures' colours (res/make_pictures.py).
constexpr Colour LAMP_RED{220, 30, 30};
constexpr Colour LAMP_OFF{150, 150, 150};
constexpr Colour LOGO_BLUE{30, 80, 200};
constexpr Colour PAGE_GREEN{0, 255, 0};

class ScreenTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!win::gtkBackendAvailable())
            GTEST_SKIP() << "no display (run under xvfb-run)";
        win::DesktopOptions options;
        options.backend = win::BackendKind::GTK;
        options.manualClock = true;
        options.resourceFolder = NuvoGui::pictureFolder();
        m_desktop = win::Desktop::open(options);
        ASSERT_EQ(m_desktop->backendKind(), win::BackendKind::GTK);
        // The services the frames find, as the headless frame tests register them.
        systemMessages = std::make_shared<NuvoGui::SystemMessageNotificationServiceImpl>();
        indicator = std::make_shared<NuvoGui::IndicatorServiceImpl>();
        training = std::make_shared<NuvoGui::TrainingServiceImpl>();
        directory->services[DidaruzuDovodoro::EnvironmentServiceV1::REGISTRATION_NAME] =
            std::make_shared<testsupport::MapEnvironment>(std::map<std::wstring, std::wstring>{
                {L"SwVersion.Displayed", L"4.2"},
                {L"SwVersion.LangID", L"7"},
                {L"SwVersion.TargetHardware", L"T9"},
                {L"Device.Type", L"Standard"},
                {L"Device.Id", L"D-17"},
            });
        config->set(L"enableVoiceSwitchMenu", L"1");
        config->set(L"printerport", L"");
        directory->services[DidaruzuDovodoro::MaintenanceModeServiceV1::REGISTRATION_NAME] = maintenance;
        directory->services[ConfigParamSvcV1::REGISTRATION_NAME] = config;
        directory->services[DidaruzuDovodoro::InProcessModuleLoaderServiceV2::REGISTRATION_NAME] = loader;
        directory->services[DidaruzuDovodoro::Audio::OmbraPairingServiceV1::REGISTRATION_NAME] = pairing;
    }

    void TearDown() override {
        if (frame && frame->isWindow())
            frame->destroyWindow();
        frame.reset();
        indicator.reset();
        training.reset();
        systemMessages.reset();
        if (m_desktop)
            m_desktop->close();
        m_desktop.reset();
    }

public:
    template <class Variant> std::shared_ptr<Variant> open() {
        auto made = std::make_shared<Variant>(systemMessages, indicator, training, directory, log, systrings);
        frame = made;
        EXPECT_NE(frame->createFrameWindow(), 0u);
        frame->showWindow(win::SW_SHOW);
        frame->setKeypadEventReceiver(receiver);
        return made;
    }

    // Runs the layer's and GTK's queues until `done` holds or the bound passes.
    bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds bound = 15s) {
        return nuvoguitest::pumpUntil(*m_desktop, done, bound);
    }

    // The frame's screenshot written to the file and read back.
    std::optional<Image> shoot(const std::filesystem::path& file) {
        std::filesystem::remove(file);
        if (!win::driver::screenshot(frame->handle(), file))
            return std::nullopt;
        return readPng(file);
    }
    std::optional<Image> shoot() { return shoot(m_dir / "shot.png"); }

    // The colour at a point of a child window (its client coordinates) in a screenshot of the
    // frame. The screenshot is the whole top-level window: the client area is its bottom right
    // part (a menu bar above it).
    Colour colourIn(const Image& image, win::HWND control, win::Point point) {
        win::Rect client;
        if (!win::getClientRect(frame->handle(), client))
            return {};
        win::mapWindowPoints(control, frame->handle(), &point, 1);
        return image.at(point.x + image.width - client.width(), point.y + image.height - client.height());
    }
    Colour lampColour(const Image& image) {
        win::Rect lamp;
        win::getClientRect(frame->indicatorWindow(), lamp);
        return colourIn(image, frame->indicatorWindow(), {lamp.width() / 2, lamp.height() / 2});
    }
    // Screenshots until the lamp shows the colour or the bound passes; the last lamp seen.
    Colour lampUntil(Colour expected, std::chrono::milliseconds bound = 5s) {
        Colour shown;
        pumpUntil(
            [&] {
                const auto image = shoot();
                shown = image ? lampColour(*image) : Colour{};
                return shown.near(expected);
            },
            bound);
        return shown;
    }

protected:
    testsupport::TempDir m_dir{"nuvogui-screen"};
    std::shared_ptr<win::Desktop> m_desktop;
    std::shared_ptr<testsupport::CapturingLogger> log = std::make_shared<testsupport::CapturingLogger>();
    std::shared_ptr<nuvoguitest::FakeSystrings> systrings =
        std::make_shared<nuvoguitest::FakeSystrings>(nuvoguitest::frameTexts());
    std::shared_ptr<testsupport::MapServiceDirectory> directory =
        std::make_shared<testsupport::MapServiceDirectory>();
    std::shared_ptr<nuvoguitest::FakeMaintenanceService> maintenance =
        std::make_shared<nuvoguitest::FakeMaintenanceService>();
    std::shared_ptr<nuvoguitest::FakeConfigParams> config = std::make_shared<nuvoguitest::FakeConfigParams>();
    std::shared_ptr<nuvoguitest::FakeModuleLoader> loader = std::make_shared<nuvoguitest::FakeModuleLoader>();
    std::shared_ptr<nuvoguitest::FakePairingService> pairing =
        std::make_shared<nuvoguitest::FakePairingService>();
    std::shared_ptr<nuvoguitest::RecordingReceiver> receiver =
        std::make_shared<nuvoguitest::RecordingReceiver>();
    std::shared_ptr<NuvoGui::SystemMessageNotificationServiceImpl> systemMessages;
    std::shared_ptr<NuvoGui::IndicatorServiceImpl> indicator;
    std::shared_ptr<NuvoGui::TrainingServiceImpl> training;
    std::shared_ptr<NuvoGui::NuvoMainFrame> frame;
};

// Each variant paints its lamp (off after the start) and its logo where its layout puts them; the
// screenshot is kept.
TEST_F(ScreenTest, EachVariantPaintsItsLampAndLogoAndIsKeptAsAScreenshot) {
    struct Case {
        const char* name;
        std::function<void(ScreenTest&)> open;
        std::int32_t width; // the variant's own window width
        win::Size client;   // given after the creation; empty: the variant's own size
    };
    const Case cases[] = {
        {"StandardNuvoGui", [](ScreenTest& t) { t.open<NuvoGui::StandardNuvoGui>(); }, 245, {}},
        {"WenkWearableNuvoGui", [](ScreenTest& t) { t.open<NuvoGui::WenkWearableNuvoGui>(); }, 245, {}},
        {"GlyphonWearableNuvoGui", [](ScreenTest& t) { t.open<NuvoGui::GlyphonWearableNuvoGui>(); }, 245, {}},
        // Its client area as the display's own tests give it.
        {"DisplayGui", [](ScreenTest& t) { t.open<NuvoGui::DisplayGui>(); }, 640, {640, 480}},
    };
    const std::filesystem::path kept = NUVOGUI_SCREENSHOT_DIR;
    std::filesystem::create_directories(kept);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.open(*this);
        ASSERT_NE(frame->handle(), 0u);
        win::Rect own;
        ASSERT_TRUE(win::getWindowRect(frame->handle(), own));
        EXPECT_EQ(own.width(), c.width);
        if (c.client.cx > 0) {
            ASSERT_TRUE(win::driver::resize(frame->handle(), c.client.cx, c.client.cy));
        }
        const auto file = kept / (std::string(c.name) + ".png");
        std::optional<Image> image;
        win::Rect logo;
        ASSERT_TRUE(win::getClientRect(frame->logoWindow(), logo));
        // The first frames may still be on their way to the server.
        const bool painted = pumpUntil([&] {
            image = shoot(file);
            return image && lampColour(*image).near(LAMP_OFF) &&
                   colourIn(*image, frame->logoWindow(), {logo.width() / 2, 1}).near(LOGO_BLUE);
        });
        ASSERT_TRUE(image) << "no screenshot";
        EXPECT_TRUE(painted) << "lamp " << lampColour(*image) << ", logo "
                             << colourIn(*image, frame->logoWindow(), {logo.width() / 2, 1});
        // The logo's white ground under its top bar.
        EXPECT_TRUE(colourIn(*image, frame->logoWindow(), {logo.width() / 2, 5}).near({255, 255, 255}));
        std::cout << "screenshot of " << c.name << ": " << file.string() << std::endl;
        frame->destroyWindow();
        frame.reset();
        win::pumpMessages();
    }
}

// A service thread sets the "on" state: the call reaches the GUI thread and the lamp turns red.
TEST_F(ScreenTest, TheLampIsRedAfterTheOnState) {
    open<NuvoGui::StandardNuvoGui>();
    const Colour before = lampUntil(LAMP_OFF, 15s);
    ASSERT_TRUE(before.near(LAMP_OFF)) << before;
    nuvoguitest::WorkerThread service("IndicatorCaller", [this] { indicator->setIndicator(6); });
    const Colour lamp = lampUntil(LAMP_RED);
    EXPECT_TRUE(lamp.near(LAMP_RED)) << lamp;
    EXPECT_EQ(indicator->getIndicatorState(), 2);
}

// A flashing state alternates the lamp-off picture and the red one on each timer tick, the first
// tick turning the lamp off.
TEST_F(ScreenTest, AFlashingStateAlternatesOnTheTimer) {
    open<NuvoGui::StandardNuvoGui>();
    indicator->setIndicator(6);
    const Colour steady = lampUntil(LAMP_RED, 15s);
    ASSERT_TRUE(steady.near(LAMP_RED)) << steady;
    indicator->setBlinkInterval(400);
    indicator->setIndicator(3);
    // Short of the interval nothing changes (the screenshot draws what the layer holds now).
    m_desktop->advanceTime(399);
    win::pumpMessages();
    const auto early = shoot();
    ASSERT_TRUE(early);
    EXPECT_TRUE(lampColour(*early).near(LAMP_RED)) << lampColour(*early);
    struct Step {
        std::uint32_t ms;
        Colour expected;
    };
    int tick = 0;
    for (const Step step :
         {Step{1, LAMP_OFF}, Step{400, LAMP_RED}, Step{400, LAMP_OFF}, Step{400, LAMP_RED}}) {
        m_desktop->advanceTime(step.ms);
        const Colour lamp = lampUntil(step.expected);
        EXPECT_TRUE(lamp.near(step.expected))
            << "tick " << ++tick << ": expected " << step.expected << ", shown " << lamp;
    }
}

// The display variant shows a page of a local web server in its browser's rectangle.
TEST_F(ScreenTest, DisplayGuiShowsTheLocalPage) {
    testsupport::TempDir site{"nuvogui-site"};
    {
        std::ofstream page(site / "index.html");
        page << "<html><body style='margin:0;background:#00ff00'></body></html>\n";
    }
    const std::uint16_t port = testsupport::freeLoopbackPort();
    testsupport::ChildOptions options;
    options.directory = site.path().string();
    options.output = testsupport::Redirect::null();
    options.error = testsupport::Redirect::null();
    testsupport::ChildProcess server = testsupport::ChildProcess::start(
        {"python3", "-m", "http.server", "--bind", "127.0.0.1", std::to_string(port)}, options);

    auto display = open<NuvoGui::DisplayGui>();
    ASSERT_TRUE(win::driver::resize(display->handle(), 640, 480));
    // The pairing set lies over the browser's rectangle.
    display->pairingDialogSet().showWindow(win::SW_HIDE);
    display->display(L"http://127.0.0.1:" + std::to_wstring(port) + L"/index.html");
    const win::HWND browser = display->browser().handle();
    win::Rect area;
    ASSERT_TRUE(win::getClientRect(browser, area));
    // The browser shows once the server answers; WebKit's page process may be slow under Xvfb.
    // The last screenshot is kept as <build>/screenshots/DisplayGui-page.png.
    std::optional<Image> image;
    Colour shown;
    const bool visible = pumpUntil(
        [&] {
            if (!win::isWindowVisible(browser))
                return false;
            image = shoot(std::filesystem::path(NUVOGUI_SCREENSHOT_DIR) / "DisplayGui-page.png");
            shown = image ? colourIn(*image, browser, {area.width() / 2, area.height() / 2}) : Colour{};
            return shown.near(PAGE_GREEN);
        },
        30s);
    ASSERT_TRUE(visible) << "browser " << (win::isWindowVisible(browser) ? "visible" : "hidden")
                         << ", its centre " << shown << ", the lamp "
                         << (image ? lampColour(*image) : Colour{});
    // The page stays inside its rectangle: the frame's lamp beside it is still drawn.
    EXPECT_TRUE(lampColour(*image).near(LAMP_OFF)) << lampColour(*image);
    EXPECT_TRUE(display->browser().isReady());
}

} // namespace
