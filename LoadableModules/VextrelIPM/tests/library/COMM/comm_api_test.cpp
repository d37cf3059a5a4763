// The COMM API: host reachability by name, the name cache (once per name, without case; dotted text never
// looked up), the reachability settings, display dialogs, and the server URL split with its secure-link rule.
#include "lib_vextrel/COMM/COMM.h"
#include "lib_vextrel/COMM/COMMPING.h"
#include "lib_vextrel/COMM/CommInternal.h"
#include "lib_vextrel/COMM/DisplayDialogQueue.h"
#include "lib_vextrel/COMM/ServerLink.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "LoadableModules/VextrelIPM/bridge/tests/DisplayFakes.h"
#include "LoadableModules/VextrelIPM/tests/library/SYSAUDIO/SysaudioTestSupport.h"
#include "lib_vextrel/CONFIG/CONFIG.h"
#include "lib_vextrel/EVENT/EVENT.h"
#include "lib_vextrel/EVENT/EventInternal.h"
#include "testing/support/Files.h"
#include "testing/support/TestDataRoot.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <sys/stat.h>

#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Drives the COMM API through its plain functions and judges it by return values, stored
// parameters and the log lines it leaves. Parameters, reachability, the name cache and the server
// link all live outside the fixture, so SetUp clears them before each test. Recorders take the
// place of the dialog queue, the dialog sender, the management service and the server link. Near
// the end the power-off thread runs with its pauses noted instead of slept, and the capture
// monitor runs a real shell script.
const auto& g_root = testsupport::processDataRoot();

class CommApiTest : public sysaudiotest::LibraryTest {
protected:
    void SetUp() override {
        LibraryTest::SetUp();
        record->environmentService = environment;
        environment->set(L"Radio.MediaConnectStatus", L"connected");
        getConfigMgr()->deleteAllSources();
        Vextrel::Comm::resetReachability();
        Vextrel::Comm::resetServerLink();
        COMM_clearHostCache();
    }
    void TearDown() override {
        Vextrel::Comm::resetReachability();
        Vextrel::Comm::resetServerLink();
        // A queue installed by one test would otherwise stay as a display target for the next.
        Vextrel::Comm::setDisplayDialogQueue(nullptr);
        LibraryTest::TearDown();
    }
    // Accepts an update as well as an addition, since table-driven tests set the same name again
    // for each case.
    void set(const wchar_t* name, const wchar_t* value) {
        const int32_t status = getConfigMgr()->setParamValue(2, name, value);
        ASSERT_TRUE(status == PARAM_ADDED || status == PARAM_UPDATED) << status;
    }
    std::wstring param(const char* name) {
        wchar_t text[600] = {};
        CONFIG_getStringParamW(DidaruzuDovodoro::OSIL::widen(name).c_str(), text, L"<none>", 600);
        return text;
    }
    // The result is in network byte order, so it compares directly with sin_addr.s_addr.
    static uint32_t address(const char* dotted) {
        in_addr a{};
        EXPECT_EQ(1, inet_pton(AF_INET, dotted, &a));
        return a.s_addr;
    }
};

TEST_F(CommApiTest, ReachabilityFollowsItsSettings) {
    struct Case {
        const wchar_t* usePing;
        const wchar_t* retries;
        const wchar_t* media;
        const char* host;
        bool reachable;
    };
    const Case cases[] = {
        {L"1", L"2", L"connected", "127.0.0.1", true},             // pinged
        {L"1", L"2", L"connected", "no-such-host.invalid", false}, // never resolved
        {L"1", L"1", L"connected", "192.0.2.77", false},           // no answer
        {L"2", L"2", L"connected", "192.0.2.77", true},            // reachable without a ping
        {L"2", L"2", L"disconnected", "127.0.0.1", false},         // no media connection
        {L"0", L"2", L"disconnected", "127.0.0.1", false},
        {L"0", L"2", L"connected", "127.0.0.1", true},  // pinged, then cached
        {L"1", L"0", L"connected", "192.0.2.77", true}, // no attempts: reachable
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << DidaruzuDovodoro::OSIL::narrow(c.usePing) << " "
                                        << DidaruzuDovodoro::OSIL::narrow(c.retries) << " " << c.host);
        // Hosts repeat across the cases with different answers, so an answer remembered from the
        // case before would hide the new settings.
        Vextrel::Comm::resetReachability();
        set(L"UsePingForHostReachable", c.usePing);
        set(L"HostReachableRetries", c.retries);
        environment->set(L"Radio.MediaConnectStatus", c.media);
        EXPECT_EQ(c.reachable, COMM_isHostReachable(c.host));
    }
}

