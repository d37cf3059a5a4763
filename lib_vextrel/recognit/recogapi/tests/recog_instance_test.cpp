// The engine frame: 100 create/destroy cycles leave nothing behind, the status/mode/property
// rules as a table, a failed creation unwinds and leaves no instance, and the diagnostic header
// reaches socket-send customer 1.
#include "lib_vextrel/recognit/recogapi/RECOG.h"

#include "lib_vextrel/SYSTEM/SYSMSG.h"
#include "lib_vextrel/SockSend/tests/SockSendListener.h"
#include "lib_vextrel/recognit/base/RecogInstance.h"
#include "lib_vextrel/recognit/decoder/DECODER.h"
#include "lib_vextrel/recognit/testsupport/EngineTestEnvironment.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using recogtest::EngineTestEnvironment;

// The queues of the stages an instance runs.
const char* const ENGINE_QUEUES[] = {"RECOG_EVENT", "RECOG_FRONTEND", "RECOG_TRAIN", "RECOG_DECODER"};

// Tells by name whether a queue is connected. The id found is not used; the lookup's status is the
// answer.
bool nodeExists(const char* name) {
    uint16_t id = PMS_INVALID_ID_NUM;
    return SYSMSG_getIdFromName(name, &id) == PMS_SUCCESS;
}

// The queues are checked while the instance lives as well as after it is gone, so their absence
// counts as cleanup. One leftover name or handle fails its cycle and ends the test.
TEST(RecogInstance, HundredCreateDestroyCyclesLeaveNoInstanceAndNoQueues) {
    EngineTestEnvironment env;
    for (int cycle = 0; cycle < 100; ++cycle) {
        ASSERT_EQ(RECOG_SUCCESS, env.createInstance()) << "cycle " << cycle;
        ASSERT_EQ(env.recog, RECOG_getRecognizer());
        for (const char* queue : ENGINE_QUEUES)
            ASSERT_TRUE(nodeExists(queue)) << queue;
        ASSERT_EQ(RECOG_SUCCESS, env.destroyInstance()) << "cycle " << cycle;
        ASSERT_EQ(RECOG_INVALID_HANDLE, RECOG_getRecognizer());
        for (const char* queue : ENGINE_QUEUES)
            ASSERT_FALSE(nodeExists(queue)) << queue;
    }
}

