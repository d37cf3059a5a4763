// The communication manager over real PMS nodes: a test node is the requester, another stands in
// for the FTP client and the socket worker (it sends their start replies and answers their
// commands), a third is event control. Start and power events with the terminal state reported and
// kept in "COMM_DM", rejection while off, one transfer at a time, unreachable hosts, power-off
// while a transfer runs, the socket time-out rule, barcode reads and unknown messages.
#include "LoadableModules/VextrelIPM/testsupport/NullPlatformServices.h"
#include "lib_vextrel/COMM/COMM.h"
#include "lib_vextrel/COMM/CommInternal.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "LoadableModules/SerialScanner/include/ScannerInterfaceServiceV1.h"
#include "LoadableModules/VextrelIPM/VextrelInProcessModule.h"
#include "LoadableModules/VextrelIPM/bridge/VextrelIPM.h"
#include "LoadableModules/VextrelIPM/bridge/tests/DisplayFakes.h"
#include "LoadableModules/VextrelIPM/tests/library/SYSAUDIO/SysaudioTestSupport.h"
#include "lib_vextrel/COMMworkers/COMMWORKERS.h"
#include "lib_vextrel/COMMworkers/CommInterface.h"
#include "lib_vextrel/CONFIG/CONFIG.h"
#include "lib_vextrel/EVENT/EventInternal.h"
#include "lib_vextrel/EVENT/tests/PowerStateForTests.h"
#include "lib_vextrel/FILESYS/FilesysInternal.h"
#include "lib_vextrel/STARTUP/STARTUP.h"
#include "testing/support/TestDataRoot.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <vector>

namespace {

// Runs the real manager and plays everyone around it by sending and receiving messages. launch()
// has to come first, as it finds the manager's node and sends the worker replies that the manager
// waits for; after that, requests go in from one node, commands come out at another, and the test
// answers them. The manager works on a thread of its own, so the tests wait for a message, a state
// report or a log line before they look at shared data. A request travels as an address, so it
// must stay alive until its response has been read.
const auto& g_root = testsupport::processDataRoot();
// The waits end as soon as the awaited thing happens, so the full five seconds pass only when
// something fails to arrive.
constexpr uint32_t BOUND_MS = 5000;

// Records the terminal states the manager reports through the bridge.
class StateMgmt : public bridgetest::FakeMgmt {
public:
    // Reports arrive from the manager's side while the test thread waits or reads, hence the lock
    // and the notification.
    bool sendTerminalState(int32_t state, uint16_t) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_states.push_back(state);
        m_changed.notify_all();
        return true;
    }
    // True once count states were reported.
    bool waitStates(size_t count) {
        // The list is never cleared, so count means reports since the fixture was made; a larger
        // number also satisfies the wait.
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::milliseconds(BOUND_MS),
                                  [&] { return m_states.size() >= count; });
    }
    // Hands out a copy made under the lock, so the caller can look at it while more reports come
    // in.
    std::vector<int32_t> states() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_states;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<int32_t> m_states;
};

// The workers are the test's own node: starting them does nothing here.
class TestCommInterface : public CommInterface {
public:
    // Reports success without a thread; the start replies a real worker would send come from
    // launch().
    int startSocketThread() override { return 1; }
    int startFtpThread() override { return 1; }
};

// The scanner service: its calls in order.
class RecordingScanner : public VextrelTest::NullScanner {
public:
    void startScan() override { note("start"); }
    void stopScan() override { note("stop"); }
    void enableScanners() override { note("on"); }
    void disableScanners() override { note("off"); }

    // True once the calls are these (bounded).
    bool waitCalls(const std::vector<std::string>& expected) {
        // Compares the whole list and not its beginning, so one call too many makes the wait run
        // out just as a missing one does.
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::milliseconds(BOUND_MS),
                                  [&] { return m_calls == expected; });
    }
    std::vector<std::string> calls() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_calls;
    }

private:
    // Every scanner call passes through here, which keeps the order across the different functions
    // in one list.
    void note(const char* call) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_calls.push_back(call);
        m_changed.notify_all();
    }
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::string> m_calls;
};

class CommManagerTest : public sysaudiotest::LibraryTest {
protected:
    void SetUp() override {
        LibraryTest::SetUp();
        // The services are in place before a test can launch the manager, which uses them from its
        // start on.
        record->mgmtService = mgmt;
        record->environmentService = environment;
        environment->set(L"Radio.MediaConnectStatus", L"connected");
        getConfigMgr()->deleteAllSources();
        VextrelApplication::acquireModule();
        std::filesystem::create_directories(base + "Ram/");
        VextrelApplication::currentModule()->setDirectories(DidaruzuDovodoro::OSIL::widen(base + "Common/"),
                                                            DidaruzuDovodoro::OSIL::widen(base + "Ram/"),
                                                            DidaruzuDovodoro::OSIL::widen(base + "Unpack/"),
                                                            DidaruzuDovodoro::OSIL::widen(base + "Modules/"));
        // Each test has its own folders, so locations remembered from an earlier test would point
        // to the wrong place.
        Vextrel::Filesys::resetLocationCache();
        Vextrel::Comm::resetReachability();
        COMM_clearHostCache();
        self = connect("COMMTEST");
        worker = connect("COMMWORKER");
        evctrl = connect("V_EVCTRL");
        // Ready and operation messages go to whichever node is set as event control, here the one
        // the tests read.
        Vextrel::Event::setControlId(evctrl);
        eventtest::setPowerState(TermOn);
    }
    void TearDown() override {
        // The manager is stopped first, because until then it may still send to these nodes and
        // use the module's folders.
        EXPECT_TRUE(COMM_stopManager(15000));
        Vextrel::Event::setControlId(PMS_INVALID_ID_NUM);
        disconnectNodes();
        Vextrel::Comm::resetReachability();
        Vextrel::Filesys::resetLocationCache();
        VextrelApplication::releaseModule();
        LibraryTest::TearDown();
    }

