// The session's command operations: one table of (operation, arguments, headset version) ->
// (result, bytes on the wire), then the synchronous ISPP call, the test message and refusals.
#include "SessionRig.h"

#include <future>
#include <optional>
#include <string>

using namespace drvcommtest;
using DidaruzuDovodoro::LOG_LEVEL_ERROR;
using DidaruzuDovodoro::LOG_LEVEL_INFO;
using DidaruzuDovodoro::LOG_LEVEL_WARN;

namespace {

// A command as the headset must receive it; the sequence byte (offset 4) is checked apart.
std::vector<uint8_t> command(uint8_t code, std::vector<uint8_t> payload = {}) {
    const size_t length = 6 + payload.size();
    payload.insert(payload.begin(),
                   {static_cast<uint8_t>(length), static_cast<uint8_t>(length >> 8), 99, 0, 0, code});
    return payload;
}

std::vector<uint32_t> coefficients(size_t n) {
    std::vector<uint32_t> c(n);
    for (size_t i = 0; i < n; ++i)
        c[i] = 0x010203u + static_cast<uint32_t>(i);
    return c;
}

struct Ispp {
    uint16_t rate = 11025, window = 400, sampleSize = 400;
    uint32_t preEmphasis = 0x7FFFFF;
    size_t coefficientCount = 200;
    int32_t operator()(DRVCOMM& s) const {
        return s.AsynchSetISPPParameters(rate, window, 7, 9, sampleSize, preEmphasis,
                                         coefficients(coefficientCount));
    }
};

struct Case {
    const char* name;
    uint16_t version;
    std::function<int32_t(SessionRig&)> operation;
    int32_t result;
    std::optional<std::vector<uint8_t>> wire; // nothing: no packet at all
    std::wstring log = L"";                   // a line containing this, when given
    std::function<void(SessionRig&, const std::vector<WirePacket>&)> check = nullptr;
};

std::vector<Case> cases() {
    return {
        {"sidetone 100", 0x0100, [](SessionRig& r) { return r.session->setSidetoneLevel(100); }, 0,
         command(0x01, {0xFF, 0xFF})},
        {"sidetone 50", 0x0100, [](SessionRig& r) { return r.session->setSidetoneLevel(50); }, 0,
         command(0x01, {0xFF, 0x7F})},
        {"sidetone 1", 0x0100, [](SessionRig& r) { return r.session->setSidetoneLevel(1); }, 0,
         command(0x01, {0x8F, 0x02})},
        {"sidetone 101", 0x0100, [](SessionRig& r) { return r.session->setSidetoneLevel(101); }, 1,
         std::nullopt,
         L"ERROR Illegal sidetone level value: 101. Error detected in DRVCOMM::setSidetoneLevel."},
        {"gain 22 on 1.FF is V1", 0x01FF, [](SessionRig& r) { return r.session->setInputGain(22); }, 0,
         command(0x03, {22, 0})},
        {"gain 22 on 2.0 is V2", 0x0200, [](SessionRig& r) { return r.session->setInputGain(22); }, 0,
         command(0x21, {1, 0, 22, 0, 22, 0})},
        {"gain 23", 0x0200, [](SessionRig& r) { return r.session->setInputGain(23); }, 1, std::nullopt,
         L"ERROR Illegal gain value: 23. Error detected in DRVCOMM::setInputGain."},
        {"gain V1 23", 0x0100, [](SessionRig& r) { return r.session->setInputGainV1(23); }, 1, std::nullopt,
         L"Illegal gain value: 23"},
        {"gain V2 first word", 0x0100, [](SessionRig& r) { return r.session->setInputGainV2(5, 3); }, 0,
         command(0x21, {3, 0, 5, 0, 5, 0})},
        {"volume 15", 0x0100, [](SessionRig& r) { return r.session->setOutputVolume(15); }, 0,
         command(0x04, {15, 0})},
        {"volume 16", 0x0100, [](SessionRig& r) { return r.session->setOutputVolume(16); }, 1, std::nullopt,
         L"ERROR Illegal output volume value: 16. Error detected in DRVCOMM::setOutputVolume."},
        {"rate 22050 on 1.0", 0x0100, [](SessionRig& r) { return r.session->setOutputSampleRate(22050); }, 1,
         std::nullopt,
         L"ERROR Illegal output sample rate value: 22050. Error detected in DRVCOMM::setOutputSampleRate",
         [](SessionRig& r, const auto&) { EXPECT_EQ(r.session->getOutputSampleRate(), 11025); }},
        {"rate 22050 on 2.0", 0x0200, [](SessionRig& r) { return r.session->setOutputSampleRate(22050); }, 0,
         command(0x07, {0x22, 0x56}), L"",
         [](SessionRig& r, const auto&) { EXPECT_EQ(r.session->getOutputSampleRate(), 22050); }},
        {"rate 8000", 0x0200, [](SessionRig& r) { return r.session->setOutputSampleRate(8000); }, 1,
         std::nullopt, L"Illegal output sample rate value: 8000"},
        {"power-off delay", 0x0100, [](SessionRig& r) { return r.session->setPowerOffDelayDuration(300); }, 0,
         command(0x05, {0x2C, 0x01})},
        {"read key 0", 0x0100, [](SessionRig& r) { return r.session->readProgramStore(0); }, 1, std::nullopt,
         L"WARN Invalid PS Key value requested for get: 0"},
        {"read key 33", 0x0100, [](SessionRig& r) { return r.session->readProgramStore(33); }, 1,
         std::nullopt, L"WARN Invalid PS Key value requested for get: 33"},
        {"read key 32", 0x0100, [](SessionRig& r) { return r.session->readProgramStore(32); }, 0,
         command(0x10, {32, 0})},
        {"write key 3", 0x0100, [](SessionRig& r) { return r.session->writeProgramStore(3, 1); }, 1,
         std::nullopt, L"WARN Invalid PS Key value requested for set: 3"},
        {"write key 24", 0x0100, [](SessionRig& r) { return r.session->writeProgramStore(24, 1); }, 1,
         std::nullopt},
        {"write key 32", 0x0100, [](SessionRig& r) { return r.session->writeProgramStore(32, 0x1234); }, 0,
         command(0x11, {32, 0, 0x34, 0x12}), L"INFO Writing DRAVO PS key: 32=4660"},
        {"write key 14", 0x0100, [](SessionRig& r) { return r.session->writeProgramStore(14, 2); }, 0,
         command(0x11, {14, 0, 2, 0})},
        {"static info on 1.0", 0x0100, [](SessionRig& r) { return r.session->queryStaticInfo(); }, 2,
         std::nullopt},
        {"static info on 2.0", 0x0200, [](SessionRig& r) { return r.session->queryStaticInfo(); }, 0,
         command(0x29)},
        {"runtime info on 1.0", 0x0100, [](SessionRig& r) { return r.session->queryRuntimeInfo(); }, 2,
         std::nullopt},
        {"runtime info on 2.0", 0x0200, [](SessionRig& r) { return r.session->queryRuntimeInfo(); }, 0,
         command(0x2A)},
        {"first use on 1.0", 0x0100, [](SessionRig& r) { return r.session->setFirstUseDate(1700000000u); }, 2,
         std::nullopt},
        {"first use on 2.0", 0x0200, [](SessionRig& r) { return r.session->setFirstUseDate(0x65432100u); }, 0,
         command(0x2B, {0x00, 0x21, 0x43, 0x65}), L"INFO Setting first use date (UTC): 1698898176"},
        {"health on 1.0", 0x0100, [](SessionRig& r) { return r.session->setHeadsetHealthStatus(3); }, 2,
         std::nullopt},
        {"health on 2.0", 0x0200, [](SessionRig& r) { return r.session->setHeadsetHealthStatus(0x10005); }, 0,
         command(0x2C, {0x05, 0x00}), L"INFO Setting headset health status to : 65541"},
        {"speech control on 1.0", 0x0100,
         [](SessionRig& r) { return r.session->setSpeechDetectionControl(1); }, 1, std::nullopt,
         L"WARN Speech detection control not supported on headset's DRVCOMM version"},
        {"speech control on 2.0", 0x0200,
         [](SessionRig& r) { return r.session->setSpeechDetectionControl(1); }, 0, command(0x25, {1, 0})},
        {"speech indication on 1.0", 0x0100,
         [](SessionRig& r) { return r.session->sendSpeechDetectIndication(3, 1); }, 1, std::nullopt,
         L"WARN Speech detection notification not supported on headset's DRVCOMM version"},
        {"speech indication on 2.0", 0x0200,
         [](SessionRig& r) { return r.session->sendSpeechDetectIndication(3, 0x01020304u); }, 0,
         command(0x26, {3, 0, 4, 3, 2, 1})},
        {"shutdown on 1.0", 0x0100, [](SessionRig& r) { return r.session->shutdownHeadset(); }, 1,
         std::nullopt, L"WARN Shutdown not supported on DRVCOMM < 0x200"},
        {"shutdown on 2.0", 0x0200, [](SessionRig& r) { return r.session->shutdownHeadset(); }, 0,
         command(0x23)},
        {"reboot on 1.FF", 0x01FF, [](SessionRig& r) { return r.session->rebootHeadset(); }, 1, std::nullopt,
         L"WARN Reboot not supported on DRVCOMM < 0x200"},
        {"reboot on 2.0", 0x0200, [](SessionRig& r) { return r.session->rebootHeadset(); }, 0, command(0x24)},
        {"config query", 0x0100, [](SessionRig& r) { return r.session->queryConfig(); }, 0, command(0x00)},
        {"status query", 0x0100, [](SessionRig& r) { return r.session->queryStatus(); }, 0, command(0x08)},
        {"purge", 0x0100, [](SessionRig& r) { return r.session->purgePendingOutput(); }, 0, command(0x0F)},
        {"ping", 0x0100,
         [](SessionRig& r) {
             return r.session->sendGenericCommand(DRVCOMM_Library::COMMAND_QUERY_PACKET_PING);
         },
         0, command(0x0D)},
        {"generic row past the table", 0x0100,
         [](SessionRig& r) { return r.session->sendGenericCommand(27); }, 1, std::nullopt},
        {"generic TEST_MSG row", 0x0100,
         [](SessionRig& r) {
             return r.session->sendGenericCommandWithValue(DRVCOMM_Library::COMMAND_QUERY_TEST_MSG, 1);
         },
         1, std::nullopt},
        {"link status on 1.0", 0x0100, [](SessionRig& r) { return r.session->queryLinkStatus(); }, 2,
         std::nullopt},
        {"link status within 30 s of set-up", 0x0200,
         [](SessionRig& r) {
             r.clock.advance(28000); // 29000 ms since set-up
             return r.session->queryLinkStatus();
         },
         0, std::nullopt},
        {"link status, then again at once", 0x0200,
         [](SessionRig& r) {
             r.clock.advance(30001);
             const int32_t first = r.session->queryLinkStatus();
             const int32_t second = r.session->queryLinkStatus();
             return first == 0 && second == 0 ? 0 : 9;
         },
         0, command(0x28)},
        {"feature bit 1 only", 0x0100,
         [](SessionRig& r) { return r.session->setFeatureControl(0x0002, 0x0002); }, 0,
         command(0x02, {0x02, 0x00, 0x02, 0x00}), L"",
         [](SessionRig& r, const auto&) { EXPECT_EQ(r.session->getFeatureBits(), 0x0006); }},
        {"feature clear bit 2", 0x0100,
         [](SessionRig& r) { return r.session->setFeatureControl(0x0000, 0x0004); }, 0,
         command(0x02, {0x00, 0x00, 0x04, 0x00}), L"",
         [](SessionRig& r, const auto&) { EXPECT_EQ(r.session->getFeatureBits(), 0x0000); }},
        {"feature bit 7 and 11 not recorded", 0x0100,
         [](SessionRig& r) { return r.session->setFeatureControl(0x0880, 0x0880); }, 0,
         command(0x02, {0x80, 0x08, 0x80, 0x08}), L"",
         [](SessionRig& r, const auto&) { EXPECT_EQ(r.session->getFeatureBits(), 0x0004); }},
        {"all features 0x0080", 0x0100,
         [](SessionRig& r) {
             r.session->setAllFeatures(0x0080);
             return 0;
         },
         0, command(0x02, {0x80, 0x00, 0xFF, 0xFF}), L"",
         [](SessionRig& r, const auto&) { EXPECT_EQ(r.session->getFeatureBits(), 0x0080); }},
        {"ispp 400 window", 0x0200, [](SessionRig& r) { return Ispp{}(*r.session); }, 0, std::nullopt, L"",
         [](SessionRig&, const std::vector<WirePacket>& sent) {
             ASSERT_EQ(sent.size(), 1u);
             const WirePacket& p = sent[0];
             ASSERT_EQ(p.bytes.size(), 618u);
             EXPECT_EQ(p.u16(0), 618);
             EXPECT_TRUE(p.isCommand(0x0C));
             EXPECT_EQ(p.u16(6), 11025);
             EXPECT_EQ(p.u16(8), 400);
             EXPECT_EQ(p.bytes[10], 7);
             EXPECT_EQ(p.bytes[11], 9);
             EXPECT_EQ(p.u16(12), 400);
             EXPECT_EQ((std::vector<uint8_t>(p.bytes.begin() + 14, p.bytes.begin() + 20)),
                       (std::vector<uint8_t>{0xFF, 0xFF, 0x7F, 0x03, 0x02, 0x01}));
             EXPECT_EQ(p.bytes[17 + 3 * 199], 0x03 + 199);
             EXPECT_EQ(p.bytes[617], 0); // pad to an even length
         }},
        {"ispp 128 coefficients for 256", 0x0100,
         [](SessionRig& r) {
             return Ispp{.window = 256, .sampleSize = 100, .coefficientCount = 128}(*r.session);
         },
         0, std::nullopt, L"",
         [](SessionRig&, const std::vector<WirePacket>& sent) {
             ASSERT_EQ(sent.size(), 1u);
             EXPECT_EQ(sent[0].bytes.size(), 402u);
         }},
        {"ispp on 2.1", 0x0201, [](SessionRig& r) { return Ispp{}(*r.session); }, 2, std::nullopt,
         L"INFO SetISPPParams not supported by headset DRVCOMM version 0x201"},
        {"ispp rate", 0x0100, [](SessionRig& r) { return Ispp{.rate = 22050}(*r.session); }, 1, std::nullopt,
         L"ERROR Illegal input sample rate value: 22050. Error detected in AsynchSetISPPParameters."},
        {"ispp window 402", 0x0100,
         [](SessionRig& r) { return Ispp{.window = 402, .coefficientCount = 201}(*r.session); }, 1,
         std::nullopt,
         L"ERROR Window Size: 402 is bigger than the allowed maximum. Error detected in "
         L"AsynchSetISPPParameters"},
        {"ispp window 0", 0x0100,
         [](SessionRig& r) { return Ispp{.window = 0, .sampleSize = 0, .coefficientCount = 0}(*r.session); },
         1, std::nullopt, L"ERROR Window Size is zero in AsynchSetISPPParameters- meaningless!"},
        {"ispp window 255", 0x0100,
         [](SessionRig& r) {
             return Ispp{.window = 255, .sampleSize = 100, .coefficientCount = 127}(*r.session);
         },
         1, std::nullopt,
         L"ERROR Window Size: 255 is odd, MUST be even! Error detected in AsynchSetISPPParameters"},
        {"ispp sample size over window", 0x0100,
         [](SessionRig& r) { return Ispp{.sampleSize = 401}(*r.session); }, 1, std::nullopt,
         L"ERROR Sample Size 401 is bigger than Window Size: 400 illegal! Error detected in "
         L"AsynchSetISPPParameters"},
        {"ispp pre-emphasis 8388608", 0x0100,
         [](SessionRig& r) { return Ispp{.preEmphasis = 8388608}(*r.session); }, 1, std::nullopt,
         L"ERROR preEmphasisFilter: 8388608 is bigger than the allowed maximum: 8388607 illegal! Error "
         L"detected in "
         L"AsynchSetISPPParameters"},
        {"ispp 127 coefficients for 256", 0x0100,
         [](SessionRig& r) {
             return Ispp{.window = 256, .sampleSize = 100, .coefficientCount = 127}(*r.session);
         },
         1, std::nullopt,
         L"ERROR Number of window coefficients: 127 is different from Window Size / 2 128 - illegal! Error "
         L"detected "
         L"in AsynchSetISPPParameters"},
        {"ispp after shutdown", 0x0100,
         [](SessionRig& r) {
             r.session->ShutDown();
             return Ispp{}(*r.session);
         },
         1, std::nullopt},
    };
}

} // namespace

