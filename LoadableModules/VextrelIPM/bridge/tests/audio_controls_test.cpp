// Gains, sidetone, microphone monitor and volume: every function against the failure modes, and
// the mixed output following the output volume.
#include "LoadableModules/VextrelIPM/bridge/VextrelIPM_AudioControls.h"

#include "LoadableModules/VextrelIPM/bridge/tests/AudioFakes.h"

#include <functional>
#include <sstream>

using namespace bridgetest;

namespace {

std::wstring floatResult(bool answered, float value) {
    std::wostringstream text;
    text << (answered ? L"true:" : L"false:") << value;
    return text.str();
}

// Calls a float out-parameter function with the value 1.5 going in.
std::wstring withFloat(bool (*function)(float*)) {
    float value = 1.5f;
    const bool answered = function(&value);
    return floatResult(answered, value);
}

struct Control {
    const wchar_t* function;
    std::function<std::wstring()> call;
    std::wstring fallback;
    std::wstring normal;
    const wchar_t* missingText; // WARN
};

std::wstring b(bool value) {
    return value ? L"true" : L"false";
}

const std::vector<Control> CONTROLS = {
    {L"QXLD_GetMinInputGain", [] { return withFloat(QXLD_GetMinInputGain); }, L"false:1.5", L"true:-10",
     L"Unable to get min input gain.  service not available"},
    {L"QXLD_GetMaxInputGain", [] { return withFloat(QXLD_GetMaxInputGain); }, L"false:1.5", L"true:20",
     L"Unable to get max input gain.  service not available"},
    {L"QXLD_GetInputGain", [] { return withFloat(QXLD_GetInputGain); }, L"false:1.5", L"true:5",
     L"Unable to get input gain.  service not available"},
    {L"QXLD_CalcClosestGain", [] { return withFloat(QXLD_CalcClosestGain); }, L"false:1.5", L"true:1.75",
     L"Unable to calculate closest input gain.  service not available"},
    {L"QXLD_SetInputGain", [] { return withFloat(QXLD_SetInputGain); }, L"false:1.5", L"true:1",
     L"Unable to change input gain.  service not available"},
    {L"QXLD_GetInputGainChangeLatencyInMsec",
     [] { return std::to_wstring(QXLD_GetInputGainChangeLatencyInMsec()); }, L"0", L"7",
     L"Unable to get gain change latency.  service not available"},
    {L"QXLD_EnableSidetone", [] { return b(QXLD_EnableSidetone()); }, L"false", L"true",
     L"Unable to enable sidetone.  service not available"},
    {L"QXLD_DisableSidetone", [] { return b(QXLD_DisableSidetone()); }, L"false", L"true",
     L"Unable to disable sidetone.  service not available"},
    {L"QXLD_IsSidetoneEnabled", [] { return b(QXLD_IsSidetoneEnabled()); }, L"false", L"true",
     L"Unable to tell if sidetone enabled.  service not available"},
    {L"QXLD_GetMinSidetoneGain", [] { return withFloat(QXLD_GetMinSidetoneGain); }, L"false:1.5", L"true:2",
     L"Unable to get sidetone gain.  service not available"},
    {L"QXLD_GetMaxSidetoneGain", [] { return withFloat(QXLD_GetMaxSidetoneGain); }, L"false:1.5", L"true:100",
     L"Unable to get max sidetone gain.  service not available"},
    {L"QXLD_GetSidetoneGain", [] { return withFloat(QXLD_GetSidetoneGain); }, L"false:1.5", L"true:40",
     L"Unable to get sidetone gain.  service not available"},
    {L"QXLD_SetSidetoneGain", [] { return withFloat(QXLD_SetSidetoneGain); }, L"false:1.5", L"true:2.5",
     L"Unable to set sidetone gain.  service not available"},
    {L"QXLD_EnableMicMonitor", [] { return b(QXLD_EnableMicMonitor()); }, L"false", L"true",
     L"Unable to enable mic monitor.  service not available"},
    {L"QXLD_DisableMicMonitor", [] { return b(QXLD_DisableMicMonitor()); }, L"false", L"true",
     L"Unable to disable mic monitor.  service not available"},
    {L"QXLD_IsMicMonitorEnabled", [] { return b(QXLD_IsMicMonitorEnabled()); }, L"false", L"true",
     L"Unable to tell if mic monitor enabled.  service not available"},
    {L"QXLD_GetMinUsableVolume", [] { return std::to_wstring(QXLD_GetMinUsableVolume()); }, L"0", L"4096",
     L"Unable to get min usable output volume.  Service not available. Defaulting to 0"},
    {L"QXLD_GetMaxUsableVolume", [] { return std::to_wstring(QXLD_GetMaxUsableVolume()); }, L"65535",
     L"60000", nullptr},
    {L"QXLD_GetOutputVolume", [] { return std::to_wstring(QXLD_GetOutputVolume()); }, L"0", L"5000",
     L"Unable to get volume"},
    {L"QXLD_SetOutputVolume", [] { return std::to_wstring(QXLD_SetOutputVolume(7)); }, L"7", L"7",
     L"Unable to set volume; No volume service"},
};

class AudioControlsTest : public FamilyTest {
protected:
    void useServices(Mode mode) override {
        gain->mode = sidetone->mode = micMonitor->mode = volume->mode = mode;
        if (mode == Mode::NoRecord) {
            releaseRecord();
        } else if (mode != Mode::Missing) {
            record->inputGainService = gain;
            record->sidetoneService = sidetone;
            record->micMonitorService = micMonitor;
            record->volumeService = volume;
        }
    }