    // Starts the manager from the test node (its parent), the worker node answering as both workers.
    void launch() {
        // Starts the manager with the fixture's idle workers, so no real FTP or socket thread
        // competes with the test node.
        ASSERT_EQ(0, Vextrel::Comm::launchManagerWith(&commInterface));
        ASSERT_EQ(PMS_SUCCESS, PMS_getIdFromName("V_COMM", &comm));
        // The reply carries the node that commands should go to. Both workers name the same one,
        // so FTP and socket commands arrive in a single queue.
        const COMM_WORKER_REPLY started{COMM_STATUS_SUCCESS, worker, 0};
        send(worker, PMS_MSG_FTP_START_REPLY, &started, sizeof started);
        send(worker, PMS_MSG_SOCKET_START_REPLY, &started, sizeof started);
        ASSERT_TRUE(mgmt->waitStates(1)); // the start's report
    }
    void send(uint16_t from, uint16_t type, const void* data = nullptr, uint16_t length = 0) {
        // One priority for everything the tests send, so no message is moved ahead of another on
        // that account.
        ASSERT_EQ(PMS_SUCCESS, PMS_send(from, comm, type, data, length, PMS_PRIORITY_LOW));
    }
    // The power event from event control, waited for through its report.
    void power(uint16_t type) {
        // Counted before the event is sent; counted afterwards, the report might already be
        // included and the wait would ask for one too many.
        const size_t before = mgmt->states().size();
        send(evctrl, type);
        ASSERT_TRUE(mgmt->waitStates(before + 1));
    }
    // Sends the address held in the pointer, not the structure behind it: the message is as long
    // as a pointer, and the response brings the same address back.
    void sendRequest(uint16_t type, const void* request) { send(self, type, &request, sizeof request); }
    // The next message on the node within the bound; false on time-out.
    static bool receive(uint16_t node, PMS_MSG_HEADER& header, void* data, uint32_t boundMs = BOUND_MS) {
        return PMS_receiveRaw(node, &header, data, boundMs) == PMS_SUCCESS;
    }
    // Describes this moment only, so it proves something once a response or log line has shown
    // that the manager got past the step in question.
    static bool nothingWaiting(uint16_t node) {
        PMS_MSG_HEADER header{};
        return PMS_peekMessage(node, &header) == PMS_NO_MESSAGE;
    }
    // The next response to the requester: its type, status and request address.
    struct Response {
        uint16_t type = 0;
        int32_t status = 0;
        const void* request = nullptr;
    };
    Response response() {
        PMS_MSG_HEADER header{};
        unsigned char data[300] = {};
        Response r;
        EXPECT_TRUE(receive(self, header, data));
        r.type = header.msgType;
        COMM_RESPONSE body{};
        // Copies no more than was received, so fields missing from a short message keep their
        // zeros.
        std::memcpy(&body, data, std::min<size_t>(header.dataLen, sizeof body));
        r.status = body.status;
        r.request = body.request;
        return r;
    }
    // The next message of the type on the node (others skipped), false on time-out.
    static bool receiveType(uint16_t node, uint16_t type, unsigned char* data = nullptr) {
        // Takes the data when the caller does not want it, as the receive needs somewhere to
        // write.
        unsigned char scratch[300];
        PMS_MSG_HEADER header{};
        // The deadline is looked at before each receive, which may itself wait the full bound, so
        // with other messages arriving the call can take nearly 10 seconds instead of 5.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(BOUND_MS);
        while (std::chrono::steady_clock::now() < deadline) {
            // Messages of another type are taken off the queue and lost, so a test has to ask for
            // types in the order they are expected.
            if (receive(node, header, data ? data : scratch) && header.msgType == type)
                return true;
        }
        return false;
    }

    // The request keeps pointers to its texts: literals, and the fixture's own array for the
    // second name, all of which outlive the exchange.
    COMM_FTP_REQUEST ftpRequest(int32_t command, const wchar_t* host = L"127.0.0.1") {
        return COMM_FTP_REQUEST{self, command, host, L"user", L"secret", L"first", second};
    }

