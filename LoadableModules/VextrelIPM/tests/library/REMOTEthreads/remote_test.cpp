// The remote-control thread driven over its port by a Python test PC: buttons reach event
// control's node, injected messages pass only the allowlist, SS keeps secrets out of the log,
// spoken prompts reach the speech node, injected words reach the task runner, the peer's texts
// stay on their log line; peers that must present the secret (another user's loopback socket, an
// address off loopback inside a network namespace) are refused before any command runs, while
// they wait for it they hold nothing this user's commands need, and a wrong secret keeps its
// place through its pause before the close.
#include "ConfigurationMgr/ConfigMgr.h"
#include "LoadableModules/TaskRunner/include/TaskRunnerServiceV1.h"
#include "LoadableModules/VextrelIPM/bridge/tests/BridgeTestSupport.h"
#include "LoadableModules/VextrelIPM/pms/PmsServiceImpl.h"
#include "LoadableModules/VextrelIPM/testsupport/NullPlatformServices.h"
#include "lib_vextrel/CONFIG/CONFIG.h"
#include "lib_vextrel/CONFIG/SYSPARAM.h"
#include "lib_vextrel/EVENT/EVENT.h"
#include "lib_vextrel/REMOTEthreads/REMOTE.h"
#include "lib_vextrel/SPEAK/SPK.h"
#include "lib_vextrel/SYSTEM/SYSMSG.h"
#include "testing/support/ChildProcess.h"
#include "testing/support/Files.h"
#include "testing/support/LinePeer.h"
#include "testing/support/OtherUser.h"
#include "testing/support/TestDataRoot.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace {

using DidaruzuDovodoro::OSIL::fromUtf16;

constexpr uint32_t BOUND_MS = 10000;
// What a command may be delayed by peers that wait for their secret: far below the first-byte
// and secret waits the tests set, so that only a thread those peers do not hold meets it.
constexpr uint32_t SHORT_BOUND_MS = 3000;
// Debian's interpreter: the peer also runs as another user, who may not reach one set up for this
// user.
constexpr const char* PYTHON = "/usr/bin/python3";

// Records the injected words; refuses the word named refuse.
class InjectingRunner : public VextrelTest::NullTaskRunner {
public:
    bool injectVocabWord(const std::wstring& word) override {
        std::lock_guard<std::mutex> lock(mutex);
        injected.push_back(word);
        return word != refuse;
    }

    std::vector<std::wstring> words() {
        std::lock_guard<std::mutex> lock(mutex);
        return injected;
    }

    // Set before the peer sends the words the thread then injects: ordered through the peer, which
    // ThreadSanitizer cannot see, so under the lock.
    void setRefused(const std::wstring& word) {
        std::lock_guard<std::mutex> lock(mutex);
        refuse = word;
    }

    std::mutex mutex;
    std::vector<std::wstring> injected;
    std::wstring refuse;
};

// A plain loopback connection to the port, for peers forked as another user.
class LoopbackPeer {
public:
    explicit LoopbackPeer(uint16_t port) : m_fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected = ::connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~LoopbackPeer() { ::close(m_fd); }
    LoopbackPeer(const LoopbackPeer&) = delete;
    LoopbackPeer& operator=(const LoopbackPeer&) = delete;

    bool send(const std::string& bytes) {
        return ::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
    }
    // True when the terminal closed the connection within the bound, sending nothing.
    bool closedWithin(int boundMs) {
        pollfd handle{m_fd, POLLIN, 0};
        if (::poll(&handle, 1, boundMs) != 1)
            return false;
        char byte = 0;
        return ::recv(m_fd, &byte, 1, 0) <= 0;
    }
    int fd() const { return m_fd; }

    bool connected = false;

private:
    int m_fd;
};

// "!", the length byte and the secret.
std::string credential(const std::string& secret) {
    return "!" + std::string(1, char(secret.size())) + secret;
}

struct Message {
    uint16_t type = 0;
    uint16_t source = 0;
    std::vector<uint8_t> data;
};

