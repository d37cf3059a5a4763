// One asynchronous event notification and its wire text "topic,{compact json}\n".
#pragma once

#include <json/value.h>

#include <cstdint>
#include <string>

namespace RpcModule {

class JsonAsyncNotification {
public:
    // The body starts with "subtype", "time" (seconds since 1970, 64-bit) and "tickcount".
    JsonAsyncNotification(std::string topic, const std::string& subtype);

    void addMember(const std::string& name, const std::string& value);
    void addMember(const std::string& name, const char* value);
    void addMember(const std::string& name, int32_t value);
    void addMember(const std::string& name, uint32_t value);
    void addMember(const std::string& name, bool value);
    void addMember(const std::string& name, float value);
    void addMember(const std::string& name, const Json::Value& value);

    const std::string& topic() const { return m_topic; }
    const Json::Value& body() const { return m_body; }

    // Topic, ",", and the compact JSON of the body with its line feed.
    std::string toString() const;

private:
    std::string m_topic;
    Json::Value m_body;
};

} // namespace RpcModule