TEST_F(CommApiTest, NamesAreLookedUpOnceWithoutCaseAndDottedTextNever) {
    sockaddr_in first{}, second{}, dotted{};
    ASSERT_EQ(0, COMM_resolveHost("LocalHost", &first));
    ASSERT_EQ(0, COMM_resolveHostW(L"localhost", &second));
    EXPECT_EQ(first.sin_addr.s_addr, second.sin_addr.s_addr);
    // The entry is logged under the spelling that was asked first; the second look-up, in lower
    // case and through the wide function, adds no line.
    EXPECT_EQ(1u, fieldDebug->count(L"GetHostByName New Entry Entered, Host = LocalHost"))
        << fieldDebug->dump();
    EXPECT_EQ(1u, fieldDebug->count(L"GetHostByName New Entry Entered"));
    ASSERT_EQ(0, COMM_resolveHost("10.1.2.3", &dotted));
    EXPECT_EQ(address("10.1.2.3"), dotted.sin_addr.s_addr);
    EXPECT_EQ(1u, fieldDebug->count(L"GetHostByName New Entry Entered"));
    EXPECT_EQ(-100, COMM_resolveHost("no-such-host.invalid", &dotted));

    char text[16] = {};
    ASSERT_EQ(0, COMM_hostToPrintableIp("10.1.2.3", text, sizeof text));
    EXPECT_STREQ("10.1.2.3", text);
    EXPECT_EQ(-100, COMM_hostToPrintableIp("10.1.2.3", text, 8)) << "does not fit with its zero";
    wchar_t wide[16] = {};
    ASSERT_EQ(0, COMM_hostToPrintableIpW(L"10.1.2.3", wide, 16));
    EXPECT_STREQ(L"10.1.2.3", wide);
}

// A host name a task or the configuration chose reaches the log escaped: one line, no control byte.
TEST_F(CommApiTest, HostNamesAreLoggedEscapedOnOneLine) {
    // Carries a carriage return, a line feed and an escape byte, followed by text shaped like a
    // log line. Written raw, it would start a second line that looks genuine.
    const std::string hostile = "bad\r\n12:00:00.000 -- FATAL forged\x1b[2J.invalid";
    const std::wstring shown = L"bad\\r\\n12:00:00.000 -- FATAL forged\\x1B[2J.invalid";
    sockaddr_in found{};
    // The three calls take different ways to the log, each with its own wording, so each has to
    // escape the name itself.
    EXPECT_EQ(-100, COMM_resolveHost(hostile.c_str(), &found));
    EXPECT_FALSE(COMM_isHostReachable(hostile.c_str()));
    EXPECT_FALSE(COMM_isServerReachable(DidaruzuDovodoro::OSIL::widen(hostile).c_str()));
    for (const std::wstring& line :
         {L"COMM: Invalid host name/IP address: " + shown + L".  WinSock Error = ",
          L"COMM: Invalid host name: " + shown, L"COMM API: Invalid Harbor Staple Host Name: " + shown})
        EXPECT_TRUE(fieldDebug->contains(line)) << fieldDebug->dump();
    // Looks through every record, not just the three expected ones, in case another line also
    // quotes the name.
    for (const auto& line : fieldDebug->records())
        EXPECT_EQ(line.text.find_first_of(L"\r\n\x1b"), std::wstring::npos) << fieldDebug->dump();
}

class PropertiesMgmt : public bridgetest::FakeMgmt {
public:
    void sendTerminalProperties(int32_t state,
                                const std::map<std::string, std::string>& properties) override {
        // Flattens each property into "state name=value", so one comparison covers the state, the
        // name and the value.
        for (const auto& [name, value] : properties)
            sent.push_back(std::to_string(state) + " " + name + "=" + value);
    }
    std::vector<std::string> sent;
};