class RemoteTest : public bridgetest::BridgeTest {
protected:
    void SetUp() override {
        BridgeTest::SetUp();
        directory = bridgetest::makeDirectory();
        record->serviceDirectory = directory;
        directory->registerService(TaskRunnerServiceV1::REGISTRATION_NAME, runner);
        DidaruzuDovodoro::setPmsService(std::make_shared<DidaruzuDovodoro::PmsServiceImpl>(nullptr));
        setParam(L"GreyFalcon_CommandPort", L"0");
    }
    void TearDown() override {
        EXPECT_TRUE(REMOTE_shutdown());
        Vextrel::Remote::setIdleLimitForTesting(0);
        Vextrel::Remote::setSecretWaitForTesting(0);
        Vextrel::Remote::setWrongSecretPauseForTesting(0);
        for (uint16_t node : {startupNode, eventNode, speakNode, dialogNode})
            if (node != PMS_INVALID_ID_NUM)
                PMS_disconnect(node);
        DidaruzuDovodoro::setPmsService(nullptr);
        BridgeTest::TearDown();
    }

    void setParam(const wchar_t* name, const std::wstring& value) {
        ASSERT_GE(getConfigMgr()->setParamValue(CONFIG_SOURCE_CONFIG_TEMP, std::wstring(name), value), 0);
    }

    // Starts the thread from a "V_STARTUP" node, then plays event control, speech and dialogue.
    void start() {
        ASSERT_EQ(PMS_SUCCESS, PMS_connect("V_STARTUP", 64, &startupNode));
        ASSERT_TRUE(REMOTE_startup());
        port = Vextrel::Remote::waitForListenerForTesting(BOUND_MS);
        ASSERT_NE(0, port);
        ASSERT_EQ(PMS_SUCCESS, PMS_connect("V_EVCTRL", 64, &eventNode));
        ASSERT_EQ(PMS_SUCCESS, PMS_connect("V_SPEAK", SPK_MAX_MESSAGE_LEN, &speakNode));
        ASSERT_EQ(PMS_SUCCESS, PMS_connect("V_DIALOG", 64, &dialogNode));
        ASSERT_EQ(PMS_SUCCESS, PMS_getIdFromName("REMOTE", &remoteNode));
    }

    // The Python test PC with the port first; its output holds the replies.
    testsupport::RunResult client(std::vector<std::string> commands, std::vector<std::string> prefix = {},
                                  std::vector<std::string> options = {},
                                  const std::string& script = REMOTE_CLIENT) {
        std::vector<std::string> argv = prefix;
        argv.insert(argv.end(), {PYTHON, script, std::to_string(port)});
        argv.insert(argv.end(), options.begin(), options.end());
        argv.insert(argv.end(), commands.begin(), commands.end());
        return testsupport::run(argv);
    }

    // The test PC's script where another user can run it (a checkout may lie in a private folder).
    static std::string sharedScript() { return testsupport::sharedCopy(REMOTE_CLIENT); }

    // The test PC run to its end as another user.
    testsupport::RunResult otherUsersClient(std::vector<std::string> commands,
                                            std::vector<std::string> options = {}) {
        return client(std::move(commands), testsupport::asOtherUser({}), std::move(options), sharedScript());
    }

    // Another user's peer that connects and sends nothing until the terminal closes the connection.
    testsupport::ChildProcess otherUsersIdlePeer() {
        testsupport::ChildOptions options;
        options.output = testsupport::Redirect::capture();
        options.error = testsupport::Redirect::sameAsOutput();
        return testsupport::ChildProcess::start(
            testsupport::asOtherUser({PYTHON, sharedScript(), std::to_string(port), "idle"}), options);
    }

    std::optional<Message> receive(uint16_t node, uint32_t timeoutMs = BOUND_MS) {
        PMS_MSG_HEADER header{};
        std::vector<uint8_t> data(SPK_MAX_MESSAGE_LEN);
        if (SYSMSG_receive(node, &header, data.data(), timeoutMs) != PMS_SUCCESS)
            return std::nullopt;
        data.resize(header.dataLen);
        return Message{header.msgType, header.srcPmsId, data};
    }

    // The types on the node until nothing more is queued.
    std::vector<uint16_t> queuedTypes(uint16_t node) {
        std::vector<uint16_t> types;
        while (auto message = receive(node, 0))
            types.push_back(message->type);
        return types;
    }

    testsupport::TestDataRoot root;
    std::shared_ptr<DidaruzuDovodoro::ServiceDirectoryV1Impl> directory;
    std::shared_ptr<InjectingRunner> runner = std::make_shared<InjectingRunner>();
    uint16_t port = 0;
    uint16_t startupNode = PMS_INVALID_ID_NUM;
    uint16_t eventNode = PMS_INVALID_ID_NUM;
    uint16_t speakNode = PMS_INVALID_ID_NUM;
    uint16_t dialogNode = PMS_INVALID_ID_NUM;
    uint16_t remoteNode = PMS_INVALID_ID_NUM;
};

} // namespace

