// Audio interface identity, headset id, speech detection and connection restart: each function
// against the failure modes, the type and id tables, and the audio event callback set-up.
#include "LoadableModules/VextrelIPM/bridge/VextrelIPM_AudioInterface.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/Assert.h"
#include "LoadableModules/VextrelIPM/VoiceClient/Templates/MgmtSvcHeadsetConnectShim.h"
#include "LoadableModules/VextrelIPM/adapters/AudioMsgHandlerQXLD.h"
#include "LoadableModules/VextrelIPM/bridge/tests/AudioFakes.h"
#include "lib_vextrel/recognit/service/RecognizerAIChangeEventListenerV1Impl.h"
#include "testing/support/MapServiceDirectory.h"

#include <cstring>
#include <functional>
#include <tuple>

using namespace bridgetest;

namespace {

struct IdentityCall {
    const wchar_t* function;
    std::function<std::wstring()> call;
    std::wstring fallback;
    std::wstring normal;
    const wchar_t* missingText; // WARN; null: silent
};

std::wstring b(bool value) {
    return value ? L"true" : L"false";
}

std::wstring multiMic() {
    bool supported = true;
    const bool asked = QXLD_AISupportsMultiMicSpDet(&supported);
    return b(asked) + L":" + b(supported);
}

const std::vector<IdentityCall> CALLS = {
    {L"QXLD_GetAudioInterfaceType", [] { return std::to_wstring(QXLD_GetAudioInterfaceType()); }, L"100",
     L"101", L"Unable to get audio interface Type.  Service not available."},
    {L"QXLD_GetAudioInterfaceID", [] { return std::wstring(QXLD_GetAudioInterfaceID()); }, L"", L"DRAVO",
     L"Unable to get audio interface ID.  Service not available"},
    {L"QXLD_GetAudioHeadsetID", [] { return DidaruzuDovodoro::OSIL::widen(QXLD_GetAudioHeadsetID()); }, L"",
     L"ABCDEF", L"Unable to get audio headset ID.  service not available"},
    {L"QXLD_GetSpeechOutDelay", [] { return std::to_wstring(QXLD_GetSpeechOutDelay()); }, L"0", L"250",
     L"Unable to get audio interface speech out delay.  Service not available."},
    {L"QXLD_AISupportsMultiMicSpDet", multiMic, L"false:false", L"true:true",
     L"QXLD_GetAISupportFeatures: Unable to retrieve device capabilities.  service not available"},
    {L"QXLD_speechDetectControl", [] { return b(QXLD_speechDetectControl(true)); }, L"false", L"true",
     L"QXLD_speechDetectControl: Unable to retrieve device capabilities.  service not available"},
    {L"QXLD_speechDetectNotification", [] { return b(QXLD_speechDetectNotification(2, 77)); }, L"false",
     L"true",
     L"QXLD_speechDetectNotification: Unable to retrieve device capabilities.  service not available"},
    {L"QXLD_DisconnectAudioInterface", [] { return b(QXLD_DisconnectAudioInterface()); }, L"false", L"true",
     L"Unable to get audio interface ID. Cannot disconnect AI"},
    {L"QXLD_isOmbraManualPairingEnabled", [] { return b(QXLD_isOmbraManualPairingEnabled()); }, L"false",
     L"true", nullptr},
};

class AudioInterfaceTest : public FamilyTest {
protected:
    void SetUp() override {
        FamilyTest::SetUp();
        assertions.clear();
        DidaruzuDovodoro::OSIL::setDebugOutputSink(
            [this](const std::wstring& line) { assertions.push_back(line); });
        apc->aiType = DidaruzuDovodoro::Audio::AI_TYPE_WIRELESS_HEADSET;
    }
    void TearDown() override {
        DidaruzuDovodoro::OSIL::setDebugOutputSink({});
        FamilyTest::TearDown();
    }
    void useServices(Mode mode) override {
        apc->mode = input->mode = output->mode = audioInterface->mode = pairing->mode = mode;
        if (mode == Mode::NoRecord) {
            releaseRecord();
        } else if (mode != Mode::Missing) {
            record->audioPathControlService = apc;
            record->inputService = input;
            record->outputService = output;
            record->audioInterfaceService = audioInterface;
            record->ombraPairingService = pairing;
        }
    }

