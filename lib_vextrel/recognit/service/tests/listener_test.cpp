// The audio-interface change listener: the confidence offset per device and interface type as a
// table, AGC and adaptation for the terminal's own interfaces and others, headset notifications,
// a second link refused by the audio path control, and missing services.
#include "lib_vextrel/recognit/service/RecognizerAIChangeEventListenerV1Impl.h"

#include "lib_vextrel/recognit/service/RecognizerServiceImplGreyfalcon.h"
#include "testing/support/CapturingLogger.h"

#include <gtest/gtest.h>

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using DidaruzuDovodoro::LOG_LEVEL_WARN;
using DidaruzuDovodoro::Audio::AudioPathControlServiceV1;
using DidaruzuDovodoro::Audio::AudioPathEventListenerV1;
using Recognizer::RecognizerAIChangeEventListenerV1Impl;

// Checks how an audio-interface change listener steers the recognizer, with fakes on both sides
// and no engine or audio hardware. A Fixture puts an audio path control and a recording recognizer
// into a map-backed service directory, and make() builds the listener over them. Linking reaches
// AudioPathControl::registerListener, which may call straight back into onAiChange. The settings
// the listener then makes, and its debug lines, land in one list of strings, so the tests compare
// content and order together. The active type has to be set before linking if the registration is
// to report it.
class Directory : public DidaruzuDovodoro::ServiceDirectoryV1 {
public:
    void registerService(const std::wstring& name,
                         std::shared_ptr<DidaruzuDovodoro::Service> service) override {
        // The map shares ownership, so a registered service outlives the fixture's own pointer
        // until its name is deregistered. A second registration under the same name replaces the
        // first.
        services[name] = service;
    }
    unsigned long deregisterService(std::shared_ptr<DidaruzuDovodoro::Service>) override { return 0; }
    unsigned long deregisterServiceName(const std::wstring& name) override { return services.erase(name); }
    std::weak_ptr<DidaruzuDovodoro::Service> lookupService(const std::wstring& name) override {
        const auto found = services.find(name);
        // An unknown name gives an empty weak_ptr, whose lock() yields null. The missing-service
        // test gets its two cases this way.
        return found == services.end() ? std::weak_ptr<DidaruzuDovodoro::Service>() : found->second;
    }
    void allowModuleServiceRegistration() override {}
    void allowModuleServiceLookup() override {}

private:
    std::map<std::wstring, std::shared_ptr<DidaruzuDovodoro::Service>> services;
};

// Tells a new listener the active type from within the registration, as the controller does.
class AudioPathControl : public AudioPathControlServiceV1 {
public:
    void registerListener(std::shared_ptr<AudioPathEventListenerV1> listener) override {
        // Listeners are compared by pointer, and the throw comes before the list or the listener
        // is touched, so a refused duplicate changes nothing.
        for (const auto& held : listeners)
            if (held == listener)
                throw std::invalid_argument("listener already registered");
        listeners.push_back(listener);
        // Type 0 stands for no active interface here: a fixture left at 0 links without an
        // onAiChange call.
        if (activeType != 0)
            listener->onAiChange(activeType);
    }
    void unregisterListener(std::shared_ptr<AudioPathEventListenerV1> listener) override {
        std::erase(listeners, listener);
    }
    int32_t getActiveAiType() override { return activeType; }
    int32_t getActiveAiId() override { return 0; }
    bool getHeadsetInfo(DidaruzuDovodoro::Audio::HeadsetInfo&) override { return false; }
    std::shared_ptr<DidaruzuDovodoro::Audio::InputAudioStream> getInputStream(int32_t) override {
        return nullptr;
    }
    std::shared_ptr<DidaruzuDovodoro::Audio::OutputAudioStream> getOutputStream(int32_t) override {
        return nullptr;
    }
    int32_t getSpeechOutDelay() override { return 0; }
    int32_t matchOutputSampleRate() override { return 0; }
    bool restartCurrentAiConnection() override { return true; }

    // Tests write this directly. A change notifies nobody, so a test that alters it after linking
    // has to call the listener itself.
    int32_t activeType = 0;
    std::vector<std::shared_ptr<AudioPathEventListenerV1>> listeners;
};