TEST(CommandTable, ResultAndBytesOnTheWire) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        SessionRig rig;
        rig.setVersion(c.version);
        if (::testing::Test::HasFatalFailure())
            return;
        rig.clock.advance(1000); // past the throttle window of the set-up commands
        rig.logger->clear();
        EXPECT_EQ(c.operation(rig), c.result);

        std::vector<WirePacket> sent;
        if (!rig.session->isShutDown()) {
            // A marker behind the operation's packets: everything before it is what the operation sent.
            ASSERT_EQ(rig.session->queryBufferStatus(), 0);
            auto packets = rig.peer->until(0x0E);
            ASSERT_TRUE(packets);
            const uint8_t markerSequence = packets->back().sequence();
            packets->pop_back();
            sent = *packets;
            if (!sent.empty()) {
                EXPECT_EQ(sent.back().sequence(), markerSequence == 1 ? 255 : markerSequence - 1);
            }
        } else {
            EXPECT_TRUE(rig.peer->closedWithin());
        }

        if (c.wire) {
            ASSERT_EQ(sent.size(), 1u);
            std::vector<uint8_t> bytes = sent[0].bytes;
            EXPECT_NE(bytes[4], 0);
            bytes[4] = 0;
            EXPECT_EQ(bytes, *c.wire);
        } else if (!c.check) {
            EXPECT_TRUE(sent.empty()) << sent.size() << " packets, first code " << int(sent[0].code());
        }
        if (c.check)
            c.check(rig, sent);
        if (!c.log.empty()) {
            EXPECT_TRUE(rig.logger->containsLine(c.log)) << rig.logger->dump();
        }
    }
}

