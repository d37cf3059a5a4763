// The RPC server module: Ferrotype on KLEP devices (a stand-in program), the notification shims'
// numbering and operator names, requests through the module, and the CURVE endpoint.
#include "DidaruzuDovodoro/SystemInterfaceLayer/ProcessControl.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/ProcessImage.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "LoadableModules/RpcModule/CommMgrToCmdProcessorShim.h"
#include "LoadableModules/RpcModule/JsonAsyncNotification.h"
#include "LoadableModules/RpcModule/RpcCommunicationsMgr.h"
#include "LoadableModules/RpcModule/RpcServerModule.h"
#include "Main/Environment/EnvironmentServiceV1.h"
#include "Platform/Zmq/tests/ZmqTestClients.h"
#include "testing/support/CapturingLogger.h"
#include "testing/support/Files.h"
#include "testing/support/FreePort.h"
#include "testing/support/MapEnvironment.h"
#include "testing/support/MapServiceDirectory.h"
#include "testing/support/TestThread.h"

#include <gtest/gtest.h>
#include <json/reader.h>

#include <dirent.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <mutex>
#include <optional>
#include <thread>

namespace {

namespace OSIL = DidaruzuDovodoro::OSIL;
namespace Zmq = DidaruzuDovodoro::Platform::Zmq;
using DidaruzuDovodoro::LOG_LEVEL_ERROR;
using DidaruzuDovodoro::LOG_LEVEL_INFO;
using DidaruzuDovodoro::LOG_LEVEL_WARN;
using OSIL::widen;

// Processes that execute the program file at `path`.
std::vector<uint32_t> processesOf(const std::string& path) {
    // Linux gives each running process a directory in /proc named by its decimal id. Where the
    // directory can't be opened, the loop ends at once and the result is empty.
    std::vector<uint32_t> ids;
    DIR* proc = ::opendir("/proc");
    while (const dirent* entry = proc ? ::readdir(proc) : nullptr) {
        char* end = nullptr;
        const unsigned long id = std::strtoul(entry->d_name, &end, 10);
        // Both tests on end are needed: end still at the start means that no digit was read, and a
        // character left over means that the name merely begins with digits. So "123" passes,
        // while "self" and "12ab" are skipped. The image is then compared by path, which keeps a
        // program of the same name in another folder out of the list.
        if (end != entry->d_name && *end == '\0' &&
            OSIL::matchProcessImage(static_cast<uint32_t>(id), path) == OSIL::ProcessImageMatch::Program)
            ids.push_back(static_cast<uint32_t>(id));
    }
    // closedir may be called only on a stream that opendir really returned.
    if (proc)
        ::closedir(proc);
    return ids;
}

class RpcServerModuleTest : public ::testing::Test {
protected:
    RpcServerModuleTest() {
        directory->registerService(DidaruzuDovodoro::EnvironmentServiceV1::REGISTRATION_NAME, environment);
        installed = copyStandIn("install");
        foreign = copyStandIn("foreign");
        // The ports are asked for at run time, so that a test does not depend on one fixed number
        // being unused on the machine.
        items[L"RequestPort"] = std::to_wstring(testsupport::freeLoopbackPort());
        items[L"NotificationPort"] = std::to_wstring(testsupport::freeLoopbackPort());
        items[L"FerrotypePath"] = widen(installed);
    }

    // Runs in two passes: first the processes that the test started itself, then whatever still
    // runs from the installed copy, such as an instance started by the module in a test that an
    // ASSERT ended early. Members are destroyed after this body, so the path and the folder still
    // exist here.
    ~RpcServerModuleTest() override {
        for (const OSIL::OSHandle& process : started)
            OSIL::terminateProcess(process);
        // A listed process can end before it is opened, hence the test of the handle.
        for (uint32_t id : processesOf(installed))
            if (const OSIL::OSHandle process = OSIL::openProcess(id))
                OSIL::terminateProcess(process);
    }

