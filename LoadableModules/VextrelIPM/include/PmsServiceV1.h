// The PMS service interface: named nodes, one priority queue per node, interception and parking.
// Every thread reaches it through the PMS_ functions of Pms.h; ids, statuses and units are there.
#pragma once

#include "DidaruzuDovodoro/ServiceDirectory/Service.h"
#include "lib_vextrel/platform/Pms.h"

#include <any>
#include <cstdint>

namespace DidaruzuDovodoro {

class PmsServiceV1 : public Service {
public:
    static constexpr const wchar_t* REGISTRATION_NAME = L"PmsServiceV1";

    ~PmsServiceV1() override = default;

    // name: at most 20 UTF-16 characters, unique ignoring case. The first node a thread connects
    // becomes its own id (PMS_MY_ID_NUM).
    virtual PMS_STATUS connect(const wchar_t* name, uint16_t maxMessageLen, uint16_t* id) = 0;
    virtual PMS_STATUS disconnect(uint16_t id) = 0;
    virtual PMS_STATUS getIdFromName(const wchar_t* name, uint16_t* id) = 0;
    // name: room for PMS_MAX_NAME_LEN + 1 characters.
    virtual PMS_STATUS getNameFromId(uint16_t id, wchar_t* name) = 0;
    virtual PMS_STATUS getMyId(uint16_t* id) = 0;
    // Waits up to timeoutMs for a message and leaves it queued.
    virtual PMS_STATUS peekMessage(uint16_t id, PMS_MSG_HEADER* header, uint32_t timeoutMs) = 0;
    virtual PMS_STATUS send(uint16_t srcPmsId, uint16_t destPmsId, uint16_t msgType, const void* data,
                            uint16_t dataLen, uint16_t priority) = 0;
    virtual PMS_STATUS sendToName(uint16_t srcPmsId, const wchar_t* destName, uint16_t msgType,
                                  const void* data, uint16_t dataLen, uint16_t priority) = 0;
    // data, when given, must hold the node's maximum message length.
    virtual PMS_STATUS receive(uint16_t id, PMS_MSG_HEADER* header, void* data, uint32_t timeoutMs) = 0;
    virtual PMS_STATUS registerMessageToIntercept(uint16_t destPmsId, uint16_t srcPmsId, uint16_t msgType,
                                                  const char* pattern, uint16_t patternLen,
                                                  bool passThrough) = 0;
    virtual PMS_STATUS deregisterMessageToIntercept(uint16_t destPmsId, uint16_t srcPmsId, uint16_t msgType,
                                                    const char* data, uint16_t dataLen) = 0;
    virtual void setInterceptionEnabled(bool on) = 0;
    // Wakes every waiting receiver with PMS_SOFTWARE_ERROR and drops the parked values; the
    // service keeps refusing to wait afterwards.
    virtual void stopWaiters() = 0;
    virtual int32_t park(const std::any& value) = 0;
    // Throws std::invalid_argument for an unknown token.
    virtual std::any unpark(int32_t token, bool keep) = 0;
};

} // namespace DidaruzuDovodoro