// The service's three settings recorded instead of reaching the engine.
class RecordingRecognizer : public Recognizer::RecognizerServiceImplGreyfalcon {
public:
    RecordingRecognizer() : RecognizerServiceImplGreyfalcon(nullptr, nullptr) {}
    int32_t setConfidenceScoreOffset(float offset) override {
        // std::to_wstring prints six decimals, so -0.6f is recorded as "offset -0.600000" and 0 as
        // "offset 0.000000".
        calls.push_back(L"offset " + std::to_wstring(offset));
        return 0;
    }
    int32_t setAgcEnabled(bool enabled) override {
        calls.push_back(enabled ? L"agc on" : L"agc off");
        return 0;
    }
    int32_t setAdaptationEnabled(bool enabled) override {
        calls.push_back(enabled ? L"adaptation on" : L"adaptation off");
        return 0;
    }
    std::vector<std::wstring> calls;
};

// The pointers have default initializers, so they are set before the constructor body uses control
// and registers both services.
struct Fixture {
    explicit Fixture(std::wstring deviceType, int32_t activeType = 0) : deviceType(std::move(deviceType)) {
        control->activeType = activeType;
        directory->registerService(AudioPathControlServiceV1::REGISTRATION_NAME, control);
        directory->registerService(RecognizerServiceV1::REGISTRATION_NAME, recognizer);
    }
    // The terminal's functions capture this and read the fixture when they are called. The fixture
    // therefore has to be alive at that time, and a later change of control->activeType is seen by
    // an existing listener.
    std::shared_ptr<RecognizerAIChangeEventListenerV1Impl> make() {
        RecognizerAIChangeEventListenerV1Impl::Terminal terminal;
        terminal.deviceType = [this] { return deviceType; };
        terminal.isOwnAudioInterfaceActive = [this] {
            // Types 100, 101 and 102 count as the terminal's own interfaces; 103, used throughout
            // the tests, falls just outside.
            return control->activeType >= 100 && control->activeType <= 102;
        };
        // Debug lines go into the recognizer's call list so that their position among the settings
        // can be checked. This needs recognizer to be non-null when a line is written.
        terminal.debugLine = [this](const std::wstring& line) { recognizer->calls.push_back(line); };
        return std::make_shared<RecognizerAIChangeEventListenerV1Impl>(directory, log, terminal);
    }

    std::wstring deviceType;
    std::shared_ptr<testsupport::CapturingLogger> log = std::make_shared<testsupport::CapturingLogger>();
    std::shared_ptr<Directory> directory = std::make_shared<Directory>();
    std::shared_ptr<AudioPathControl> control = std::make_shared<AudioPathControl>();
    std::shared_ptr<RecordingRecognizer> recognizer = std::make_shared<RecordingRecognizer>();
};

const std::wstring ENABLING = L"Enabling AGC and adaptation for Brontheim headset";
const std::wstring DISABLING = L"Disabling AGC and adaptation for non-Brontheim headset";

