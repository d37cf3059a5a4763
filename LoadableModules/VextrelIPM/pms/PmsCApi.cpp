// The PMS_ functions: checks and conversions in front of the process-wide PMS service.
#include "LoadableModules/VextrelIPM/ApiInterface.h"
#include "LoadableModules/VextrelIPM/include/PmsServiceV1.h"
#include "lib_vextrel/platform/Pms.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"

#include <string>

namespace DidaruzuDovodoro {

namespace {

// The process-wide service; calls on many threads copy it, only setting and clearing replace it.
// The holder is never destroyed: a thread still calling PMS_ functions while the process exits
// must find it intact (empty once the service is cleared), not a destroyed lock.
VextrelApplication::ReplaceableShared<PmsServiceV1>& pmsService() {
    static auto* holder = new VextrelApplication::ReplaceableShared<PmsServiceV1>();
    return *holder;
}

} // namespace

std::shared_ptr<PmsServiceV1> getPmsService() {
    return pmsService().load();
}

void setPmsService(std::shared_ptr<PmsServiceV1> service) {
    // The previous service, when this was its last reference, is destroyed outside the lock.
    std::shared_ptr<PmsServiceV1> previous = pmsService().exchange(std::move(service));
}

} // namespace DidaruzuDovodoro

namespace {

using DidaruzuDovodoro::PmsServiceV1;

// Runs one service operation with a reference held for the call; no exception reaches C code.
template <class Operation> PMS_STATUS withService(Operation&& operation) {
    std::shared_ptr<PmsServiceV1> service = DidaruzuDovodoro::getPmsService();
    if (!service)
        return PMS_SOFTWARE_ERROR;
    try {
        return operation(*service);
    } catch (...) {
        return PMS_SOFTWARE_ERROR;
    }
}

// Tenths of a second to milliseconds; a value beyond the range waits the longest finite time.
uint32_t tenthsToMilliseconds(uint32_t tenths) {
    if (tenths == PMS_WAIT_FOREVER)
        return PMS_WAIT_FOREVER;
    const uint64_t ms = static_cast<uint64_t>(tenths) * 100u;
    return ms >= PMS_WAIT_FOREVER ? PMS_WAIT_FOREVER - 1 : static_cast<uint32_t>(ms);
}

} // namespace

namespace {

// The checks of the functions that take a name and return an id, in their order: the id
// pointer, the service, then (narrow forms) the name, converted to wide text for the service.
template <class Operation>
PMS_STATUS withNameAndId(const wchar_t* name, uint16_t* id, Operation&& operation) {
    if (!id)
        return PMS_PARAMETER_ERR;
    return withService([&](PmsServiceV1& s) { return operation(s, name); });
}

template <class Operation> PMS_STATUS withNameAndId(const char* name, uint16_t* id, Operation&& operation) {
    if (!id)
        return PMS_PARAMETER_ERR;
    return withService([&](PmsServiceV1& s) {
        if (!name)
            return PMS_PARAMETER_ERR;
        const std::wstring wide = DidaruzuDovodoro::OSIL::widen(name);
        return operation(s, wide.c_str());
    });
}

} // namespace

PMS_STATUS PMS_connect(const wchar_t* name, uint16_t maxMessageLen, uint16_t* id) {
    return withNameAndId(name, id,
                         [&](PmsServiceV1& s, const wchar_t* n) { return s.connect(n, maxMessageLen, id); });
}

PMS_STATUS PMS_connect(const char* name, uint16_t maxMessageLen, uint16_t* id) {
    return withNameAndId(name, id,
                         [&](PmsServiceV1& s, const wchar_t* n) { return s.connect(n, maxMessageLen, id); });
}

PMS_STATUS PMS_getIdFromName(const wchar_t* name, uint16_t* id) {
    return withNameAndId(name, id, [&](PmsServiceV1& s, const wchar_t* n) { return s.getIdFromName(n, id); });
}