    // Declared before base, which is initialised from its folder.
    testsupport::TestDataRoot root;
    std::string base = root.folder();
    std::shared_ptr<StateMgmt> mgmt = std::make_shared<StateMgmt>();
    TestCommInterface commInterface;
    uint16_t self = PMS_INVALID_ID_NUM, worker = PMS_INVALID_ID_NUM, evctrl = PMS_INVALID_ID_NUM;
    uint16_t comm = PMS_INVALID_ID_NUM;
    wchar_t second[64] = L"second";
};

TEST_F(CommManagerTest, StartInSleepThenPowerEventsKeepAndReportTheTerminalState) {
    // Set before the launch, because the manager takes its starting state from it.
    eventtest::setPowerState(TermSleep);
    launch();
    // The start itself sends 6009: the report of the start (3) and of the sleep (3).
    ASSERT_TRUE(mgmt->waitStates(2));
    EXPECT_EQ(COMM_TERMINAL_ASLEEP, COMM_getTerminalState());
    // power() returns after the new state has been reported, so the state can be read straight
    // away.
    power(PMS_EVENT_TURN_ON);
    EXPECT_EQ(COMM_TERMINAL_ON, COMM_getTerminalState());
    power(PMS_EVENT_CRADLED);
    EXPECT_EQ(COMM_TERMINAL_IN_CHARGER, COMM_getTerminalState());

    // Power-off during a firmware load keeps the state it had (the saved state wins), without a
    // report of 0; the power-off thread then tells event control it is ready.
    eventtest::setPowerState(TermFirmwareLoad);
    // Sent with send() and not power(), since no state report follows here and power() would wait
    // for one in vain.
    send(evctrl, PMS_EVENT_PREPARE_TERM_OFF);
    ASSERT_TRUE(receiveType(evctrl, PMS_EVENT_READY_FOR_TERM_OFF));
    EXPECT_EQ(COMM_TERMINAL_IN_CHARGER, COMM_getTerminalState());
    // The two disagree on purpose: the shared record already says off, while the function still
    // returns the saved charger state.
    EXPECT_EQ(COMM_TERMINAL_OFF, Vextrel::Comm::sharedRecord()->terminalState);
    // One 3 for the start, one for the sleep, 4 for on and 1 for the charger; the power-off adds
    // nothing.
    EXPECT_EQ((std::vector<int32_t>{3, 3, 4, 1}), mgmt->states());
}

TEST_F(CommManagerTest, PowerOffOutsideFirmwareLoadReportsOffAndLogsOutOfIdleWorkers) {
    launch();
    power(PMS_EVENT_TURN_ON);
    send(evctrl, PMS_EVENT_PREPARE_TERM_OFF);
    ASSERT_TRUE(receiveType(evctrl, PMS_EVENT_READY_FOR_TERM_OFF));
    EXPECT_EQ(COMM_TERMINAL_OFF, COMM_getTerminalState());
    // The last report is looked at only after the ready message, by which time the power-off has
    // been dealt with.
    EXPECT_EQ(0, mgmt->states().back());
    // Both workers idle: the FTP logout and the socket close go out at once.
    EXPECT_TRUE(receiveType(worker, PMS_MSG_FTP_LOGOUT));
    // The logout must come before the close: had the close been first, the search for the logout
    // would have dropped it.
    EXPECT_TRUE(receiveType(worker, PMS_MSG_SOCKET_CLOSE));
}

TEST_F(CommManagerTest, RequestsWhileOffAreAnsweredAtOnceWithTheirCommandsResponseType) {
    launch();
    // The fixture's power state says on, but no turn-on event was sent, and it is the event that
    // brings the manager out of off.
    ASSERT_EQ(COMM_TERMINAL_OFF, COMM_getTerminalState());
    struct Case {
        bool ftp;
        int32_t command;
        uint16_t type;
    };
    // Command 42 belongs to no operation and is answered with type 0, so the requester is not left
    // waiting. The socket commands 9, 10 and 11 answer as get, put and transfer.
    const Case cases[] = {
        {true, 0, PMS_MSG_COMM_PUT_DONE},
        {true, 3, PMS_MSG_COMM_PUT_DONE},
        {true, 4, PMS_MSG_COMM_GET_DONE},
        {true, 6, PMS_MSG_COMM_DELETE_DONE},
        {true, 7, PMS_MSG_COMM_LIST_DONE},
        {true, 8, PMS_MSG_COMM_RENAME_DONE},
        {true, 42, 0},
        {false, 9, PMS_MSG_COMM_GET_DONE},
        {false, 10, PMS_MSG_COMM_PUT_DONE},
        {false, 11, PMS_MSG_COMM_TRANSFER_DONE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.ftp ? "ftp " : "socket ") << c.command);
        COMM_FTP_REQUEST ftp = ftpRequest(c.command);
        COMM_SOCKET_REQUEST socket{self, c.command, L"127.0.0.1", L"7000", 0, nullptr, nullptr, 0};
        // The cast gives both branches of the choice one common pointer type.
        const void* request = c.ftp ? static_cast<const void*>(&ftp) : &socket;
        sendRequest(c.ftp ? PMS_MSG_COMM_FTP_REQUEST : PMS_MSG_COMM_SOCKET_REQUEST, request);
        const Response r = response();
        EXPECT_EQ(c.type, r.type);
        EXPECT_EQ(COMM_STATUS_FAILURE, r.status);
        EXPECT_EQ(request, r.request);
    }
    // By now every request has been answered, so an empty worker queue proves that none was passed
    // on.
    EXPECT_TRUE(nothingWaiting(worker));
}