TEST_F(CommApiTest, OnlyANewNonZeroAddressIsReportedToTheServer) {
    auto mgmt = std::make_shared<PropertiesMgmt>();
    record->mgmtService = mgmt;
    for (const wchar_t* address : {L"10.0.0.5", L"10.0.0.5", L"0.0.0.0", L"10.0.0.6"}) {
        environment->set(L"Radio.IPAddress", address);
        COMM_CheckIPAddress();
    }
    const std::string state = std::to_string(COMM_getTerminalState());
    EXPECT_EQ((std::vector<std::string>{state + " TerminalIp=10.0.0.5", state + " TerminalIp=10.0.0.6"}),
              mgmt->sent);
    EXPECT_EQ(L"10.0.0.6", param("RadIp"));
}

class RecordingQueue : public Vextrel::Comm::DisplayDialogQueue {
public:
    void start() override {}
    void stop(uint32_t) override {}
    // Kept as "type text", for example "1 pick A1", so that one list shows both the order and the
    // type of the dialogs.
    void queue(const std::wstring& text, uint32_t type) override {
        queued.push_back(std::to_wstring(type) + L" " + text);
    }
    void setShown(bool value) override { shown.push_back(value); }
    bool isReady() override { return ready; }
    std::vector<std::wstring> queued;
    std::vector<bool> shown;
    // Set by the tests: a queue that is installed but not ready does not count as a display
    // target.
    bool ready = true;
};

TEST_F(CommApiTest, DisplayTargetsAreForwardingAndAReadyBrowserQueueWhichShowAndHideSwitch) {
    // Starts from forwarding switched off, so the counts below build up from 0. The result is a
    // sum of bits: 1 for forwarding and 2 for a ready queue.
    COMM_disableDisplayDialogForwarding();
    EXPECT_EQ(0u, COMM_getDisplayDialogTargets());
    COMM_showMessageBrowser(); // no queue: nothing to switch
    COMM_enableDisplayDialogForwarding();
    EXPECT_EQ(1u, COMM_getDisplayDialogTargets());
    auto queue = std::make_shared<RecordingQueue>();
    queue->ready = false;
    Vextrel::Comm::setDisplayDialogQueue(queue);
    // The queue is installed but not ready, so the value stays at 1; once it is ready it becomes 1
    // + 2 = 3.
    EXPECT_EQ(1u, COMM_getDisplayDialogTargets());
    queue->ready = true;
    EXPECT_EQ(3u, COMM_getDisplayDialogTargets());
    COMM_disableDisplayDialogForwarding();
    EXPECT_EQ(2u, COMM_getDisplayDialogTargets());
    COMM_showMessageBrowser();
    COMM_hideMessageBrowser();
    // Two entries only: the show call made before there was a queue is not kept and replayed
    // later.
    EXPECT_EQ((std::vector<bool>{true, false}), queue->shown);
}

TEST_F(CommApiTest, DisplayDialogsDropMarkupForPromptsAndRefuseUnknownTypes) {
    EXPECT_EQ(0u, COMM_displayDialog(L"nobody shows it", 0));
    auto queue = std::make_shared<RecordingQueue>();
    Vextrel::Comm::setDisplayDialogQueue(queue);
    // Neither the null text nor the unknown type 12 reaches the queue, whose list at the end holds
    // just the two accepted dialogs.
    EXPECT_EQ(0u, COMM_displayDialog(nullptr, 1));
    EXPECT_EQ(0u, COMM_displayDialog(L"text", 12));
    EXPECT_EQ(1u, fieldDebug->count(L"COMM: Error, Unknown Display Dialog type"));
    // Type 1 loses its tags but keeps the text and the blank between them, giving "pick A1"; type
    // 2 passes its tags through. The result 2 is the queue's bit.
    EXPECT_EQ(2u, COMM_displayDialog(L"<RP>pick</RP> <SPELL>A1</SPELL>", 1));
    EXPECT_EQ(2u, COMM_displayDialog(L"<RP>kept</RP>", 2));
    EXPECT_EQ((std::vector<std::wstring>{L"1 pick A1", L"2 <RP>kept</RP>"}), queue->queued);
}

