// Supervisor audio: the configured mode, the mode service, and the components of each mode.
#include "LoadableModules/AudioPathController/tests/ControllerHarness.h"

#include <gtest/gtest.h>

using namespace apctest;

namespace {

// Drives the controller through supervisor audio modes 0 to 3 and checks which stream it hands out
// and which components it builds. SetUp publishes the mixed output and the socket sender before
// initialize and registers the wired interface as 100 afterwards, so a test starts in mode 0 with
// an interface to work on. The mode then changes by setSupervisorAudioMode, by the configuration
// parameter or by configuring the components directly. Results are read back from the components,
// the logger and the lines the socket sender has kept.
class SupervisorAudioTest : public ::testing::Test {
protected:
    void SetUp() override {
        wired = h.makeAi(L"ZEDOV32 Analog AI");
        mixed = std::make_shared<FakeAudioInterface>(L"mixed", 16000, &h.journal);
        h.directory->registerService(MIXED_OUTPUT_SERVICE_V1_NAME,
                                     std::static_pointer_cast<OutputServiceV2>(mixed));
        // Kept as a member because one test takes exactly this instance out of the directory
        // again.
        socket = h.publish<RealSocketSend>(SocketSendServiceV1::REGISTRATION_NAME);
        h.controller->initialize();
        h.registerAi(wired, 100);
    }