    // The file name is Ferrotype in both folders, so the copies differ by path alone. copy_file
    // without options throws when the target exists, so a folder name can be used once in a test.
    std::string copyStandIn(const std::string& folder) {
        std::filesystem::create_directories(temp.path() / folder);
        const std::string path = temp / (folder + "/Ferrotype");
        std::filesystem::copy_file(FERROTYPE_STANDIN, path);
        // The copy must be executable by its owner whatever bits the source file carried.
        std::filesystem::permissions(path, std::filesystem::perms::owner_all);
        return path;
    }

    // The handle is also kept in started, so that the destructor ends the process when a test
    // stops early. A failed spawn marks the test as failed but does not end it.
    OSIL::OSHandle startProgram(const std::string& path) {
        OSIL::OSHandle process = OSIL::spawnProcess(path, {"Ferrotype"});
        EXPECT_TRUE(process) << path;
        started.push_back(process);
        return process;
    }

    // The logger, the directory and the items have to be in place before initialize, after which
    // the tests expect Ferrotype to have been handled and requests to be served.
    void startModule() {
        module.setLogger(logger);
        module.setServiceDirectory(directory);
        module.configure(items);
        module.initialize();
    }

    std::string requestEndpoint(const std::string& address = "127.0.0.1") {
        return "tcp://" + address + ":" + OSIL::narrow(items[L"RequestPort"]);
    }

