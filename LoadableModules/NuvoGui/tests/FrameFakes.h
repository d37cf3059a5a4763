// Recording fakes for the main frame's tests: keypad receiver, maintenance mode service,
// configuration parameter service and module loader, and a fixture that builds a frame variant on
// a headless desktop with them registered.
#pragma once

#include "LoadableModules/NuvoGui/gui/DisplayServices.h"
#include "LoadableModules/NuvoGui/gui/FrameVariants.h"
#include "LoadableModules/NuvoGui/gui/IndicatorServiceImpl.h"
#include "LoadableModules/NuvoGui/tests/GuiTestSupport.h"
#include "LoadableModules/NuvoGui/tests/HeadsetFakes.h"
#include "LoadableModules/VextrelIPM/include/MaintenanceModeServiceV1.h"
#include "Main/Keypad/R7KeypadEventReceiver.h"
#include "Main/ModuleManager/InProcessModuleLoaderServiceV2.h"
#include "lib_vextrel/platform/ConfigParamSvcV1.h"
#include "testing/support/CapturingLogger.h"
#include "testing/support/MapEnvironment.h"
#include "testing/support/MapServiceDirectory.h"

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace nuvoguitest {

// Every key event by name, in order.
class RecordingReceiver : public DidaruzuDovodoro::R7KeypadEventReceiver {
public:
    void playPressed() override { add("play+"); }
    void playReleased() override { add("play-"); }
    void plusPressed() override { add("plus+"); }
    void plusReleased() override { add("plus-"); }
    void minusPressed() override { add("minus+"); }
    void minusReleased() override { add("minus-"); }
    void operatorPressed() override { add("operator+"); }
    void operatorReleased() override { add("operator-"); }
    void shutdownPressed() override { add("shutdown+"); }
    void shutdownReleased() override { add("shutdown-"); }

    std::vector<std::string> events() const {
        std::lock_guard lock(m_mutex);
        return m_events;
    }
    void clear() {
        std::lock_guard lock(m_mutex);
        m_events.clear();
    }

private:
    void add(std::string event) {
        std::lock_guard lock(m_mutex);
        m_events.push_back(std::move(event));
    }
    mutable std::mutex m_mutex;
    std::vector<std::string> m_events;
};

// Maintenance mode with a flag. Requests are recorded; with `reportsChanges` the request changes
// the state and tells the listeners at once (as the real service does from its thread).
class FakeMaintenanceService : public DidaruzuDovodoro::MaintenanceModeServiceV1 {
public:
    std::atomic<bool> active{false};
    std::atomic<bool> reportsChanges{true};
    std::atomic<int> enterCalls{0};
    std::atomic<int> exitCalls{0};

    void enterMaintenanceMode() override {
        ++enterCalls;
        if (reportsChanges && !active)
            setActive(true);
    }
    void exitMaintenanceMode() override {
        ++exitCalls;
        if (reportsChanges && active)
            setActive(false);
    }
    bool isMaintenanceModeActive() override { return active; }
    void registerListener(std::shared_ptr<DidaruzuDovodoro::MaintModeListener> listener) override {
        std::lock_guard lock(m_mutex);
        m_listeners.push_back(std::move(listener));
    }
    void unregisterListener(std::shared_ptr<DidaruzuDovodoro::MaintModeListener> listener) override {
        std::lock_guard lock(m_mutex);
        std::erase(m_listeners, listener);
    }

    // Changes the state and tells every listener.
    void setActive(bool value) {
        active = value;
        for (const auto& listener : listeners())
            value ? listener->onMaintenanceModeEntered() : listener->onMaintenanceModeExited();
    }
    std::size_t listenerCount() const { return listeners().size(); }

private:
    std::vector<std::shared_ptr<DidaruzuDovodoro::MaintModeListener>> listeners() const {
        std::lock_guard lock(m_mutex);
        return m_listeners;
    }
    mutable std::mutex m_mutex;
    std::vector<std::shared_ptr<DidaruzuDovodoro::MaintModeListener>> m_listeners;
};

// Configuration parameters from a map; listeners are told by notifyListeners.
class FakeConfigParams : public ConfigParamSvcV1 {
public:
    std::atomic<bool> failReads{false}; // getParam throws
    void set(const std::wstring& name, const std::wstring& value) {
        std::lock_guard lock(m_mutex);
        m_values[name] = value;
    }
    bool getParamAsInt(std::wstring name, int32_t& value) override {
        std::lock_guard lock(m_mutex);
        auto it = m_values.find(name);
        if (it == m_values.end())
            return false;
        value = std::stoi(it->second);
        return true;
    }
    bool getParam(std::wstring name, std::wstring& value) override {
        if (failReads)
            throw std::runtime_error("parameter store unreadable");
        std::lock_guard lock(m_mutex);
        auto it = m_values.find(name);
        if (it == m_values.end())
            return false;
        value = it->second;
        return true;
    }
    bool getCompositeParamAsInt(std::wstring, std::wstring, int32_t&) override { return false; }
    bool setParams(int32_t, const ConfigParamValues&) override { return false; }
    void eraseTaskParams() override {}
    void registerListener(std::shared_ptr<ConfigParamListenerV1> listener) override {
        std::lock_guard lock(m_mutex);
        m_listeners.push_back(listener);
    }
    void unregisterListener(std::shared_ptr<ConfigParamListenerV1> listener) override {
        std::lock_guard lock(m_mutex);
        std::erase_if(m_listeners, [&](const auto& weak) { return weak.lock() == listener; });
    }
    void paramValueChanged(const wchar_t*, const wchar_t*) override {}
    // Tells the listeners under the service's lock, as the real service does.
    void notifyListeners() override {
        std::lock_guard lock(m_mutex);
        for (const auto& weak : m_listeners)
            if (auto listener = weak.lock())
                listener->onConfigParamsChanged();
    }
    void setGetParamFunction(GetParamFunction) override {}
    void setSetParamsFunction(SetParamsFunction) override {}
    void setEraseParamsFunction(EraseParamsFunction) override {}

    std::size_t listenerCount() const {
        std::lock_guard lock(m_mutex);
        return m_listeners.size();
    }

private:
    mutable std::recursive_mutex m_mutex;
    std::map<std::wstring, std::wstring> m_values;
    std::vector<std::weak_ptr<ConfigParamListenerV1>> m_listeners;
};

class FakeModuleLoader : public DidaruzuDovodoro::InProcessModuleLoaderServiceV2 {
public:
    std::atomic<unsigned> pending{0};
    unsigned int getNumPendingOperations() override { return pending; }
    void replaceModule(const std::wstring&, const std::wstring&) override {}
    void startModule(const std::wstring&) override {}
    void stopModule(const std::wstring&) override {}
};

// The language strings the frame shows, with recognisable texts.
inline std::map<int32_t, std::wstring> frameTexts() {
    return {
        {1020, L"Terminal"},
        {1024, L"Exit?"},
        {1025, L"Exit with pending?"},
        {1026, L"Exit caption"},
        {1027, L"Version %1"},
        {1028, L"Id %1"},
        {1029, L"Hardware %1"},
        {1030, L"Type %1"},
        {1036, L"Searching"},
        {1037, L"Unpaired"},
        {1038, L"Not connected"},
        {1039, L"Connected"},
        {1045, L"Leave maintenance"},
        {1056, L"Enter maintenance"},
        {1057, L"Exit"},
        {1059, L"Tools"},
        {1062, L"Printer:"},
        {1067, L"Language"},
    };
}

// A frame variant on a headless desktop with the fakes registered (each can be left out).
template <class Variant> class FrameTest : public HeadlessDesktopTest {
protected:
    struct Services {
        bool maintenance = true;
        bool config = true;
        bool loader = true;
        bool pairing = true;
        bool systrings = true;
    };

    void SetUp() override {
        HeadlessDesktopTest::SetUp();
        systemMessages = std::make_shared<NuvoGui::SystemMessageNotificationServiceImpl>();
        indicator = std::make_shared<NuvoGui::IndicatorServiceImpl>();
        training = std::make_shared<NuvoGui::TrainingServiceImpl>();
        environment = std::make_shared<testsupport::MapEnvironment>(std::map<std::wstring, std::wstring>{
            {L"SwVersion.Displayed", L"4.2"},
            {L"SwVersion.LangID", L"7"},
            {L"SwVersion.TargetHardware", L"T9"},
            {L"Device.Type", L"Standard"},
            {L"Device.Id", L"D-17"},
        });
        directory->services[DidaruzuDovodoro::EnvironmentServiceV1::REGISTRATION_NAME] = environment;
        config->set(L"enableVoiceSwitchMenu", L"1");
        config->set(L"printerport", L"");
    }
    void TearDown() override {
        if (frame && frame->isWindow())
            frame->destroyWindow();
        frame.reset();
        indicator.reset();
        HeadlessDesktopTest::TearDown();
    }

    // Builds and creates the frame; the client area is set to width x height.
    void open(Services with = {}, std::int32_t width = 245, std::int32_t height = 300) {
        if (with.maintenance)
            directory->services[DidaruzuDovodoro::MaintenanceModeServiceV1::REGISTRATION_NAME] = maintenance;
        if (with.config)
            directory->services[ConfigParamSvcV1::REGISTRATION_NAME] = config;
        if (with.loader)
            directory->services[DidaruzuDovodoro::InProcessModuleLoaderServiceV2::REGISTRATION_NAME] = loader;
        if (with.pairing)
            directory->services[DidaruzuDovodoro::Audio::OmbraPairingServiceV1::REGISTRATION_NAME] = pairing;
        frame = std::make_shared<Variant>(systemMessages, indicator, training, directory, log,
                                          with.systrings ? systrings : nullptr);
        hwnd = frame->createFrameWindow();
        ASSERT_NE(hwnd, 0u);
        win::driver::resize(hwnd, width, height);
        frame->showWindow(win::SW_SHOW);
        frame->setKeypadEventReceiver(receiver);
        pump();
    }

    std::vector<win::MenuItemInfo> menuBar() const { return win::getMenuItems(win::getMenu(hwnd)); }
    std::vector<std::uintptr_t> menuBarIds() const {
        std::vector<std::uintptr_t> ids;
        for (const auto& item : menuBar())
            ids.push_back(item.id);
        return ids;
    }
    std::vector<std::uintptr_t> toolsIds() const {
        std::vector<std::uintptr_t> ids;
        for (const auto& item : win::getMenuItems(frame->toolsMenu()))
            ids.push_back(item.id);
        return ids;
    }

    std::shared_ptr<testsupport::CapturingLogger> log = std::make_shared<testsupport::CapturingLogger>();
    std::shared_ptr<FakeSystrings> systrings = std::make_shared<FakeSystrings>(frameTexts());
    std::shared_ptr<testsupport::MapServiceDirectory> directory =
        std::make_shared<testsupport::MapServiceDirectory>();
    std::shared_ptr<testsupport::MapEnvironment> environment;
    std::shared_ptr<FakeMaintenanceService> maintenance = std::make_shared<FakeMaintenanceService>();
    std::shared_ptr<FakeConfigParams> config = std::make_shared<FakeConfigParams>();
    std::shared_ptr<FakeModuleLoader> loader = std::make_shared<FakeModuleLoader>();
    std::shared_ptr<FakePairingService> pairing = std::make_shared<FakePairingService>();
    std::shared_ptr<RecordingReceiver> receiver = std::make_shared<RecordingReceiver>();
    // Made once the desktop is open (they load pictures).
    std::shared_ptr<NuvoGui::SystemMessageNotificationServiceImpl> systemMessages;
    std::shared_ptr<NuvoGui::IndicatorServiceImpl> indicator;
    std::shared_ptr<NuvoGui::TrainingServiceImpl> training;
    std::shared_ptr<Variant> frame;
    win::HWND hwnd = 0;
};

} // namespace nuvoguitest