TEST_F(CommManagerTest, FtpRequestsGoToTheClientOneAtATimeAndUnreachableHostsNever) {
    // With "1" hosts are really tested, which is how the name that does not resolve gets found
    // out.
    ASSERT_EQ(PARAM_ADDED, getConfigMgr()->setParamValue(2, L"UsePingForHostReachable", L"1"));
    launch();
    power(PMS_EVENT_TURN_ON);
    COMM_FTP_REQUEST first = ftpRequest(1);
    COMM_FTP_REQUEST unreachable = ftpRequest(4, L"no-such-host.invalid");
    COMM_FTP_REQUEST second = ftpRequest(6);
    // All three are sent before the first is answered, so the second and third have to queue up
    // inside the manager.
    sendRequest(PMS_MSG_COMM_FTP_REQUEST, &first);
    sendRequest(PMS_MSG_COMM_FTP_REQUEST, &unreachable);
    sendRequest(PMS_MSG_COMM_FTP_REQUEST, &second);

    // Event control hears of the running operation once.
    ASSERT_TRUE(receiveType(evctrl, PMS_EVENT_OPERATION_STARTED));
    PMS_MSG_HEADER header{};
    unsigned char data[300] = {};
    // Takes the very next message and skips nothing, so a different command sent ahead of the put
    // would be noticed.
    ASSERT_TRUE(receive(worker, header, data));
    EXPECT_EQ(PMS_MSG_FTP_PUT, header.msgType);
    FTPC_COMMAND command{};
    std::memcpy(&command, data, std::min<size_t>(header.dataLen, sizeof command));
    // Compares the pointers: the client is given the requester's own text, which is one more
    // reason to keep the request alive.
    EXPECT_EQ(first.host, command.host);
    EXPECT_EQ(first.firstName, command.firstName);
    EXPECT_EQ(1, command.mode);
    EXPECT_EQ(1, Vextrel::Comm::sharedRecord()->ftpBusy);
    // Nothing more while the first is with the client.
    EXPECT_NE(PMS_SUCCESS, PMS_receiveRaw(worker, &header, data, 200));

    const COMM_WORKER_REPLY done{COMM_STATUS_SUCCESS, worker, 0};
    send(worker, PMS_MSG_FTP_REPLY, &done, sizeof done);
    Response r = response();
    EXPECT_EQ(PMS_MSG_COMM_PUT_DONE, r.type);
    EXPECT_EQ(COMM_STATUS_SUCCESS, r.status);
    EXPECT_EQ(&first, r.request);
    // The unreachable host is answered without reaching the client, then the delete goes out.
    r = response();
    // Command 4 is a get, so the refusal arrives as the end of a get, and only after the put in
    // front of it has been answered.
    EXPECT_EQ(PMS_MSG_COMM_GET_DONE, r.type);
    EXPECT_EQ(COMM_STATUS_UNREACHABLE, r.status);
    EXPECT_EQ(&unreachable, r.request);
    ASSERT_TRUE(receive(worker, header, data));
    EXPECT_EQ(PMS_MSG_FTP_DELETE, header.msgType);

    // A failed delete ends its request like a successful one: the worker's status is handed on
    // unchanged and the manager becomes idle.
    const COMM_WORKER_REPLY missing{COMM_STATUS_FILE_NOT_FOUND, worker, 0};
    send(worker, PMS_MSG_FTP_REPLY, &missing, sizeof missing);
    r = response();
    EXPECT_EQ(PMS_MSG_COMM_DELETE_DONE, r.type);
    EXPECT_EQ(COMM_STATUS_FILE_NOT_FOUND, r.status);
    EXPECT_TRUE(receiveType(evctrl, PMS_EVENT_OPERATION_ENDED));
    EXPECT_EQ(0, Vextrel::Comm::sharedRecord()->ftpBusy);
}

