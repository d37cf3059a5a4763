// The BlueZ backend's D-Bus side against a private dbus-daemon, with this test acting as
// bluetoothd: service records through ProfileManager1, the PIN agent through AgentManager1 and
// Agent1 calls made to it, and the errno values of refusals.
#include "Platform/Bluetooth/BluezDbus.h"
#include "Platform/Bluetooth/BluezRecordXml.h"
#include "Platform/Bluetooth/BluezStack.h"
#include "Platform/Bluetooth/tests/bluez_records.h"

#include "testing/support/ChildProcess.h"
#include "testing/support/TestThread.h"

#include <dbus/dbus.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>

using namespace DidaruzuDovodoro::Platform::Bluetooth;
using namespace blueztest;

namespace {

// A dbus-daemon of the test's own.
class PrivateBus {
public:
    // The daemon prints its address on standard output, which is captured here. Without a full
    // line within 10 seconds the address stays empty, and users of the class must check for that
    // before connecting.
    PrivateBus() {
        testsupport::ChildOptions options;
        options.output = testsupport::Redirect::capture();
        m_daemon = testsupport::ChildProcess::start(
            {"dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address"}, options);
        if (m_daemon.waitForOutput("\n", std::chrono::seconds(10))) {
            const std::string out = m_daemon.output();
            // Cuts at the first newline, since an address with a line end attached would not be
            // usable for connecting.
            m_address = out.substr(0, out.find('\n'));
        }
    }
    const std::string& address() const { return m_address; }

private:
    testsupport::ChildProcess m_daemon;
    std::string m_address;
};

// What bluetoothd's managers were asked.
struct Call {
    std::string method;
    // String and object path arguments in call order, so RegisterProfile gives the path at 0 and
    // the UUID at 1.
    std::vector<std::string> args;
    // Dictionary arguments, each value turned to text by variantText().
    std::map<std::string, std::string> options;
    // The caller's unique bus name, which callStack() later uses as its destination.
    std::string sender;
};

// Expects an iterator already recursed into the variant. Numbers become decimal text and booleans
// "true" or "false", so a uint16 of 0 is compared as "0"; a type not listed gives "?" rather than
// failing.
std::string variantText(DBusMessageIter* variant) {
    switch (dbus_message_iter_get_arg_type(variant)) {
    case DBUS_TYPE_STRING: {
        const char* s = nullptr;
        dbus_message_iter_get_basic(variant, &s);
        return s;
    }
    case DBUS_TYPE_UINT16: {
        dbus_uint16_t v = 0;
        dbus_message_iter_get_basic(variant, &v);
        return std::to_string(v);
    }
    case DBUS_TYPE_BOOLEAN: {
        dbus_bool_t v = 0;
        dbus_message_iter_get_basic(variant, &v);
        return v ? "true" : "false";
    }
    default:
        return "?";
    }
}

// Owns "org.bluez" and answers /org/bluez's manager calls, recording them; can fail the next
// call of a method with a D-Bus error; calls the registered agent and profiles.
class FakeBluetoothd {
public:
    // Each failure is reported through ADD_FAILURE and ends the constructor early, leaving
    // m_thread empty and perhaps a connection null; the destructor copes with both.
    explicit FakeBluetoothd(const std::string& address) {
        // The fake's thread and the test's thread both use libdbus, so its locking has to be set
        // up before the connections are opened.
        dbus_threads_init_default();
        DBusError error;
        dbus_error_init(&error);
        m_connection = dbus_connection_open_private(address.c_str(), &error);
        // With DO_NOT_QUEUE a name that is already owned is refused at once instead of being
        // waited for. That refusal sets no error message, hence the fallback text below.
        if (!m_connection || !dbus_bus_register(m_connection, &error) ||
            dbus_bus_request_name(m_connection, "org.bluez", DBUS_NAME_FLAG_DO_NOT_QUEUE, &error) !=
                DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER) {
            ADD_FAILURE() << "fake bluetoothd: " << (error.message ? error.message : "no bus");
            dbus_error_free(&error);
            return;
        }
        // With this off, losing the daemon cannot make libdbus end the whole test process.
        dbus_connection_set_exit_on_disconnect(m_connection, FALSE);
        // Calls to the stack go out on a connection of their own that nobody else reads.
        m_caller = dbus_connection_open_private(address.c_str(), &error);
        if (!m_caller || !dbus_bus_register(m_caller, &error)) {
            ADD_FAILURE() << "fake bluetoothd caller: " << (error.message ? error.message : "no bus");
            dbus_error_free(&error);
            return;
        }
        dbus_connection_set_exit_on_disconnect(m_caller, FALSE);
        // The second entry is the message handler. libdbus hands back the `this` given at
        // registration as the handler's last argument.
        static const DBusObjectPathVTable vtable = {
            nullptr, &FakeBluetoothd::thunk, nullptr, nullptr, nullptr, nullptr};
        dbus_connection_register_object_path(m_connection, "/org/bluez", &vtable, this);
        // Started last, once the path is registered, so no call is dispatched before there is a
        // handler for it. The 20 ms timeout bounds how long an idle loop takes to notice m_stop; a
        // false return means the connection is gone.
        m_thread = std::make_unique<testsupport::TestThread>("fake bluetoothd", [this] {
            while (!m_stop)
                if (!dbus_connection_read_write_dispatch(m_connection, 20))
                    break;
        });
    }