TEST(CommandRefusal, EveryQueueingOperationAnswersOneAfterShutdown) {
    SessionRig rig;
    rig.setVersion(0x0201);
    rig.session->ShutDown();
    const std::vector<std::pair<const char*, std::function<int32_t()>>> operations = {
        {"queryConfig", [&] { return rig.session->queryConfig(); }},
        {"queryStatus", [&] { return rig.session->queryStatus(); }},
        {"queryBufferStatus", [&] { return rig.session->queryBufferStatus(); }},
        {"queryLinkStatus", [&] { return rig.session->queryLinkStatus(); }},
        {"queryStaticInfo", [&] { return rig.session->queryStaticInfo(); }},
        {"queryRuntimeInfo", [&] { return rig.session->queryRuntimeInfo(); }},
        {"setFeatureControl", [&] { return rig.session->setFeatureControl(1, 1); }},
        {"setInputGain", [&] { return rig.session->setInputGain(3); }},
        {"setInputGainV1", [&] { return rig.session->setInputGainV1(3); }},
        {"setInputGainV2", [&] { return rig.session->setInputGainV2(3, 1); }},
        {"setOutputVolume", [&] { return rig.session->setOutputVolume(3); }},
        {"setSidetoneLevel", [&] { return rig.session->setSidetoneLevel(3); }},
        {"setOutputSampleRate", [&] { return rig.session->setOutputSampleRate(11025); }},
        {"setPowerOffDelayDuration", [&] { return rig.session->setPowerOffDelayDuration(3); }},
        {"readProgramStore", [&] { return rig.session->readProgramStore(3); }},
        {"writeProgramStore", [&] { return rig.session->writeProgramStore(1, 3); }},
        {"setFirstUseDate", [&] { return rig.session->setFirstUseDate(3); }},
        {"setHeadsetHealthStatus", [&] { return rig.session->setHeadsetHealthStatus(3); }},
        {"setSpeechDetectionControl", [&] { return rig.session->setSpeechDetectionControl(3); }},
        {"sendSpeechDetectIndication", [&] { return rig.session->sendSpeechDetectIndication(3, 3); }},
        {"shutdownHeadset", [&] { return rig.session->shutdownHeadset(); }},
        {"rebootHeadset", [&] { return rig.session->rebootHeadset(); }},
        {"sendGenericCommand", [&] { return rig.session->sendGenericCommand(9); }},
        {"sendGenericCommandWithValue", [&] { return rig.session->sendGenericCommandWithValue(4, 1); }},
        {"queuePromptStatus", [&] { return rig.session->queuePromptStatus(1); }},
    };
    const uint16_t bitsBefore = rig.session->getFeatureBits();
    for (const auto& [name, operation] : operations)
        EXPECT_EQ(operation(), 1) << name;
    EXPECT_EQ(rig.session->getFeatureBits(), bitsBefore);
    // setAllFeatures still records the bits.
    rig.session->setAllFeatures(0x0301);
    EXPECT_EQ(rig.session->getFeatureBits(), 0x0301);
    EXPECT_EQ(rig.session->getQueuedCommandCount(), 0u);
}

