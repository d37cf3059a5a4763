// Stand-in of the communications half: system sockets, remote control, diagnostics link.
#include "LoadableModules/VextrelIPM/standin/CommStandin.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "LoadableModules/VextrelIPM/standin/StandinLog.h"
#include "lib_vextrel/COMM/COMM.h"
#include "lib_vextrel/EVENT/EVENT.h"
#include "lib_vextrel/REMOTEthreads/REMOTE.h"
#include "lib_vextrel/STARTUP/STARTUP.h"
#include "lib_vextrel/SYSTEM/FLDBUG.h"
#include "lib_vextrel/SYSTEM/SYSMSG.h"

#include <chrono>
#include <cwchar>
#include <string>
#include <vector>

using VextrelApplication::standin::NodeThread;
using VextrelApplication::standin::record;

namespace {

// Bound of the communication manager's ready message, in milliseconds.
constexpr uint32_t COMM_READY_WAIT_MS = 30000;

// A private message type that ends a serving stand-in thread.
constexpr uint16_t STANDIN_STOP = 0xFFF0;
constexpr uint32_t STANDIN_WAIT_MS = 5000;
// Bound of the communication manager's end (its power-off thread may still be on its way).
constexpr uint32_t COMM_STOP_WAIT_MS = 15000;
// Bound of a stand-in node's connect: as long as the ready wait of the communication manager,
// since a loaded machine may take seconds to run a new thread.
constexpr uint32_t STANDIN_CONNECT_WAIT_MS = COMM_READY_WAIT_MS;

} // namespace

namespace VextrelApplication::standin {

bool NodeThread::start(const char* threadName, const char* nodeName, uint16_t maxMessageLen, Body body) {
    std::unique_lock<std::mutex> lock(m_mutex);
    if (m_thread)
        return false;
    m_nodeName = nodeName;
    m_maxMessageLen = maxMessageLen;
    m_body = body;
    m_id = PMS_INVALID_ID_NUM;
    m_connectDone = false;
    m_serving = false;
    uint32_t threadId = 0;
    m_thread = SYSTEM_createThread(&NodeThread::entry, this, 0, &threadId, threadName, 1);
    if (!m_thread)
        return false;
    m_changed.wait_for(lock, std::chrono::milliseconds(STANDIN_CONNECT_WAIT_MS),
                       [this] { return m_connectDone; });
    if (m_id != PMS_INVALID_ID_NUM)
        return true;
    SYSTEM_HANDLE failed = m_thread;
    m_thread = nullptr;
    lock.unlock();
    SYSTEM_waitForSingleObject(failed, STANDIN_WAIT_MS);
    SYSTEM_closeHandle(failed);
    return false;
}

uint32_t NodeThread::entry(void* self) {
    auto& thread = *static_cast<NodeThread*>(self);
    uint16_t id = PMS_INVALID_ID_NUM;
    const PMS_STATUS status = SYSMSG_connect(thread.m_nodeName, thread.m_maxMessageLen, &id);
    {
        std::lock_guard<std::mutex> lock(thread.m_mutex);
        thread.m_id = status == PMS_SUCCESS ? id : PMS_INVALID_ID_NUM;
        thread.m_connectDone = true;
    }
    thread.m_changed.notify_all();
    if (status != PMS_SUCCESS)
        return 1;
    thread.m_body(thread, id);
    SYSMSG_disconnect(id);
    return 0;
}

void NodeThread::serve(uint16_t id) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_serving = true;
    }
    m_changed.notify_all();
    // Room for the longest message the node was connected for.
    std::vector<unsigned char> data(m_maxMessageLen);
    for (;;) {
        PMS_MSG_HEADER header{};
        if (SYSMSG_receive(id, &header, data.data(), PMS_WAIT_FOREVER) != PMS_SUCCESS)
            return;
        if (header.msgType == STANDIN_STOP)
            return;
        if (header.msgType == PMS_EVENT_PREPARE_TERM_OFF) {
            record(std::string(m_nodeName) + ".termOff");
            EVENT_readyForTermOff();
        }
    }
}

void NodeThread::stop() {
    SYSTEM_HANDLE thread = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_thread)
            return;
        thread = m_thread;
        if (m_id != PMS_INVALID_ID_NUM) {
            // A disconnect by another thread also clears that thread's own node, so a serving
            // thread is stopped by a message.
            if (m_serving)
                SYSMSG_send(PMS_INVALID_ID_NUM, m_id, STANDIN_STOP, nullptr, 0, PMS_PRIORITY_HIGH);
            else
                SYSMSG_disconnect(m_id);
        }
    }
    SYSTEM_waitForSingleObject(thread, STANDIN_WAIT_MS);
    SYSTEM_closeHandle(thread);
    std::lock_guard<std::mutex> lock(m_mutex);
    m_thread = nullptr;
    m_id = PMS_INVALID_ID_NUM;
}

bool NodeThread::waitServing(uint32_t timeoutMs) {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                              [this] { return m_serving || !m_thread; });
}

bool NodeThread::running() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_thread != nullptr;
}

bool waitForStandinNodesServing(uint32_t timeoutMs) {
    return dialogNodeThread().waitServing(timeoutMs);
}

void stopCommStandin() {
    COMM_stopManager(COMM_STOP_WAIT_MS);
    REMOTE_shutdown();
}

} // namespace VextrelApplication::standin
