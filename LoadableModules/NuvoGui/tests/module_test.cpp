// The display module in process: its phases, the frame variant chosen by the device type, the
// window's topmost switch, the keypad registration, the refocus by the activate event, and a
// shutdown that closes the window and withdraws the services.
#include "LoadableModules/NuvoGui/module/NuvoGuiModule.h"

#include "LoadableModules/NuvoGui/module/GuiDriverCommands.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/NamedEventObject.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "LoadableModules/NuvoGui/gui/DisplayGui.h"
#include "LoadableModules/NuvoGui/gui/DisplayServices.h"
#include "LoadableModules/NuvoGui/gui/FrameVariants.h"
#include "LoadableModules/NuvoGui/gui/IndicatorServiceImpl.h"
#include "LoadableModules/NuvoGui/tests/GuiTestSupport.h"
#include "LoadableModules/NuvoGui/tests/HeadsetFakes.h"
#include "LoadableModules/NuvoGui/tests/UiDriverClient.h"
#include "LoadableModules/VextrelIPM/testsupport/ConfigParamSvcStub.h"
#include "Main/Environment/EnvironmentServiceV1.h"
#include "Main/Keypad/R7KeypadServiceImpl.h"
#include "Platform/Windowing/BrowserView.h"
#include "Platform/Windowing/Desktop.h"
#include "testing/support/CapturingLogger.h"
#include "testing/support/Files.h"
#include "testing/support/TestDataRoot.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <thread>