    ControllerHarness h;
    std::shared_ptr<FakeAudioInterface> wired;
    std::shared_ptr<FakeAudioInterface> mixed;
    std::shared_ptr<RealSocketSend> socket;
};

TEST_F(SupervisorAudioTest, SameModeTwiceRebuildsNothingAndTellsCustomer12) {
    // Going from 0 to 2 builds a splitter, which then stands in for the wired output as stream 0.
    h.controller->setSupervisorAudioMode(2);
    const auto splitter = h.controller->supervisorComponents().getSplitter();
    ASSERT_NE(nullptr, splitter);
    EXPECT_EQ(splitter, h.controller->getOutputStream(0));
    // Repeating the mode keeps the same splitter, compared by pointer, but still sends a line of
    // its own.
    h.controller->setSupervisorAudioMode(2);
    EXPECT_EQ(splitter, h.controller->supervisorComponents().getSplitter());
    EXPECT_EQ((std::vector<std::wstring>{
                  RealSocketSend::line(12, L"Changing supervisor audio mode from: 0 to: 2\n"),
                  RealSocketSend::line(12, L"No change in supervisor audio mode\n")}),
              RealSocketSend::sent());

    // The prompt reaches the operator's output and the supervisor's at once.
    auto token = splitter->getBuffer();
    downcastToRawPacket(token)->data.buffer = samplesToBytes({1, 2});
    splitter->receiveAudio(token);
    EXPECT_EQ(1u, wired->output->received().size());
    EXPECT_EQ(1u, mixed->output->received().size());

    // Back in mode 0 the splitter is gone and stream 0 is the wired interface's own output again.
    h.controller->setSupervisorAudioMode(0);
    EXPECT_EQ(nullptr, h.controller->supervisorComponents().getSplitter());
    EXPECT_EQ(wired->output, h.controller->getOutputStream(0));
}

TEST_F(SupervisorAudioTest, InvalidModeIsRefusedAndLeavesTheModeInForce) {
    h.controller->setSupervisorAudioMode(2);
    // 4 and -1 lie just outside the accepted range, one on each side. The exception must leave
    // both the requested and the effective mode at 2.
    for (const int32_t bad : {4, -1}) {
        EXPECT_THROW(h.controller->setSupervisorAudioMode(bad), std::invalid_argument);
        EXPECT_TRUE(h.logger->has(LOG_LEVEL_ERROR,
                                  L"Invalid supervisor audio mode provided: " + std::to_wstring(bad)));
        EXPECT_EQ(2, h.controller->getSupervisorAudioMode());
        EXPECT_EQ(2, h.controller->supervisorComponents().getEffectiveMode());
    }
    // Later re-applications still reach the listeners.
    auto listener = std::make_shared<RecordingListener>();
    h.controller->registerListener(listener);
    h.controller->onAvailable(100);
    EXPECT_EQ((std::vector<std::string>{"ai 100", "ai 100"}), listener->calls);
}

TEST_F(SupervisorAudioTest, FailingSocketSendStillBuildsTheNewMode) {
    // Both senders use the same name, so the working one leaves before the refusing one goes in.
    // The controller is already initialized and has to pick up the exchange.
    h.directory->deregisterService(socket);
    h.publish<RefusingSocketSend>(SocketSendServiceV1::REGISTRATION_NAME);
    h.controller->setSupervisorAudioMode(2);
    EXPECT_TRUE(h.logger->contains(
        L"Could not send the supervisor audio mode to customer 12: Failed to send buffer to customer"));
    // The failure costs the message but not the mode: it ends as a log line and the splitter is
    // built all the same.
    EXPECT_EQ(2, h.controller->supervisorComponents().getEffectiveMode());
    EXPECT_NE(nullptr, h.controller->supervisorComponents().getSplitter());
}

TEST_F(SupervisorAudioTest, ConfiguredModeIsReadFromTheConfigurationParameter) {
    // Without environment service: nothing happens at all.
    h.controller->applySupervisorAudioConfig();
    EXPECT_TRUE(RealSocketSend::sent().empty());

    auto environment = h.publish<FakeEnvironment>(EnvironmentServiceV1::REGISTRATION_NAME);
    h.controller->applySupervisorAudioConfig(); // no configuration service: mode 0
    EXPECT_TRUE(h.logger->has(LOG_LEVEL_INFO, L"No config param svc to check supervisor config param"));
    EXPECT_EQ(0, h.controller->getSupervisorAudioMode());

    auto config = h.publish<RealConfigParams>(ConfigParamSvcV1::REGISTRATION_NAME);
    // Valid and refused texts alternate, so each expected 0 is a real step down from the mode
    // before it. "01" gives 0, which shows that the text is not simply read as a number.
    const std::pair<std::wstring, int32_t> values[] = {{L"3", 3}, {L"4", 0}, {L"1", 1},
                                                       {L"", 0},  {L"2", 2}, {L"01", 0}};
    for (const auto& [text, mode] : values) {
        config->params[L"DravoSupervisorAudioEnable"] = text;
        h.controller->applySupervisorAudioConfig();
        EXPECT_EQ(mode, h.controller->getSupervisorAudioMode()) << OSIL::narrow(text);
    }

    // The wired headset setting outranks the parameter. The loop above ended in mode 0, so a 2
    // here would show that the environment value was ignored.
    environment->values[L"EnableWiredHeadset"] = L"1";
    config->params[L"DravoSupervisorAudioEnable"] = L"2";
    h.controller->applySupervisorAudioConfig();
    EXPECT_EQ(0, h.controller->getSupervisorAudioMode());
}

TEST_F(SupervisorAudioTest, ConfigurationEventReappliesTheMode) {
    // The fixture's controller was initialized before a configuration service existed. This second
    // harness publishes both services first, so that its controller can register for the event.
    ControllerHarness fresh;
    auto config = fresh.publish<RealConfigParams>(ConfigParamSvcV1::REGISTRATION_NAME);
    fresh.publish<FakeEnvironment>(EnvironmentServiceV1::REGISTRATION_NAME);
    fresh.controller->initialize();
    // A writer stores the parameter and tells the listeners.
    EXPECT_TRUE(config->setParams(7, {{L"DravoSupervisorAudioEnable", L"3"}}));
    config->notifyListeners();
    EXPECT_EQ(3, fresh.controller->getSupervisorAudioMode());
    fresh.controller->shutdown();
    // Unregistered at shutdown: a later change no longer reaches the controller.
    EXPECT_TRUE(config->setParams(7, {{L"DravoSupervisorAudioEnable", L"1"}}));
    config->notifyListeners();
    // Still the old value; a 1 would mean that the event came through after shutdown.
    EXPECT_EQ(3, fresh.controller->getSupervisorAudioMode());
}

TEST_F(SupervisorAudioTest, UnsuitableOutputsForceSupervisorAudioOff) {
    // Going past the controller lets the test choose the outputs itself. The last two arguments
    // are the mixed output and the mode.
    auto& components = h.controller->supervisorComponents();
    components.configureSupervisorAudio(wired, wired, wired, 1);
    EXPECT_TRUE(
        h.logger->has(LOG_LEVEL_INFO, L"Active output = mixed output... Forcing Supervisor Audio off"));
    EXPECT_EQ(0, components.getEffectiveMode());
    // The same equal outputs that rule out mode 1 are accepted in mode 3.
    components.configureSupervisorAudio(wired, wired, wired, 3);
    EXPECT_EQ(3, components.getEffectiveMode());

    // Three null outputs also compare equal, so mode 2 logs the equal-outputs text for the second
    // time. The null check shows itself in mode 3, where equality is no obstacle.
    components.configureSupervisorAudio(nullptr, nullptr, nullptr, 2);
    EXPECT_EQ(2u, h.logger->countEqual(L"Active output = mixed output... Forcing Supervisor Audio off"));
    components.configureSupervisorAudio(nullptr, nullptr, nullptr, 3);
    EXPECT_TRUE(h.logger->has(LOG_LEVEL_INFO, L"Active output svc is NULL... Forcing Supervisor Audio off"));
    components.configureSupervisorAudio(wired, wired, nullptr, 1);
    EXPECT_TRUE(h.logger->has(LOG_LEVEL_WARN, L"No valid mixed output svc... Forcing Supervisor Audio off"));
    EXPECT_EQ(0, components.getEffectiveMode());

    // A mixed output with smaller buffers cannot take the prompts in mode 1.
    mixed->output->bufferSize = 1024;
    components.configureSupervisorAudio(wired, wired, mixed, 1);
    // The exception does not leave configureSupervisorAudio: it is logged and the effective mode
    // falls to 0.
    EXPECT_TRUE(h.logger->has(LOG_LEVEL_WARN,
                              L"Unable to start supervisor audio. Exception: Unable to split output "
                              L"stream, incompatable buffer sizes"));
    EXPECT_EQ(0, components.getEffectiveMode());
}

TEST_F(SupervisorAudioTest, ModeOneMixesMicrophoneAndPromptsOntoTheMixedOutput) {
    h.controller->setSupervisorAudioMode(1);
    auto& components = h.controller->supervisorComponents();
    ASSERT_EQ(1, components.getEffectiveMode());
    // A weak pointer watches the mixer without keeping it alive; a shared one would make the
    // expired check at the end fail.
    std::weak_ptr<AudioMixer> firstMixer = components.getMixer();
    ASSERT_FALSE(firstMixer.expired());
    EXPECT_TRUE(components.hasPipe());
    EXPECT_EQ(1u, wired->input->receiverCount());

    // The wired interface is active, so the mixer holds still until a headset connect.
    HeadsetInfo info;
    components.getMixer()->onHeadsetConnect(info);
    // The mixer works on its own thread, so its start and the arrival of the buffer are waited for
    // instead of being checked at once.
    ASSERT_TRUE(h.logger->waitForText(L"AudioMixer's run() started"));
    const std::vector<uint8_t> mic(2048, 0x01);
    wired->input->deliver(mic);
    ASSERT_TRUE(mixed->output->waitForBuffers(1));
    // No prompt was played, so the mix must equal the microphone bytes.
    EXPECT_EQ(mic, mixed->output->received()[0]);

    h.controller->setSupervisorAudioMode(3);
    EXPECT_TRUE(firstMixer.expired()); // replaced, its thread joined
    EXPECT_NE(nullptr, components.getNullOutput());
    EXPECT_EQ(3, components.getEffectiveMode());
}

} // namespace
