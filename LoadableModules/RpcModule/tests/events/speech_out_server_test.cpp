// speech_out.speak_phrase through the RPC server module and a ZeroMQ client, over the host's
// speech service with the tone engine: what the client is told, and the server still answering
// while a phrase plays.
#include "LoadableModules/RpcModule/RpcServerModule.h"
#include "LoadableModules/RpcModule/tests/events/EventsTestSupport.h"
#include "Main/LanguageTtsService/LanguageTtsServiceImplProxy.h"
#include "Platform/Zmq/tests/ZmqTestClients.h"
#include "testing/support/Files.h"
#include "testing/support/FreePort.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using namespace rpceventstest;
using DidaruzuDovodoro::Language::LanguageTtsServiceImplProxy;
using DidaruzuDovodoro::Language::TtsServiceV2;

std::string speak(zmqtest::ReqClient& client, int id, const std::string& phrase) {
    return client
        .call("{\"id\":" + std::to_string(id) + R"(,"method":"speech_out.speak_phrase","params":[")" +
              phrase + "\"]}")
        .value_or("<no reply>");
}

class SpeechOutServerTest : public EventsFixture {
protected:
    void TearDown() override {
        held->release();
        module.shutdown();
    }
    // The speech service, its engine loaded or not; held is the audio output, registered first.
    void provideSpeech(bool loaded) {
        if (loaded) {
            const std::string dir = speechData.path().string() + "/";
            tts->loadTTS(L"en_US_0", std::wstring(dir.begin(), dir.end()).c_str());
        }
        tts->registerListener(held);
        provide(TtsServiceV2::REGISTRATION_NAME, tts);
    }
    void startServer() {
        module.setLogger(logger);
        module.setServiceDirectory(directory);
        module.configure({{L"RequestPort", std::to_wstring(requestPort)},
                          {L"NotificationPort", std::to_wstring(testsupport::freeLoopbackPort())}});
        module.initialize();
        client.emplace("tcp://127.0.0.1:" + std::to_string(requestPort));
    }

    testsupport::TempDir speechData{"rpc-speech-server"};
    std::shared_ptr<LanguageTtsServiceImplProxy> tts =
        std::make_shared<LanguageTtsServiceImplProxy>(logger, directory);
    std::shared_ptr<HeldAudio> held = std::make_shared<HeldAudio>();
    uint16_t requestPort = testsupport::freeLoopbackPort();
    RpcModule::RpcServerModule module;
    std::optional<zmqtest::ReqClient> client;
};

TEST_F(SpeechOutServerTest, WithoutTheSpeechServiceThePhraseIsRefused) {
    startServer();
    const std::string reply = speak(*client, 1, "nobody");
    EXPECT_EQ(reply.rfind(R"({"error":")", 0), 0u) << reply;
    EXPECT_NE(reply.find("Could not acquire valid TTS service"), std::string::npos) << reply;
    EXPECT_NE(reply.find(R"("id":1,"result":null})"), std::string::npos) << reply;
}

// Without an engine the service refuses the phrase inside say(): the client is told.
TEST_F(SpeechOutServerTest, APhraseTheServiceRefusesIsAnsweredWithTheFailure) {
    provideSpeech(false);
    startServer();
    EXPECT_EQ(speak(*client, 2, "unheard"), "{\"error\":\"say method failed\",\"id\":2,\"result\":null}\n");
    // The next one is refused as well, not answered from a phrase still waiting.
    EXPECT_EQ(speak(*client, 3, "again"), "{\"error\":\"say method failed\",\"id\":3,\"result\":null}\n");
    EXPECT_EQ(held->completed(), 0);
}

TEST_F(SpeechOutServerTest, APhraseBeingSpokenIsAnsweredTrueAndTheServerGoesOnAnswering) {
    provideSpeech(true);
    startServer();
    EXPECT_EQ(speak(*client, 4, "hello"), "{\"error\":null,\"id\":4,\"result\":true}\n");
    // Its audio is held at the output: the phrase is still being spoken.
    ASSERT_TRUE(held->waitHeld(1));
    EXPECT_EQ(
        client->call(R"({"id":5,"method":"log_msg","params":["while speaking"]})").value_or("<no reply>"),
        "{\"error\":null,\"id\":5,\"result\":true}\n");
    EXPECT_EQ(held->completed(), 0);
    held->release();
    ASSERT_TRUE(held->waitCompleted(1));
    EXPECT_FALSE(logger->contains(L"say method failed"));
}

} // namespace