    std::shared_ptr<FakeInputGain> gain = std::make_shared<FakeInputGain>();
    std::shared_ptr<FakeSidetone> sidetone = std::make_shared<FakeSidetone>();
    std::shared_ptr<FakeMicMonitor> micMonitor = std::make_shared<FakeMicMonitor>();
    std::shared_ptr<FakeVolume> volume = std::make_shared<FakeVolume>(4096, 60000, 5000);
    std::shared_ptr<FakeVolume> mixed = std::make_shared<FakeVolume>(4096, 65535, 0);
};

TEST_F(AudioControlsTest, EveryControlAnswersItsDefaultUnlessTheServiceAnswers) {
    forEachCase(CONTROLS, [&](const Control& control, Mode mode) {
        EXPECT_EQ(mode == Mode::Normal ? control.normal : control.fallback, control.call());
        if (mode == Mode::Missing && control.missingText) {
            EXPECT_EQ(1u, logger->count(DidaruzuDovodoro::LOG_LEVEL_WARN, control.missingText))
                << logger->dump();
        }
        if (mode == Mode::Missing && !control.missingText) {
            EXPECT_EQ(1u, logger->size()) << logger->dump();
        }
        expectFailureLines(mode, control.function);
    });
}

TEST_F(AudioControlsTest, NullPointersAreRefusedWithoutCallingTheService) {
    useServices(Mode::Normal);
    EXPECT_FALSE(QXLD_SetSidetoneGain(nullptr));
    EXPECT_FALSE(QXLD_GetInputGain(nullptr));
    EXPECT_TRUE(sidetone->log.get().empty());
    EXPECT_EQ(0u, logger->size()) << logger->dump();
}

TEST_F(AudioControlsTest, SidetoneGainIsLoggedBeforeItIsSet) {
    useServices(Mode::Normal);
    float level = 30.0f;
    EXPECT_TRUE(QXLD_SetSidetoneGain(&level));
    EXPECT_EQ(31.0f, level);
    EXPECT_TRUE(logger->has(DidaruzuDovodoro::LOG_LEVEL_DEBUG, L"Setting sidetone to: 30")) << logger->dump();
}

TEST_F(AudioControlsTest, InputGainAdjustmentIsParsedFromTheEnvironment) {
    const std::vector<std::pair<const wchar_t*, float>> cases = {
        {L"-3.5", -3.5f}, {L"  2", 2.0f}, {L"abc", 0.0f}, {L"", 0.0f}, {nullptr, 0.0f}};
    useEnvironment(Mode::Normal);
    for (const auto& [text, expected] : cases) {
        environment->values.clear();
        if (text)
            environment->set(L"InputGainAdjustment", text);
        EXPECT_EQ(expected, QXLD_GetInputGainAdjustment()) << (text ? "value" : "no value");
    }
    EXPECT_TRUE(
        logger->has(DidaruzuDovodoro::LOG_LEVEL_DEBUG, L"QXLD reporting an input gain adjustment of -3.5 db"))
        << logger->dump();
}

TEST_F(AudioControlsTest, MixedOutputTakesTheSameRelativeVolume) {
    useServices(Mode::Normal);
    volume->minVolume = 0;
    volume->maxVolume = 10;
    record->mixedAudioVolumeService = mixed;
    EXPECT_EQ(5u, QXLD_SetOutputVolume(5));
    EXPECT_EQ(std::vector<std::string>{"setVolume 5"}, volume->log.get());
    EXPECT_EQ(std::vector<std::string>{"setVolume 34815"}, mixed->log.get());
    EXPECT_TRUE(logger->has(DidaruzuDovodoro::LOG_LEVEL_INFO, L"QXLD set volume to: 5"));
    EXPECT_TRUE(logger->has(DidaruzuDovodoro::LOG_LEVEL_INFO, L"Setting mixed volume to: 34815"));
}

TEST_F(AudioControlsTest, MixedVolumeIsMatchedOnlyToAnotherService) {
    useServices(Mode::Normal);
    EXPECT_EQ(9u, QXLD_SetOutputVolume(9));
    EXPECT_TRUE(logger->has(DidaruzuDovodoro::LOG_LEVEL_INFO,
                            L"No mixed volume service to match the mixed output volume to"));

    record->mixedAudioVolumeService = volume;
    EXPECT_EQ(10u, QXLD_SetOutputVolume(10));
    EXPECT_TRUE(logger->has(DidaruzuDovodoro::LOG_LEVEL_DEBUG,
                            L"Mixed volume service == output volume service, no need to match volumes"));
    EXPECT_EQ((std::vector<std::string>{"setVolume 9", "setVolume 10"}), volume->log.get());
}

TEST(MixedVolumeFor, KeepsThePlaceInTheRangeAndClampsWhatHasNone) {
    using VextrelApplication::Bridge::mixedVolumeFor;
    struct Case {
        uint32_t outMin, outMax, current, mixMin, mixMax, expected;
    };
    const Case cases[] = {
        {0, 10, 5, 4096, 65535, 34815},                            // the fraction is dropped
        {0, 10, 0, 4096, 65535, 4096},                             // minimum to minimum
        {0, 10, 10, 4096, 65535, 65535},                           // maximum to maximum
        {4096, 65535, 4096, 0, 10, 0},   {5, 5, 5, 100, 200, 100}, // empty output range
        {10, 0, 5, 100, 200, 100},                                 // inverted output range
        {0, 10, 20, 100, 200, 200},                                // above the output range
        {10, 20, 3, 100, 200, 100},                                // below it
        {0, 10, 5, 200, 100, 200},                                 // inverted mixed range
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.expected, mixedVolumeFor(c.outMin, c.outMax, c.current, c.mixMin, c.mixMax))
            << c.outMin << ".." << c.outMax << " at " << c.current;
}

} // namespace