    // The thread goes before the connections, because its loop dispatches on m_connection. Private
    // connections must be closed before their last reference is dropped, and closing m_connection
    // also gives up the name org.bluez, which lets a later fake claim it.
    ~FakeBluetoothd() {
        m_stop = true;
        m_thread.reset();
        for (DBusConnection* c : {m_connection, m_caller}) {
            if (c) {
                dbus_connection_close(c);
                dbus_connection_unref(c);
            }
        }
    }

    // Applies to one call only: handle() erases the entry when it uses it. The key is the bare
    // member name without its interface, and arming the same method twice keeps the later error.
    void failNext(const std::string& method, const std::string& errorName) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_failures[method] = errorName;
    }

    // Returns a copy, so a test can walk it while the fake's thread goes on recording.
    std::vector<Call> calls() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_calls;
    }

    // Calls a method of an object of the stack's connection; the reply's string, or the error
    // name prefixed by "error:".
    std::string callStack(const std::string& path, const char* interface, const char* method,
                          const std::function<void(DBusMessage*)>& addArgs) {
        // The stack must have called this fake at least once before, as its address on the bus is
        // learned from a recorded call.
        const std::string destination = agentOwner();
        DBusMessage* call =
            dbus_message_new_method_call(destination.c_str(), path.c_str(), interface, method);
        addArgs(call);
        DBusError error;
        dbus_error_init(&error);
        // Blocks the test's thread for up to 5 seconds while the fake's own thread keeps serving
        // m_connection. A timeout comes back as an error name too, so it shows up as an "error:"
        // text.
        DBusMessage* reply = dbus_connection_send_with_reply_and_block(m_caller, call, 5000, &error);
        dbus_message_unref(call);
        if (!reply) {
            std::string name = std::string("error:") + (error.name ? error.name : "");
            dbus_error_free(&error);
            return name;
        }
        std::string text;
        const char* s = nullptr;
        // A reply that carries no string leaves the text empty, so "" stands for a plain success.
        // The string belongs to the reply and is copied before the reply is released.
        if (dbus_message_get_args(reply, nullptr, DBUS_TYPE_STRING, &s, DBUS_TYPE_INVALID))
            text = s;
        dbus_message_unref(reply);
        return text;
    }

    std::string requestPinCode(const std::string& devicePath) {
        return callStack(BluezDbus::AGENT_PATH, "org.bluez.Agent1", "RequestPinCode", [&](DBusMessage* m) {
            const char* p = devicePath.c_str();
            dbus_message_append_args(m, DBUS_TYPE_OBJECT_PATH, &p, DBUS_TYPE_INVALID);
        });
    }

