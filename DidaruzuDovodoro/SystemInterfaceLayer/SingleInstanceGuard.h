// The guard that keeps a program to one running instance and hands over between an old and a
// new one: a lock file held while starting and while shutting down.
#pragma once

#include "DidaruzuDovodoro/SystemInterfaceLayer/KernelObject.h"

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

namespace DidaruzuDovodoro {

class SingleInstanceGuard {
public:
    enum State { BIRTH = 0, STARTUP = 1, RUNNING = 2, SHUTDOWN = 3 };

    class invalid_state_error : public std::runtime_error {
    public:
        invalid_state_error()
            : std::runtime_error("SingleInstanceGuard::invalid_state_error: unexpected state transition") {}
    };
    class activation_timeout_error : public std::runtime_error {
    public:
        activation_timeout_error()
            : std::runtime_error("SingleInstanceGuard::activation_timeout_error: existing instance is hung") {
        }
    };

    explicit SingleInstanceGuard(const std::wstring& name);
    // Leaves the lock file open: from SHUTDOWN on it stays locked until the process ends.
    ~SingleInstanceGuard();
    SingleInstanceGuard(const SingleInstanceGuard&) = delete;
    SingleInstanceGuard& operator=(const SingleInstanceGuard&) = delete;

    // True: this process is the single instance and goes on. False: another instance runs and
    // its activate event has been set (the caller ends). Throws activation_timeout_error when
    // the other instance keeps the lock beyond the activation time-out.
    bool enterStartup();
    // Start-up has finished: a later instance finds the lock free at once.
    void enterRunning();
    // Shutdown begins: the lock is taken again, without a time limit.
    void enterShutdown();

    State getState() const { return m_currentState; }
    const std::wstring& getName() const { return m_name; }

    // "<guard name>.Activate" (auto reset), held by the single instance from a successful
    // enterStartup on; a second instance sets it to bring this one to the front.
    std::shared_ptr<OSIL::EventObject> getActivateEvent() const { return m_activateEvent; }

    // How long a new instance waits for the lock (5000 ms).
    static void setActivationTimeout(uint32_t milliseconds);
    static uint32_t getActivationTimeout();

    // The lock file of a guard name: in $XDG_RUNTIME_DIR/brontheim, else the data root's "run"
    // folder; the name with each backslash replaced by an underscore, then ".lock".
    static std::string lockFilePath(const std::wstring& name);

private:
    void writeRecord(State state);

    State m_currentState;
    int m_lockFile; // the instance lock, -1 when none
    std::wstring m_name;
    std::shared_ptr<OSIL::EventObject> m_activateEvent;
};

} // namespace DidaruzuDovodoro