TEST_F(CommManagerTest, PowerOffWhileBusyAnswersTheQueueAndWaitsForTheTransferInProgress) {
    // With "2" a host counts as reachable without a ping, so the requests reach the worker without
    // depending on one.
    ASSERT_EQ(PARAM_ADDED, getConfigMgr()->setParamValue(2, L"UsePingForHostReachable", L"2"));
    launch();
    power(PMS_EVENT_TURN_ON);
    COMM_FTP_REQUEST running = ftpRequest(5);
    COMM_FTP_REQUEST queued = ftpRequest(3);
    COMM_SOCKET_REQUEST socketRunning{self, 11, L"127.0.0.1", L"7000", 0, L"send.txt", L"receive.txt", 30};
    COMM_SOCKET_REQUEST socketQueued{self, 9, L"127.0.0.1", L"7000", 0, L"send.txt", nullptr, 30};
    sendRequest(PMS_MSG_COMM_FTP_REQUEST, &running);
    // Waits until the worker has the first request, which makes sure that the next one is queued
    // behind it.
    ASSERT_TRUE(receiveType(worker, PMS_MSG_FTP_GET));
    sendRequest(PMS_MSG_COMM_FTP_REQUEST, &queued);
    sendRequest(PMS_MSG_COMM_SOCKET_REQUEST, &socketRunning);
    // The socket command arrives although an FTP transfer is running: the two kinds wait
    // separately and do not hold each other up.
    ASSERT_TRUE(receiveType(worker, PMS_MSG_SOCKET_COMMAND));
    sendRequest(PMS_MSG_COMM_SOCKET_REQUEST, &socketQueued);

    send(evctrl, PMS_EVENT_PREPARE_TERM_OFF);
    // The queued requests are answered at once: FTP -106, socket -101.
    Response r = response();
    EXPECT_EQ(&queued, r.request);
    EXPECT_EQ(COMM_STATUS_CANCELLED, r.status);
    EXPECT_EQ(PMS_MSG_COMM_PUT_DONE, r.type);
    r = response();
    EXPECT_EQ(&socketQueued, r.request);
    EXPECT_EQ(COMM_STATUS_FAILURE, r.status);
    EXPECT_EQ(PMS_MSG_COMM_GET_DONE, r.type);
    // The transfers in progress stay busy, and event control hears nothing of readiness while
    // they run.
    EXPECT_EQ(1, Vextrel::Comm::sharedRecord()->ftpBusy);
    EXPECT_EQ(1, Vextrel::Comm::sharedRecord()->socketBusy);
    {
        PMS_MSG_HEADER header{};
        unsigned char data[300];
        // A wait of 0 takes what has already arrived and then ends. It also clears older messages,
        // such as the start of the operation, out of the way.
        while (PMS_receiveRaw(evctrl, &header, data, 0) == PMS_SUCCESS)
            EXPECT_NE(PMS_EVENT_READY_FOR_TERM_OFF, header.msgType);
    }

    const COMM_WORKER_REPLY ftpDone{COMM_STATUS_SUCCESS, worker, 0};
    // Only now does the running request get its answer, with the real result and not a
    // cancellation, and the logout follows it.
    send(worker, PMS_MSG_FTP_REPLY, &ftpDone, sizeof ftpDone);
    r = response();
    EXPECT_EQ(&running, r.request);
    EXPECT_EQ(COMM_STATUS_SUCCESS, r.status);
    EXPECT_TRUE(receiveType(worker, PMS_MSG_FTP_LOGOUT));
    const COMM_WORKER_REPLY socketDone{COMM_STATUS_CONNECTION_LOST, worker, 0};
    // The lost connection is passed to the requester as it is; the power-off carries on regardless
    // of how the transfer ended.
    send(worker, PMS_MSG_SOCKET_REPLY, &socketDone, sizeof socketDone);
    r = response();
    EXPECT_EQ(&socketRunning, r.request);
    EXPECT_EQ(COMM_STATUS_CONNECTION_LOST, r.status);
    EXPECT_EQ(PMS_MSG_COMM_TRANSFER_DONE, r.type);
    EXPECT_TRUE(receiveType(worker, PMS_MSG_SOCKET_CLOSE));
    // Readiness is found only after the socket transfer, the last of the two, has finished.
    EXPECT_TRUE(receiveType(evctrl, PMS_EVENT_READY_FOR_TERM_OFF));
}

TEST_F(CommManagerTest, SocketTimeOutBelowOneUsesTheCappedParameter) {
    // 500 is above the limit, so requests that bring no time-out of their own get 180.
    ASSERT_EQ(PARAM_ADDED, getConfigMgr()->setParamValue(2, L"SocketTimeout", L"500"));
    launch();
    power(PMS_EVENT_TURN_ON);
    struct Case {
        int32_t requested;
        int32_t sent;
    };
    // 0 and -3 are below one and take the capped parameter; 12 is used as requested.
    for (const Case c : {Case{0, 180}, Case{-3, 180}, Case{12, 12}}) {
        SCOPED_TRACE(c.requested);
        COMM_SOCKET_REQUEST request{self, 10, L"127.0.0.1", L"7000", 0, L"send.txt", nullptr, c.requested};
        sendRequest(PMS_MSG_COMM_SOCKET_REQUEST, &request);
        unsigned char data[300] = {};
        ASSERT_TRUE(receiveType(worker, PMS_MSG_SOCKET_COMMAND, data));
        BSDSOCK_COMMAND command{};
        std::memcpy(&command, data, sizeof command);
        EXPECT_EQ(c.sent, command.timeoutSeconds);
        EXPECT_EQ(request.sendFile, command.sendFile);
        const COMM_WORKER_REPLY done{COMM_STATUS_SUCCESS, worker, 0};
        // Answering frees the socket worker for the next round, and reading the response makes
        // sure the manager is finished with this round's request before it goes out of scope.
        send(worker, PMS_MSG_SOCKET_REPLY, &done, sizeof done);
        EXPECT_EQ(COMM_STATUS_SUCCESS, response().status);
    }
}

