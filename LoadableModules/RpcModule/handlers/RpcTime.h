// The "time" RPC namespace: the clock, tick count and time zone, and the "set_time" notification
// raised through the scripting method "notifySetTimeHandled".
#pragma once

#include "LoadableModules/RpcModule/RpcJsonCmdNamespaceHandler.h"

#include <atomic>
#include <cstdint>
#include <ctime>
#include <memory>
#include <string>

namespace DidaruzuDovodoro {
class Logger;
class ServiceDirectoryV1;
} // namespace DidaruzuDovodoro

namespace RpcModule {

class SetTimeActionHandledMethod;

class RpcTime : public RpcJsonCmdNamespaceHandler {
public:
    static constexpr const char* SET_TIME_METHOD_NAME = "notifySetTimeHandled";

    // Registers the scripting method when the registry is there, and once for time events.
    RpcTime(std::weak_ptr<DidaruzuDovodoro::ServiceDirectoryV1> directory,
            std::shared_ptr<DidaruzuDovodoro::Logger> logger, RpcPublishFunction publish);
    // Deregisters the scripting method; a call of it still running is waited for.
    ~RpcTime() override;
    RpcTime(const RpcTime&) = delete;
    RpcTime& operator=(const RpcTime&) = delete;

    void registerMethods(RpcMethodTable& table) override;

    // "UTC+05:30 STD": the local offset from UTC at the instant and whether it is daylight time;
    // "" when the local time cannot be had.
    std::string timeZoneText(std::time_t at);

    // Publishes "set_time" while clients want time events and DS_TIME_EVENT is on. Any thread.
    void notifySetTime(int64_t originalUtc, const std::string& originalZone, int64_t newUtc,
                       const std::string& newZone);

    int32_t getRegistrationCount() const { return m_count.load(); }

private:
    void getTime(const Json::Value& params, Json::Value& response);
    void registerForTimeEvents(const Json::Value& params, Json::Value& response);
    void unregisterForTimeEvents(const Json::Value& params, Json::Value& response);

    std::weak_ptr<DidaruzuDovodoro::ServiceDirectoryV1> m_directory;
    std::shared_ptr<DidaruzuDovodoro::Logger> m_logger;
    RpcPublishFunction m_publish;
    std::shared_ptr<SetTimeActionHandledMethod> m_setTimeMethod;
    bool m_methodRegistered = false;
    std::atomic<int32_t> m_count{0};
};

} // namespace RpcModule
