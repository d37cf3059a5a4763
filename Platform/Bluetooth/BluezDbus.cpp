// bluetoothd's D-Bus managers through libdbus: profiles for service records, the PIN agent.
#include "Platform/Bluetooth/BluezDbus.h"

#include "Platform/Bluetooth/BluezAddress.h"
#include "Platform/Bluetooth/BluezWorker.h"

#include <dbus/dbus.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>

namespace DidaruzuDovodoro::Platform::Bluetooth {

namespace {

constexpr const char* BLUEZ_SERVICE = "org.bluez";
constexpr const char* BLUEZ_MANAGER_PATH = "/org/bluez";
constexpr const char* OUR_ROOT = "/DidaruzuDovodoro/Bluetooth";
// How often the dispatch thread looks at its stop flag while the bus is quiet.
constexpr int DISPATCH_WAKE_MS = 100;

void wipe(std::string& secret) {
    std::fill(secret.begin(), secret.end(), '\0');
    secret.clear();
}

DBusHandlerResult messageThunk(DBusConnection*, DBusMessage* message, void* self) {
    return static_cast<BluezDbus*>(self)->handleIncoming(message) ? DBUS_HANDLER_RESULT_HANDLED
                                                                  : DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
}

const DBusObjectPathVTable OUR_OBJECTS = {nullptr, &messageThunk, nullptr, nullptr, nullptr, nullptr};

constexpr const char* OWNER_MATCH = "type='signal',sender='org.freedesktop.DBus',"
                                    "interface='org.freedesktop.DBus',member='NameOwnerChanged',"
                                    "arg0='org.bluez'";

DBusHandlerResult signalThunk(DBusConnection*, DBusMessage* message, void* self) {
    static_cast<BluezDbus*>(self)->noteSignal(message);
    return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
}

void appendEntry(DBusMessageIter& dict, const char* key, int type, const char* signature, const void* value) {
    DBusMessageIter entry, variant;
    dbus_message_iter_open_container(&dict, DBUS_TYPE_DICT_ENTRY, nullptr, &entry);
    dbus_message_iter_append_basic(&entry, DBUS_TYPE_STRING, &key);
    dbus_message_iter_open_container(&entry, DBUS_TYPE_VARIANT, signature, &variant);
    dbus_message_iter_append_basic(&variant, type, value);
    dbus_message_iter_close_container(&entry, &variant);
    dbus_message_iter_close_container(&dict, &entry);
}

void sendAndRelease(DBusConnection* connection, DBusMessage* reply) {
    if (!reply)
        return;
    dbus_connection_send(connection, reply, nullptr);
    dbus_message_unref(reply);
}

} // namespace

uint64_t BluezPinBook::add(BtAddr address, const std::string& pin) {
    std::lock_guard<std::mutex> lock(m_mutex);
    const uint64_t id = m_nextId++;
    m_entries.push_back({id, address, pin});
    return id;
}

void BluezPinBook::remove(uint64_t id) {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
        if (it->id == id) {
            wipe(it->pin);
            m_entries.erase(it);
            return;
        }
    }
}

std::optional<std::string> BluezPinBook::pinFor(BtAddr address) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (auto it = m_entries.rbegin(); it != m_entries.rend(); ++it)
        if (it->address == address)
            return it->pin;
    return std::nullopt;
}

int errnoFromDbusError(const std::string& name) {
    static const struct {
        const char* name;
        int code;
    } table[] = {
        {"org.freedesktop.DBus.Error.ServiceUnknown", ENETDOWN},
        {"org.freedesktop.DBus.Error.NameHasNoOwner", ENETDOWN},
        {"org.freedesktop.DBus.Error.Disconnected", ENETDOWN},
        {"org.freedesktop.DBus.Error.NoServer", ENETDOWN},
        {"org.freedesktop.DBus.Error.UnknownObject", ENETDOWN},
        {"org.freedesktop.DBus.Error.UnknownInterface", ENETDOWN},
        {"org.freedesktop.DBus.Error.UnknownMethod", ENETDOWN},
        {"org.freedesktop.DBus.Error.NoReply", ETIMEDOUT},
        {"org.freedesktop.DBus.Error.Timeout", ETIMEDOUT},
        {"org.freedesktop.DBus.Error.TimedOut", ETIMEDOUT},
        {"org.freedesktop.DBus.Error.AccessDenied", EACCES},
        {"org.freedesktop.DBus.Error.NoMemory", ENOBUFS},
        {"org.freedesktop.DBus.Error.InvalidArgs", EINVAL},
        {"org.bluez.Error.NotPermitted", EACCES},
        {"org.bluez.Error.NotAuthorized", EACCES},
        {"org.bluez.Error.Rejected", EACCES},
        {"org.bluez.Error.AuthenticationFailed", EACCES},
        {"org.bluez.Error.InvalidArguments", EINVAL},
        {"org.bluez.Error.DoesNotExist", EINVAL},
        {"org.bluez.Error.AlreadyExists", EADDRINUSE},
        {"org.bluez.Error.NotReady", ENETDOWN},
    };
    for (const auto& entry : table)
        if (name == entry.name)
            return entry.code;
    return EIO;
}