namespace {

using NuvoGui::chooseFrameVariant;
using NuvoGui::FrameVariant;
using NuvoGui::NuvoGuiModule;
namespace win = DidaruzuDovodoro::Platform::Windowing;

TEST(FrameVariantChoice, FollowsTheDeviceType) {
    const std::pair<const wchar_t*, FrameVariant> cases[] = {
        {L"xZR19y", FrameVariant::GLYPHON_WEARABLE},
        {L"ZR19QM4", FrameVariant::GLYPHON_WEARABLE},
        {L"QM4ZR19", FrameVariant::GLYPHON_WEARABLE},
        {L"QM4", FrameVariant::WENK_WEARABLE},
        {L"aQM4b", FrameVariant::WENK_WEARABLE},
        {L"Pevo", FrameVariant::DISPLAY},
        {L"KLEP", FrameVariant::DISPLAY},
        {L"pevo", FrameVariant::STANDARD},
        {L"KLEP ", FrameVariant::STANDARD},
        {L"Pevo2", FrameVariant::STANDARD},
        {L"zr19", FrameVariant::STANDARD},
        {L"", FrameVariant::STANDARD},
    };
    for (const auto& [deviceType, variant] : cases)
        EXPECT_EQ(chooseFrameVariant(deviceType), variant)
            << std::string(deviceType, deviceType + wcslen(deviceType));
}

class FakeEnvironment : public DidaruzuDovodoro::EnvironmentServiceV1 {
public:
    explicit FakeEnvironment(std::wstring deviceType) : m_deviceType(std::move(deviceType)) {}
    bool getValue(const std::wstring& key, std::wstring& value) override {
        if (key != L"Device.Type")
            return false;
        value = m_deviceType;
        return true;
    }
    void getKeys(std::vector<std::wstring>& keys) override { keys = {L"Device.Type"}; }

private:
    std::wstring m_deviceType;
};

// The host's module thread: hands itself to the module as the thread handle shutdown waits on.
class ModuleThread : public DidaruzuDovodoro::OSIL::Thread {
public:
    explicit ModuleThread(std::shared_ptr<NuvoGuiModule> module)
        : Thread(std::make_shared<DidaruzuDovodoro::NullLogger>(L"test"), "NuvoGuiRun"),
          m_module(std::move(module)) {
        resume();
    }
    ~ModuleThread() override { join(30000); }
    std::optional<std::string> error() {
        join();
        return m_error;
    }
    unsigned long result() {
        join();
        return m_result;
    }

protected:
    std::uint32_t run() override {
        try {
            m_result = m_module->runModuleThread(this);
        } catch (const std::exception& e) {
            m_error = e.what();
        }
        return 0;
    }

private:
    std::shared_ptr<NuvoGuiModule> m_module;
    unsigned long m_result = 99;
    std::optional<std::string> m_error;
};

// Counts the key events the keypad service forwards.
class CountingReceiver : public DidaruzuDovodoro::R7KeypadEventReceiver {
public:
    void plusPressed() override { ++plus; }
    std::atomic<int> plus{0};
};

class NuvoGuiModuleTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_directory->registerService(DidaruzuDovodoro::LanguageSystringServiceV2::REGISTRATION_NAME,
                                     m_systrings);
        m_directory->registerService(ConfigParamSvcV1::REGISTRATION_NAME, m_config);
        m_directory->registerService(
            DidaruzuDovodoro::R7KeypadDeviceRegistryServiceV1::REGISTRATION_NAME,
            std::static_pointer_cast<DidaruzuDovodoro::R7KeypadDeviceRegistryServiceV1>(m_keypad));
        m_keypad->registerReceiver(m_receiver);
    }
    void TearDown() override {
        if (m_thread && m_module)
            m_module->shutdown();
        m_thread.reset();
    }

    void setDeviceType(const std::wstring& deviceType) {
        m_directory->registerService(DidaruzuDovodoro::EnvironmentServiceV1::REGISTRATION_NAME,
                                     std::make_shared<FakeEnvironment>(deviceType));
    }

    // The phases up to run, which goes on a module thread.
    void start() {
        m_module = std::make_shared<NuvoGuiModule>();
        m_module->setLogger(m_logger);
        m_module->setServiceDirectory(m_directory);
        m_module->configure({{NuvoGuiModule::DISPLAY_BACKEND_ITEM, L"headless"}});
        m_module->registerServices();
        m_module->initialize();
        m_thread.emplace(m_module);
    }
    // Waits for the frame window to be shown.
    bool waitForWindow() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline) {
            const win::HWND frame = m_module->getFrameWindow();
            if (frame && win::isWindowVisible(frame))
                return true;
            std::this_thread::yield();
        }
        return false;
    }
    bool waitFor(const std::function<bool()>& condition) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!condition()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::yield();
        }
        return true;
    }
    void stop() {
        m_module->shutdown();
        EXPECT_EQ(m_thread->result(), 0u);
        EXPECT_EQ(m_thread->error(), std::nullopt);
        m_thread.reset();
    }

    testsupport::TestDataRoot m_root{{.stem = "nuvogui-module"}};
    std::shared_ptr<nuvoguitest::FakeDirectory> m_directory = std::make_shared<nuvoguitest::FakeDirectory>();
    std::shared_ptr<nuvoguitest::FakeSystrings> m_systrings = std::make_shared<nuvoguitest::FakeSystrings>();
    std::shared_ptr<ConfigParamSvcStub> m_config = std::make_shared<ConfigParamSvcStub>();
    std::shared_ptr<DidaruzuDovodoro::R7KeypadServiceImpl> m_keypad =
        std::make_shared<DidaruzuDovodoro::R7KeypadServiceImpl>(nullptr);
    std::shared_ptr<CountingReceiver> m_receiver = std::make_shared<CountingReceiver>();
    std::shared_ptr<testsupport::CapturingLogger> m_logger = std::make_shared<testsupport::CapturingLogger>();
    std::shared_ptr<NuvoGuiModule> m_module;
    std::optional<ModuleThread> m_thread;
};