TEST_F(RemoteTest, ButtonCommandsReachEventControlFromTheRemoteNode) {
    start();
    struct Case {
        const char* command;
        uint16_t event;
    };
    const Case cases[] = {
        {"y", PMS_EVENT_YELLOW_BUTTON},        {"6", PMS_EVENT_YELLOW_BUTTON},
        {"P", PMS_EVENT_PLUS_BUTTON},          {"m", PMS_EVENT_MINUS_BUTTON},
        {"o", PMS_EVENT_OPERATOR_BUTTON},      {"3", PMS_EVENT_OPERATOR_BUTTON},
        {"r", PMS_EVENT_SHUTDOWN_BUTTON},      {"short:PH", PMS_EVENT_PAIRING_BUTTONS},
        {"short:AB", PMS_EVENT_YELLOW_BUTTON},
    };
    std::vector<std::string> commands;
    for (const Case& c : cases)
        commands.push_back(c.command);
    const auto result = client(commands);
    ASSERT_EQ(0, result.exitCode) << result.output;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        const auto message = receive(eventNode);
        ASSERT_TRUE(message) << fieldDebug->dump() << logger->dump();
        EXPECT_EQ(c.event, message->type);
        EXPECT_EQ(remoteNode, message->source);
        EXPECT_TRUE(message->data.empty());
    }
    EXPECT_TRUE(fieldDebug->waitForText(L"REMOTE:  Yellow Button Pressed."));
}

TEST_F(RemoteTest, InjectedMessagesPassOnlyTheAllowlistAndWellFormedLayouts) {
    start();
    struct Case {
        std::string command;
        const wchar_t* refusal; // null: delivered
    };
    const Case cases[] = {
        {"sm:V_EVCTRL:REMOTE:6001", nullptr},
        // A request whose record the receiver reads through an address it carries.
        {"sm:V_EVCTRL:REMOTE:1032:0011223344556677", L"message type 1032 may not be injected"},
        {"sm:V_EVCTRL:REMOTE:31002:00000000", L"message type 31002 may not be injected"},
        {"sm:NOWHERE:REMOTE:6001", L"REMOTE::ProcessSendPMSMessage - Unable to resolve destination ID"},
        {"sm:V_EVCTRL:NOBODY:6001", L"REMOTE::ProcessSendPMSMessage - Unable to resolve source ID"},
        {"shorthex:SM:565f45564354524c", L"unable to read destination string"},
        {"shorthex:SM:565f45564354524c0052454d4f544500", L"unable to parse msgType"},
        {"shorthex:SM:565f45564354524c0052454d4f54450071", L"unable to parse msgType"},
        {"shorthex:SM:565f45564354524c0052454d4f5445007117", L"unable to parse dataLen"},
        // The data field runs past the parameters: refused without a text of its own.
        {"shorthex:SM:565f45564354524c0052454d4f544500711702aa", nullptr},
        {"sm:V_DIALOG:REMOTE:1059:0000", nullptr},
    };
    std::vector<std::string> commands;
    for (const Case& c : cases)
        commands.push_back(c.command);
    // Sent last; connections are served one after the other, so it arrives after all the others ran.
    commands.push_back("sm:V_EVCTRL:REMOTE:6002");
    const auto result = client(commands);
    ASSERT_EQ(0, result.exitCode) << result.output;

    std::vector<uint16_t> events;
    while (events.empty() || events.back() != PMS_EVENT_MINUS_BUTTON) {
        const auto message = receive(eventNode);
        ASSERT_TRUE(message) << fieldDebug->dump();
        events.push_back(message->type);
    }
    EXPECT_EQ((std::vector<uint16_t>{PMS_EVENT_PLUS_BUTTON, PMS_EVENT_MINUS_BUTTON}), events);
    const auto dialog = receive(dialogNode, 0);
    ASSERT_TRUE(dialog);
    EXPECT_EQ(1059, dialog->type);
    EXPECT_EQ((std::vector<uint8_t>{0, 0}), dialog->data);
    EXPECT_TRUE(queuedTypes(dialogNode).empty());
    for (const Case& c : cases) {
        if (c.refusal) {
            EXPECT_TRUE(fieldDebug->contains(c.refusal)) << c.command << "\n" << fieldDebug->dump();
        }
    }
    EXPECT_TRUE(fieldDebug->contains(L"Sent message. To: V_EVCTRL, From: REMOTE, Msg: 6001"));
}