TEST_F(CommManagerTest, BarcodeReadsTellTheRequesterUntilTheCountIsUsedUpOrCancelled) {
    launch();
    const uint16_t count = 2;
    send(self, PMS_MSG_BARCODE_REQUEST, &count, sizeof count);
    // The request is handled once an unknown message behind it was logged.
    send(self, 1234);
    ASSERT_TRUE(fieldDebug->waitFor(L"COMM MGR: Unrecognized PMS message Received = 1234", 1,
                                    std::chrono::milliseconds(BOUND_MS)))
        << fieldDebug->dump();
    // Five calls use up a count of two: "A" and "B" count, the non-zero status and the empty text
    // are passed over, and "C" comes too late.
    COMM_barcodeCallback(0, "A");
    COMM_barcodeCallback(1, "failed read");
    COMM_barcodeScanned("");
    COMM_barcodeScanned("B");
    COMM_barcodeScanned("C");
    PMS_MSG_HEADER header{};
    unsigned char data[300];
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(receive(self, header, data));
        EXPECT_EQ(PMS_MSG_BARCODE_READY, header.msgType);
    }
    EXPECT_TRUE(nothingWaiting(self));

    send(self, PMS_MSG_BARCODE_REQUEST, &count, sizeof count);
    send(self, PMS_MSG_BARCODE_CANCEL);
    send(self, PMS_STARTUP_WAKEUP);
    send(self, 1234);
    // Waits for the second such line, since the one from the first half is still in the log and
    // would satisfy a count of 1 immediately.
    ASSERT_TRUE(fieldDebug->waitFor(L"COMM MGR: Unrecognized PMS message Received = 1234", 2,
                                    std::chrono::milliseconds(BOUND_MS)));
    COMM_barcodeScanned("D");
    EXPECT_TRUE(nothingWaiting(self));
    // 0xFFFF marks that nobody is asking for barcodes, which is why "D" goes nowhere.
    EXPECT_EQ(0xFFFF, Vextrel::Comm::sharedRecord()->barcodeRequester);
    // The wake-up is dropped without a line.
    EXPECT_EQ(2u, fieldDebug->count(L"COMM MGR: Unrecognized PMS message"));
}

TEST_F(CommManagerTest, PrintJobsThatCannotRunAreAnsweredAndDoNotHoldLaterJobs) {
    launch();
    const std::string ram = DidaruzuDovodoro::OSIL::narrow(QXLD_GetRamFileSysRoot());
    ASSERT_FALSE(ram.empty());
    // The manager looks for print files in this folder, so it has to exist before the label is
    // written there.
    std::filesystem::create_directories(ram);
    { std::ofstream(ram + "label.prn") << "^XA^FDlabel^FS^XZ"; }
    struct Case {
        const wchar_t* file;
        const char* line;
    };
    // No name, a missing file, and a file with no printer service to take it: each is answered
    // -101 at once, and the next job is tried rather than refused as "still going".
    for (const Case c : {Case{nullptr, "Filename not provided, not printing"},
                         Case{L"missing.prn", "BSD: Unable to open source file"},
                         Case{L"label.prn", "PRINTER: the print job was not taken by a printer"}}) {
        // The three jobs fail at successive stages: no name, nothing to open, and nobody to take
        // the data.
        SCOPED_TRACE(c.line);
        COMM_PRINT_REQUEST request{self, {}, c.file};
        sendRequest(PMS_MSG_PRINT_REQUEST, &request);
        const Response r = response();
        EXPECT_EQ(PMS_MSG_COMM_PUT_DONE, r.type);
        EXPECT_EQ(COMM_STATUS_FAILURE, r.status);
        EXPECT_EQ(&request, r.request);
        // Exactly one line per cause shows that the job stopped where it was meant to and did not
        // fail for another reason.
        EXPECT_EQ(1u, fieldDebug->count(DidaruzuDovodoro::OSIL::widen(c.line)));
    }
    // The counterpart to the loop: none of the jobs was turned away because an earlier failed one
    // still held the printer.
    EXPECT_EQ(0u, fieldDebug->count(L"Failing print job, as one is still going"));
    std::filesystem::remove(ram + "label.prn");

    // A file name a task chose reaches the log escaped, without its control bytes.
    const std::wstring hostile = L"label\x1b[2J.prn";
    { std::ofstream(ram + DidaruzuDovodoro::OSIL::narrow(hostile)) << "^XA^FDlabel^FS^XZ"; }
    // The request points into the string above, which therefore has to live until the response
    // arrives.
    COMM_PRINT_REQUEST request{self, {}, hostile.c_str()};
    sendRequest(PMS_MSG_PRINT_REQUEST, &request);
    EXPECT_EQ(COMM_STATUS_FAILURE, response().status);
    // The job gets as far as sending, so the file was opened under its raw name; the escaping
    // applies to the log alone.
    EXPECT_EQ(1u, fieldDebug->count(L"PRINTER: sending data to the printer, from file label\\x1B[2J.prn"))
        << fieldDebug->dump();
    for (const auto& line : fieldDebug->records())
        EXPECT_EQ(line.text.find_first_of(L"\r\n\x1b"), std::wstring::npos) << fieldDebug->dump();
    std::filesystem::remove(ram + DidaruzuDovodoro::OSIL::narrow(hostile));
}