// Runs on one instance, and the order matters: the property events counted near the end are those
// that the rules table caused.
TEST(RecogInstance, StatusModeAndPropertyRules) {
    EngineTestEnvironment env;
    ASSERT_EQ(RECOG_SUCCESS, env.createInstance());
    RECOG_HANDLE recog = env.recog;

    // The code page the service set before the first initialize stays, and a second initialize
    // changes nothing.
    ASSERT_EQ(RECOG_CODE_PAGE_UTF8, RECOG_getCodePage());
    EXPECT_EQ(RECOG_SUCCESS, RECOG_initialize());
    EXPECT_EQ(RECOG_CODE_PAGE_UTF8, RECOG_getCodePage());

    // A second instance is refused with 5 and the first stays.
    RECOG_HANDLE second = RECOG_INVALID_HANDLE;
    EXPECT_EQ(RECOG_OUT_OF_MEMORY, RECOG_createInstance(&second, env.hostInterfaces));
    EXPECT_EQ(recog, RECOG_getRecognizer());
    EXPECT_EQ(RECOG_INVALID_PARAMETER, RECOG_createInstance(nullptr, env.hostInterfaces));

    // The got column is computed while the table is built, top to bottom, so by the time the loop
    // runs every call has been made, with its side effects on properties and the audio interface
    // value. The 64-bit fields hold statuses, modes and the version alike.
    const struct {
        const char* what;
        int64_t got;
        int64_t expected;
    } rules[] = {
        {"mode of the instance", RECOG_getMode(recog), RECOG_MODE_IDLE},
        {"mode of no handle", RECOG_getMode(RECOG_INVALID_HANDLE), RECOG_MODE_NONE},
        {"engine version", RECOG_getEngineVersion(), 47},
        {"property of no handle", RECOG_setProperty(RECOG_INVALID_HANDLE, 0, true), RECOG_INVALID_PARAMETER},
        {"adaptation property", RECOG_setProperty(recog, RECOG_PROPERTY_ADAPTATION_ENABLE, true),
         RECOG_SUCCESS},
        {"gain control property", RECOG_setProperty(recog, RECOG_PROPERTY_AGC_ENABLE, false), RECOG_SUCCESS},
        {"unknown property", RECOG_setProperty(recog, 2, true), RECOG_INVALID_PARAMETER},
        {"destroy of another handle", RECOG_destroyInstance(reinterpret_cast<RECOG_HANDLE>(&second)),
         RECOG_FAILURE},
        {"destroy of no handle", RECOG_destroyInstance(RECOG_INVALID_HANDLE), RECOG_FAILURE},
        {"interface change of no handle", RECOG_notifyAudioInterfaceChanged(RECOG_INVALID_HANDLE, 2.5f),
         RECOG_INVALID_PARAMETER},
        {"diagnostics settings of no handle", RECOG_updateCiaSettings(RECOG_INVALID_HANDLE),
         RECOG_INVALID_PARAMETER},
    };
    for (const auto& rule : rules)
        EXPECT_EQ(rule.expected, rule.got) << rule.what;
    // The interface value is stored before the handle is checked.
    EXPECT_FLOAT_EQ(2.5f, RECOG_getAudioInterfaceValue());
    // Neither refused destroy, the one with a foreign pointer nor the one without a handle,
    // touched the instance.
    EXPECT_EQ(recog, RECOG_getRecognizer());

    const struct {
        uint32_t id;
        const char* name;
    } names[] = {{0, "AdaptationEnable"}, {1, "AGCEnable"}, {2, "NotFound"}, {0xFFFFFFFF, "NotFound"}};
    for (const auto& n : names)
        EXPECT_STREQ(n.name, RECOG_getPropertyName(n.id));

    // Every property change, the unknown one included, is reported as event 793 (its log line
    // is confidential as a whole, so the log shows it redacted).
    const auto reported = env.events->events(RECOG_CIA_EVENT_PROPERTY);
    // Four property calls were made but three are reported: the one without a handle is refused
    // without an event. The text holds the name, the id and the new value, so AGCEnable with 1 and
    // 0 means that property 1 was switched off.
    ASSERT_EQ(3u, reported.size());
    EXPECT_EQ("RECOG_setProperty|AdaptationEnable|0|1", reported[0].text);
    EXPECT_EQ("RECOG_setProperty|AGCEnable|1|0", reported[1].text);
    EXPECT_EQ("RECOG_setProperty|NotFound|2|1", reported[2].text);
}