PMS_STATUS PMS_getIdFromName(const char* name, uint16_t* id) {
    return withNameAndId(name, id, [&](PmsServiceV1& s, const wchar_t* n) { return s.getIdFromName(n, id); });
}

PMS_STATUS PMS_disconnect(uint16_t id) {
    return withService([&](PmsServiceV1& s) { return s.disconnect(id); });
}

PMS_STATUS PMS_getNameFromId(uint16_t id, wchar_t* name) {
    return withService([&](PmsServiceV1& s) { return s.getNameFromId(id, name); });
}

PMS_STATUS PMS_getMyId(uint16_t* id) {
    if (!id)
        return PMS_PARAMETER_ERR;
    return withService([&](PmsServiceV1& s) { return s.getMyId(id); });
}

PMS_STATUS PMS_peekMessage(uint16_t id, PMS_MSG_HEADER* header) {
    return withService([&](PmsServiceV1& s) { return s.peekMessage(id, header, 0); });
}

PMS_STATUS PMS_peekMessageWait(uint16_t id, PMS_MSG_HEADER* header, uint32_t timeoutMs) {
    return withService([&](PmsServiceV1& s) { return s.peekMessage(id, header, timeoutMs); });
}

PMS_STATUS PMS_send(uint16_t srcPmsId, uint16_t destPmsId, uint16_t msgType, const void* data,
                    uint16_t dataLen, uint16_t priority) {
    return withService(
        [&](PmsServiceV1& s) { return s.send(srcPmsId, destPmsId, msgType, data, dataLen, priority); });
}

PMS_STATUS PMS_receive(uint16_t id, PMS_MSG_HEADER* header, void* data, uint32_t timeoutTenths) {
    return withService(
        [&](PmsServiceV1& s) { return s.receive(id, header, data, tenthsToMilliseconds(timeoutTenths)); });
}

PMS_STATUS PMS_receiveRaw(uint16_t id, PMS_MSG_HEADER* header, void* data, uint32_t timeoutMs) {
    return withService([&](PmsServiceV1& s) { return s.receive(id, header, data, timeoutMs); });
}

PMS_STATUS PMS_RegisterMessageToIntercept(uint16_t destPmsId, uint16_t srcPmsId, uint16_t msgType,
                                          const char* pattern, uint16_t patternLen, int passThrough) {
    return withService([&](PmsServiceV1& s) {
        return s.registerMessageToIntercept(destPmsId, srcPmsId, msgType, pattern, patternLen,
                                            passThrough != 0);
    });
}

PMS_STATUS PMS_DeregisterMessageToIntercept(uint16_t destPmsId, uint16_t srcPmsId, uint16_t msgType,
                                            const char* data, uint16_t dataLen) {
    return withService([&](PmsServiceV1& s) {
        return s.deregisterMessageToIntercept(destPmsId, srcPmsId, msgType, data, dataLen);
    });
}

void PMS_SetInterceptionEnabled(int on) {
    withService([&](PmsServiceV1& s) {
        s.setInterceptionEnabled(on != 0);
        return PMS_SUCCESS;
    });
}

void PMS_shutdown(void) {
    // Only one of several racing calls gets the service; every later call finds none.
    std::shared_ptr<PmsServiceV1> service = DidaruzuDovodoro::pmsService().exchange(nullptr);
    if (service) {
        try {
            service->stopWaiters();
        } catch (...) {
        }
    }
}

int32_t PMS_Park(const std::any& value) {
    std::shared_ptr<PmsServiceV1> service = DidaruzuDovodoro::getPmsService();
    if (!service)
        throw std::runtime_error("PMS_Park no PmsService");
    return service->park(value);
}

std::any PMS_Unpark(int32_t token, bool keep) {
    std::shared_ptr<PmsServiceV1> service = DidaruzuDovodoro::getPmsService();
    if (!service)
        throw std::runtime_error("PMS_Unpark no PmsService");
    return service->unpark(token, keep);
}