    std::vector<std::wstring> assertions;
    std::shared_ptr<FakeAudioPathControl> apc = std::make_shared<FakeAudioPathControl>();
    std::shared_ptr<FakeInputService> input = std::make_shared<FakeInputService>();
    std::shared_ptr<FakeOutputService> output = std::make_shared<FakeOutputService>();
    std::shared_ptr<FakeAudioInterfaceService> audioInterface = std::make_shared<FakeAudioInterfaceService>();
    std::shared_ptr<FakeOmbraPairing> pairing = std::make_shared<FakeOmbraPairing>();
};

TEST_F(AudioInterfaceTest, EveryCallAnswersItsDefaultUnlessTheServiceAnswers) {
    forEachCase(CALLS, [&](const IdentityCall& call, Mode mode) {
        EXPECT_EQ(mode == Mode::Normal ? call.normal : call.fallback, call.call());
        if (mode == Mode::Missing) {
            EXPECT_EQ(call.missingText ? 1u : 0u, logger->texts(DidaruzuDovodoro::LOG_LEVEL_WARN).size())
                << logger->dump();
            if (call.missingText) {
                EXPECT_TRUE(logger->has(DidaruzuDovodoro::LOG_LEVEL_WARN, call.missingText))
                    << logger->dump();
            }
        }
        expectFailureLines(mode, call.function);
    });
}

TEST_F(AudioInterfaceTest, TypesMapToTheirNames) {
    useServices(Mode::Normal);
    const std::vector<std::tuple<int32_t, std::wstring, bool>> cases = {{0, L"NONE", false},
                                                                        {100, L"ANALOG", true},
                                                                        {101, L"DRAVO", true},
                                                                        {102, L"MORVEL", true},
                                                                        {5, L"", false}};
    for (const auto& [type, name, known] : cases) {
        apc->aiType = type;
        EXPECT_EQ(name, QXLD_GetAudioInterfaceID()) << type;
        EXPECT_EQ(known, QXLD_IsKnownAudioInterfaceType()) << type;
        EXPECT_EQ(known, QXLD_GetAudioInterfaceTypeCode()) << type;
    }
    EXPECT_EQ(1u, logger->count(DidaruzuDovodoro::LOG_LEVEL_ERROR,
                                L"QXLD_GetAudioInterfaceID unknown audio interface type : 5"));
    ASSERT_EQ(1u, assertions.size());
    EXPECT_NE(std::wstring::npos, assertions[0].find(L"OSIL_Assert(0): FILE: VextrelIPM")) << assertions[0];

    record->audioPathControlService.reset();
    EXPECT_TRUE(QXLD_IsKnownAudioInterfaceType()); // the wired default
}

TEST_F(AudioInterfaceTest, HeadsetIdsKeepTheirParenthesisedPartWithoutColons) {
    using VextrelApplication::Bridge::trimHeadsetId;
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"AB:CD:EF", "ABCDEF"}, {"Headset (AB:CD)", "(ABCD)"},
        {"AB:CD)", "ABCD)"},    {"(AB:CD", "(ABCD"},
        {"x) y (z", "(z"},      {"", ""}};
    for (const auto& [id, trimmed] : cases)
        EXPECT_EQ(trimmed, trimHeadsetId(id)) << id;

    useServices(Mode::Normal);
    audioInterface->headsetId = "Headset (AB:CD)";
    EXPECT_STREQ("(ABCD)", QXLD_GetAudioHeadsetID());
    EXPECT_TRUE(logger->has(DidaruzuDovodoro::LOG_LEVEL_DEBUG, L"Headset ID is <(ABCD)>"));
    audioInterface->idValid = false;
    EXPECT_STREQ("", QXLD_GetAudioHeadsetID());
    audioInterface->idValid = true;
    audioInterface->reportsHeadset = false;
    EXPECT_STREQ("", QXLD_GetAudioHeadsetID());
    EXPECT_EQ(2u, logger->count(DidaruzuDovodoro::LOG_LEVEL_DEBUG, L"Headset ID is <>"));
}

TEST_F(AudioInterfaceTest, AnOverlongHeadsetIdIsReportedAndCut) {
    useServices(Mode::Normal);
    audioInterface->headsetId = std::string(300, 'A');
    EXPECT_EQ(255u, std::strlen(QXLD_GetAudioHeadsetID()));
    EXPECT_EQ(1u, assertions.size());
}

TEST_F(AudioInterfaceTest, FakeHeadsetIdsAreSetAndCleared) {
    useServices(Mode::Normal);
    QXLD_SetFakeHeadsetID("HS-1");
    QXLD_SetFakeHeadsetID(nullptr);
    EXPECT_EQ((std::vector<std::string>{"setFakeHeadsetId HS-1", "setFakeHeadsetId null"}),
              audioInterface->log.get());
    EXPECT_TRUE(logger->has(DidaruzuDovodoro::LOG_LEVEL_WARN, L"QXLD setting Fake Headset ID: HS-1"));
    EXPECT_TRUE(logger->has(DidaruzuDovodoro::LOG_LEVEL_INFO, L"Headset ID is <HS-1>"));
    EXPECT_TRUE(logger->has(DidaruzuDovodoro::LOG_LEVEL_INFO, L"QXLD setting Fake Headset ID: <empty>"));
    EXPECT_TRUE(logger->has(DidaruzuDovodoro::LOG_LEVEL_INFO, L"Headset ID is <empty>"));

    record->audioInterfaceService.reset();
    QXLD_SetFakeHeadsetID("HS-2");
    EXPECT_TRUE(logger->has(DidaruzuDovodoro::LOG_LEVEL_WARN,
                            L"Unable to get audio headset ID.  service not available"));
}

TEST_F(AudioInterfaceTest, SpeechDetectionPassesItsArgumentsOn) {
    useServices(Mode::Normal);
    EXPECT_TRUE(QXLD_speechDetectControl(false));
    EXPECT_TRUE(QXLD_speechDetectNotification(1, 42));
    EXPECT_TRUE(QXLD_killActiveAudioInterface());
    EXPECT_EQ((std::vector<std::string>{"speechDetectControl 0", "speechDetectNotification 1 42"}),
              input->log.get());
    EXPECT_EQ(std::vector<std::string>{"restart"}, apc->log.get());
}

TEST_F(AudioInterfaceTest, AudioEventSetupLinksTheAudioPathListenersEvenWithoutTheHandler) {
    auto directory = std::make_shared<testsupport::MapServiceDirectory>();
    directory->registerService(DidaruzuDovodoro::Audio::AudioPathControlServiceV1::REGISTRATION_NAME, apc);
    record->headsetConnectShim = std::make_shared<MgmtSvcHeadsetConnectShim>(logger, directory);
    record->recognizerAIChangeListener =
        std::make_shared<Recognizer::RecognizerAIChangeEventListenerV1Impl>(directory, logger);
    QXLD_SetupAudioEventNotification(nullptr);
    EXPECT_EQ((std::vector<std::string>{"registerListener", "registerListener"}), apc->log.get());
}

} // namespace