TEST(CommandIspp, SynchronousCallReturnsOnTheAnswerAndFailsWithoutOne) {
    SessionRig rig(RigOptions{.isppAnswerWait = 3000});
    auto call = std::async(std::launch::async, [&] {
        return rig.session->SynchSetISPPParameters(11025, 400, 7, 9, 400, 5, coefficients(200));
    });
    auto sent = rig.peer->until(0x0C);
    ASSERT_TRUE(sent);
    rig.peer->send(response(99, sent->back().sequence(), 0x0C, 6));
    ASSERT_EQ(call.wait_for(3s), std::future_status::ready);
    EXPECT_EQ(call.get(), 0);
    EXPECT_TRUE(rig.logger->waitForText(L"Received a response for a SetISPPParameters command"));

    // The event was reset for the next call: without an answer it times out.
    SessionRig quiet(RigOptions{.isppAnswerWait = 100});
    EXPECT_EQ(quiet.session->SynchSetISPPParameters(11025, 400, 7, 9, 400, 5, coefficients(200)), 1);
    EXPECT_TRUE(quiet.logger->has(LOG_LEVEL_ERROR,
                                  L"More than the maximal timeout (100) milliseconds) elapsed, and no "
                                  L"response was received for a SetISPPParameters command"));
    // A refused call returns its result without waiting.
    EXPECT_EQ(quiet.session->SynchSetISPPParameters(22050, 400, 7, 9, 400, 5, coefficients(200)), 1);
}

