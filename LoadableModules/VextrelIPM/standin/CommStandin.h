// The stand-in's node threads (the dialogue node "V_DIALOG" until the dialogue is ported) and the
// stop of the communication threads that the stand-in terminal run ends with.
#pragma once

#include "lib_vextrel/SYSTEM/SYSTHREAD.h"

#include <stdint.h>

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>

namespace VextrelApplication::standin {

// A stand-in thread that owns one PMS node: the thread connects the node and runs the body with
// its id; stop() ends it and waits for it.
class NodeThread {
public:
    using Body = void (*)(NodeThread& thread, uint16_t id);
    // Starts the named thread and waits (at most 5 s) until its node is connected; false when the
    // thread could not start or connect, or one already runs.
    bool start(const char* threadName, const char* nodeName, uint16_t maxMessageLen, Body body);
    // Receives on the node until stop() or an error; 6010 is acknowledged with 6011 to event control.
    void serve(uint16_t id);
    // Ends the thread (a stop message once it serves, else the node is disconnected) and waits for
    // it at most 5 s; nothing happens when none runs.
    void stop();
    bool running();
    // Waits at most timeoutMs until the thread serves (it was woken); false on the time-out.
    bool waitServing(uint32_t timeoutMs);

private:
    static uint32_t entry(void* self);

    std::mutex m_mutex;
    std::condition_variable m_changed;
    SYSTEM_HANDLE m_thread = nullptr;
    const char* m_nodeName = nullptr;
    uint16_t m_maxMessageLen = 0;
    Body m_body = nullptr;
    uint16_t m_id = 0xFFFF;
    bool m_connectDone = false;
    bool m_serving = false;
};

// Stops the communication manager (with its workers) and the remote-control thread if they run,
// each within its bound.
void stopCommStandin();
// Waits at most timeoutMs until the running "V_DIALOG" stand-in is awake (woken by the start-up);
// false on the time-out. The communication manager serves from its start.
bool waitForStandinNodesServing(uint32_t timeoutMs);
NodeThread& dialogNodeThread();
} // namespace VextrelApplication::standin
