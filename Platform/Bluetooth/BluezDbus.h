// The D-Bus side of the BlueZ backend: one private connection to the bus that carries
// bluetoothd, a dispatch thread (the stack's thread, which answers PIN requests), service
// profiles (ProfileManager1) and the PIN agent (AgentManager1, Agent1).
#pragma once

#include "Platform/Bluetooth/BtStack.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

struct DBusConnection;
struct DBusMessage;

namespace DidaruzuDovodoro::OSIL {
class Thread;
}

namespace DidaruzuDovodoro::Platform::Bluetooth {

// The PINs the agent may give: one entry per live registration, each holding its own copy of
// the address and the PIN.
class BluezPinBook {
public:
    uint64_t add(BtAddr address, const std::string& pin);
    // The PIN is wiped from memory.
    void remove(uint64_t id);
    // The PIN of the newest registration of the address.
    std::optional<std::string> pinFor(BtAddr address) const;

private:
    struct Entry {
        uint64_t id;
        BtAddr address;
        std::string pin;
    };
    mutable std::mutex m_mutex;
    std::vector<Entry> m_entries;
    uint64_t m_nextId = 1;
};

class BluezDbus {
public:
    static constexpr const char* AGENT_PATH = "/DidaruzuDovodoro/Bluetooth/agent";
    static constexpr const char* PROFILE_PATH_PREFIX = "/DidaruzuDovodoro/Bluetooth/profile";
    static constexpr int CALL_TIMEOUT_MS = 5000;

    // busAddress empty: the system bus. Never throws: without a bus every call answers
    // connectError().
    explicit BluezDbus(const std::string& busAddress, std::shared_ptr<BluezPinBook> pins);
    ~BluezDbus();

    BluezDbus(const BluezDbus&) = delete;
    BluezDbus& operator=(const BluezDbus&) = delete;

    // Called by the dispatch thread for messages to our objects; false when not ours.
    bool handleIncoming(DBusMessage* message);
    // Called by the dispatch thread for every message: notes a new owner of bluetoothd's name.
    void noteSignal(DBusMessage* message);

    // False also once the bus has dropped the connection.
    bool connected() const;
    // ENETDOWN when there is no bus connection.
    int connectError() const { return m_connectError; }

    // A fresh object path for a profile.
    std::string newProfilePath();
    // ProfileManager1.RegisterProfile of a server profile publishing the record XML, which
    // names the RFCOMM channel our own socket listens on. bluetoothd also listens for every
    // server profile; asked for channel 0 it picks a spare channel, never the one our socket
    // holds (a listen on that one fails and bluetoothd then publishes nothing). Connections it
    // takes there are refused (Profile1.NewConnection). Returns 0 or an errno value.
    int registerProfile(const std::string& path, const std::string& uuid, const std::string& recordXml);
    int unregisterProfile(const std::string& path);

    // Registers the agent with AgentManager1 and asks to be the default agent; again after
    // bluetoothd released it or restarted. Returns 0 or an errno value.
    int ensureAgent();

private:
    // Calls a method of bluetoothd's manager object; 0 or an errno value.
    int callManager(DBusMessage* message);
    uint32_t dispatchLoop();
    void answerAgent(DBusMessage* message);
    void answerProfile(DBusMessage* message);

    DBusConnection* m_connection = nullptr;
    int m_connectError = 0;
    std::shared_ptr<BluezPinBook> m_pins;
    std::atomic<bool> m_stop{false};
    // Calls wait for their replies through the dispatch thread while it runs.
    std::atomic<bool> m_dispatching{false};
    std::unique_ptr<OSIL::Thread> m_dispatcher;
    std::mutex m_agentMutex;
    // Cleared by the dispatch thread (never under m_agentMutex, which a registering caller holds
    // while it waits for that thread) when bluetoothd releases the agent or is replaced.
    std::atomic<bool> m_agentRegistered{false};
    std::atomic<uint64_t> m_nextProfile{1};
};

// A D-Bus error name to the errno value the stack layer reports.
int errnoFromDbusError(const std::string& name);

} // namespace DidaruzuDovodoro::Platform::Bluetooth