// What the installed sender was handed, one line per message, and whether it takes them.
std::vector<std::string> g_forwarded;
// Lives at file level because the sender is installed as a plain function pointer and cannot carry
// state of its own.
bool g_forwardTaken = true;
// Records first and answers afterwards, so a refused message still appears in the list.
bool recordForwarded(const char* type, const char* text, int32_t, int replyId) {
    g_forwarded.push_back(std::string(type) + "|" + text + "|" + std::to_string(replyId));
    return g_forwardTaken;
}

TEST_F(CommApiTest, ForwardingHandsEachMessageToTheInstalledSenderAndCountsWhatItTook) {
    g_forwarded.clear();
    COMM_enableDisplayDialogForwarding();
    // Forwarding is on but nobody is installed to send, so the dialog counts as shown nowhere.
    COMM_setDisplayDialogSender(nullptr);
    EXPECT_EQ(0u, COMM_displayDialog(L"nobody sends it", 1));
    COMM_setDisplayDialogSender(&recordForwarded);
    EXPECT_EQ(1u, COMM_displayDialog(L"<RP>pick</RP> A1", 1));
    // The sender now refuses: displayDialog returns 0 even though the message was handed over,
    // which is why two entries are expected below.
    g_forwardTaken = false;
    EXPECT_EQ(0u, COMM_displayDialog(L"refused", 2));
    g_forwardTaken = true;
    COMM_disableDisplayDialogForwarding();
    EXPECT_EQ(0u, COMM_displayDialog(L"not following", 1));
    // The sender and the forwarding flag outlast the test, so both are put back before the first
    // ASSERT can end it early.
    COMM_setDisplayDialogSender(nullptr);
    ASSERT_EQ(2u, g_forwarded.size());
    EXPECT_EQ("nodeprompt|pick A1|65534", g_forwarded[0]);
    // Compares from the first '|' onward, so the name sent for type 2 is left open while its text
    // and reply id are checked.
    EXPECT_EQ("refused|65534", g_forwarded[1].substr(g_forwarded[1].find('|') + 1));
}

TEST_F(CommApiTest, ServerUrlSplitsIntoItsPartsAndASecureRequestNeverUsesPlainHttp) {
    struct Case {
        const wchar_t* mode;
        const wchar_t* sslUrl; // null: not set
        const wchar_t* url;    // null: not set
        const wchar_t* host;
        int port;
        const wchar_t* path;
        bool secure;
    };
    // With mode "1" the SSL URL wins over the plain one, and https without a port gives 443. An
    // http address under that mode is refused: host and path stay empty, the port is 0 and secure
    // stays true, with no fall back to the plain URL. In the paths "%20" is decoded, so "/a%20b"
    // becomes "/a b".
    const Case cases[] = {
        {L"1", nullptr, nullptr, L"localhost", 9080, L"/Harborstaple/Tmgr", true},
        {L"0", nullptr, nullptr, L"localhost", 9080, L"/Harborstaple/Tmgr", true},
        {L"1", L"https://secure.example/Tmgr", L"http://plain.example/x", L"secure.example", 443, L"/Tmgr",
         true},
        {L"1", L"http://plain.example:81/Tmgr", nullptr, L"", 0, L"", true},
        {L"0", nullptr, L"http://plain.example:81/a%20b", L"plain.example", 81, L"/a b", false},
        {L"0", nullptr, L"ftp://files.example/x", L"", 0, L"", false},
        {L"0", nullptr, L"not a url", L"", 0, L"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(DidaruzuDovodoro::OSIL::narrow(c.url ? c.url : c.sslUrl ? c.sslUrl : L"built-in"));
        // Null in the table means not set, so a URL left over from the case before has to go
        // first.
        getConfigMgr()->deleteAllSources();
        // Needed in each round, because a communicator that already exists is kept and would hold
        // the previous case's settings.
        Vextrel::Comm::resetServerLink();
        set(L"DeviceToConsoleCommunications", c.mode);
        if (c.sslUrl)
            set(L"HarborstapleSslUrl", c.sslUrl);
        if (c.url)
            set(L"HarborstapleUrl", c.url);
        COMM_startHttpCommunicator();
        Vextrel::Comm::CommunicatorSettings settings;
        // Settings are available even for a refused URL; the refusal shows in the empty host and
        // the port of 0.
        ASSERT_TRUE(Vextrel::Comm::communicatorSettings(settings));
        EXPECT_FALSE(settings.proxy);
        EXPECT_EQ(c.host, settings.host);
        EXPECT_EQ(c.port, settings.port);
        EXPECT_EQ(c.path, settings.path);
        EXPECT_EQ(c.secure, settings.secure);
        EXPECT_EQ(c.host, param("WebUrlHost"));
        EXPECT_EQ(c.path, param("WebUrlPath"));
        // A port of 0 is stored as empty text, not as "0".
        EXPECT_EQ(c.port ? std::to_wstring(c.port) : L"", param("WebUrlPort"));
    }
    // The first communicator made stays.
    COMM_startProxyCommunicator();
    Vextrel::Comm::CommunicatorSettings settings;
    ASSERT_TRUE(Vextrel::Comm::communicatorSettings(settings));
    EXPECT_FALSE(settings.proxy);
}

} // namespace