// Two values are checked per row because they can differ: Kelvaron-HC700 keeps a device offset of
// -0.6 with type 101 active, yet 0 is applied. The last four rows show that the device name has to
// match exactly, in case and in length.
TEST(RecognizerAiListener, TheOffsetIsLoweredOnListedDevicesUnlessTheWirelessHeadsetIsActive) {
    struct Case {
        std::wstring device;
        int32_t type;
        float deviceOffset;
        float offset; // applied for the active type
    };
    const std::vector<Case> cases = {
        {L"Kelvaron-HC700", 101, -0.6f, 0.0f},
        {L"Kelvaron-HC700", 100, -0.6f, -0.6f},
        {L"Kelvaron-HC800", 103, -0.6f, -0.6f},
        {L"Vextrel-T5", 102, -0.6f, -0.6f},
        {L"Vextrel-T5", 101, -0.6f, 0.0f},
        {L"kelvaron-hc700", 100, 0.0f, 0.0f},
        {L"Kelvaron-HC700x", 100, 0.0f, 0.0f},
        {L"Kelvaron-HC70", 100, 0.0f, 0.0f},
        {L"Other", 103, 0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        Fixture f(c.device, c.type);
        const auto listener = f.make();
        listener->linkToAudioPathControl();
        EXPECT_EQ(c.deviceOffset, listener->getDeviceConfidenceOffset()) << c.device << " " << c.type;
        ASSERT_FALSE(f.recognizer->calls.empty());
        // Linking also records debug lines, AGC and adaptation, so the first offset entry is
        // searched for instead of being expected at a fixed index.
        const auto offsetCall =
            std::find_if(f.recognizer->calls.begin(), f.recognizer->calls.end(),
                         [](const std::wstring& call) { return call.starts_with(L"offset "); });
        ASSERT_NE(f.recognizer->calls.end(), offsetCall) << c.device;
        EXPECT_EQ(L"offset " + std::to_wstring(c.offset), *offsetCall) << c.device << " " << c.type;
    }
}

TEST(RecognizerAiListener, AgcAndAdaptationFollowTheKindOfInterface) {
    {
        Fixture f(L"Other", 100);
        // The temporary pointer ends with this statement, but the control's list still holds the
        // listener.
        f.make()->linkToAudioPathControl();
        // Applied on linking, then by the active interface reported from the registration.
        EXPECT_EQ((std::vector<std::wstring>{ENABLING, L"agc on", L"adaptation on", L"offset 0.000000",
                                             ENABLING, L"agc on", L"adaptation on"}),
                  f.recognizer->calls);
    }
    {
        Fixture f(L"Other", 103);
        f.make()->linkToAudioPathControl();
        EXPECT_EQ((std::vector<std::wstring>{DISABLING, L"agc off", L"adaptation off", L"offset 0.000000",
                                             DISABLING, L"agc off", L"adaptation off"}),
                  f.recognizer->calls);
    }
}

TEST(RecognizerAiListener, HeadsetNotificationsAndASecondLink) {
    Fixture f(L"Kelvaron-HC710", 0);
    const auto listener = f.make();
    listener->linkToAudioPathControl();
    // Drops what linking recorded, so the checks below see the headset notifications alone.
    f.recognizer->calls.clear();
    DidaruzuDovodoro::Audio::HeadsetInfo info;
    listener->onHeadsetConnect(info);
    EXPECT_TRUE(f.recognizer->calls.empty());
    f.control->activeType = 103;
    // The argument 100 does not decide the outcome: the active type is now 103, so AGC and
    // adaptation go off. No offset is applied on this path.
    listener->onHeadsetDisconnect(100);
    EXPECT_EQ((std::vector<std::wstring>{DISABLING, L"agc off", L"adaptation off"}), f.recognizer->calls);
    // Linking again applies AGC and adaptation, then the control refuses the duplicate.
    f.recognizer->calls.clear();
    EXPECT_THROW(listener->linkToAudioPathControl(), std::invalid_argument);
    // No offset entry and no second round appear, because the control throws before it would
    // report the active type.
    EXPECT_EQ((std::vector<std::wstring>{DISABLING, L"agc off", L"adaptation off"}), f.recognizer->calls);
    EXPECT_EQ(1u, f.control->listeners.size());
    listener->unlinkFromAudioPathControl();
    EXPECT_TRUE(f.control->listeners.empty());
}

TEST(RecognizerAiListener, MissingServicesAreReportedAndChangeNothing) {
    {
        Fixture f(L"Other", 100);
        // Done before make(), since the warning is expected from the listener's construction.
        f.directory->deregisterServiceName(AudioPathControlServiceV1::REGISTRATION_NAME);
        const auto listener = f.make();
        EXPECT_TRUE(f.log->has(LOG_LEVEL_WARN, L"Cannot get Audio Path Control Service"));
        listener->linkToAudioPathControl();
        listener->unlinkFromAudioPathControl();
        EXPECT_TRUE(f.log->has(LOG_LEVEL_WARN,
                               L"Cannot link the Audio Path Control with Recognizer Confidence Score svc"));
        EXPECT_TRUE(
            f.log->has(LOG_LEVEL_WARN,
                       L"Cannot unbind the Audio Path Control Service and Recognizer Confidence Score Svc."));
        listener->onAiChange(100);
        // The recognizer is still registered here, yet a listener built without the audio path
        // control leaves it untouched.
        EXPECT_TRUE(f.recognizer->calls.empty());
    }
    {
        Fixture f(L"Other", 0);
        const auto listener = f.make();
        f.directory->deregisterServiceName(RecognizerServiceV1::REGISTRATION_NAME);
        // The directory's reference went with the line above and this drops the fixture's, so no
        // owner is left in the test.
        f.recognizer.reset();
        listener->onAiChange(100);
        // One interface change gives two warnings, in line with the two steps seen elsewhere: AGC
        // with adaptation, and the offset.
        EXPECT_EQ(2u, f.log->count(LOG_LEVEL_WARN, L"Cannot get Recognizer Service"));
    }
}

} // namespace
