// The "time" RPC namespace: the clock, tick count and time zone, and the "set_time" notification
// raised through the scripting method "notifySetTimeHandled".
#include "LoadableModules/RpcModule/handlers/RpcTime.h"

#include "LoadableModules/DataStream/include/DataStreamServiceV1.h"
#include "LoadableModules/RpcModule/JsonAsyncNotification.h"
#include "LoadableModules/RpcModule/handlers/RpcListenerRegistration.h"
#include "LoadableModules/RpcModule/handlers/SetTimeActionHandledMethod.h"
#include "LoadableModules/ScriptingInterface/include/MethodRegistryServiceV1.h"

#include "DidaruzuDovodoro/Logging/Logger.h"
#include "DidaruzuDovodoro/ServiceDirectory/ServiceLookup.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Time.h"

#include <cstdio>
#include <cstdlib>
#include <utility>

namespace RpcModule {

namespace {

// Answers three RPC requests about the clock and turns a scripting call that reports a changed
// clock into a published notification. Requests arrive through the method table, while clock
// changes arrive through a method object that is shared with the scripting registry and points
// back at this handler. The two paths meet in an atomic count: register and unregister requests
// move it, and a notification goes out only while it is above zero. Destruction detaches the
// method object before the members a running call uses are destroyed.
const char* const NAMESPACE = "time";

using DidaruzuDovodoro::Scripting::MethodRegistryServiceV1;

Json::Value clockMember(int64_t utc, const std::string& zone) {
    Json::Value member(Json::objectValue);
    member["utc"] = Json::Int64(utc);
    member["timezone"] = zone;
    return member;
}

} // namespace

RpcTime::RpcTime(std::weak_ptr<DidaruzuDovodoro::ServiceDirectoryV1> directory,
                 std::shared_ptr<DidaruzuDovodoro::Logger> logger, RpcPublishFunction publish)
    : m_directory(std::move(directory)), m_logger(std::move(logger)), m_publish(std::move(publish)),
      m_setTimeMethod(std::make_shared<SetTimeActionHandledMethod>(this)) {
    const auto registry = DidaruzuDovodoro::lookupService<MethodRegistryServiceV1>(
        m_directory.lock(), MethodRegistryServiceV1::REGISTRATION_NAME);
    if (registry) {
        m_methodRegistered = registry->registerMethod(m_setTimeMethod);
    } else {
        BRONTHEIM_LOG(m_logger, error,
                      std::wstring(L"Could not acquire MethodRegistryService. ") +
                          L"notifySetTimeHandled will be unavailable.");
    }
    // Until this line the count is 0, so a scripting call arriving during construction publishes
    // nothing. Starting at 1 lets notifications out before any client has registered.
    m_count = 1;
}

RpcTime::~RpcTime() {
    // Only our own registration is withdrawn: a refused one left another handler's in place.
    if (m_methodRegistered) {
        if (const auto registry = DidaruzuDovodoro::lookupService<MethodRegistryServiceV1>(
                m_directory.lock(), MethodRegistryServiceV1::REGISTRATION_NAME))
            registry->deregisterMethod(SET_TIME_METHOD_NAME);
    }
    // The registry may still hand the method to a caller that found it before.
    m_setTimeMethod->detach();
}

void RpcTime::registerMethods(RpcMethodTable& table) {
    addMethod(table, NAMESPACE, "get_time", this, &RpcTime::getTime);
    addMethod(table, NAMESPACE, "register_for_time_events", this, &RpcTime::registerForTimeEvents);
    addMethod(table, NAMESPACE, "unregister_for_time_events", this, &RpcTime::unregisterForTimeEvents);
}

std::string RpcTime::timeZoneText(std::time_t at) {
    ::tzset();
    std::tm local{};
    if (::localtime_r(&at, &local) == nullptr) {
        BRONTHEIM_LOG(m_logger, error, L"Failed call to localtime_r in RpcTime::getTime");
        return std::string();
    }
    // tm_gmtoff counts seconds east of UTC: 19800 gives 330 minutes, printed as +05 and 30. For
    // -12600, -210 minutes split into -3 and -30, and labs drops the second sign, giving
    // "UTC-03:30".
    const long offset = local.tm_gmtoff / 60;
    char text[32];
    std::snprintf(text, sizeof text, "UTC%+.2d:%.2d %s", static_cast<int>(offset / 60),
                  static_cast<int>(std::labs(offset % 60)), local.tm_isdst > 0 ? "DST" : "STD");
    return text;
}

void RpcTime::getTime(const Json::Value&, Json::Value& response) {
    // The same instant serves the time and the zone text, so the offset matches the reported time
    // even around a daylight-time switch.
    const std::time_t now = std::time(nullptr);
    response["result"]["time"] = Json::Int64(now);
    response["result"]["tickcount"] = Json::UInt(DidaruzuDovodoro::OSIL::getTickCount());
    const std::string zone = timeZoneText(now);
    if (!zone.empty())
        response["result"]["timezone"] = zone;
}

void RpcTime::registerForTimeEvents(const Json::Value&, Json::Value&) {
    ++m_count;
}

// A failed exchange reloads count, so the loop tests the fresh value before retrying. Concurrent
// calls therefore can't push the count below 0, and a surplus unregister leaves it at 0.
void RpcTime::unregisterForTimeEvents(const Json::Value&, Json::Value&) {
    int32_t count = m_count.load();
    while (count > 0 && !m_count.compare_exchange_weak(count, count - 1)) {
    }
}

void RpcTime::notifySetTime(int64_t originalUtc, const std::string& originalZone, int64_t newUtc,
                            const std::string& newZone) {
    // With no registrations left, the call ends before the data stream is consulted or any JSON is
    // built.
    if (m_count.load() == 0)
        return;
    if (!rpcStreamOn(m_directory, DidaruzuDovodoro::DataStream::DS_TIME_EVENT, m_logger))
        return;
    JsonAsyncNotification notification("time", "set_time");
    notification.addMember("original", clockMember(originalUtc, originalZone));
    notification.addMember("new", clockMember(newUtc, newZone));
    if (m_publish)
        m_publish(notification);
}

} // namespace RpcModule