TEST_F(CommManagerTest, ContinuousSocketRequestsGoToTheRunningThreadAndFailWithoutIt) {
    launch();
    power(PMS_EVENT_TURN_ON);
    // Connected under the name of the continuous socket thread, so the test node receives what is
    // meant for that thread.
    const uint16_t csocket = connect("ContinuousSocket");
    // The manager goes by these flags and not by a real thread, so setting them is enough to have
    // requests forwarded.
    CSOCKET_setRunning(1);
    CSOCKET_setClosing(0);
    COMM_CSOCKET_REQUEST request{self, CSOCKET_KIND_LUT_RECEIVE, L"127.0.0.1", L"4000", 0, L"s", L"r", 5};
    sendRequest(PMS_MSG_CSOCKET_REQUEST, &request);
    unsigned char data[300] = {};
    ASSERT_TRUE(receiveType(csocket, PMS_MSG_CSOCKET_REQUEST, data));
    const void* forwarded = nullptr;
    std::memcpy(&forwarded, data, sizeof forwarded);
    // The same address comes out as went in: the request is passed along, not copied.
    EXPECT_EQ(&request, forwarded);

    // The kill goes to the thread once and marks it closing.
    send(self, PMS_MSG_CSOCKET_KILL);
    ASSERT_TRUE(receiveType(csocket, PMS_MSG_CSOCKET_KILL));
    int32_t running = 0, closing = 0;
    CSOCKET_readFlags(&running, &closing);
    EXPECT_EQ(1, closing);
    send(self, PMS_MSG_CSOCKET_KILL);

    // Running by its flag but without its node: the request fails with its kind's type.
    PMS_disconnect(csocket);
    // The kill left the closing flag set. Cleared, the remaining cause of failure is the missing
    // node.
    CSOCKET_setClosing(0);
    // With no thread to answer, the manager has to choose the response type from the kind: put,
    // get or transfer.
    for (const auto& [kind, type] : {std::pair{CSOCKET_KIND_ODR, PMS_MSG_COMM_PUT_DONE},
                                     std::pair{CSOCKET_KIND_LUT_RECEIVE, PMS_MSG_COMM_GET_DONE},
                                     std::pair{CSOCKET_KIND_LUT_REQUEST, PMS_MSG_COMM_TRANSFER_DONE}}) {
        COMM_CSOCKET_REQUEST failing{self, kind, L"127.0.0.1", L"4000", 0, L"s", L"r", 5};
        sendRequest(PMS_MSG_CSOCKET_REQUEST, &failing);
        const Response r = response();
        EXPECT_EQ(type, r.type) << kind;
        EXPECT_EQ(COMM_STATUS_FAILURE, r.status);
        EXPECT_EQ(&failing, r.request);
    }
    // The flag is global and would make a later test believe that the thread is running.
    CSOCKET_setRunning(0);
}

TEST_F(CommManagerTest, ScannerPowerOffDelayFollowsItsTwoParameters) {
    struct Case {
        const wchar_t* delay;      // null: not set
        const wchar_t* onTaskNode; // null: not set
        int32_t expected;
    };
    // The delay is given in seconds and returned in milliseconds, so "10" gives 10000. "36000" is
    // the last value accepted; "36001" and negative ones give -1. Without a delay the result is 0,
    // unless the task node parameter is "0", which gives -1; a delay that is set takes precedence,
    // as "10" with "0" shows.
    const Case cases[] = {
        {nullptr, nullptr, 0}, {nullptr, L"0", -1},           {nullptr, L"3", 0},      {L"10", L"0", 10000},
        {L"0", nullptr, 0},    {L"36000", nullptr, 36000000}, {L"36001", nullptr, -1}, {L"-5", nullptr, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << (c.delay ? DidaruzuDovodoro::OSIL::narrow(c.delay) : "-") << " "
                     << (c.onTaskNode ? DidaruzuDovodoro::OSIL::narrow(c.onTaskNode) : "-"));
        // Null stands for not set, so what the previous case stored must be gone.
        getConfigMgr()->deleteAllSources();
        if (c.delay) {
            ASSERT_EQ(PARAM_ADDED, getConfigMgr()->setParamValue(2, L"BarcodePowerOffDelay", c.delay));
        }
        if (c.onTaskNode) {
            ASSERT_EQ(PARAM_ADDED, getConfigMgr()->setParamValue(2, L"BarcodePowerOnTaskNode", c.onTaskNode));
        }
        EXPECT_EQ(c.expected, COMM_getBarcodePowerOffDelay());
    }
}

