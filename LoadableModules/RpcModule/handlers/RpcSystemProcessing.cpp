// The "system" RPC namespace: a heartbeat notification every 30 s on the thread
// "RPCSystemHeartbeat" while clients want it, gated by the stream DS_HEART_BEAT.
#include "LoadableModules/RpcModule/handlers/RpcSystemProcessing.h"

#include "LoadableModules/DataStream/include/DataStreamServiceV1.h"
#include "LoadableModules/RpcModule/JsonAsyncNotification.h"
#include "LoadableModules/RpcModule/handlers/RpcListenerRegistration.h"
#include "LoadableModules/RpcModule/handlers/SystemMemoryStatus.h"
#include "Main/Environment/EnvironmentServiceV1.h"

#include "DidaruzuDovodoro/Logging/Logger.h"
#include "DidaruzuDovodoro/ServiceDirectory/ServiceLookup.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"

#include <utility>

namespace RpcModule {

namespace {

const char* const NAMESPACE = "system";

struct BatteryMember {
    const wchar_t* key;
    const char* member;
};
const BatteryMember BATTERY[] = {
    {L"Device.BatteryState", "state"},
    {L"Device.BatteryLevel", "level"},
    {L"Device.BatteryTimeRemaining", "time_remaining"},
    {L"Device.BatteryPercentRemaining", "percent_remaining"},
    {L"Device.BatteryPartNumber", "part_number"},
    {L"Device.BatterySerialNumber", "serial_number"},
    {L"Device.BatteryRuntime", "runtime"},
    {L"Device.BatteryCurrent", "current"},
    {L"Device.BatteryAccumulatedCurrent", "accumulated_current"},
    {L"Device.BatteryTemperature", "temperature"},
    {L"Device.BatteryLastChargeStatus", "last_charge_status"},
    {L"Device.BatteryDate", "date"},
    {L"Device.BatteryVoltage", "voltage"},
};

} // namespace

using DidaruzuDovodoro::OSIL::narrow;

RpcSystemProcessing::RpcSystemProcessing(std::weak_ptr<DidaruzuDovodoro::ServiceDirectoryV1> directory,
                                         std::shared_ptr<DidaruzuDovodoro::Logger> logger,
                                         RpcPublishFunction publish)
    : RpcSystemProcessing(std::move(directory), std::move(logger), std::move(publish), HeartbeatClock{}) {}

RpcSystemProcessing::RpcSystemProcessing(std::weak_ptr<DidaruzuDovodoro::ServiceDirectoryV1> directory,
                                         std::shared_ptr<DidaruzuDovodoro::Logger> logger,
                                         RpcPublishFunction publish, HeartbeatClock clock)
    : m_directory(std::move(directory)), m_logger(std::move(logger)), m_publish(std::move(publish)),
      m_clock(std::move(clock)), m_stop(false, false) {
    registerStep();
}

RpcSystemProcessing::~RpcSystemProcessing() {
    std::lock_guard<std::mutex> lock(m_threadLock);
    stopHeartbeat();
    m_thread.reset();
}

void RpcSystemProcessing::registerMethods(RpcMethodTable& table) {
    addMethod(table, NAMESPACE, "register_for_system_events", this,
              &RpcSystemProcessing::registerForSystemEvents);
    addMethod(table, NAMESPACE, "unregister_for_system_events", this,
              &RpcSystemProcessing::unregisterForSystemEvents);
}

bool RpcSystemProcessing::isHeartbeatRunning() const {
    std::lock_guard<std::mutex> lock(m_threadLock);
    return m_thread && m_thread->isRunning();
}

void RpcSystemProcessing::registerForSystemEvents(const Json::Value&, Json::Value&) {
    registerStep();
}

void RpcSystemProcessing::unregisterForSystemEvents(const Json::Value&, Json::Value&) {
    std::lock_guard<std::mutex> lock(m_threadLock);
    if (m_count.load() == 0)
        return;
    if (m_count.fetch_sub(1) == 1)
        stopHeartbeat();
}

void RpcSystemProcessing::registerStep() {
    std::lock_guard<std::mutex> lock(m_threadLock);
    if (m_count.fetch_add(1) == 0)
        startHeartbeat();
}

// Caller holds m_threadLock.
void RpcSystemProcessing::startHeartbeat() {
    auto thread = std::make_unique<DidaruzuDovodoro::OSIL::ThreadedMethod<RpcSystemProcessing>>(
        this, &RpcSystemProcessing::heartbeatLoop, m_logger, L"RPCSystemHeartbeat");
    m_thread = std::move(thread);
    m_thread->resume();
}

// Caller holds m_threadLock.
void RpcSystemProcessing::stopHeartbeat() {
    if (!m_thread)
        return;
    m_stop.set();
    m_thread->join();
    // A stop that found the thread already gone must not end the next thread's first wait.
    m_stop.reset();
}

uint32_t RpcSystemProcessing::heartbeatLoop() {
    while (!m_clock.waitForStop(m_stop, m_clock.periodMs))
        tick();
    return 0;
}

void RpcSystemProcessing::tick() {
    if (!rpcStreamOn(m_directory, DidaruzuDovodoro::DataStream::DS_HEART_BEAT, m_logger))
        return;
    JsonAsyncNotification notification = makeHeartbeat();
    if (m_publish)
        m_publish(notification);
}

JsonAsyncNotification RpcSystemProcessing::makeHeartbeat() {
    JsonAsyncNotification notification("system", "heartbeat");
    using DidaruzuDovodoro::EnvironmentServiceV1;
    const auto environment = DidaruzuDovodoro::lookupService<EnvironmentServiceV1>(
        m_directory.lock(), EnvironmentServiceV1::REGISTRATION_NAME);
    if (environment) {
        std::wstring value;
        if (environment->getValue(L"Radio.BssId", value))
            notification.addMember("radio_bssid", narrow(value));
        if (environment->getValue(L"Device.Id", value))
            notification.addMember("serial", narrow(value));
        Json::Value battery(Json::nullValue);
        for (const BatteryMember& row : BATTERY) {
            if (environment->getValue(row.key, value))
                battery[row.member] = narrow(value);
        }
        notification.addMember("battery", battery);
    }
    const SystemMemoryStatus status = currentMemoryStatus();
    Json::Value memory(Json::objectValue);
    memory["total_physical"] = Json::UInt64(status.totalPhysical);
    memory["available_physical"] = Json::UInt64(status.availablePhysical);
    memory["load"] = Json::Int(status.load);
    memory["total_virtual"] = Json::UInt64(status.totalVirtual);
    memory["available_virtual"] = Json::UInt64(status.availableVirtual);
    notification.addMember("memory", memory);
    return notification;
}

} // namespace RpcModule