namespace {

// A server link whose main thread confirms its shutdown at the third look.
class FakeLink : public Vextrel::Comm::ServerLinkFactory {
public:
    // Counts the calls it gets. The completion check answers false, false, true, which makes the
    // power-off thread wait and look again.
    struct Main : Vextrel::Comm::ServerLinkMainThread {
        bool prepForShutdown() override { return ++prepared > 0; }
        bool isShutdownComplete() override { return ++looks >= 3; }
        int prepared = 0;
        int looks = 0;
    };
    std::shared_ptr<Vextrel::Comm::ServerLinkCommunicator>
    makeCommunicator(const Vextrel::Comm::CommunicatorSettings&) override {
        return std::make_shared<Vextrel::Comm::ServerLinkCommunicator>();
    }
    // Keeps a reference of its own to the main thread object, so the test can read the counters
    // after the link has been taken down.
    std::shared_ptr<Vextrel::Comm::ServerLinkMainThread>
    makeMainThread(std::shared_ptr<Vextrel::Comm::ServerLinkCommunicator> communicator) override {
        EXPECT_NE(nullptr, communicator);
        main = std::make_shared<Main>();
        return main;
    }
    std::shared_ptr<Main> main;
};

TEST_F(CommApiTest, PowerOffThreadWaitsOutTheFlagsTakesTheLinkDownAndReportsReady) {
    uint16_t evctrl = PMS_INVALID_ID_NUM;
    // The node must be connected and set as event control before the thread runs, because the
    // ready message is sent there.
    ASSERT_EQ(PMS_SUCCESS, PMS_connect("V_EVCTRL", 64, &evctrl));
    Vextrel::Event::setControlId(evctrl);
    // The pauses are noted and not slept, so more than twenty seconds of waiting pass at once and
    // their lengths can be compared exactly.
    std::vector<uint32_t> pauses;
    Vextrel::Comm::setTermOffPauseForTesting([&](uint32_t ms) { pauses.push_back(ms); });
    auto link = std::make_shared<FakeLink>();
    // Installed before the two start calls, which get their objects from it.
    Vextrel::Comm::setServerLinkFactory(link);
    COMM_startHttpCommunicator();
    COMM_startHcMainThread();
    ASSERT_NE(nullptr, link->main);
    // Stays set for the whole run, so the thread can only get past it by its time-out.
    COMM_setDialogProcessingActionItem(1);

    // Called directly on the test's own thread: when it returns the shutdown is over, and the
    // checks need no waiting.
    COMM_termOffThread(nullptr);

    // The flag, the pause hook, the factory and the control id are global. They are put back
    // before the checks, as a failing ASSERT would leave the test at once.
    COMM_setDialogProcessingActionItem(0);
    Vextrel::Comm::setTermOffPauseForTesting(nullptr);
    Vextrel::Comm::setServerLinkFactory(nullptr);
    Vextrel::Event::setControlId(PMS_INVALID_ID_NUM);
    // The flag held for 20 one-second waits, then the shutdown went on.
    EXPECT_EQ(
        20u,
        fieldDebug->count(
            L"COMM is not deleting Harbor Staple Main Thread due to Dialog-Processing-Action-Item flag."));
    EXPECT_EQ(1u,
              fieldDebug->count(L"ERROR: COMM timed out waiting for Dialog-Processing-Action-Item flag."));
    EXPECT_EQ(1u, fieldDebug->count(L"Don't-Delete-HC-Main flag has been cleared."));
    // Half a second before the shutdown, a second after it, then a look each second.
    std::vector<uint32_t> expected(20, 1000);
    // Makes 24 pauses in all, 20 for the flag and 4 for the shutdown, 23.5 seconds if they were
    // slept.
    expected.insert(expected.end(), {500, 1000, 1000, 1000});
    EXPECT_EQ(expected, pauses);
    EXPECT_EQ(1, link->main->prepared);
    EXPECT_EQ(3, link->main->looks);
    EXPECT_EQ(1u, fieldDebug->count(L"COMM: Receive shutdown back from Harbor Staple"));
    Vextrel::Comm::CommunicatorSettings settings;
    EXPECT_FALSE(Vextrel::Comm::communicatorSettings(settings)) << "the link objects are gone";
    PMS_MSG_HEADER header{};
    unsigned char data[64];
    ASSERT_EQ(PMS_SUCCESS, PMS_receiveRaw(evctrl, &header, data, 5000));
    EXPECT_EQ(PMS_EVENT_READY_FOR_TERM_OFF, header.msgType);
    PMS_disconnect(evctrl);
}

} // namespace