    testsupport::TempDir temp{"rpc-module"};
    std::string installed;
    std::string foreign;
    std::vector<OSIL::OSHandle> started;
    std::map<std::wstring, std::wstring> items;
    std::shared_ptr<testsupport::CapturingLogger> logger = std::make_shared<testsupport::CapturingLogger>();
    std::shared_ptr<testsupport::MapServiceDirectory> directory =
        std::make_shared<testsupport::MapServiceDirectory>();
    std::shared_ptr<testsupport::MapEnvironment> environment =
        std::make_shared<testsupport::MapEnvironment>();
    // Declared last and therefore destroyed first, while the logger, directory and environment
    // members still exist.
    RpcModule::RpcServerModule module;
};

// One program runs from the configured path and one of the same name from another folder. The
// module has to replace the first and leave the second running through both its start and its
// shutdown.
TEST_F(RpcServerModuleTest, OnKlepOnlyThisInstallationsFerrotypeIsRestartedAndStopped) {
    environment->values[L"Device.Type"] = L"KLEP";
    const OSIL::OSHandle old = startProgram(installed);
    const OSIL::OSHandle other = startProgram(foreign);
    // Also shows that processesOf tells the copies apart: both are running here, so a match by
    // file name would give 2.
    ASSERT_EQ(1u, processesOf(installed).size());

    startModule();
    EXPECT_TRUE(old->waitFor(10000)) << "the running instance was not stopped";
    const std::vector<uint32_t> fresh = processesOf(installed);
    ASSERT_EQ(1u, fresh.size());
    // A count of 1 would also be found if the old process had simply been left running; the
    // different id shows that a new one was started.
    EXPECT_NE(OSIL::getProcessIdOf(old), fresh[0]);
    // With a bound of 0 the call does not wait but just asks: false means that the process is
    // still running.
    EXPECT_FALSE(other->waitFor(0)) << "a program of the same name elsewhere was stopped";
    EXPECT_TRUE(logger->has(LOG_LEVEL_WARN, L"Found already running instance of Ferrotype"));
    EXPECT_TRUE(logger->has(LOG_LEVEL_INFO, L"Closed running instance of Ferrotype"));
    EXPECT_TRUE(logger->has(LOG_LEVEL_INFO, L"App started " + widen(installed)));

    // Opened before the shutdown, because afterwards there should be no process left to open; the
    // handle lets the test wait for the end.
    const OSIL::OSHandle current = OSIL::openProcess(fresh[0]);
    ASSERT_TRUE(current);
    module.shutdown();
    EXPECT_TRUE(current->waitFor(10000)) << "shutdown left Ferrotype running";
    EXPECT_FALSE(other->waitFor(0));
}

// The device type has to equal "KLEP" exactly: lower case, a trailing blank and a missing value
// all count as another device. The checks stand after the loop because one running instance and
// one logger serve the three rounds, so a stop or start in any of them would still show.
TEST_F(RpcServerModuleTest, OtherDeviceTypesLeaveFerrotypeAlone) {
    const OSIL::OSHandle old = startProgram(installed);
    for (const std::optional<std::wstring>& type :
         {std::optional<std::wstring>(L"klep"), std::optional<std::wstring>(L"KLEP "),
          std::optional<std::wstring>()}) {
        // The environment keeps its values from round to round. Without the erase the third round
        // would see "KLEP " again and not a missing value.
        if (type)
            environment->values[L"Device.Type"] = *type;
        else
            environment->values.erase(L"Device.Type");
        RpcModule::RpcServerModule other;
        other.setLogger(logger);
        other.setServiceDirectory(directory);
        // New ports in each round, so that no round depends on the sockets of the one before
        // having been released.
        items[L"RequestPort"] = std::to_wstring(testsupport::freeLoopbackPort());
        items[L"NotificationPort"] = std::to_wstring(testsupport::freeLoopbackPort());
        other.configure(items);
        other.initialize();
        other.shutdown();
    }
    EXPECT_FALSE(old->waitFor(0));
    EXPECT_EQ(1u, processesOf(installed).size());
    EXPECT_FALSE(logger->containsLine(L"App started"));
}

// The device type makes the module try to start Ferrotype, and the path names no file. The failure
// is logged as an error and must not keep the request endpoint from opening.
TEST_F(RpcServerModuleTest, AMissingProgramIsLoggedAndRequestsAreServed) {
    environment->values[L"Device.Type"] = L"KLEP";
    items[L"FerrotypePath"] = widen(temp / "nowhere/Ferrotype");
    startModule();
    EXPECT_TRUE(logger->has(LOG_LEVEL_ERROR,
                            L"Unable to start app due to invalid path " + widen(temp / "nowhere/Ferrotype")));
    zmqtest::ReqClient client(requestEndpoint());
    const std::string reply = client.call(R"({"id":1,"method":"get_all_valid_commands"})").value_or("");
    // rfind from position 0 can match only at the very start, so a result of 0 means that the
    // reply begins with this text. What follows the bracket is left open, so that a new command
    // does not break the comparison.
    EXPECT_EQ(0u, reply.rfind("{\"error\":null,\"id\":1,\"result\":[", 0)) << reply;
    // The comma belongs to the searched text: the name has to be an entry of the list with another
    // one after it.
    EXPECT_NE(std::string::npos, reply.find("\"get_all_valid_commands\",")) << reply;
    // Compares the whole reply, including the order of the members and the final newline, so a
    // change in how replies are written shows here.
    EXPECT_EQ("{\"error\":null,\"id\":2,\"result\":true}\n",
              client.call(R"({"id":2,"method":"log_msg","params":["from the test"]})").value_or(""));
    // log_msg writes its parameter behind this prefix. The CURVE tests count lines with the prefix
    // to learn how many requests were really run.
    EXPECT_TRUE(logger->has(LOG_LEVEL_INFO, L"RPC injected: from the test"));
    module.shutdown();
    // Looked up without waiting: the line must have been logged by the time shutdown returns.
    EXPECT_TRUE(logger->has(LOG_LEVEL_INFO, L"RPC Manager thread got shutdown"));
}

// The shims against a real communications manager and a SUB client.
class ShimTest : public ::testing::Test {
protected:
    // The request handler does nothing because these tests use notifications alone. The
    // subscriber's empty filter takes every topic.
    ShimTest() {
        RpcModule::RpcCommSettings settings;
        settings.requestPort = testsupport::freeLoopbackPort();
        settings.notificationPort = testsupport::freeLoopbackPort();
        manager = std::make_shared<RpcModule::RpcCommunicationsMgr>(
            logger, [](const char*, int32_t, Json::Value&) {}, settings);
        manager->start();
        subscriber = std::make_unique<zmqtest::SubClient>(
            Zmq::ZmqUtils::getLocalTcpServerSockNameFromPort(settings.notificationPort), "");
        // ZeroMQ drops what is published before a subscription has reached the publisher, so the
        // tests may publish only after this exchange. The probe and the marker go straight to the
        // manager and not through a shim; they take no sequence number, and a shim's first
        // notification still gets 0.
        EXPECT_TRUE(subscriber->synchronize([&] { manager->publish(std::string("probe,\n")); },
                                            [&] { manager->publish(std::string("marker,\n")); },
                                            "marker,\n"));
    }