private:
    // Takes the sender of the earliest recorded call, which works because the stack under test is
    // the only one calling the fake.
    std::string agentOwner() {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const Call& c : m_calls)
            if (!c.sender.empty())
                return c.sender;
        return "";
    }

    // libdbus takes a plain function pointer, so this static function leads back to the object.
    static DBusHandlerResult thunk(DBusConnection*, DBusMessage* message, void* self) {
        return static_cast<FakeBluetoothd*>(self)->handle(message);
    }

    // Runs on the fake's thread. It records the call first and replies afterwards, so once a
    // blocking call of the stack has returned, calls() already contains it.
    DBusHandlerResult handle(DBusMessage* message) {
        // Signals and other messages that are not method calls are left to libdbus.
        if (dbus_message_get_type(message) != DBUS_MESSAGE_TYPE_METHOD_CALL)
            return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
        Call call;
        call.method = dbus_message_get_member(message);
        call.sender = dbus_message_get_sender(message);
        DBusMessageIter it;
        // False for a call without arguments, which is then recorded with empty args and options.
        if (dbus_message_iter_init(message, &it)) {
            do {
                const int type = dbus_message_iter_get_arg_type(&it);
                if (type == DBUS_TYPE_STRING || type == DBUS_TYPE_OBJECT_PATH) {
                    const char* s = nullptr;
                    dbus_message_iter_get_basic(&it, &s);
                    call.args.emplace_back(s);
                } else if (type == DBUS_TYPE_ARRAY) {
                    DBusMessageIter dict;
                    dbus_message_iter_recurse(&it, &dict);
                    while (dbus_message_iter_get_arg_type(&dict) == DBUS_TYPE_DICT_ENTRY) {
                        DBusMessageIter entry, variant;
                        dbus_message_iter_recurse(&dict, &entry);
                        const char* key = nullptr;
                        dbus_message_iter_get_basic(&entry, &key);
                        // An entry holds the key and then the variant: step past the key, then
                        // recurse once more to reach the value itself.
                        dbus_message_iter_next(&entry);
                        dbus_message_iter_recurse(&entry, &variant);
                        call.options[key] = variantText(&variant);
                        dbus_message_iter_next(&dict);
                    }
                }
            } while (dbus_message_iter_next(&it));
        }
        std::string failure;
        {
            // Recording the call and taking its armed failure happen under one lock; the reply is
            // built and sent after the lock is released.
            std::lock_guard<std::mutex> lock(m_mutex);
            m_calls.push_back(call);
            auto f = m_failures.find(call.method);
            if (f != m_failures.end()) {
                failure = f->second;
                m_failures.erase(f);
            }
        }
        // Success is an empty method return whatever the method was, as the manager calls tested
        // here need no return value.
        DBusMessage* reply = failure.empty() ? dbus_message_new_method_return(message)
                                             : dbus_message_new_error(message, failure.c_str(), "refused");
        dbus_connection_send(m_connection, reply, nullptr);
        dbus_message_unref(reply);
        return DBUS_HANDLER_RESULT_HANDLED;
    }

    DBusConnection* m_connection = nullptr;
    DBusConnection* m_caller = nullptr;
    std::unique_ptr<testsupport::TestThread> m_thread;
    // Atomic because the destructor sets it while the fake's thread reads it.
    std::atomic<bool> m_stop{false};
    // Guards m_calls and m_failures, which the test's thread and the fake's thread share.
    std::mutex m_mutex;
    std::vector<Call> m_calls;
    std::map<std::string, std::string> m_failures;
};

// Matches the exact member name and keeps call order, so index 0 is the earliest such call.
std::vector<Call> callsNamed(const std::vector<Call>& calls, const std::string& method) {
    std::vector<Call> out;
    for (const Call& c : calls)
        if (c.method == method)
            out.push_back(c);
    return out;
}

class BluezDbusTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure here keeps the test body from running with null m_fake and m_stack.
        ASSERT_FALSE(m_bus.address().empty()) << "dbus-daemon did not start";
        // The fake comes before the stack, so org.bluez already has an owner when the stack starts
        // using the bus.
        m_fake = std::make_unique<FakeBluetoothd>(m_bus.address());
        m_stack = createBluezStack(BluezStackOptions{m_bus.address()});
    }

    // Members are destroyed in reverse order: the stack first, then the fake, then the daemon. The
    // stack can therefore still reach both while it shuts down.
    PrivateBus m_bus;
    std::unique_ptr<FakeBluetoothd> m_fake;
    std::shared_ptr<BtStack> m_stack;
};

} // namespace

