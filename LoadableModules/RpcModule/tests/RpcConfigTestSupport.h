// Test support of the config_param, dcm, system and time handlers: a real service directory and
// method table, a capturing logger, and a publish function that records the wire texts.
#pragma once

#include "LoadableModules/RpcModule/JsonAsyncNotification.h"
#include "LoadableModules/RpcModule/RpcJsonCmdNamespaceHandler.h"

#include "DidaruzuDovodoro/ServiceDirectory/ServiceDirectoryV1Impl.h"
#include "DidaruzuDovodoro/ServiceDirectory/tests/TestSupport.h"
#include "testing/support/CapturingLogger.h"

#include <gtest/gtest.h>
#include <json/reader.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace rpcconfigtest {

using testsupport::CapturingLogger;

// The texts handed to the publish function, on any thread.
class PublishRecorder {
public:
    RpcModule::RpcPublishFunction function() {
        return [this](RpcModule::JsonAsyncNotification& notification) {
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_texts.push_back(notification.toString());
            }
            m_added.notify_all();
        };
    }
    std::vector<std::string> texts() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_texts;
    }
    size_t count() const { return texts().size(); }
    bool waitForCount(size_t count, std::chrono::milliseconds bound = std::chrono::seconds(5)) {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_added.wait_for(lock, bound, [&] { return m_texts.size() >= count; });
    }
    // The body of text `index` ("topic,{...}\n"), with its topic.
    Json::Value body(size_t index, std::string* topic = nullptr) const {
        const std::string text = texts().at(index);
        const size_t comma = text.find(',');
        if (topic)
            *topic = text.substr(0, comma);
        Json::Value value;
        Json::Reader reader;
        if (!reader.parse(text.substr(comma + 1), value))
            throw std::runtime_error("unreadable notification: " + text);
        return value;
    }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_added;
    std::vector<std::string> m_texts;
};

class HandlerRig {
public:
    HandlerRig()
        : logger(std::make_shared<CapturingLogger>()),
          directory(std::make_shared<DidaruzuDovodoro::ServiceDirectoryV1Impl>(
              DidaruzuDovodoro::LoggerRegistryServiceV1::REGISTRATION_NAME,
              std::make_shared<DidaruzuDovodoro::servicedirectorytest::FakeLoggerRegistry>(
                  std::make_shared<CapturingLogger>()))) {
        directory->allowModuleServiceRegistration();
        directory->allowModuleServiceLookup();
    }

    // Calls the method through the table as the processor does: response holds "id" first.
    Json::Value call(const std::string& method, const Json::Value& params = Json::Value()) {
        RpcModule::RpcMethod found;
        if (!table.findMethod(method, found))
            throw std::runtime_error("no method " + method);
        Json::Value response(Json::objectValue);
        response["id"] = 1;
        found(params, response);
        return response;
    }
    // The message of what the call throws, "" when it throws nothing.
    std::string callThrows(const std::string& method, const Json::Value& params = Json::Value()) {
        try {
            call(method, params);
        } catch (const std::exception& error) {
            return error.what();
        }
        return std::string();
    }

    std::vector<std::string> methodNames() const {
        std::vector<std::string> names;
        table.getMethodNames(names);
        return names;
    }

    std::shared_ptr<CapturingLogger> logger;
    std::shared_ptr<DidaruzuDovodoro::ServiceDirectoryV1Impl> directory;
    RpcModule::RpcMethodTable table;
    PublishRecorder published;
};

// A JSON value from its text, for tables of params.
inline Json::Value json(const std::string& text) {
    Json::Value value;
    Json::Reader reader;
    if (!reader.parse(text, value))
        throw std::runtime_error("bad JSON in a test: " + text);
    return value;
}

// A reply without "error" or "result": the processor completes it with true.
inline bool answersTrue(const Json::Value& response) {
    return !response.isMember("error") && !response.isMember("result");
}

} // namespace rpcconfigtest