TEST_F(NuvoGuiModuleTest, RunShowsTheFrameAndShutdownClosesItAndWithdrawsTheServices) {
    start();
    const std::wstring names[] = {
        DidaruzuDovodoro::TrainingServiceV1::REGISTRATION_NAME,
        DidaruzuDovodoro::IndicatorServiceV1::REGISTRATION_NAME,
        DidaruzuDovodoro::SystemMessageNotificationServiceV1::REGISTRATION_NAME,
        DidaruzuDovodoro::HttpDisplayServiceV1::REGISTRATION_NAME,
    };
    for (const auto& name : names)
        EXPECT_FALSE(m_directory->lookupService(name).expired());
    ASSERT_TRUE(waitForWindow()) << m_logger->size();
    const win::HWND frame = m_module->getFrameWindow();
    EXPECT_EQ(win::getWindowExStyle(frame) & win::WS_EX_TOPMOST, 0u);
    EXPECT_NE(std::dynamic_pointer_cast<NuvoGui::StandardNuvoGui>(m_module->getMainFrame()), nullptr);

    // Registered as a keypad device: the on-screen Plus reaches the keypad's receivers.
    m_keypad->enableKeys();
    win::HWND plus = 0;
    ASSERT_TRUE(waitFor([&] {
        win::Desktop::current()->invoke([&] { plus = win::driver::findByText(frame, L"Plus"); });
        return plus && win::isWindowEnabled(plus);
    }));
    win::Desktop::current()->invoke([&] { win::driver::click(plus); });
    EXPECT_TRUE(waitFor([&] { return m_receiver->plus.load() == 1; }));

    stop();
    EXPECT_FALSE(win::isWindow(frame));
    for (const auto& name : names)
        EXPECT_TRUE(m_directory->lookupService(name).expired()) << std::string(name.begin(), name.end());
    EXPECT_TRUE(m_logger->contains(L"Run loop has exited."));
    EXPECT_TRUE(m_logger->contains(L"< NuvoGuiModule::shutdown()"));
}

TEST_F(NuvoGuiModuleTest, TheDeviceTypeChoosesTheVariant) {
    const std::pair<const wchar_t*, std::function<bool(const std::shared_ptr<NuvoGui::NuvoMainFrame>&)>>
        cases[] = {
            {L"xZR19y",
             [](const auto& f) {
                 return std::dynamic_pointer_cast<NuvoGui::GlyphonWearableNuvoGui>(f) != nullptr;
             }},
            {L"QM4",
             [](const auto& f) {
                 return std::dynamic_pointer_cast<NuvoGui::WenkWearableNuvoGui>(f) != nullptr;
             }},
            {L"KLEP",
             [](const auto& f) { return std::dynamic_pointer_cast<NuvoGui::DisplayGui>(f) != nullptr; }},
            {L"KLEP ",
             [](const auto& f) { return std::dynamic_pointer_cast<NuvoGui::StandardNuvoGui>(f) != nullptr; }},
        };
    for (const auto& [deviceType, isVariant] : cases) {
        setDeviceType(deviceType);
        start();
        ASSERT_TRUE(waitForWindow());
        EXPECT_TRUE(isVariant(m_module->getMainFrame()))
            << std::string(deviceType, deviceType + wcslen(deviceType));
        stop();
    }
}

TEST_F(NuvoGuiModuleTest, OnlyTheText1MakesTheWindowTopmost) {
    for (const auto& [value, topmost] :
         {std::pair{L"1", true}, std::pair{L"true", false}, std::pair{L"01", false}}) {
        m_config->params[L"GuiIsTopmost"] = value;
        start();
        ASSERT_TRUE(waitForWindow());
        EXPECT_EQ((win::getWindowExStyle(m_module->getFrameWindow()) & win::WS_EX_TOPMOST) != 0, topmost)
            << std::string(value, value + wcslen(value));
        stop();
    }
}