TEST_F(BluezDbusTest, RecordIsPublishedAsAServerProfileAndRemovedOnce) {
    const std::vector<uint8_t> record = sppRecord(SERIAL_PORT, 5);
    // Starts at a value that is not success, so the check for 0 proves that publishRecord() wrote
    // it.
    int error = -1;
    auto published = m_stack->publishRecord(record, SERIAL_PORT, 5, error);
    ASSERT_NE(published, nullptr);
    EXPECT_EQ(error, 0);

    auto registered = callsNamed(m_fake->calls(), "RegisterProfile");
    ASSERT_EQ(registered.size(), 1u);
    const Call& call = registered[0];
    ASSERT_EQ(call.args.size(), 2u);
    const std::string path = call.args[0];
    // rfind with position 0 finds the prefix only at the very start of the path.
    EXPECT_EQ(path.rfind(BluezDbus::PROFILE_PATH_PREFIX, 0), 0u) << path;
    // The UUID goes out in lower case.
    EXPECT_EQ(call.args[1], "00001101-0000-1000-8000-00805f9b34fb");
    // bluetoothd's own listener goes to a spare channel; the record names ours.
    EXPECT_EQ(call.options.at("Channel"), "0");
    // Channel 5 must appear in the XML as 0x05, although the Channel option says 0.
    EXPECT_NE(call.options.at("ServiceRecord").find("<uint8 value=\"0x05\" />"), std::string::npos);
    EXPECT_EQ(call.options.at("Role"), "server");
    EXPECT_EQ(call.options.at("ServiceRecord"), sdpRecordToBluezXml(record));

    // A second record gets a path of its own.
    auto second = m_stack->publishRecord(sppRecord(SERIAL_PORT, 6), SERIAL_PORT, 6, error);
    ASSERT_NE(second, nullptr);
    registered = callsNamed(m_fake->calls(), "RegisterProfile");
    ASSERT_EQ(registered.size(), 2u);
    EXPECT_NE(registered[1].args[0], path);

    EXPECT_EQ(m_stack->removeRecord(published), 0);
    // Removing the same record again also answers 0 but must send nothing, which the single
    // UnregisterProfile below confirms.
    EXPECT_EQ(m_stack->removeRecord(published), 0);
    const auto removed = callsNamed(m_fake->calls(), "UnregisterProfile");
    ASSERT_EQ(removed.size(), 1u);
    EXPECT_EQ(removed[0].args, std::vector<std::string>{path});
}

TEST_F(BluezDbusTest, RefusalsGiveErrnoValues) {
    // The last name is one the stack has no mapping for and stands for the fallback to EIO.
    const struct {
        const char* dbusError;
        int expected;
    } cases[] = {
        {"org.bluez.Error.NotPermitted", EACCES},
        {"org.bluez.Error.InvalidArguments", EINVAL},
        {"org.bluez.Error.AlreadyExists", EADDRINUSE},
        {"org.example.Error.Whatever", EIO},
    };
    for (const auto& c : cases) {
        // Armed anew on each pass, since the previous failure was used up by the previous call.
        m_fake->failNext("RegisterProfile", c.dbusError);
        int error = 0;
        EXPECT_EQ(m_stack->publishRecord(sppRecord(SERIAL_PORT, 5), SERIAL_PORT, 5, error), nullptr)
            << c.dbusError;
        EXPECT_EQ(error, c.expected) << c.dbusError;
    }

    // Checked before anything reaches the bus.
    const size_t callsBefore = m_fake->calls().size();
    int error = 0;
    // Channel 0 is refused even though the record itself is well formed.
    EXPECT_EQ(m_stack->publishRecord(sppRecord(SERIAL_PORT, 5), SERIAL_PORT, 0, error), nullptr);
    EXPECT_EQ(error, EINVAL);
    // In SDP encoding 0x35 opens a sequence whose length is in the next byte; that byte promises 1
    // more byte and none follows.
    EXPECT_EQ(m_stack->publishRecord({0x35, 0x01}, SERIAL_PORT, 5, error), nullptr);
    EXPECT_EQ(error, EINVAL);
    EXPECT_EQ(m_stack->registerAuthentication(0x001A7DDA7113, "", error), nullptr);
    EXPECT_EQ(error, EINVAL);
    EXPECT_EQ(m_stack->removeRecord(nullptr), EINVAL);
    // An unchanged count shows that none of the five refusals above made a call to the fake.
    EXPECT_EQ(m_fake->calls().size(), callsBefore);

    // A refused agent must fail the registration itself, not just leave its PIN unanswered.
    m_fake->failNext("RegisterAgent", "org.bluez.Error.NotPermitted");
    EXPECT_EQ(m_stack->registerAuthentication(0x001A7DDA7113, "1234", error), nullptr);
    EXPECT_EQ(error, EACCES);
}