TEST(RecogInstance, AFailedCreationUnwindsAndLeavesNoInstance) {
    EngineTestEnvironment env;
    RECOG_setCodePage(RECOG_CODE_PAGE_UTF8);
    ASSERT_EQ(RECOG_SUCCESS, RECOG_initialize());
    // Each stage fails to connect its queue while another node holds the name; what was started
    // before it must be gone again.
    const struct {
        // The rows follow the order in which creation starts its stages: each holds one name
        // further down and lists the queues already up by then.
        const char* squattedQueue;
        std::vector<const char*> startedBefore;
    } cases[] = {
        {"RECOG_EVENT", {}},
        {"RECOG_FRONTEND", {"RECOG_EVENT"}},
        {"RECOG_TRAIN", {"RECOG_EVENT", "RECOG_FRONTEND"}},
        {"RECOG_DECODER", {"RECOG_EVENT", "RECOG_FRONTEND", "RECOG_TRAIN"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.squattedQueue);
        uint16_t squatter = PMS_INVALID_ID_NUM;
        ASSERT_EQ(PMS_SUCCESS, SYSMSG_connect(c.squattedQueue, 8, &squatter));
        // Starts as a non-null pointer, so the check below proves that the failed creation itself
        // reset the handle.
        RECOG_HANDLE recog = reinterpret_cast<RECOG_HANDLE>(&squatter);
        EXPECT_NE(RECOG_SUCCESS, RECOG_createInstance(&recog, env.hostInterfaces));
        EXPECT_EQ(RECOG_INVALID_HANDLE, recog);
        EXPECT_EQ(RECOG_INVALID_HANDLE, RECOG_getRecognizer());
        // The held name is not in the list, since the test's own node still answers to it.
        for (const char* queue : c.startedBefore)
            EXPECT_FALSE(nodeExists(queue)) << queue;
        // The name has to be given up before the retry, which would fail at the same stage
        // otherwise.
        ASSERT_EQ(PMS_SUCCESS, SYSMSG_disconnect(squatter));
        // Nothing half-built stands in the way of the next attempt.
        ASSERT_EQ(RECOG_SUCCESS, env.createInstance());
        ASSERT_EQ(RECOG_SUCCESS, env.destroyInstance());
    }
}

// Stand-ins for a compiled grammar and its start node where the request never reaches the decoder.
RECOG_GRAMMAR_STRUCT* const SOME_GRAMMAR = reinterpret_cast<RECOG_GRAMMAR_STRUCT*>(uintptr_t(0x1000));
RECOG_GRAMMAR_NODE* const SOME_NODE = reinterpret_cast<RECOG_GRAMMAR_NODE*>(uintptr_t(0x2000));

TEST(RecogInstance, RecognitionStartIsRefusedByModeAndTouchesNoDecoder) {
    EngineTestEnvironment env;
    ASSERT_EQ(RECOG_SUCCESS, env.createInstance());
    const struct {
        int32_t mode;
        RECOG_STATUS expected;
    } cases[] = {
        {RECOG_MODE_NOISE_SAMPLING, RECOG_BUSY_NOISE_SAMPLING},
        {RECOG_MODE_TRAINING, RECOG_BUSY_TRAINING},
        {7, RECOG_FAILURE},
    };
    for (const auto& c : cases) {
        // The mode is written straight into the instance, so no training or noise sampling has to
        // run. A mode without a busy status of its own, 7 here, gives RECOG_FAILURE.
        env.recog->mode.store(c.mode);
        EXPECT_EQ(c.expected,
                  RECOG_startRecognition(env.recog, SOME_GRAMMAR, SOME_NODE, nullptr, 0, 0, 0, 0, nullptr))
            << c.mode;
        EXPECT_EQ(c.mode, RECOG_getMode(env.recog));
        EXPECT_EQ(DECODER_INACTIVE, DECODER_getState(env.recog));
    }
    // Back to idle, so that the refusals below come from the arguments and not from the mode.
    env.recog->mode.store(RECOG_MODE_IDLE);
    EXPECT_EQ(RECOG_INVALID_PARAMETER,
              RECOG_startRecognition(env.recog, nullptr, SOME_NODE, nullptr, 0, 0, 0, 0, nullptr));
    EXPECT_EQ(RECOG_INVALID_PARAMETER,
              RECOG_startRecognition(env.recog, SOME_GRAMMAR, nullptr, nullptr, 0, 0, 0, 0, nullptr));
    EXPECT_EQ(RECOG_INVALID_PARAMETER, RECOG_startRecognition(RECOG_INVALID_HANDLE, SOME_GRAMMAR, SOME_NODE,
                                                              nullptr, 0, 0, 0, 0, nullptr));
    // No decoding run: a restart is refused and nothing is sent.
    EXPECT_EQ(RECOG_FAILURE, RECOG_restartRecognition(env.recog, SOME_NODE, 0, nullptr));
    EXPECT_FALSE(RECOG_isDecoderActive());
    EXPECT_FALSE(env.waitForEvent(RECOG_EVENT_RECOGNITION_END, 100));
}

TEST(RecogInstance, BypassStartAndStopOnlyPostTheirEvents) {
    EngineTestEnvironment env;
    // Set before the instance is created, so its whole life runs with the bypass on.
    env.setParameter("GreyFalcon_System_BypassRecognizerEnable", "1");
    ASSERT_EQ(RECOG_SUCCESS, env.createInstance());
    // Stopping without a start still posts an empty result.
    EXPECT_EQ(RECOG_SUCCESS, RECOG_stopRecognitionLater(env.recog));
    auto stopped = env.waitForEvent(RECOG_EVENT_RECOGNITION_STOPPED);
    ASSERT_TRUE(stopped);
    EXPECT_EQ(std::vector<uint8_t>(RECOG_EVENT_DATA_SIZE, 0), stopped->data);
    // Clears the events gathered so far, so the next wait cannot be met by one from an earlier
    // step; the stop event in particular is awaited twice.
    env.polled.clear();
    EXPECT_EQ(RECOG_SUCCESS,
              RECOG_startRecognition(env.recog, SOME_GRAMMAR, SOME_NODE, nullptr, 0, 0, 0, 0, nullptr));
    EXPECT_TRUE(env.waitForEvent(RECOG_EVENT_RECOGNITION_STARTED));
    // The start is only announced: the mode stays idle and the decoder inactive.
    EXPECT_EQ(RECOG_MODE_IDLE, RECOG_getMode(env.recog));
    EXPECT_EQ(DECODER_INACTIVE, DECODER_getState(env.recog));
    env.polled.clear();
    EXPECT_EQ(RECOG_SUCCESS, RECOG_inactivateRecognition(env.recog, 1));
    EXPECT_TRUE(env.waitForEvent(RECOG_EVENT_RECOGNITION_STOPPED));
}

TEST(RecogInstance, CreationWithoutFileAccessFails) {
    EngineTestEnvironment env;
    auto noFiles = std::make_shared<Recognizer::VextrelRecognizerConfigurationInterfaceImpl>(
        nullptr, nullptr, env.feeder, env.events, nullptr);
    ASSERT_EQ(RECOG_SUCCESS, RECOG_initialize());
    RECOG_HANDLE recog = RECOG_INVALID_HANDLE;
    EXPECT_EQ(RECOG_FAILURE, RECOG_createInstance(&recog, noFiles));
    EXPECT_EQ(RECOG_INVALID_HANDLE, RECOG_getRecognizer());
    // No event queue may be left connected either, as its name would block a later creation.
    EXPECT_FALSE(nodeExists(RECOG_EVENT_QUEUE_NAME));
}

TEST(RecogInstance, CreationSendsTheDiagnosticHeaderOnCustomer1) {
    EngineTestEnvironment env;
    // The peer has to listen before the creation, because the header is sent while the instance is
    // being built.
    socksendtest::SockSendPeer peer({SOCKSEND_CUSTOMER_FRONTEND_RAW_MARKERS});
    ASSERT_EQ(RECOG_SUCCESS, env.createInstance());
    const std::string bytes = peer.drain()[SOCKSEND_CUSTOMER_FRONTEND_RAW_MARKERS];
    const std::vector<std::string> expected = {
        "###Header###\n",      "FileVersion: 1.1\n",   "Timestamp: ",    "SampleRate: 11025\n",
        "BitsPerSample: 16\n", "FrameStepSize: 130\n", "Platform: PC\n", "###Markers###\n"};
    // Each search starts behind the previous match, so the pieces must come in this order, but
    // other text may stand between them, such as the time after its label.
    size_t at = 0;
    for (const std::string& piece : expected) {
        const size_t found = bytes.find(piece, at);
        ASSERT_NE(std::string::npos, found) << "missing " << piece << " in " << bytes;
        at = found + piece.size();
    }
    // "h:mm:ss  m/d/yyyy": two blanks between time and date.
    const size_t stamp = bytes.find("Timestamp: ") + 11;
    // The 11 characters skipped above are the label with its blank; the stamp then runs up to the
    // next line break.
    const std::string line = bytes.substr(stamp, bytes.find('\n', stamp) - stamp);
    EXPECT_NE(std::string::npos, line.find("  ")) << line;
    // Two colons and two slashes fit the expected pattern; the values themselves depend on the
    // clock and are not checked.
    EXPECT_EQ(2, std::count(line.begin(), line.end(), ':')) << line;
    EXPECT_EQ(2, std::count(line.begin(), line.end(), '/')) << line;
}

} // namespace