TEST_F(CommManagerTest, StartStoresTheTerminalFactsWithTheRadioNamedForUsers) {
    struct Case {
        const wchar_t* adapter; // null: none in the environment
        const wchar_t* stored;
    };
    // A known adapter name is replaced by the one for users, an unknown one is stored as it is,
    // and none at all becomes "Unknown".
    for (const Case c :
         {Case{L"PRISM1", L"BRONTHEIM WI-FI"}, Case{L"wlan-x", L"wlan-x"}, Case{nullptr, L"Unknown"}}) {
        SCOPED_TRACE(c.stored);
        // Removed first, because the null case sets nothing and would otherwise see the previous
        // adapter.
        environment->values.erase(L"Radio.AdapterName");
        if (c.adapter)
            environment->set(L"Radio.AdapterName", c.adapter);
        launch();
        wchar_t text[200] = {};
        CONFIG_getStringParamW(L"RadioType", text, L"<none>", 200);
        EXPECT_STREQ(c.stored, text);
        CONFIG_getStringParamW(L"TerminalType", text, L"<none>", 200);
        EXPECT_STREQ(L"Vextrel 3DU", text) << "no device type in the environment";
        // The facts are stored when the manager starts, so it is stopped here to let the next
        // round start it afresh. TearDown stops it once more, which must also succeed when it is
        // not running.
        ASSERT_TRUE(COMM_stopManager(15000));
    }
}

TEST_F(CommManagerTest, TheLibrarysWorkersStartWithTheManagerAndEndWithIt) {
    // Bypasses launch(), whose made-up start replies would get mixed with those of the real
    // workers.
    ASSERT_EQ(0, Vextrel::Comm::launchManagerWith(&CommInterface::instance()));
    // Both workers report their start to the manager.
    ASSERT_TRUE(fieldDebug->waitFor(L"FTP: Main Thread Started", 1, std::chrono::milliseconds(BOUND_MS)));
    ASSERT_TRUE(fieldDebug->waitFor(L"BSD: Main Thread Started", 1, std::chrono::milliseconds(BOUND_MS)));
    uint16_t id = PMS_INVALID_ID_NUM;
    // The log lines show that the threads ran; the name look-ups show that their nodes can be
    // reached by others.
    ASSERT_EQ(PMS_SUCCESS, PMS_getIdFromName("FTP_CLIENT", &id));
    ASSERT_EQ(PMS_SUCCESS, PMS_getIdFromName("Bsd_sock", &id));
    ASSERT_TRUE(COMM_stopManager(15000));
    // After the stop not one of these names may resolve, including the socket worker's second
    // node, or a later start could meet a leftover.
    for (const char* node : {"V_COMM", "FTP_CLIENT", "Bsd_sock", "Bsd_sock_worker"})
        EXPECT_NE(PMS_SUCCESS, PMS_getIdFromName(node, &id)) << node;
}

TEST_F(CommManagerTest, TheScannerIsPoweredForReadsAndOffAfterItsDelay) {
    auto scanner = std::make_shared<RecordingScanner>();
    // Handed over before the launch, because the manager already switches the scanner off as it
    // starts; that is the first "off" in each list.
    record->scannerInterfaceService = scanner;
    // One second, long enough to tell the immediate stop from the delayed power-off and short
    // enough to wait for.
    ASSERT_EQ(PARAM_ADDED, getConfigMgr()->setParamValue(2, L"BarcodePowerOffDelay", L"1"));
    launch();
    const uint16_t count = 1;
    send(self, PMS_MSG_BARCODE_REQUEST, &count, sizeof count);
    ASSERT_TRUE(scanner->waitCalls({"off", "on", "start"})) << testing::PrintToString(scanner->calls());
    // Cancelled: the scan stops at once, the power goes off once the second has run out.
    send(self, PMS_MSG_BARCODE_CANCEL);
    ASSERT_TRUE(scanner->waitCalls({"off", "on", "start", "stop", "off"}))
        << testing::PrintToString(scanner->calls());
    // A new request before the delay ends disarms it: the scanner stays on.
    send(self, PMS_MSG_BARCODE_REQUEST, &count, sizeof count);
    send(self, PMS_MSG_BARCODE_CANCEL);
    send(self, PMS_MSG_BARCODE_REQUEST, &count, sizeof count);
    // The five calls from before and five new ones. There is no "off" between the second "stop"
    // and the "on" after it, which shows that the new request overtook the delay.
    ASSERT_TRUE(
        scanner->waitCalls({"off", "on", "start", "stop", "off", "on", "start", "stop", "on", "start"}));
    // Going to sleep powers it off and disarms the timer.
    power(PMS_EVENT_GO_TO_SLEEP);
    EXPECT_TRUE(scanner->waitCalls(
        {"off", "on", "start", "stop", "off", "on", "start", "stop", "on", "start", "off"}));
    // 5 + 5 calls and the "off" from going to sleep make 11, with none added after the list
    // matched.
    EXPECT_EQ(11u, scanner->calls().size());
}

} // namespace
