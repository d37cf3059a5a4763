// The guard that keeps a program to one running instance and hands over between an old and a
// new one: a lock file held while starting and while shutting down; and the lock of the data root
// itself, which keeps the programs that change it to one at a time whatever their run-time folder.
#pragma once

#include "DidaruzuDovodoro/SystemInterfaceLayer/KernelObject.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace DidaruzuDovodoro {

// The process that holds a data root's lock, as its lock file records it.
struct DataRootHolder {
    long pid = 0;              // 0 when the record could not be read
    std::string program;       // its program's name ("BrontheimVoice", "bvtask"); empty when unknown
    std::string runtimeFolder; // its run-time folder (RuntimeFolder.h); empty when unknown

    // "BrontheimVoice with pid 4711"; "a process whose pid was not recorded" without a pid.
    std::string describe() const;
};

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

    // Another process holds the data root, and this run-time folder does not reach it as its
    // running instance: "the data root <root> is in use by <holder>".
    class data_root_in_use_error : public std::runtime_error {
    public:
        data_root_in_use_error(std::string root, DataRootHolder holder);
        const std::string& root() const { return m_root; }
        const DataRootHolder& holder() const { return m_holder; }

    private:
        std::string m_root;
        DataRootHolder m_holder;
    };

    explicit SingleInstanceGuard(const std::wstring& name);
    // Leaves the lock file open: from SHUTDOWN on it stays locked until the process ends.
    ~SingleInstanceGuard();
    SingleInstanceGuard(const SingleInstanceGuard&) = delete;
    SingleInstanceGuard& operator=(const SingleInstanceGuard&) = delete;

    // For a program that must be alone on its data root (the host), first of all, before
    // enterStartup: claims the data root (claimDataRoot), or notes the process that holds it when
    // that runs this program with this run-time folder (enterStartup reaches it). Throws
    // data_root_in_use_error when another process holds it (another program, another run-time
    // folder), having written nothing; else as claimDataRoot.
    void holdDataRoot();

    // True: this process is the single instance and goes on. False: another instance runs and
    // its activate event has been set (the caller ends). Throws activation_timeout_error when
    // the other instance keeps the lock beyond the activation time-out. After holdDataRoot noted
    // the data root's holder, that one is waited for within the same time-out until it runs (and
    // is refocused) or ends (and the data root is claimed); activation_timeout_error when it does
    // neither.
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

    // The lock of the data root itself, wherever the run-time folder is: an flock on
    // "<data root>terminal.lock" (made with mode 0600 in the existing data root), which records
    // "<pid> <start time> <program> <run-time folder>". Taken for the rest of this process: it goes
    // with the process, so a killed one never blocks the next. Nothing when this process holds it
    // now (also from an earlier call); else the process that holds it. Throws std::runtime_error
    // naming the file and the OS's reason when the file cannot be made or opened.
    static std::optional<DataRootHolder> claimDataRoot();
    // "<data root>terminal.lock"; throws std::runtime_error when no data root is known.
    static std::string dataRootLockPath();

private:
    void writeRecord(State state);
    // Drops the instance lock unchanged.
    void releaseLock();

    State m_currentState;
    int m_lockFile; // the instance lock, -1 when none
    std::wstring m_name;
    std::shared_ptr<OSIL::EventObject> m_activateEvent;
    // Set by holdDataRoot when another process held the data root.
    std::optional<DataRootHolder> m_dataRootHolder;
};

} // namespace DidaruzuDovodoro