    // Returns the JSON behind the topic. ADD_FAILURE records a problem but goes on, so when no
    // message came the caller's checks run on a null body.
    Json::Value nextBody() {
        const std::optional<std::string> text = subscriber->receive();
        Json::Value body;
        // The order of the conditions matters: the optional is tested before it is read, and the
        // prefix before substr(12), which would throw on a shorter text. "app_running," has 12
        // characters, so position 12 is where the JSON starts.
        if (!text || text->rfind("app_running,", 0) != 0 || !Json::Reader().parse(text->substr(12), body))
            ADD_FAILURE() << "no notification: " << text.value_or("<none>");
        return body;
    }

    std::shared_ptr<testsupport::CapturingLogger> logger = std::make_shared<testsupport::CapturingLogger>();
    std::shared_ptr<RpcModule::RpcCommunicationsMgr> manager;
    std::unique_ptr<zmqtest::SubClient> subscriber;
};

// "early" is dropped with a warning and uses up no number, so "first" gets 0 and "second" gets 1.
// The shim is given no environment, which also shows that it can publish without one.
TEST_F(ShimTest, NumbersOnlyWhatReachesTheManager) {
    RpcModule::OperBrisqueCommMgrToCmdProcessorShim shim(logger, nullptr);
    RpcModule::JsonAsyncNotification early("app_running", "early");
    shim.publish(early);
    EXPECT_TRUE(logger->has(LOG_LEVEL_WARN, L"No command processor to publish msg, ignoring"));
    shim.setCommMgr(manager);
    for (const char* subtype : {"first", "second"}) {
        RpcModule::JsonAsyncNotification notification("app_running", subtype);
        shim.publish(notification);
    }
    Json::Value first = nextBody();
    EXPECT_EQ("first", first["subtype"].asString());
    EXPECT_EQ(0u, first["sequence_number"].asUInt());
    EXPECT_FALSE(first.isMember("operator_name")) << "no environment, no operator name";
    EXPECT_EQ(1u, nextBody()["sequence_number"].asUInt());
    // Taking the manager away brings the shim back to its first state: it warns and drops the
    // notification.
    shim.setCommMgr(nullptr);
    RpcModule::JsonAsyncNotification late("app_running", "late");
    shim.publish(late);
    // One line for "early" and one for "late"; the two notifications that were sent added none.
    EXPECT_EQ(2u, logger->countLines(L"No command processor to publish msg, ignoring"));
}

// A name from the environment wins over the handler's value: "ann" against "loaded" gives "ann". A
// missing name and the exact text "None" count as no name, so the handler's value stays, or
// without one the member is left out. The empty text and "none" in lower case are names like
// others and are sent as they are.
TEST_F(ShimTest, OperatorNameRules) {
    auto environment = std::make_shared<testsupport::MapEnvironment>();
    RpcModule::OperBrisqueCommMgrToCmdProcessorShim shim(logger, environment);
    shim.setCommMgr(manager);
    // The names are wide strings and go out as UTF-8, so U+00E9 is expected as the two bytes C3
    // A9.
    const struct {
        std::optional<std::wstring> operatorName; // "Operator.Name"; none: missing
        std::optional<std::string> handlerValue;  // set by the handler before publishing
        std::optional<std::string> expected;      // none: no member
    } cases[] = {
        {L"ann", {}, "ann"},       {L"", {}, ""},
        {L"None", {}, {}},         {{}, {}, {}},
        {L"none", {}, "none"},     {L"\u00e9mile", {}, "\xC3\xA9mile"},
        {L"ann", "loaded", "ann"}, {L"None", "loaded", "loaded"},
        {{}, "loaded", "loaded"},
    };
    for (const auto& c : cases) {
        // A value set by an earlier case would otherwise still be there, so a case with a missing
        // name has to erase it.
        if (c.operatorName)
            environment->values[L"Operator.Name"] = *c.operatorName;
        else
            environment->values.erase(L"Operator.Name");
        RpcModule::JsonAsyncNotification notification("app_running", "operator_load");
        if (c.handlerValue)
            notification.addMember("operator_name", *c.handlerValue);
        shim.publish(notification);
        // Takes one message for each one published, so that nothing is left in the queue for the
        // next case to read.
        const Json::Value body = nextBody();
        if (c.expected)
            EXPECT_EQ(*c.expected, body["operator_name"].asString());
        else
            EXPECT_FALSE(body.isMember("operator_name")) << body["operator_name"].asString();
    }
}

// The voice-client state machine's lock as the environment meets it: held by one thread, waited
// for by another with a bound, so that a deadlock ends. (A condition variable rather than a timed
// mutex: ThreadSanitizer does not see the timed lock of g++ 12's library.)
// It is re-entrant, as the state machine's is: its holder passes at once.
class MachineLock {
public:
    // Makes the calling thread the holder without waiting for another one. The test calls it
    // before its second thread exists, when the lock is surely free.
    void hold() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_holder = std::this_thread::get_id();
    }
    void release() {
        {
            // The inner block gives the mutex up before the notification, so that a woken waiter
            // does not run straight into it.
            std::lock_guard<std::mutex> lock(m_mutex);
            m_holder = std::thread::id();
        }
        m_free.notify_all();
    }
    // Returns true once the lock is free or belongs to the caller, and false when the bound has
    // run out. It does not take the lock: m_holder stays as it is. The condition is checked before
    // the first sleep and after each waking, so a release that came earlier is not missed and a
    // spurious waking does no harm.
    bool waitFree(std::chrono::milliseconds bound) {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_free.wait_for(lock, bound, [this] {
            return m_holder == std::thread::id() || m_holder == std::this_thread::get_id();
        });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_free;
    // Guarded by m_mutex. A default-made id belongs to no thread and means that the lock is free.
    std::thread::id m_holder;
};

// An environment whose "Operator.Name" waits for the state machine's lock, giving up after a bound.
class LockingEnvironment : public DidaruzuDovodoro::EnvironmentServiceV1 {
public:
    explicit LockingEnvironment(MachineLock& lock) : m_lock(lock) {}