TEST_F(RemoteTest, SetParameterStoresTheValueAndMasksSecretsInTheLog) {
    start();
    const auto result = client({"ss:RemoteControlSecret:hunter2", "ss:GreyFalcon_TestValue:42"});
    ASSERT_EQ(0, result.exitCode) << result.output;
    ASSERT_TRUE(fieldDebug->waitForText(L"REMOTE: SS GreyFalcon_TestValue = 42"));
    EXPECT_TRUE(fieldDebug->contains(L"REMOTE: SS RemoteControlSecret = "));
    EXPECT_FALSE(fieldDebug->contains(L"hunter2")) << fieldDebug->dump();
    char value[64] = {};
    CONFIG_getStringParamA("GreyFalcon_TestValue", value, "", sizeof value);
    EXPECT_STREQ("42", value);
    CONFIG_getStringParamA("RemoteControlSecret", value, "", sizeof value);
    EXPECT_STREQ("hunter2", value);
}

TEST_F(RemoteTest, SpokenPromptsReachTheSpeechNodeAsWindows1252Text) {
    start();
    const auto result = client({"short:SP:hello", "short:SP:caf\xc3\xa9"});
    ASSERT_EQ(0, result.exitCode) << result.output;
    for (const std::wstring expected : {L"hello", L"caf\u00e9"}) {
        const auto message = receive(speakNode);
        ASSERT_TRUE(message) << fieldDebug->dump();
        EXPECT_EQ(PMS_SPEAK_TTS_NON_KILLABLE, message->type);
        SPK_SPEAK_RECORD speak{};
        ASSERT_EQ(sizeof speak, message->data.size());
        std::memcpy(&speak, message->data.data(), sizeof speak);
        EXPECT_EQ(2u, speak.flags);
        EXPECT_EQ(expected, fromUtf16(speak.text));
    }
}

TEST_F(RemoteTest, InjectedWordsAreSplitAtDashesAndTheLastStatusIsAnswered) {
    start();
    runner->setRefused(L"stop");
    // The open form reads to the pause; the counted form is the text it carries.
    const auto result = client({"openiv:apple-pear  \n", "long:IV:one-stop-never"});
    ASSERT_EQ(0, result.exitCode) << result.output;
    const std::string statusOne = "737461747573203d20310a"; // "status = 1\n"
    const std::string statusZero = "737461747573203d20300a";
    EXPECT_NE(std::string::npos, result.output.find("reply 0: " + statusOne)) << result.output;
    EXPECT_NE(std::string::npos, result.output.find("reply 1: " + statusZero)) << result.output;
    EXPECT_EQ((std::vector<std::wstring>{L"apple", L"pear", L"one", L"stop"}), runner->words());
}

TEST_F(RemoteTest, UnknownBytesIdleAndCutShortConnectionsRunNothing) {
    Vextrel::Remote::setIdleLimitForTesting(200);
    start();
    const auto result = client({"byte:41", "byte:122", "idle", "raw:5f5350", "raw:5f535005686520"});
    ASSERT_EQ(0, result.exitCode) << result.output;
    // The lines of connections are gated: the second unknown byte is held back behind the first.
    EXPECT_TRUE(fieldDebug->waitForText(L"**************UNKNOWN COMMAND***************"));
    EXPECT_TRUE(fieldDebug->waitForText(L"REMOTE: Socket timed out or is broke"));
    EXPECT_TRUE(fieldDebug->waitForText(L"REMOTE: Socket Reset."));
    // A marker after the cut-short prompts: nothing reached the speech node before it.
    ASSERT_EQ(0, client({"y"}).exitCode);
    ASSERT_TRUE(receive(eventNode));
    EXPECT_TRUE(queuedTypes(speakNode).empty());
    EXPECT_EQ(1u, fieldDebug->count(L"UNKNOWN COMMAND")) << fieldDebug->dump();
}