BluezDbus::BluezDbus(const std::string& busAddress, std::shared_ptr<BluezPinBook> pins)
    : m_pins(std::move(pins)) {
    dbus_threads_init_default();
    DBusError error;
    dbus_error_init(&error);
    DBusConnection* connection = nullptr;
    if (busAddress.empty()) {
        connection = dbus_bus_get_private(DBUS_BUS_SYSTEM, &error);
    } else {
        connection = dbus_connection_open_private(busAddress.c_str(), &error);
        if (connection && !dbus_bus_register(connection, &error)) {
            dbus_connection_close(connection);
            dbus_connection_unref(connection);
            connection = nullptr;
        }
    }
    dbus_error_free(&error);
    if (!connection) {
        m_connectError = ENETDOWN;
        return;
    }
    // A lost bus must not end the program.
    dbus_connection_set_exit_on_disconnect(connection, FALSE);
    if (!dbus_connection_register_fallback(connection, OUR_ROOT, &OUR_OBJECTS, this)) {
        dbus_connection_close(connection);
        dbus_connection_unref(connection);
        m_connectError = ENOBUFS;
        return;
    }
    // A restarted bluetoothd has forgotten our agent.
    dbus_bus_add_match(connection, OWNER_MATCH, nullptr);
    dbus_connection_add_filter(connection, &signalThunk, this, nullptr);
    m_connection = connection;
    m_dispatcher = std::make_unique<BluezWorker>("BT DBus", [this] { return dispatchLoop(); });
    m_dispatching = true;
    m_dispatcher->start();
}

BluezDbus::~BluezDbus() {
    if (!m_connection)
        return;
    m_stop = true;
    m_dispatcher->join();
    m_dispatcher.reset();
    m_dispatching = false;
    {
        std::lock_guard<std::mutex> lock(m_agentMutex);
        if (m_agentRegistered) {
            DBusMessage* call = dbus_message_new_method_call(BLUEZ_SERVICE, BLUEZ_MANAGER_PATH,
                                                             "org.bluez.AgentManager1", "UnregisterAgent");
            const char* path = AGENT_PATH;
            dbus_message_append_args(call, DBUS_TYPE_OBJECT_PATH, &path, DBUS_TYPE_INVALID);
            callManager(call);
        }
    }
    dbus_connection_remove_filter(m_connection, &signalThunk, this);
    dbus_connection_unregister_object_path(m_connection, OUR_ROOT);
    dbus_connection_close(m_connection);
    dbus_connection_unref(m_connection);
}

bool BluezDbus::connected() const {
    return m_connection && dbus_connection_get_is_connected(m_connection);
}

uint32_t BluezDbus::dispatchLoop() {
    while (!m_stop)
        if (!dbus_connection_read_write_dispatch(m_connection, DISPATCH_WAKE_MS))
            break;
    // Lost bus: later calls read their replies themselves (they fail at once).
    m_dispatching = false;
    return 0;
}

namespace {

struct PendingReply {
    std::mutex mutex;
    std::condition_variable done;
    bool completed = false;
};

// The notification's state is read on the dispatch thread and freed with the pending call's last
// reference, often on the caller's: libdbus orders the two through its own reference count, which
// a thread checker cannot see, so both also take this lock.
std::mutex g_replyStateMutex;

void replyArrived(DBusPendingCall*, void* data) {
    std::lock_guard<std::mutex> stateLock(g_replyStateMutex);
    auto& reply = **static_cast<std::shared_ptr<PendingReply>*>(data);
    std::lock_guard<std::mutex> lock(reply.mutex);
    reply.completed = true;
    reply.done.notify_all();
}

void releaseReplyState(void* data) {
    std::lock_guard<std::mutex> stateLock(g_replyStateMutex);
    delete static_cast<std::shared_ptr<PendingReply>*>(data);
}

// 0, or the errno value of an error reply.
int outcomeOf(DBusMessage* reply) {
    if (!reply)
        return ETIMEDOUT;
    int code = 0;
    if (dbus_message_get_type(reply) == DBUS_MESSAGE_TYPE_ERROR) {
        const char* name = dbus_message_get_error_name(reply);
        code = errnoFromDbusError(name ? name : "");
    }
    dbus_message_unref(reply);
    return code;
}

} // namespace

