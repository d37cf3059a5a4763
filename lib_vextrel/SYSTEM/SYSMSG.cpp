// SYSMSG over the PMS functions of the module frame; only the lookup with retries adds anything.
#include "lib_vextrel/SYSTEM/SYSMSG.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/Time.h"

#include <mutex>

namespace {

constexpr uint32_t RETRY_PAUSE_MS = 1000;

std::mutex g_pauseMutex;
Vextrel::Sysmsg::RetryPause g_pause;

void pause(uint32_t milliseconds) {
    Vextrel::Sysmsg::RetryPause wait;
    {
        std::lock_guard<std::mutex> lock(g_pauseMutex);
        wait = g_pause;
    }
    if (wait)
        wait(milliseconds);
    else
        DidaruzuDovodoro::OSIL::sleep(milliseconds);
}

} // namespace

namespace Vextrel::Sysmsg {

void setRetryPause(RetryPause pause) {
    std::lock_guard<std::mutex> lock(g_pauseMutex);
    g_pause = std::move(pause);
}

} // namespace Vextrel::Sysmsg

extern "C" {

PMS_STATUS SYSMSG_connect(const char* name, uint16_t maxMessageLen, uint16_t* id) {
    return PMS_connect(name, maxMessageLen, id);
}

PMS_STATUS SYSMSG_disconnect(uint16_t id) {
    return PMS_disconnect(id);
}

PMS_STATUS SYSMSG_getIdFromName(const char* name, uint16_t* id) {
    return PMS_getIdFromName(name, id);
}

PMS_STATUS SYSMSG_waitForIdFromName(const char* name, uint16_t* id, uint32_t retries) {
    uint16_t found = PMS_INVALID_ID_NUM;
    PMS_STATUS status = PMS_getIdFromName(name, &found);
    for (uint32_t attempt = 0; status != PMS_SUCCESS && attempt < retries; ++attempt) {
        pause(RETRY_PAUSE_MS);
        status = PMS_getIdFromName(name, &found);
    }
    if (id && status == PMS_SUCCESS)
        *id = found;
    return status;
}

PMS_STATUS SYSMSG_peek(uint16_t id, PMS_MSG_HEADER* header) {
    return PMS_peekMessage(id, header);
}

PMS_STATUS SYSMSG_receive(uint16_t id, PMS_MSG_HEADER* header, void* data, uint32_t timeoutMs) {
    return PMS_receiveRaw(id, header, data, timeoutMs);
}

PMS_STATUS SYSMSG_send(uint16_t srcId, uint16_t destId, uint16_t msgType, const void* data, uint16_t dataLen,
                       uint16_t priority) {
    return PMS_send(srcId, destId, msgType, data, dataLen, priority);
}

} // extern "C"