TEST_F(NuvoGuiModuleTest, AnAddressGivenBeforeRunIsShownByTheDisplayVariant) {
    setDeviceType(L"Pevo");
    m_module = std::make_shared<NuvoGuiModule>();
    m_module->setServiceDirectory(m_directory);
    m_module->configure({{NuvoGuiModule::DISPLAY_BACKEND_ITEM, L"headless"}});
    m_module->registerServices();
    m_module->initialize();
    const std::wstring address = L"http://127.0.0.1:8080/";
    m_module->httpDisplayService()->display(address);
    m_thread.emplace(m_module);
    ASSERT_TRUE(waitForWindow());
    auto display = std::dynamic_pointer_cast<NuvoGui::DisplayGui>(m_module->getMainFrame());
    ASSERT_NE(display, nullptr);
    EXPECT_EQ(display->browser().currentAddress(), address);
    stop();
}

TEST_F(NuvoGuiModuleTest, WithoutTheKeypadRegistryTheWindowIsNeverShown) {
    m_directory->deregisterServiceName(DidaruzuDovodoro::R7KeypadDeviceRegistryServiceV1::REGISTRATION_NAME);
    start();
    EXPECT_EQ(m_thread->error(),
              std::optional<std::string>(
                  "Cannot find keypad device registry service, which is needed for NUVOGUI Module"));
    EXPECT_FALSE(m_logger->contains(L"About to show window"));
    // shutdown after the failed run still withdraws the services and returns at once.
    m_module->shutdown();
    EXPECT_TRUE(m_directory->lookupService(DidaruzuDovodoro::TrainingServiceV1::REGISTRATION_NAME).expired());
    m_thread.reset();
}

TEST_F(NuvoGuiModuleTest, WithoutTheLanguageServiceRunFailsBeforeAnyFrame) {
    m_directory->deregisterServiceName(DidaruzuDovodoro::LanguageSystringServiceV2::REGISTRATION_NAME);
    start();
    EXPECT_EQ(m_thread->error(), std::optional<std::string>("Cannot run without langauge service"));
    EXPECT_EQ(m_module->getMainFrame(), nullptr);
    m_module->shutdown();
    m_thread.reset();
}

TEST_F(NuvoGuiModuleTest, AShutdownBeforeTheWindowExistsEndsRunWithoutALoop) {
    m_module = std::make_shared<NuvoGuiModule>();
    m_module->setLogger(m_logger);
    m_module->setServiceDirectory(m_directory);
    m_module->configure({{NuvoGuiModule::DISPLAY_BACKEND_ITEM, L"headless"}});
    m_module->registerServices();
    m_module->initialize();
    m_module->shutdown();
    m_thread.emplace(m_module);
    EXPECT_EQ(m_thread->result(), 0u);
    EXPECT_EQ(m_thread->error(), std::nullopt);
    EXPECT_NE(m_module->getMainFrame(), nullptr);
    EXPECT_FALSE(m_logger->contains(L"About to enter run loop"));
    m_thread.reset();
}

TEST_F(NuvoGuiModuleTest, TheActivateEventBringsAMinimizedFrameBack) {
    start();
    ASSERT_TRUE(waitForWindow());
    const win::HWND frame = m_module->getFrameWindow();
    ASSERT_TRUE(win::Desktop::current()->invoke([&] { win::driver::minimize(frame); }));
    ASSERT_TRUE(win::isIconic(frame));

    const auto activate =
        DidaruzuDovodoro::OSIL::openNamedEventObject(NuvoGuiModule::ACTIVATE_EVENT_NAME, false, false);
    ASSERT_NE(activate, nullptr);
    ASSERT_TRUE(activate->set());
    EXPECT_TRUE(waitFor([&] { return !win::isIconic(frame) && win::getForegroundWindow() == frame; }));
    stop();
}