int BluezDbus::callManager(DBusMessage* message) {
    if (!message)
        return ENOBUFS;
    if (!m_dispatching) {
        DBusError error;
        dbus_error_init(&error);
        DBusMessage* reply =
            dbus_connection_send_with_reply_and_block(m_connection, message, CALL_TIMEOUT_MS, &error);
        dbus_message_unref(message);
        if (reply)
            return outcomeOf(reply);
        const int code = errnoFromDbusError(error.name ? error.name : "");
        dbus_error_free(&error);
        return code;
    }
    // The dispatch thread owns the connection's reading: a blocking call from here would wait
    // for the reading it never gets, so the reply comes through the dispatch thread.
    DBusPendingCall* pending = nullptr;
    const bool sent = dbus_connection_send_with_reply(m_connection, message, &pending, CALL_TIMEOUT_MS);
    dbus_message_unref(message);
    if (!sent)
        return ENOBUFS;
    if (!pending)
        return ENETDOWN;
    auto state = std::make_shared<PendingReply>();
    if (!dbus_pending_call_set_notify(pending, &replyArrived, new std::shared_ptr<PendingReply>(state),
                                      &releaseReplyState)) {
        dbus_pending_call_cancel(pending);
        dbus_pending_call_unref(pending);
        return ENOBUFS;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(CALL_TIMEOUT_MS);
    // A reply that came before the notification was set is seen by get_completed, which is asked
    // outside our mutex (it takes the connection's lock, which the notification may hold).
    while (!dbus_pending_call_get_completed(pending)) {
        std::unique_lock<std::mutex> lock(state->mutex);
        if (std::chrono::steady_clock::now() >= deadline)
            break;
        state->done.wait_for(lock, std::chrono::milliseconds(DISPATCH_WAKE_MS),
                             [&] { return state->completed; });
    }
    if (!dbus_pending_call_get_completed(pending)) {
        dbus_pending_call_cancel(pending);
        dbus_pending_call_unref(pending);
        return ETIMEDOUT;
    }
    DBusMessage* reply = dbus_pending_call_steal_reply(pending);
    dbus_pending_call_unref(pending);
    return outcomeOf(reply);
}

std::string BluezDbus::newProfilePath() {
    return std::string(PROFILE_PATH_PREFIX) + std::to_string(m_nextProfile++);
}

int BluezDbus::registerProfile(const std::string& path, const std::string& uuid,
                               const std::string& recordXml) {
    if (!m_connection)
        return m_connectError;
    DBusMessage* call = dbus_message_new_method_call(BLUEZ_SERVICE, BLUEZ_MANAGER_PATH,
                                                     "org.bluez.ProfileManager1", "RegisterProfile");
    if (!call)
        return ENOBUFS;
    DBusMessageIter args, options;
    dbus_message_iter_init_append(call, &args);
    const char* pathText = path.c_str();
    const char* uuidText = uuid.c_str();
    dbus_message_iter_append_basic(&args, DBUS_TYPE_OBJECT_PATH, &pathText);
    dbus_message_iter_append_basic(&args, DBUS_TYPE_STRING, &uuidText);
    dbus_message_iter_open_container(&args, DBUS_TYPE_ARRAY, "{sv}", &options);
    const char* role = "server";
    const char* record = recordXml.c_str();
    const dbus_uint16_t spareChannel = 0;
    // Our own RFCOMM socket enforces the security asked for; bluetoothd adds none.
    const dbus_bool_t no = FALSE;
    appendEntry(options, "Role", DBUS_TYPE_STRING, "s", &role);
    appendEntry(options, "Channel", DBUS_TYPE_UINT16, "q", &spareChannel);
    appendEntry(options, "ServiceRecord", DBUS_TYPE_STRING, "s", &record);
    appendEntry(options, "RequireAuthentication", DBUS_TYPE_BOOLEAN, "b", &no);
    appendEntry(options, "RequireAuthorization", DBUS_TYPE_BOOLEAN, "b", &no);
    appendEntry(options, "AutoConnect", DBUS_TYPE_BOOLEAN, "b", &no);
    dbus_message_iter_close_container(&args, &options);
    return callManager(call);
}

int BluezDbus::unregisterProfile(const std::string& path) {
    if (!m_connection)
        return m_connectError;
    DBusMessage* call = dbus_message_new_method_call(BLUEZ_SERVICE, BLUEZ_MANAGER_PATH,
                                                     "org.bluez.ProfileManager1", "UnregisterProfile");
    if (!call)
        return ENOBUFS;
    const char* pathText = path.c_str();
    dbus_message_append_args(call, DBUS_TYPE_OBJECT_PATH, &pathText, DBUS_TYPE_INVALID);
    return callManager(call);
}

int BluezDbus::ensureAgent() {
    if (!m_connection)
        return m_connectError;
    std::lock_guard<std::mutex> lock(m_agentMutex);
    if (m_agentRegistered)
        return 0;
    const char* path = AGENT_PATH;
    const char* capability = "KeyboardOnly";
    DBusMessage* call = dbus_message_new_method_call(BLUEZ_SERVICE, BLUEZ_MANAGER_PATH,
                                                     "org.bluez.AgentManager1", "RegisterAgent");
    if (!call)
        return ENOBUFS;
    dbus_message_append_args(call, DBUS_TYPE_OBJECT_PATH, &path, DBUS_TYPE_STRING, &capability,
                             DBUS_TYPE_INVALID);
    const int code = callManager(call);
    if (code != 0 && code != EADDRINUSE)
        return code;
    // Pairing that the kernel starts for our sockets goes to the default agent. Another default
    // agent (a desktop's) may keep that role; ours then answers only pairings it is asked for.
    call = dbus_message_new_method_call(BLUEZ_SERVICE, BLUEZ_MANAGER_PATH, "org.bluez.AgentManager1",
                                        "RequestDefaultAgent");
    if (call) {
        dbus_message_append_args(call, DBUS_TYPE_OBJECT_PATH, &path, DBUS_TYPE_INVALID);
        callManager(call);
    }
    m_agentRegistered = true;
    return 0;
}

void BluezDbus::noteSignal(DBusMessage* message) {
    if (dbus_message_is_signal(message, "org.freedesktop.DBus", "NameOwnerChanged"))
        m_agentRegistered = false;
}

bool BluezDbus::handleIncoming(DBusMessage* message) {
    if (dbus_message_get_type(message) != DBUS_MESSAGE_TYPE_METHOD_CALL)
        return false;
    const char* interface = dbus_message_get_interface(message);
    const char* path = dbus_message_get_path(message);
    if (!interface || !path)
        return false;
    if (std::strcmp(interface, "org.bluez.Agent1") == 0 && std::strcmp(path, AGENT_PATH) == 0) {
        answerAgent(message);
        return true;
    }
    if (std::strcmp(interface, "org.bluez.Profile1") == 0 &&
        std::strncmp(path, PROFILE_PATH_PREFIX, std::strlen(PROFILE_PATH_PREFIX)) == 0) {
        answerProfile(message);
        return true;
    }
    return false;
}

void BluezDbus::answerAgent(DBusMessage* message) {
    const char* member = dbus_message_get_member(message);
    const std::string method = member ? member : "";
    if (method == "Release" || method == "Cancel") {
        if (method == "Release")
            m_agentRegistered = false;
        sendAndRelease(m_connection, dbus_message_new_method_return(message));
        return;
    }
    // Every request names the device first.
    const char* device = nullptr;
    DBusMessageIter args;
    if (dbus_message_iter_init(message, &args) &&
        dbus_message_iter_get_arg_type(&args) == DBUS_TYPE_OBJECT_PATH)
        dbus_message_iter_get_basic(&args, &device);
    const auto address = device ? addressFromDevicePath(device) : std::nullopt;
    std::optional<std::string> pin = address ? m_pins->pinFor(*address) : std::nullopt;
    if (pin && method == "RequestPinCode") {
        DBusMessage* reply = dbus_message_new_method_return(message);
        const char* text = pin->c_str();
        if (reply)
            dbus_message_append_args(reply, DBUS_TYPE_STRING, &text, DBUS_TYPE_INVALID);
        sendAndRelease(m_connection, reply);
        wipe(*pin);
        return;
    }
    if (pin)
        wipe(*pin);
    // A registered device that pairs by secure simple pairing instead of a PIN: its
    // just-works or numeric-comparison step is accepted (there is no display to compare on).
    if (pin && (method == "RequestConfirmation" || method == "RequestAuthorization")) {
        sendAndRelease(m_connection, dbus_message_new_method_return(message));
        return;
    }
    // Passkeys, service authorizations and every request of other devices.
    sendAndRelease(m_connection, dbus_message_new_error(message, "org.bluez.Error.Rejected",
                                                        "Not a device this stack pairs with"));
}

void BluezDbus::answerProfile(DBusMessage* message) {
    const char* member = dbus_message_get_member(message);
    const std::string method = member ? member : "";
    if (method == "NewConnection") {
        // Our own listening socket takes the clients; a link bluetoothd accepted is given back.
        const char* device = nullptr;
        int fd = -1;
        DBusError error;
        dbus_error_init(&error);
        if (dbus_message_get_args(message, &error, DBUS_TYPE_OBJECT_PATH, &device, DBUS_TYPE_UNIX_FD, &fd,
                                  DBUS_TYPE_INVALID) &&
            fd >= 0)
            ::close(fd);
        dbus_error_free(&error);
        sendAndRelease(m_connection, dbus_message_new_error(message, "org.bluez.Error.Rejected",
                                                            "Connections are taken by the listening socket"));
        return;
    }
    sendAndRelease(m_connection, dbus_message_new_method_return(message));
}

} // namespace DidaruzuDovodoro::Platform::Bluetooth
