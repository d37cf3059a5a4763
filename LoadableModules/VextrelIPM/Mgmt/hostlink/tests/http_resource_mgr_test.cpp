// Resource downloads against the fake management server: what reaches the file or memory and what
// the retry policy is asked, for good, refused, busy, stalled, truncated and oversized replies,
// the network wait, HTTPS trust, refused schemes and the asynchronous form with its cancel.
#include "LoadableModules/VextrelIPM/Mgmt/hostlink/HttpResourceMgr.h"

#include "LoadableModules/VextrelIPM/Mgmt/hostlink/tests/HostLinkTestSupport.h"
#include "testing/support/NetNamespace.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"

#include <curl/curl.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <random>

namespace {

using DidaruzuDovodoro::OSIL::narrow;
using DidaruzuDovodoro::OSIL::widen;
using hostlinktest::ScriptedRetry;
using Decisions = std::vector<std::pair<int32_t, int32_t>>;

const auto& g_root = testsupport::processDataRoot();

std::string randomBytes(size_t size, unsigned seed) {
    std::mt19937 generator(seed);
    std::string bytes(size, '\0');
    for (char& c : bytes)
        c = static_cast<char>(generator());
    return bytes;
}

void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class HttpResourceMgrTest : public hostlinktest::HostLinkTest {
protected:
    void SetUp() override {
        HostLinkTest::SetUp();
        std::filesystem::create_directories(dir / "files");
        writeFile(dir / "files/package.bin", randomBytes(300000, 1));
        writeFile(dir / "files/small.bin", randomBytes(5000, 2));
        writeFile(dir / "files/m3048.bin", randomBytes(3048, 4));
        writeFile(dir / "files/m3049.bin", randomBytes(3049, 5));
    }
    // A scenario file of the paths given (JSON text of the "paths" object).
    std::string scenario(const std::string& paths) {
        const std::string path = dir / "scenario.json";
        writeFile(path, "{\"paths\": {" + paths + "}}");
        return path;
    }
    testsupport::FakeMgmtServer server(const std::string& scenarioPaths = "") {
        testsupport::FakeMgmtServer::Options options;
        options.files = dir / "files";
        if (!scenarioPaths.empty())
            options.scenario = scenario(scenarioPaths);
        return startServer(options);
    }
    bool get(const std::string& url, Vextrel::Writer& writer, ScriptedRetry& retry) {
        Vextrel::HttpResourceMgrRequest request(url, logger);
        return request.Get(retry, writer);
    }
    std::string target() const { return dir / "out/target.bin"; }
    void SetUpTarget() { std::filesystem::create_directories(dir / "out"); }
};

TEST_F(HttpResourceMgrTest, FileDownloadsFollowTheReply) {
    auto fake = server();
    ASSERT_TRUE(fake.ready());
    SetUpTarget();
    struct Case {
        const char* name;
        std::string query;
        int retries;
        bool succeeds;
        const char* file; // expected content, or null: no file
        Decisions decisions;
    };
    const Case cases[] = {
        {"200 with a body", "?file=package.bin", 0, true, "package.bin", {{200, 0}}},
        {"200 without a body", "?status=200", 0, true, nullptr, {{200, 0}}},
        {"404 with a body", "?status=404&body=missing", 0, false, nullptr, {{99, CURLE_WRITE_ERROR}}},
        {"404 without a body", "?status=404", 0, false, nullptr, {{404, 0}}},
        {"503 twice, then 200",
         "?statuses=503,503,200&file=small.bin",
         5,
         true,
         "small.bin",
         {{503, 0}, {503, 0}, {200, 0}}},
        {"truncated body", "?file=small.bin&truncate=1000", 0, false, nullptr, {{99, CURLE_PARTIAL_FILE}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(target());
        ScriptedRetry retry(c.retries);
        Vextrel::FileWriter writer(widen(target()), logger);
        EXPECT_EQ(c.succeeds,
                  get(fake.url("/res/" + std::string(c.name).substr(0, 3) + c.query), writer, retry))
            << logger->dump();
        EXPECT_EQ(c.decisions, retry.decisions());
        if (c.file) {
            ASSERT_TRUE(std::filesystem::exists(target()));
            EXPECT_EQ(0,
                      testsupport::run({"cmp", dir / ("files/" + std::string(c.file)), target()}).exitCode);
        } else {
            EXPECT_FALSE(std::filesystem::exists(target()));
        }
    }
    EXPECT_TRUE(logger->contains(L"[Get] Got a server busy error (503) - Retrying Transfer"));
    EXPECT_TRUE(
        logger->contains(L"[Get] The Get operation failed, HTTP Error = 99  Curl Code = 23 Num Tries = 1"))
        << logger->dump();
}

// Real failures of the download's file, as root gets them too: the error line names the file and
// the OS's reason. The full disk is /dev/full through a link in the place of the file the download
// receives into, which the failed download removes.
TEST_F(HttpResourceMgrTest, AFileThatCannotBeWrittenNamesThePathAndTheReason) {
    auto fake = server();
    ASSERT_TRUE(fake.ready());
    writeFile(dir / "plain", "a file where a folder would be");
    std::filesystem::create_directories(dir / "full");
    const struct {
        const char* name;
        std::string path;
        bool full;
        std::wstring line; // the text before the received file's path
        std::wstring reason;
    } cases[] = {
        {"below a file", dir / "plain/target.bin", false,
         L"ERROR [FileWriter] Failed to acquire a valid handle, windows error code :3 (",
         L": Not a directory)"},
        {"disk full", dir / "full/target.bin", true, L"ERROR [write] Failed to write the result (",
         L": No space left on device)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedRetry retry(0);
        Vextrel::FileWriter writer(widen(c.path), 4, logger);
        if (c.full)
            std::filesystem::create_symlink("/dev/full", narrow(writer.receivingPath()));
        EXPECT_FALSE(get(fake.url("/res/fil?file=small.bin"), writer, retry));
        EXPECT_TRUE(logger->has(c.line + writer.receivingPath() + c.reason)) << logger->dump();
    }
    EXPECT_TRUE(std::filesystem::is_character_file("/dev/full"));
    EXPECT_TRUE(std::filesystem::is_empty(dir / "full")) << "the link was removed with the download";
}

// The file of an earlier download stays whole until a new one has arrived whole and passed its
// check: a failed or refused download leaves it, a good one replaces it; no received file is left
// either way. The check sees the whole body under the received file's name, before the rename.
TEST_F(HttpResourceMgrTest, AnEarlierFileStaysUntilTheNewOneIsComplete) {
    auto fake = server();
    ASSERT_TRUE(fake.ready());
    SetUpTarget();
    const std::string old = randomBytes(7000, 9);
    const std::string small = readFile(dir / "files/small.bin");
    enum Check { NONE, ACCEPTS, REFUSES };
    enum Seen { UNASKED, NO_FILE, THE_BODY }; // what the check was shown
    const struct {
        const char* name;
        std::string query;
        Check check;
        bool replaced;
        Seen seen;
    } cases[] = {
        {"truncated body", "?file=small.bin&truncate=1000", NONE, false, UNASKED},
        {"404 with a body", "?status=404&body=missing", NONE, false, UNASKED},
        {"body over the cap", "?file=package.bin", NONE, false, UNASKED},
        {"complete body", "?file=small.bin", NONE, true, UNASKED},
        {"complete body, check passes", "?file=small.bin", ACCEPTS, true, THE_BODY},
        {"complete body, check refuses", "?file=small.bin", REFUSES, false, THE_BODY},
        {"empty body, check refuses", "?status=200", REFUSES, false, NO_FILE},
        {"truncated body, check unasked", "?file=small.bin&truncate=1000", REFUSES, false, UNASKED},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(target(), old);
        ScriptedRetry retry(0);
        Vextrel::FileWriter writer(widen(target()), logger);
        writer.setMaxBytes(100000);
        int asked = 0;
        std::wstring checkedPath;
        std::string checked;
        bool existed = false;
        if (c.check != NONE)
            writer.setCheck([&](const std::wstring& received) {
                ++asked;
                checkedPath = received;
                existed = std::filesystem::exists(narrow(received));
                checked = existed ? readFile(narrow(received)) : std::string();
                EXPECT_EQ(readFile(target()), old) << "checked before the rename";
                return c.check == ACCEPTS;
            });
        EXPECT_EQ(c.replaced, get(fake.url("/old" + c.query), writer, retry)) << logger->dump();
        EXPECT_EQ(c.replaced ? small : old, readFile(target()));
        std::vector<std::string> left;
        for (const auto& entry : std::filesystem::directory_iterator(dir / "out"))
            left.push_back(entry.path().filename().string());
        EXPECT_EQ(left, std::vector<std::string>{"target.bin"});
        EXPECT_EQ(writer.refused(), c.check == REFUSES && c.seen != UNASKED);
        EXPECT_EQ(asked, c.seen == UNASKED ? 0 : 1);
        if (c.seen != UNASKED) {
            EXPECT_EQ(checkedPath, writer.receivingPath());
            EXPECT_EQ(std::filesystem::path(narrow(checkedPath)).parent_path(), dir / "out");
            EXPECT_EQ(existed, c.seen == THE_BODY);
            EXPECT_EQ(checked, c.seen == THE_BODY ? small : std::string());
        }
    }
}

TEST_F(HttpResourceMgrTest, ARetryAfterPartialDataHoldsOneTransfer) {
    // The first reply stalls after 100000 bytes; the low-speed limit breaks it off.
    auto fake = server("\"/pkg\": [{\"file\": \"package.bin\", \"stall\": 30, \"stallAfter\": 100000},"
                       " {\"file\": \"package.bin\"}]");
    ASSERT_TRUE(fake.ready());
    set(L"ResourceMgrCommunicationTimeoutSeconds", L"1");
    set(L"ResourceMgrLowSpeedLimitBytes", L"50000");
    SetUpTarget();
    ScriptedRetry retry(1);
    Vextrel::FileWriter writer(widen(target()), logger);
    ASSERT_TRUE(get(fake.url("/pkg"), writer, retry)) << logger->dump();
    EXPECT_EQ((Decisions{{99, CURLE_OPERATION_TIMEDOUT}, {200, 0}}), retry.decisions());
    EXPECT_EQ(readFile(dir / "files/package.bin"), readFile(target()));
}

TEST_F(HttpResourceMgrTest, AStalledDownloadBreaksOffAndLeavesNoFile) {
    auto fake = server();
    ASSERT_TRUE(fake.ready());
    set(L"ResourceMgrCommunicationTimeoutSeconds", L"1");
    SetUpTarget();
    ScriptedRetry retry(0);
    Vextrel::FileWriter writer(widen(target()), logger);
    EXPECT_FALSE(get(fake.url("/s?file=package.bin&stall=30&stallAfter=0"), writer, retry));
    EXPECT_EQ((Decisions{{99, CURLE_OPERATION_TIMEDOUT}}), retry.decisions());
    EXPECT_FALSE(std::filesystem::exists(target()));
}

TEST_F(HttpResourceMgrTest, BodiesOverTheCapFail) {
    auto fake = server();
    ASSERT_TRUE(fake.ready());
    SetUpTarget();
    for (const char* query : {"?file=small.bin", "?file=small.bin&announce=none"}) {
        SCOPED_TRACE(query);
        ScriptedRetry retry(0);
        Vextrel::FileWriter writer(widen(target()), logger);
        writer.setMaxBytes(4999);
        EXPECT_FALSE(get(fake.url("/h" + std::string(query)), writer, retry));
        EXPECT_FALSE(std::filesystem::exists(target()));
    }
    // The cap from the setting.
    set(L"ResourceMgrMaxDownloadBytes", L"4999");
    ScriptedRetry retry(0);
    Vextrel::FileWriter writer(widen(target()), logger);
    EXPECT_FALSE(get(fake.url("/h?file=small.bin"), writer, retry));
    EXPECT_FALSE(std::filesystem::exists(target()));
}

TEST_F(HttpResourceMgrTest, MemoryWriterTakesExpectedSizePlusSlack) {
    auto fake = server();
    ASSERT_TRUE(fake.ready());
    for (bool announced : {true, false}) {
        for (int size : {3048, 3049}) {
            SCOPED_TRACE(std::to_string(size) + (announced ? " announced" : " unannounced"));
            ScriptedRetry retry(0);
            Vextrel::MemoryMappedFileWriter writer(1000, logger);
            const std::string query =
                "/m?file=m" + std::to_string(size) + ".bin" + (announced ? "" : "&announce=none");
            const bool ok = get(fake.url(query), writer, retry);
            EXPECT_EQ(size == 3048, ok) << logger->dump();
            if (ok) {
                ASSERT_EQ(3048, writer.getBytesWritten());
                EXPECT_EQ(readFile(dir / "files/m3048.bin"),
                          std::string(reinterpret_cast<const char*>(writer.getData()), 3048));
            } else if (announced) {
                EXPECT_EQ(0, writer.getBytesWritten()); // refused before any data
            } else {
                // What fitted stays (it may have arrived in one piece with the rest: nothing).
                ASSERT_LE(writer.getBytesWritten(), 3048);
                EXPECT_EQ(
                    readFile(dir / "files/m3049.bin").substr(0, writer.getBytesWritten()),
                    std::string(reinterpret_cast<const char*>(writer.getData()), writer.getBytesWritten()));
            }
        }
    }
    // The first 3000 bytes arrive before the rest overflows: the failed download keeps them.
    {
        ScriptedRetry retry(0);
        Vextrel::MemoryMappedFileWriter writer(1000, logger);
        EXPECT_FALSE(
            get(fake.url("/m?file=m3049.bin&announce=none&stallAfter=3000&pause=0.3"), writer, retry));
        EXPECT_EQ((Decisions{{99, CURLE_WRITE_ERROR}}), retry.decisions());
        ASSERT_EQ(3000, writer.getBytesWritten()) << logger->dump();
        EXPECT_EQ(readFile(dir / "files/m3049.bin").substr(0, 3000),
                  std::string(reinterpret_cast<const char*>(writer.getData()), 3000));
        EXPECT_TRUE(logger->contains(L"Memory Mapped File full with data remaining to be written to it: "
                                     L"Expected Size = 3048  Actual (so far) = 3049"));
    }
    // Each attempt starts empty: two truncated attempts leave the last one's data only.
    {
        ScriptedRetry retry(1);
        Vextrel::MemoryMappedFileWriter writer(5000, logger);
        EXPECT_FALSE(get(fake.url("/r?file=small.bin&truncate=3000"), writer, retry));
        EXPECT_EQ((Decisions{{99, CURLE_PARTIAL_FILE}, {99, CURLE_PARTIAL_FILE}}), retry.decisions());
        EXPECT_EQ(3000, writer.getBytesWritten()) << "one attempt's data, not two";
    }
    // Filled without a transfer, as a local copy is: every write that fits is taken.
    Vextrel::MemoryMappedFileWriter local(10, logger);
    const std::string bytes = randomBytes(2058, 3);
    EXPECT_EQ(2058u, local.write(bytes.data(), bytes.size()));
    EXPECT_EQ(0u, local.write(bytes.data(), 1));
    EXPECT_EQ(bytes, std::string(reinterpret_cast<const char*>(local.getData()), 2058));
}

TEST_F(HttpResourceMgrTest, NetworkWaitAsksSixTimesAtMost) {
    SetUpTarget();
    environment->set(L"Radio.MediaConnectStatus", L"disconnected");
    {
        // Never reached: the radio stays down.
        ScriptedRetry retry(0);
        Vextrel::FileWriter writer(widen(target()), logger);
        EXPECT_FALSE(get("http://192.0.2.1:9/n?file=small.bin", writer, retry));
        EXPECT_EQ((std::vector<uint32_t>{3000, 3000, 3000, 3000, 3000}), recordedPauses());
        EXPECT_TRUE(logger->contains(L"[Get]Transfer Failed, Host Not Reachable (Network Disconnected)"));
        for (int tryNumber = 1; tryNumber <= 5; ++tryNumber)
            EXPECT_TRUE(logger->contains(L"[Get] Waiting for network connection, try = " +
                                         std::to_wstring(tryNumber)));
        EXPECT_TRUE(retry.decisions().empty());
    }
    // A server off loopback: on this side's address of a veth link.
    testsupport::NetNamespace elsewhere;
    if (!elsewhere.ready())
        GTEST_SKIP() << "no link for a server off loopback: " << elsewhere.error();
    testsupport::FakeMgmtServer::Options options;
    options.files = dir / "files";
    options.address = elsewhere.hostAddress();
    auto fake = startServer(options);
    ASSERT_TRUE(fake.ready());
    // Back after the fourth wait: the download goes ahead.
    {
        std::lock_guard<std::mutex> lock(pauseMutex);
        pauses.clear();
        onPause = [this](uint32_t) {
            if (pauses.size() == 4)
                environment->set(L"Radio.MediaConnectStatus", L"connected");
        };
    }
    ScriptedRetry retry(0);
    Vextrel::FileWriter writer(widen(target()), logger);
    EXPECT_TRUE(get(fake.url("/n?file=small.bin"), writer, retry));
    EXPECT_EQ(4u, recordedPauses().size());
    EXPECT_EQ(1u, fake.requests().size());
}

// A machine with no adapter but loopback: a server on the machine itself is fetched from at once.
TEST_F(HttpResourceMgrTest, AServerOnThisMachineNeedsNoNetworkWait) {
    auto fake = server();
    ASSERT_TRUE(fake.ready());
    SetUpTarget();
    environment->set(L"Radio.MediaConnectStatus", L"disconnected");
    ScriptedRetry retry(0);
    Vextrel::FileWriter writer(widen(target()), logger);
    EXPECT_TRUE(get(fake.url("/n?file=small.bin"), writer, retry)) << logger->dump();
    EXPECT_TRUE(recordedPauses().empty());
    EXPECT_EQ(readFile(dir / "files/small.bin"), readFile(target()));
    EXPECT_FALSE(logger->contains(L"Waiting for network connection"));
}

TEST_F(HttpResourceMgrTest, OnlyHttpAndHttpsAreFetched) {
    SetUpTarget();
    writeFile(dir / "secret.txt", "secret");
    for (const std::string& url : {"file://" + (dir / "secret.txt"), std::string("ftp://127.0.0.1:1/x"),
                                   std::string("dict://127.0.0.1:1/x")}) {
        SCOPED_TRACE(url);
        ScriptedRetry retry(0);
        Vextrel::FileWriter writer(widen(target()), logger);
        EXPECT_FALSE(get(url, writer, retry));
        EXPECT_EQ((Decisions{{99, CURLE_UNSUPPORTED_PROTOCOL}}), retry.decisions());
        EXPECT_FALSE(std::filesystem::exists(target()));
    }
}

TEST_F(HttpResourceMgrTest, ARedirectIsNotFollowed) {
    auto fake = server("\"/moved\": {\"status\": 302, \"headers\": {\"Location\": \"/x?file=small.bin\"}}");
    ASSERT_TRUE(fake.ready());
    SetUpTarget();
    ScriptedRetry retry(0);
    Vextrel::FileWriter writer(widen(target()), logger);
    EXPECT_FALSE(get(fake.url("/moved"), writer, retry));
    EXPECT_EQ((Decisions{{302, 0}}), retry.decisions());
    EXPECT_EQ(1u, fake.requests().size());
}

TEST_F(HttpResourceMgrTest, HttpsTrustsOnlyVerifiedPeers) {
    hostlinktest::HttpsPeers peers(dir.str());
    ASSERT_TRUE(peers.ready());
    const testsupport::FakeMgmtServer& fake = peers.trusted;
    const testsupport::FakeMgmtServer& wrongHost = peers.wrongHost;
    SetUpTarget();
    const auto attempt = [&](const testsupport::FakeMgmtServer& peer) {
        ScriptedRetry retry(0);
        Vextrel::MemoryMappedFileWriter writer(100, logger);
        const bool ok = get(peer.url("/t?body=trusted"), writer, retry);
        return std::make_pair(ok, retry.decisions());
    };
    EXPECT_EQ(std::make_pair(false, Decisions{{99, CURLE_PEER_FAILED_VERIFICATION}}), attempt(fake));
    set(L"HCCaFile", widen(fake.certificate()));
    EXPECT_EQ(std::make_pair(true, Decisions{{200, 0}}), attempt(fake));
    set(L"HCCaFile", widen(wrongHost.certificate()));
    EXPECT_EQ(std::make_pair(false, Decisions{{99, CURLE_PEER_FAILED_VERIFICATION}}), attempt(wrongHost));
}

class RecordingListener : public Vextrel::Listener {
public:
    void onComplete(bool succeeded) override {
        std::lock_guard<std::mutex> lock(mutex);
        result = succeeded;
        threadName = currentThreadName();
        changed.notify_all();
    }
    std::optional<bool> await() {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait_for(lock, std::chrono::seconds(20), [this] { return result.has_value(); });
        return result;
    }
    static std::string currentThreadName() {
        char name[32] = {};
        pthread_getname_np(pthread_self(), name, sizeof name);
        return name;
    }
    std::mutex mutex;
    std::condition_variable changed;
    std::optional<bool> result;
    std::string threadName;
};

TEST_F(HttpResourceMgrTest, AsyncRequestCompletesOnItsThreadAndStopsCooperatively) {
    auto fake = server();
    ASSERT_TRUE(fake.ready());
    {
        ScriptedRetry retry(0);
        Vextrel::MemoryMappedFileWriter writer(5000, logger);
        RecordingListener listener;
        Vextrel::HttpResourceMgrAsyncRequest request(fake.url("/a?file=small.bin"), logger);
        request.start(retry, writer, listener);
        EXPECT_EQ(std::optional<bool>(true), listener.await());
        EXPECT_EQ(5000, writer.getBytesWritten());
        EXPECT_EQ(0u, listener.threadName.rfind("HTTP Resource", 0)) << listener.threadName;
    }
    // A stalled download with a policy that would retry for ever ends when the request stops.
    ScriptedRetry retry(1000000);
    Vextrel::MemoryMappedFileWriter writer(300000, logger);
    RecordingListener listener;
    Vextrel::HttpResourceMgrAsyncRequest request(fake.url("/a?file=package.bin&stall=60&stallAfter=1000"),
                                                 logger);
    request.start(retry, writer, listener);
    fake.awaitRequests(1);
    EXPECT_TRUE(request.stop(10000));
    EXPECT_EQ(std::optional<bool>(false), listener.await());
    // At most what came before the stall (the owner is told the download failed).
    ASSERT_LE(writer.getBytesWritten(), 1000);
    EXPECT_EQ(readFile(dir / "files/package.bin").substr(0, writer.getBytesWritten()),
              std::string(reinterpret_cast<const char*>(writer.getData()), writer.getBytesWritten()));
}

TEST_F(HttpResourceMgrTest, RefusedConnectionReachesThePolicy) {
    const int port = [] {
        auto probe = testsupport::run({"python3", "-c",
                                       "import socket; s=socket.socket(); s.bind(('127.0.0.1',0)); "
                                       "print(s.getsockname()[1])"});
        return std::stoi(probe.output);
    }();
    ScriptedRetry retry(2);
    Vextrel::MemoryMappedFileWriter writer(100, logger);
    EXPECT_FALSE(get("http://127.0.0.1:" + std::to_string(port) + "/x", writer, retry));
    EXPECT_EQ(
        (Decisions{{99, CURLE_COULDNT_CONNECT}, {99, CURLE_COULDNT_CONNECT}, {99, CURLE_COULDNT_CONNECT}}),
        retry.decisions());
    EXPECT_TRUE(logger->contains(L"Num Tries = 3"));
}

} // namespace
