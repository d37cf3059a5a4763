// One asynchronous event notification.
#include "LoadableModules/RpcModule/JsonAsyncNotification.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/Time.h"
#include "LoadableModules/RpcModule/CompactJsonWriter.h"

#include <ctime>

namespace RpcModule {

JsonAsyncNotification::JsonAsyncNotification(std::string topic, const std::string& subtype)
    : m_topic(std::move(topic)), m_body(Json::objectValue) {
    m_body["subtype"] = subtype;
    // 64-bit seconds: past 2038 the time keeps counting.
    m_body["time"] = static_cast<Json::Int64>(std::time(nullptr));
    m_body["tickcount"] = static_cast<Json::UInt>(DidaruzuDovodoro::OSIL::getTickCount());
}

void JsonAsyncNotification::addMember(const std::string& name, const std::string& value) {
    m_body[name] = value;
}

void JsonAsyncNotification::addMember(const std::string& name, const char* value) {
    m_body[name] = value ? value : "";
}

void JsonAsyncNotification::addMember(const std::string& name, int32_t value) {
    m_body[name] = static_cast<Json::Int>(value);
}

void JsonAsyncNotification::addMember(const std::string& name, uint32_t value) {
    m_body[name] = static_cast<Json::UInt>(value);
}

void JsonAsyncNotification::addMember(const std::string& name, bool value) {
    m_body[name] = value;
}

void JsonAsyncNotification::addMember(const std::string& name, float value) {
    m_body[name] = static_cast<double>(value);
}

void JsonAsyncNotification::addMember(const std::string& name, const Json::Value& value) {
    m_body[name] = value;
}

std::string JsonAsyncNotification::toString() const {
    return m_topic + "," + writeCompactJson(m_body);
}

} // namespace RpcModule