    bool getValue(const std::wstring& key, std::wstring& value) override {
        if (key != L"Operator.Name")
            return false;
        // A promise can be fulfilled once, and a second set_value throws. In the test two threads
        // ask for the name; exchange returns the former value, so just the first of them gets past
        // this condition. It comes before the wait, so that the test learns of the question while
        // the thread is still blocked.
        if (!m_askedOnce.exchange(true))
            asked.set_value();
        // To the caller, running out of time looks like a missing name; gaveUp tells the test the
        // real reason.
        if (!m_lock.waitFree(std::chrono::seconds(5))) {
            gaveUp = true;
            return false;
        }
        value = L"ann";
        return true;
    }
    void getKeys(std::vector<std::wstring>& keys) override { keys = {L"Operator.Name"}; }

    std::promise<void> asked;
    // Atomic because it is written by whichever thread asks and read by the test.
    std::atomic<bool> gaveUp{false};

private:
    // Kept as a reference, so the MachineLock has to outlive this object; the test declares it
    // first.
    MachineLock& m_lock;
    std::atomic<bool> m_askedOnce{false};
};

// The host's deadlock shape: one thread publishes and, composing, asks the environment, which
// waits for the state machine's lock; the thread holding that lock publishes meanwhile. Both end
// without the environment giving up, and the numbers follow the order of sending.
TEST_F(ShimTest, ThePublishLockIsNotHeldWhileTheEnvironmentIsAsked) {
    MachineLock machineLock;
    auto environment = std::make_shared<LockingEnvironment>(machineLock);
    RpcModule::OperBrisqueCommMgrToCmdProcessorShim shim(logger, environment);
    shim.setCommMgr(manager);
    // Taken before the other thread starts, so that thread is bound to block inside the
    // environment, while this one passes waitFree as the holder.
    machineLock.hold();
    {
        // The block limits the life of the thread object: it is destroyed before gaveUp is read
        // and the messages are looked at.
        testsupport::TestThread speaking("SPEAK main", [&] {
            RpcModule::JsonAsyncNotification notification("app_running", "speaking");
            shim.publish(notification);
        });
        // Without this wait the state change could be published before the other thread had
        // reached the environment, and the two would not meet. If the ASSERT leaves the test with
        // the lock still held, the bound in waitFree lets the other thread end.
        ASSERT_EQ(std::future_status::ready,
                  environment->asked.get_future().wait_for(std::chrono::seconds(10)));
        RpcModule::JsonAsyncNotification change("app_running", "state_change");
        // Has to get through while the other notification is still being composed. If that thread
        // kept the publish lock while asking, this call would be stuck until the 5 seconds ran out
        // and gaveUp was set.
        shim.publish(change);
        // Only now can the other thread get its name and send. This fixes the order:
        // "state_change" goes out as 0 and "speaking" as 1, although "speaking" was begun first.
        machineLock.release();
    }
    EXPECT_FALSE(environment->gaveUp)
        << "the state change waited for the publish lock of the speaking thread";

    const Json::Value first = nextBody();
    EXPECT_EQ("state_change", first["subtype"].asString());
    EXPECT_EQ(0u, first["sequence_number"].asUInt());
    const Json::Value second = nextBody();
    EXPECT_EQ("speaking", second["subtype"].asString());
    EXPECT_EQ(1u, second["sequence_number"].asUInt());
    EXPECT_EQ("ann", second["operator_name"].asString());
}

// Key files for the CURVE endpoint on a second loopback address.
class CurveEndpointTest : public RpcServerModuleTest {
protected:
    // Has to be called before the module is configured, since it sets the items that name the
    // files. Files hold one key to a line, and the client list starts with a comment line, which
    // its reader has to skip.
    void writeKeys(const std::vector<std::string>& authorized) {
        testsupport::writeFile(temp / "server.pub", serverKeys.publicKey + "\n");
        testsupport::writeFile(temp / "server.key", serverKeys.secretKey + "\n");
        // Read and write for the owner alone. With wider rights the module would warn about the
        // file or refuse it, and the tests that are not about modes would fail.
        std::filesystem::permissions(temp / "server.key", std::filesystem::perms::owner_read |
                                                              std::filesystem::perms::owner_write);
        std::string clients = "# authorized clients\n";
        for (const std::string& key : authorized)
            clients += key + "\n";
        testsupport::writeFile(temp / "clients", clients);
        items[L"BindAddress"] = L"127.0.0.2";
        items[L"CurveServerPublicKeyFile"] = widen(temp / "server.pub");
        items[L"CurveServerSecretKeyFile"] = widen(temp / "server.key");
        items[L"CurveAuthorizedClientKeysFile"] = widen(temp / "clients");
    }