TEST_F(BluezDbusTest, AgentAnswersOnlyDevicesWithALiveRegistration) {
    int error = -1;
    auto first = m_stack->registerAuthentication(0x001A7DDA7113, "1234", error);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(error, 0);
    // The address packs the six bytes in reading order, so 0x001A7DDA7113 is the device whose path
    // ends in dev_00_1A_7D_DA_71_13.
    EXPECT_EQ(first->address(), 0x001A7DDA7113u);
    auto second = m_stack->registerAuthentication(0x112233445566, "5678", error);
    ASSERT_NE(second, nullptr);

    // One agent, registered once, and asked to be the default.
    const auto calls = m_fake->calls();
    // Two registrations share one agent; the PIN is picked per device when it is asked for.
    const auto agents = callsNamed(calls, "RegisterAgent");
    ASSERT_EQ(agents.size(), 1u);
    EXPECT_EQ(agents[0].args, (std::vector<std::string>{BluezDbus::AGENT_PATH, "KeyboardOnly"}));
    ASSERT_EQ(callsNamed(calls, "RequestDefaultAgent").size(), 1u);

    const std::string rejected = "error:org.bluez.Error.Rejected";
    // The third path differs from the first registered device only in its last digit, and the
    // fourth names an adapter with no device in it. Both must be rejected rather than given some
    // other device's PIN.
    const std::pair<const char*, std::string> cases[] = {
        {"/org/bluez/hci0/dev_00_1A_7D_DA_71_13", "1234"},
        {"/org/bluez/hci0/dev_11_22_33_44_55_66", "5678"},
        {"/org/bluez/hci0/dev_00_1A_7D_DA_71_14", rejected},
        {"/org/bluez/hci0", rejected},
    };
    for (const auto& [path, expected] : cases)
        EXPECT_EQ(m_fake->requestPinCode(path), expected) << path;

    // Passkeys and confirmations are never answered, even for a registered device.
    EXPECT_EQ(m_fake->callStack(BluezDbus::AGENT_PATH, "org.bluez.Agent1", "RequestPasskey",
                                [](DBusMessage* m) {
                                    const char* p = "/org/bluez/hci0/dev_00_1A_7D_DA_71_13";
                                    dbus_message_append_args(m, DBUS_TYPE_OBJECT_PATH, &p, DBUS_TYPE_INVALID);
                                }),
              rejected);

    // Secure simple pairing of a registered device is confirmed; of another device refused.
    const auto confirm = [&](const char* path) {
        // Gives "" when the stack confirms, because its reply carries no string, and the rejection
        // text otherwise.
        return m_fake->callStack(BluezDbus::AGENT_PATH, "org.bluez.Agent1", "RequestConfirmation",
                                 [&](DBusMessage* m) {
                                     const dbus_uint32_t passkey = 123456;
                                     dbus_message_append_args(m, DBUS_TYPE_OBJECT_PATH, &path,
                                                              DBUS_TYPE_UINT32, &passkey, DBUS_TYPE_INVALID);
                                 });
    };
    EXPECT_EQ(confirm("/org/bluez/hci0/dev_00_1A_7D_DA_71_13"), "");
    EXPECT_EQ(confirm("/org/bluez/hci0/dev_00_1A_7D_DA_71_14"), rejected);

    // Dropping the registration object is what ends it. The agent stays in place and goes on
    // answering for the second device.
    first.reset();
    EXPECT_EQ(m_fake->requestPinCode("/org/bluez/hci0/dev_00_1A_7D_DA_71_13"), rejected);
    EXPECT_EQ(m_fake->requestPinCode("/org/bluez/hci0/dev_11_22_33_44_55_66"), "5678");
}