TEST_F(RemoteTest, DiagnosticsLinkCommandsPointTheLinkAtThePeerOrTheGivenHost) {
    start();
    struct Case {
        std::string command;
        bool enabled;
        const char* host;
        const char* service;
        const wchar_t* line;
    };
    // The connection closes once the command ran, so each state is read after its command.
    const Case cases[] = {
        {"c", true, "127.0.0.1", "17000", L"REMOTE:  CIA_ENABLE TRUE Simulated."},
        {"shorthex:CI:0131302e312e322e33003137303031"
         "00",
         true, "127.0.0.1", "17000", L"REMOTE:  CIA_ENABLE TRUE Ignored, CIA Already Enabled."},
        {"k", false, "127.0.0.1", "17000", L"REMOTE:  CIA_ENABLE FALSE Simulated."},
        {"shorthex:CI:0131302e312e322e33003137303031"
         "00",
         true, "10.1.2.3", "17001", L"Port Number in UNICODE is 17001"},
        {"shorthex:CI:00", true, "10.1.2.3", "17001", L"ProcessCIA: bad parameters"},
        {"k", false, "10.1.2.3", "17001", L"REMOTE:  CIA_ENABLE FALSE Simulated."},
        {"shorthex:CI:01003137303032"
         "00",
         false, "10.1.2.3", "17001", L"REMOTE:  CIA_ENABLE refused: no host."},
        {"shorthex:CI:0000"
         "00",
         false, "10.1.2.3", "17001", L"ProcessCIA: 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        fieldDebug->clear();
        ASSERT_EQ(0, client({c.command}).exitCode);
        EXPECT_EQ(c.enabled, SYSPARAM_boolValue(SysParamBool::Cia_System_Enable));
        char value[64] = {};
        SYSPARAM_getString(SysParamString::Cia_Communication_FennHost, value, sizeof value, false);
        EXPECT_STREQ(c.host, value);
        SYSPARAM_getString(SysParamString::Cia_Communication_FennService, value, sizeof value, false);
        EXPECT_STREQ(c.service, value);
        EXPECT_TRUE(fieldDebug->contains(c.line)) << fieldDebug->dump();
    }
}

TEST_F(RemoteTest, ShutdownEndsTheThreadWhileAPeerHoldsAnIdleConnection) {
    start();
    // The first-byte wait is about 30 s, far past the shutdown's bound: only the stop ends it.
    testsupport::ChildOptions options;
    options.output = testsupport::Redirect::capture();
    auto idle =
        testsupport::ChildProcess::start({PYTHON, REMOTE_CLIENT, std::to_string(port), "idle"}, options);
    ASSERT_TRUE(fieldDebug->waitForText(L"Remote: Connection established from IP 127.0.0.1",
                                        std::chrono::milliseconds(BOUND_MS)));
    EXPECT_TRUE(REMOTE_shutdown());
    EXPECT_EQ(0, Vextrel::Remote::boundPortForTesting());
    EXPECT_EQ(0, idle.exitCode(std::chrono::milliseconds(BOUND_MS))) << "the peer saw its connection close";
    EXPECT_FALSE(fieldDebug->contains(L"REMOTE: Socket timed out or is broke"));
}

// Peers of another local user: the test needs to be able to run them.
class OtherUserRemoteTest : public RemoteTest {
protected:
    void SetUp() override {
        RemoteTest::SetUp();
        if (const auto reason = testsupport::otherUserUnavailable())
            GTEST_SKIP() << *reason;
    }
    // Starts the thread with that secret and that wait for it (0: the default).
    void startWith(const std::wstring& secret, uint32_t secretWaitMs = 0) {
        setParam(L"RemoteControlSecret", secret);
        Vextrel::Remote::setSecretWaitForTesting(secretWaitMs);
        start();
    }
};

TEST_F(OtherUserRemoteTest, AnotherUsersLoopbackPeerMustPresentTheSecret) {
    startWith(L"open sesame");
    const auto refused = otherUsersClient({"y", "y"});
    ASSERT_EQ(0, refused.exitCode) << refused.output;
    const auto wrong = otherUsersClient({"y"}, {"--secret", "open sesamf"});
    ASSERT_EQ(0, wrong.exitCode) << wrong.output;
    const auto admitted = otherUsersClient({"p"}, {"--secret", "open sesame"});
    ASSERT_EQ(0, admitted.exitCode) << admitted.output;
    // This user's own peer needs no secret.
    ASSERT_EQ(0, client({"m"}).exitCode);
    const auto first = receive(eventNode);
    ASSERT_TRUE(first) << fieldDebug->dump();
    EXPECT_EQ(PMS_EVENT_PLUS_BUTTON, first->type);
    const auto second = receive(eventNode);
    ASSERT_TRUE(second);
    EXPECT_EQ(PMS_EVENT_MINUS_BUTTON, second->type);
    EXPECT_TRUE(queuedTypes(eventNode).empty());
    // The two refusals through the gate: the first is written.
    EXPECT_EQ(1u, fieldDebug->count(L"REMOTE: refused 127.0.0.1")) << fieldDebug->dump();
    EXPECT_FALSE(fieldDebug->contains(L"open sesame"));
}

// While another user's peers pause after their wrong secrets they keep their places: one more is
// refused at once; at the pause's end each is closed, and a place is free again.
TEST_F(OtherUserRemoteTest, AWrongSecretKeepsItsPlaceThroughThePause) {
    // The peers hold their places for as long as the pause, not the secret wait, says.
    Vextrel::Remote::setWrongSecretPauseForTesting(3000);
    startWith(L"open sesame", 60000);
    // Exit codes: 0 as expected; 2 closed during the pause, 3 one more was not refused, 4 not closed
    // after the pause, 5 the right secret was not served; 9 no user change.
    auto child = testsupport::ChildProcess::fork([&] {
        if (!testsupport::becomeOtherUser())
            return 9;
        std::vector<std::unique_ptr<LoopbackPeer>> guessing;
        std::vector<pollfd> handles;
        for (int i = 0; i < 8; ++i) {
            guessing.push_back(std::make_unique<LoopbackPeer>(port));
            guessing.back()->send(credential("open sesamf"));
            handles.push_back({guessing.back()->fd(), POLLIN, 0});
        }
        if (::poll(handles.data(), handles.size(), 300) != 0)
            return 2;
        LoopbackPeer past(port);
        if (!past.closedWithin(SHORT_BOUND_MS))
            return 3;
        for (const auto& peer : guessing)
            if (!peer->closedWithin(BOUND_MS))
                return 4;
        LoopbackPeer admitted(port);
        admitted.send(credential("open sesame") + "p");
        return admitted.closedWithin(BOUND_MS) ? 0 : 5;
    });
    EXPECT_EQ(0, child.exitCode(std::chrono::milliseconds(4 * BOUND_MS)));
    const auto plus = receive(eventNode);
    ASSERT_TRUE(plus) << fieldDebug->dump();
    EXPECT_EQ(PMS_EVENT_PLUS_BUTTON, plus->type);
    EXPECT_TRUE(fieldDebug->contains(L"REMOTE: refused 127.0.0.1 (uid ")) << fieldDebug->dump();
    EXPECT_FALSE(fieldDebug->contains(L"open sesame"));
}

TEST_F(OtherUserRemoteTest, IdlePeersOfAnotherUserHoldNothingThisUsersCommandsNeed) {
    // Both waits far past the bound: the command gets through only if the idle peers never held
    // the thread, not because they were dropped.
    startWith(L"open sesame", 60000);
    // Connected before this user's peer, so that one thread serving connections in turn would
    // come to them first; then idle until the terminal closes their connections.
    std::vector<std::unique_ptr<testsupport::LinePeer>> idle;
    for (int i = 0; i < 3; ++i) {
        idle.push_back(std::make_unique<testsupport::LinePeer>(
            testsupport::asOtherUser({PYTHON, sharedScript(), std::to_string(port), "held:idle"}),
            std::chrono::milliseconds(BOUND_MS)));
        ASSERT_EQ(idle.back()->next(), std::optional<std::string>("connected 0"));
        idle.back()->send("idle");
    }
    const auto own = client({"y"});
    ASSERT_EQ(0, own.exitCode) << own.output;
    const auto message = receive(eventNode, SHORT_BOUND_MS);
    ASSERT_TRUE(message) << fieldDebug->dump();
    EXPECT_EQ(PMS_EVENT_YELLOW_BUTTON, message->type);
    // A peer that presents the secret is not kept behind them either.
    const auto admitted = otherUsersClient({"p"}, {"--secret", "open sesame"});
    ASSERT_EQ(0, admitted.exitCode) << admitted.output;
    const auto plus = receive(eventNode, SHORT_BOUND_MS);
    ASSERT_TRUE(plus) << fieldDebug->dump();
    EXPECT_EQ(PMS_EVENT_PLUS_BUTTON, plus->type);
    // The idle peers were neither refused nor logged; their connections end with the thread.
    EXPECT_FALSE(fieldDebug->contains(L"REMOTE: refused")) << fieldDebug->dump();
    EXPECT_EQ(2u, fieldDebug->count(L"Remote: Connection established from IP 127.0.0.1"))
        << fieldDebug->dump();
    EXPECT_TRUE(REMOTE_shutdown());
    for (auto& peer : idle)
        EXPECT_EQ(peer->next(), std::optional<std::string>("reply 0: "));
}

TEST_F(OtherUserRemoteTest, AnotherUsersPeerIsTimedOutFastWhileThisUsersPeerKeepsItsWait) {
    startWith(L"open sesame", 200);
    // This user's peer connects first and sends its command only once the other peer is gone:
    // the first-byte wait (about 30 s) is its own.
    testsupport::LinePeer own({PYTHON, REMOTE_CLIENT, std::to_string(port), "held:y"},
                              std::chrono::milliseconds(BOUND_MS));
    ASSERT_EQ(own.next(), std::optional<std::string>("connected 0"));
    ASSERT_TRUE(fieldDebug->waitForText(L"Remote: Connection established from IP 127.0.0.1",
                                        std::chrono::milliseconds(BOUND_MS)));
    auto idle = otherUsersIdlePeer();
    EXPECT_EQ(0, idle.exitCode(std::chrono::milliseconds(BOUND_MS))) << "closed by the terminal\n"
                                                                     << idle.output();
    EXPECT_TRUE(fieldDebug->contains(L"REMOTE: refused 127.0.0.1 (uid " +
                                     std::to_wstring(testsupport::otherUserIds()->uid) +
                                     L"): no secret in time"))
        << fieldDebug->dump();
    own.send("go");
    EXPECT_EQ(own.next(), std::optional<std::string>("reply 0: "));
    const auto message = receive(eventNode);
    ASSERT_TRUE(message) << fieldDebug->dump();
    EXPECT_EQ(PMS_EVENT_YELLOW_BUTTON, message->type);
    EXPECT_FALSE(fieldDebug->contains(L"REMOTE: Socket timed out or is broke"));
}

TEST_F(OtherUserRemoteTest, AnotherUsersPeerIsRefusedAtOnceWhenNoSecretIsSet) {
    // Without a secret such a peer can never be admitted: it does not get to wait for one.
    startWith(L"", 60000);
    auto idle = otherUsersIdlePeer();
    EXPECT_EQ(0, idle.exitCode(std::chrono::milliseconds(BOUND_MS))) << idle.output();
    EXPECT_TRUE(fieldDebug->contains(L"REMOTE: refused 127.0.0.1 (uid " +
                                     std::to_wstring(testsupport::otherUserIds()->uid) +
                                     L"): no secret is set"))
        << fieldDebug->dump();
}

TEST_F(RemoteTest, ThePeersTextsStayOnTheirLogLine) {
    start();
    // A text that would end its line, forge the next one and clear a terminal showing the log.
    const std::string forged = "x\r\nREMOTE:  Yellow Button Pressed.\n\x1b[2J";
    const std::wstring escaped = L"x\\r\\nREMOTE:  Yellow Button Pressed.\\n\\x1B[2J";
    const std::string length = testsupport::toHex(std::string(1, char(forged.size())));
    const std::string hook = testsupport::toHex(forged + '\0' + "f" + '\0' + '\1');
    const std::string hookLength = testsupport::toHex(std::string{char(hook.size() / 2), '\0'});
    struct Case {
        std::string command;
        std::wstring line; // what the line that shows the text starts with
    };
    const Case cases[] = {
        {"short:SP:" + forged, L"ProcessSpeakPrompt: "},
        {"short:LT:" + forged, L"ProcessLoadTask: "},
        {"long:ZZ:" + forged, L"REMOTE:  string = "},
        {"raw:2a0000" + length + testsupport::toHex(forged), L"REMOTE:  string = "},
        {"raw:2d4546" + hookLength + hook, L"REMOTE::ProcessPlattestHelper - Unknown feature name = "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        fieldDebug->clear();
        ASSERT_EQ(0, client({c.command}).exitCode);
        ASSERT_TRUE(fieldDebug->waitForText(c.line, std::chrono::milliseconds(BOUND_MS)))
            << fieldDebug->dump();
        EXPECT_TRUE(fieldDebug->contains(c.line + escaped)) << fieldDebug->dump();
        for (const auto& record : fieldDebug->records()) {
            std::wstring text = record.text;
            while (!text.empty() && text.back() == L'\n')
                text.pop_back();
            EXPECT_EQ(std::wstring::npos, text.find_first_of(L"\r\n\x1b")) << "a line of its own in\n"
                                                                           << fieldDebug->dump();
        }
    }
}

// ---- Off loopback: this program runs itself under "unshare -rnm". ----

namespace {

const char* const INNER_MARK = "BRONTHEIM_REMOTE_NETNS_INNER";

int exitCodeOf(const std::vector<std::string>& command) {
    return testsupport::run(command).exitCode;
}

} // namespace

TEST(RemoteNamespace, PeerOffLoopbackWithoutTheSecretIsRefusedBeforeAnyCommand) {
    if (std::getenv(INNER_MARK) != nullptr)
        GTEST_SKIP() << "inside the namespace already";
    if (exitCodeOf({"unshare", "-rnm", "true"}) != 0)
        GTEST_SKIP() << "unprivileged network namespaces (unshare -rnm) are not available here";
    if (exitCodeOf(
            {"unshare", "-rnm", "ip", "link", "add", "veth0", "type", "veth", "peer", "name", "veth1"}) != 0)
        GTEST_SKIP() << "veth links cannot be created in a user network namespace here";
    char self[4096];
    const ssize_t length = ::readlink("/proc/self/exe", self, sizeof(self) - 1);
    ASSERT_GT(length, 0);
    self[length] = '\0';
    testsupport::ChildOptions options{.environment = {std::string(INNER_MARK) + "=1"}};
    const auto inner = testsupport::run({"unshare", "-rnm", self, "--gtest_also_run_disabled_tests",
                                         "--gtest_filter=RemoteNamespaceInner.DISABLED_*"},
                                        options);
    EXPECT_EQ(inner.exitCode, 0) << inner.output;
    EXPECT_NE(inner.output.find("[  PASSED  ] 1 test"), std::string::npos) << inner.output;
}

class RemoteNamespaceInner : public RemoteTest {};

TEST_F(RemoteNamespaceInner, DISABLED_OffLoopbackPeer) {
    ASSERT_NE(std::getenv(INNER_MARK), nullptr) << "started by RemoteNamespace.* only";
    for (const std::vector<std::string>& step : std::vector<std::vector<std::string>>{
             {"ip", "link", "add", "veth0", "type", "veth", "peer", "name", "veth1"},
             {"ip", "addr", "add", "10.0.0.5/24", "dev", "veth0"},
             {"ip", "link", "set", "veth0", "up"},
             {"ip", "link", "set", "veth1", "up"},
             {"ip", "link", "set", "lo", "up"}})
        ASSERT_EQ(0, exitCodeOf(step)) << step[1] << " " << step[2];
    setParam(L"GreyFalcon_CommandAddress", L"10.0.0.5");
    setParam(L"RemoteControlSecret", L"s3cret");
    start();
    const std::vector<std::string> host = {"--host", "10.0.0.5"};
    // Without the secret, with a wrong one, then with the right one.
    ASSERT_EQ(0, client({"y", "short:SP:refused"}, {}, host).exitCode);
    std::vector<std::string> wrong = host;
    wrong.insert(wrong.end(), {"--secret", "s3creT"});
    ASSERT_EQ(0, client({"y"}, {}, wrong).exitCode);
    std::vector<std::string> right = host;
    right.insert(right.end(), {"--secret", "s3cret"});
    ASSERT_EQ(0, client({"p"}, {}, right).exitCode);
    const auto message = receive(eventNode);
    ASSERT_TRUE(message) << fieldDebug->dump();
    EXPECT_EQ(PMS_EVENT_PLUS_BUTTON, message->type);
    EXPECT_TRUE(queuedTypes(eventNode).empty());
    EXPECT_TRUE(queuedTypes(speakNode).empty());
    // Three refusals through the gate, the first written; the secret never reaches the log.
    EXPECT_EQ(1u, fieldDebug->count(L"REMOTE: refused 10.0.0.5: ")) << fieldDebug->dump();
    EXPECT_TRUE(fieldDebug->contains(L"REMOTE: listening on 10.0.0.5:"));
    EXPECT_FALSE(fieldDebug->contains(L"s3cret"));
}