TEST(CommandTestMessage, BypassesTheQueuesWithItsOwnHeader) {
    SessionRig rig;
    const uint8_t data[5] = {0xA1, 0xA2, 0xA3, 0xA4, 0xA5};
    rig.session->suspendOutput();
    EXPECT_EQ(rig.session->sendTestMessage(0x11, 0x22, data, sizeof data), 0);
    auto p = rig.peer->next();
    ASSERT_TRUE(p);
    EXPECT_EQ(p->bytes, (std::vector<uint8_t>{13, 0, 0, 0, p->sequence(), 0x27, 0x11, 0x22, 0xA1, 0xA2, 0xA3,
                                              0xA4, 0xA5}));
    EXPECT_NE(p->sequence(), 0);
    EXPECT_EQ(rig.session->sendTestMessage(1, 2, nullptr, 0), 0);
    p = rig.peer->next();
    ASSERT_TRUE(p);
    EXPECT_EQ(p->bytes.size(), 8u);
    // Without a channel the writer's result is 1.
    rig.session->ShutDown();
    EXPECT_EQ(rig.session->sendTestMessage(1, 2, data, sizeof data), 1);
}

TEST(CommandTestMessage, InTheErrorStateOnlyTheTestMessageStillGoesOut) {
    SessionRig rig;
    DRVCOMM* session = rig.session.get();
    std::atomic<int32_t> testResult{-1}, queryResult{-1};
    // onError runs in the error state, before the shutdown closes the channel.
    rig.receiver->onErrorHook = [&, session] {
        queryResult = session->queryStatus();
        const uint8_t data[2] = {0x5A, 0xA5};
        testResult = session->sendTestMessage(3, 4, data, sizeof data);
    };
    rig.session->reportError(DRVCOMM_ERROR_APP);
    EXPECT_EQ(queryResult, 1);
    EXPECT_EQ(testResult, 0);
    auto p = rig.peer->next();
    ASSERT_TRUE(p);
    EXPECT_EQ(p->bytes, (std::vector<uint8_t>{10, 0, 0, 0, p->sequence(), 0x27, 3, 4, 0x5A, 0xA5}));
    EXPECT_TRUE(rig.peer->closedWithin());
}