TEST_F(BluezDbusTest, AgentIsRegisteredAgainAfterAReleaseOrANewBluetoothd) {
    int error = -1;
    auto registration = m_stack->registerAuthentication(0x001A7DDA7113, "1234", error);
    ASSERT_NE(registration, nullptr);
    ASSERT_EQ(callsNamed(m_fake->calls(), "RegisterAgent").size(), 1u);

    // Released: the next registration registers the agent again.
    EXPECT_EQ(m_fake->callStack(BluezDbus::AGENT_PATH, "org.bluez.Agent1", "Release", [](DBusMessage*) {}),
              "");
    // The first registration is still alive here, so it is the Release, not a lack of
    // registrations, that makes the stack register its agent again.
    auto again = m_stack->registerAuthentication(0x001A7DDA7113, "1234", error);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(callsNamed(m_fake->calls(), "RegisterAgent").size(), 2u);

    // bluetoothd restarted: its name changes owner, which the stack hears on its own thread; a
    // later registration registers the agent with the new bluetoothd.
    m_fake.reset();
    // The old fake had to go first, as a name still owned is refused. The new one starts with an
    // empty call list, so the counts below cover only the new owner.
    m_fake = std::make_unique<FakeBluetoothd>(m_bus.address());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::vector<std::unique_ptr<BtAuthRegistration>> kept;
    // The owner change reaches the stack at its own pace, and until then a registration may not
    // send RegisterAgent. So this tries again until the new fake sees one or 10 seconds pass,
    // keeping every registration alive meanwhile.
    while (callsNamed(m_fake->calls(), "RegisterAgent").empty() &&
           std::chrono::steady_clock::now() < deadline)
        kept.push_back(m_stack->registerAuthentication(0x001A7DDA7113, "1234", error));
    ASSERT_EQ(callsNamed(m_fake->calls(), "RegisterAgent").size(), 1u);
    // Also shows that the stack can be reached through the sender recorded by the new fake.
    EXPECT_EQ(m_fake->requestPinCode("/org/bluez/hci0/dev_00_1A_7D_DA_71_13"), "1234");
}

TEST_F(BluezDbusTest, ConnectionHandedToAProfileIsRefusedAndClosed) {
    int error = -1;
    auto published = m_stack->publishRecord(sppRecord(SERIAL_PORT, 5), SERIAL_PORT, 5, error);
    ASSERT_NE(published, nullptr);
    // at() makes a missing call or argument throw instead of reading past the end.
    const std::string path = callsNamed(m_fake->calls(), "RegisterProfile").at(0).args.at(0);

    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    const std::string reply =
        m_fake->callStack(path, "org.bluez.Profile1", "NewConnection", [&](DBusMessage* m) {
            const char* device = "/org/bluez/hci0/dev_00_1A_7D_DA_71_13";
            DBusMessageIter it, props;
            dbus_message_iter_init_append(m, &it);
            dbus_message_iter_append_basic(&it, DBUS_TYPE_OBJECT_PATH, &device);
            // libdbus duplicates the descriptor when appending it, so pair[1] still belongs to the
            // test and must be closed here as well.
            dbus_message_iter_append_basic(&it, DBUS_TYPE_UNIX_FD, &pair[1]);
            // The dictionary is empty but still has to be appended, as it is part of the call's
            // signature.
            dbus_message_iter_open_container(&it, DBUS_TYPE_ARRAY, "{sv}", &props);
            dbus_message_iter_close_container(&it, &props);
        });
    EXPECT_EQ(reply, "error:org.bluez.Error.Rejected");
    // The stack closed its copy; with ours closed too the other end reads end of file.
    ::close(pair[1]);
    char byte = 0;
    // recv returns 0 only once every copy of the other end is closed; a copy kept open by the
    // stack would leave this call blocked.
    EXPECT_EQ(::recv(pair[0], &byte, 1, 0), 0);
    ::close(pair[0]);
}

// Uses no fixture, because the fixture's fake would own org.bluez.
TEST(BluezDbusRefusal, WithoutBluetoothdOrABusOperationsFailWithErrno) {
    PrivateBus bus;
    ASSERT_FALSE(bus.address().empty());
    const struct {
        std::string address;
        int expected;
    } cases[] = {
        {bus.address(), ENETDOWN},                       // a bus, nobody owning org.bluez
        {"unix:path=/nonexistent/bus/socket", ENETDOWN}, // no bus
    };
    for (const auto& c : cases) {
        // Creating the stack gives an object even when the bus cannot be reached; the failure
        // appears in the operations that follow.
        auto stack = createBluezStack(BluezStackOptions{c.address});
        int error = 0;
        EXPECT_EQ(stack->publishRecord(sppRecord(SERIAL_PORT, 5), SERIAL_PORT, 5, error), nullptr)
            << c.address;
        EXPECT_EQ(error, c.expected) << c.address;
        // Cleared so that the second check cannot pass on the value left by publishRecord().
        error = 0;
        EXPECT_EQ(stack->registerAuthentication(0x001A7DDA7113, "1234", error), nullptr) << c.address;
        EXPECT_EQ(error, c.expected) << c.address;
    }
}