namespace {

TEST_F(CommApiTest, CaptureMonitorRunsOnlyTheConfiguredAbsoluteProgramWithItsArgument) {
    testsupport::TempDir folder;
    const std::string script = folder / "netlogctl";
    const std::string calls = folder / "calls.txt";
    {
        // The inner block closes the stream, so the script is completely written before it is made
        // executable and run.
        std::ofstream out(script);
        // Each run appends its argument count and first argument, so "1:start" proves that exactly
        // one argument was passed.
        out << "#!/bin/sh\necho \"$#:$1\" >> '" << calls << "'\n";
    }
    ASSERT_EQ(0, ::chmod(script.c_str(), 0700));

    // Off unless enabled; a program without an absolute path is never run.
    EXPECT_EQ(-100, COMM_startNetLogMonitor());
    set(L"EnableNetLogMonitor", L"1");
    set(L"NetLogCtlPath", L"netlogctl");
    // Now enabled, but "netlogctl" is a bare name. The start and the save must both refuse it and
    // not search for it.
    EXPECT_EQ(-100, COMM_startNetLogMonitor());
    EXPECT_EQ(-100, COMM_saveNetLog());

    set(L"NetLogCtlPath", DidaruzuDovodoro::OSIL::widen(script).c_str());
    set(L"NetLogCaptureFolder", DidaruzuDovodoro::OSIL::widen(folder.str()).c_str());
    ASSERT_EQ(0, COMM_startNetLogMonitor());
    // The script runs in its own process, so the test waits for the log line with a bound and does
    // not expect it at once.
    ASSERT_TRUE(fieldDebug->waitFor(L"NETMON: NetLogCtl process started", 1, std::chrono::seconds(5)))
        << fieldDebug->dump();
    EXPECT_EQ(-100, COMM_startNetLogMonitor()) << "one monitor at a time";
    ASSERT_EQ(0, COMM_stopNetLogMonitor());
    ASSERT_TRUE(fieldDebug->waitFor(L"NETMON: NetLogCtl process stopped", 1, std::chrono::seconds(5)))
        << fieldDebug->dump();
    // The monitor has to be over before calls.txt is read, or the line of the stop might still be
    // missing.
    EXPECT_TRUE(Vextrel::Comm::waitNetLogMonitorEnded(5000)) << "the monitor ends after its stop";
    std::ifstream in(calls);
    std::stringstream text;
    text << in.rdbuf();
    // Exactly two lines: the refused starts, including the one made while the monitor was running,
    // never ran the script.
    EXPECT_EQ("1:start\n1:stop\n", text.str());
}

} // namespace