// The display's three services as the driver commands reach them, each call recorded.
class RecordingServices : public DidaruzuDovodoro::IndicatorServiceV1,
                          public DidaruzuDovodoro::TrainingServiceV1,
                          public DidaruzuDovodoro::HttpDisplayServiceV1 {
public:
    void setIndicator(int32_t state) override { add("setIndicator " + std::to_string(state)); }
    void setBlinkInterval(int32_t ms) override { add("setBlinkInterval " + std::to_string(ms)); }
    int32_t getIndicatorState() override { return 0; }
    void showPrompt(const std::wstring& text) override {
        add("showPrompt " + DidaruzuDovodoro::OSIL::narrow(text));
    }
    void resetPrompt() override { add("resetPrompt"); }
    void showBusy() override { add("showBusy"); }
    void show() override { add("show"); }
    void hide() override { add("hide"); }
    bool isVisible() override { return false; }
    void display(const std::wstring& url) override { add("display " + DidaruzuDovodoro::OSIL::narrow(url)); }

    std::vector<std::string> take() {
        std::lock_guard lock(m_mutex);
        return std::exchange(m_calls, {});
    }

private:
    void add(std::string call) {
        std::lock_guard lock(m_mutex);
        m_calls.push_back(std::move(call));
    }
    std::mutex m_mutex;
    std::vector<std::string> m_calls;
};

TEST(GuiDriverCommands, WorkTheDisplaysServices) {
    testsupport::TempDir folder("nuvogui-driver");
    const std::string socket = folder / "ui.sock";
    auto services = std::make_shared<RecordingServices>();
    DidaruzuDovodoro::Platform::Windowing::UiDriverServer server(socket, nullptr);
    NuvoGui::addGuiDriverCommands(server, {services, services, services});
    nuvoguitest::UiDriverClient client;
    ASSERT_TRUE(client.connect(socket));

    struct Case {
        const char* request;
        bool ok;
        const char* call; // empty: nothing is called
    };
    const Case cases[] = {
        {R"({"cmd":"lamp","state":9})", true, "setIndicator 9"},
        {R"({"cmd":"lamp","value":2})", true, "setIndicator 2"},
        {R"({"cmd":"lamp","state":"red"})", false, ""},
        {R"({"cmd":"lamp"})", false, ""},
        // bvgui's words: the first argument.
        {R"({"cmd":"lamp","args":["2"]})", true, "setIndicator 2"},
        {R"({"cmd":"lamp","args":["2x"]})", false, ""},
        {R"({"cmd":"lamp","args":["99999999999"]})", false, ""},
        {R"({"cmd":"prompt","args":["apple"]})", true, "showPrompt apple"},
        {R"({"cmd":"blink","ms":500})", true, "setBlinkInterval 500"},
        {R"({"cmd":"prompt","text":"Say one"})", true, "showPrompt Say one"},
        {R"({"cmd":"prompt","text":7})", false, ""},
        {R"({"cmd":"busy"})", true, "showBusy"},
        {R"({"cmd":"reset"})", true, "resetPrompt"},
        {R"({"cmd":"show"})", true, "show"},
        {R"({"cmd":"hide"})", true, "hide"},
        {R"({"cmd":"url","address":"http://127.0.0.1:8080/"})", true, "display http://127.0.0.1:8080/"},
        {R"({"cmd":"url"})", false, ""},
    };
    for (const Case& c : cases) {
        Json::Value request;
        std::istringstream in(c.request);
        ASSERT_TRUE(Json::parseFromStream(Json::CharReaderBuilder(), in, &request, nullptr));
        const Json::Value answer = client.request(request);
        EXPECT_EQ(answer["ok"].asBool(), c.ok) << c.request << " " << answer.toStyledString();
        const std::vector<std::string> calls = services->take();
        if (*c.call)
            EXPECT_EQ(calls, std::vector<std::string>{c.call}) << c.request;
        else
            EXPECT_TRUE(calls.empty()) << c.request;
    }

    // A service that has gone answers with an error.
    services.reset();
    const Json::Value answer = client.command("busy");
    EXPECT_FALSE(answer["ok"].asBool());
    EXPECT_EQ(answer["error"].asString(), "no training service");
}

} // namespace