    const zmqtest::KeyPair serverKeys = zmqtest::makeKeyPair();
    const zmqtest::KeyPair allowed = zmqtest::makeKeyPair();
    // A well-formed pair that is left out of the client list, so that its refusal is due to the
    // list and not to a broken key.
    const zmqtest::KeyPair stranger = zmqtest::makeKeyPair();
};

TEST_F(CurveEndpointTest, OnlyAnAuthorizedKeyIsAnsweredOnTheWiderEndpoint) {
    writeKeys({allowed.publicKey});
    startModule();
    const std::string request = R"({"id":7,"method":"log_msg"})";
    const std::string answer = "{\"error\":null,\"id\":7,\"result\":true}\n";

    zmqtest::ReqClient intruder(requestEndpoint("127.0.0.2"), &stranger, serverKeys.publicKey);
    intruder.send(request);
    // This client knows the server's key and has a valid pair of its own, so it fails at the check
    // of its key against the list, which libzmq reports with an event of its own.
    EXPECT_TRUE(intruder.waitForEvent(ZMQ_EVENT_HANDSHAKE_FAILED_AUTH));
    zmqtest::ReqClient plain(requestEndpoint("127.0.0.2"));
    plain.send(request);
    // A client without CURVE may learn of the mismatch in more than one way, so any of these
    // events is accepted.
    EXPECT_TRUE(plain.waitForEvent(ZMQ_EVENT_HANDSHAKE_FAILED_PROTOCOL |
                                   ZMQ_EVENT_HANDSHAKE_FAILED_NO_DETAIL | ZMQ_EVENT_DISCONNECTED));

    zmqtest::ReqClient authorized(requestEndpoint("127.0.0.2"), &allowed, serverKeys.publicKey);
    EXPECT_EQ(answer, authorized.call(request).value_or("<none>"));
    zmqtest::ReqClient local(requestEndpoint());
    EXPECT_EQ(answer, local.call(request).value_or("<none>")) << "loopback stays open without CURVE";
    // Two of the four clients were answered, the authorized one and the local one, which makes two
    // lines. A third line would mean that a request had been run although its sender was refused.
    EXPECT_EQ(2u, logger->countLines(L"RPC injected: ")) << "a refused client's request ran";
    module.shutdown();
}

TEST_F(CurveEndpointTest, WithoutServerKeysTheWiderEndpointIsNotOpened) {
    writeKeys({allowed.publicKey});
    // The public key and the client list stay in place, so the missing secret key is the one
    // reason for the endpoint to stay shut.
    std::filesystem::remove(temp / "server.key");
    startModule();
    EXPECT_TRUE(logger->containsLine(L"CURVE key files missing or unreadable"));
    EXPECT_TRUE(logger->containsLine(L"is not opened"));
    // Uses the listed key, so that a failure to connect can't be put down to the client.
    zmqtest::ReqClient authorized(requestEndpoint("127.0.0.2"), &allowed, serverKeys.publicKey);
    authorized.send(R"({"id":1,"method":"log_msg"})");
    // Refused connections are retried: nothing listens on the wider address.
    EXPECT_TRUE(authorized.waitForEvent(ZMQ_EVENT_CONNECT_RETRIED));
    zmqtest::ReqClient local(requestEndpoint());
    EXPECT_EQ("{\"error\":null,\"id\":1,\"result\":true}\n",
              local.call(R"({"id":1,"method":"log_msg"})").value_or(""))
        << "the module's log:\n"
        << OSIL::narrow(logger->dump());
    module.shutdown();
}

// The server's secret key file by its mode: one that others may read is refused, as OpenSSH
// refuses such a private key (the wider endpoint stays shut, loopback is served); one that its
// group may read is used, with a warning.
TEST_F(CurveEndpointTest, ASecretKeyFileOthersMayReadIsRefusedAndOneItsGroupMayReadIsWarnedAbout) {
    writeKeys({allowed.publicKey});
    const std::wstring key = widen(temp / "server.key");
    const std::wstring fix = L"; make it readable by its owner only: chmod 600 " + key;
    // Holds the advice from fix as well, so the two refused modes expect both texts, while the
    // mode that is only warned about expects the advice alone.
    const std::wstring refused = L": refused, nothing is served on 127.0.0.2" + fix;
    const struct {
        // Octal permission bits: 0644 lets group and others read, 0604 others alone, 0640 the
        // group alone and 0400 neither.
        unsigned mode;
        // Where no line is expected, this is the level at which its absence is checked.
        DidaruzuDovodoro::LogLevel level;
        std::wstring logged; // the one line about the file; none when empty
        bool served;
    } cases[] = {
        {0644, LOG_LEVEL_ERROR,
         L"CURVE server secret key file " + key + L" can be read by its group and others (mode 0644)" +
             refused,
         false},
        {0604, LOG_LEVEL_ERROR,
         L"CURVE server secret key file " + key + L" can be read by others (mode 0604)" + refused, false},
        {0640, LOG_LEVEL_WARN,
         L"CURVE server secret key file " + key + L" can be read by its group (mode 0640)" + fix, true},
        {0400, LOG_LEVEL_WARN, L"", true},
    };
    const std::string request = R"({"id":1,"method":"log_msg"})";
    const std::string answer = "{\"error\":null,\"id\":1,\"result\":true}\n";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        // std::filesystem::perms uses the POSIX values, so an octal mode converts with a plain
        // cast: 0640 is read and write for the owner and read for the group.
        std::filesystem::permissions(temp / "server.key", static_cast<std::filesystem::perms>(c.mode));
        items[L"RequestPort"] = std::to_wstring(testsupport::freeLoopbackPort());
        items[L"NotificationPort"] = std::to_wstring(testsupport::freeLoopbackPort());
        // A logger for each case keeps the counts apart; in a shared one the second case would
        // also find the error line of the first.
        const auto caseLogger = std::make_shared<testsupport::CapturingLogger>();
        RpcModule::RpcServerModule server;
        server.setLogger(caseLogger);
        server.setServiceDirectory(directory);
        server.configure(items);
        server.initialize();
        // Counts by a loose phrase first and by the exact text after it. Together they show that
        // the expected line is there and that it is the only one of its level about the file.
        EXPECT_EQ(caseLogger->countContaining(c.level, L"secret key file"), c.logged.empty() ? 0u : 1u)
            << OSIL::narrow(caseLogger->dump());
        if (!c.logged.empty()) {
            EXPECT_EQ(caseLogger->count(c.level, c.logged), 1u) << OSIL::narrow(caseLogger->dump());
        }

        zmqtest::ReqClient local(requestEndpoint());
        EXPECT_EQ(answer, local.call(request).value_or("<none>"))
            << "loopback is served whatever the key file";
        zmqtest::ReqClient authorized(requestEndpoint("127.0.0.2"), &allowed, serverKeys.publicKey);
        if (c.served) {
            EXPECT_EQ(answer, authorized.call(request).value_or("<none>"));
        } else {
            authorized.send(request);
            // Refused connections are retried: nothing listens on the wider address.
            EXPECT_TRUE(authorized.waitForEvent(ZMQ_EVENT_CONNECT_RETRIED));
        }
        server.shutdown();
    }
}

// The keys are valid, so the address is the one thing that can fail. The failure must neither end
// the start nor take the loopback endpoint with it.
TEST_F(CurveEndpointTest, AnAddressThatCannotBeBoundLeavesLoopbackServed) {
    writeKeys({allowed.publicKey});
    items[L"BindAddress"] = L"192.0.2.1"; // a documentation address no interface holds
    startModule();
    zmqtest::ReqClient local(requestEndpoint());
    EXPECT_EQ("{\"error\":null,\"id\":1,\"result\":true}\n",
              local.call(R"({"id":1,"method":"log_msg"})").value_or(""));
    // The request and the notification endpoint are bound separately, and each has to report its
    // own failure.
    EXPECT_TRUE(logger->containsLine(L"The CURVE request endpoint is not served: "));
    EXPECT_TRUE(logger->containsLine(L"The CURVE notification endpoint is not served: "));
    module.shutdown();
}

} // namespace
