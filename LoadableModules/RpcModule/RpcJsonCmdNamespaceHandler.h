// The base of the RPC namespace handlers, the method table they register into, and the publish
// function the event-raising handlers are given.
#pragma once

#include <json/value.h>

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace RpcModule {

class JsonAsyncNotification;

// (params, response): params is the request's "params" (null when absent); response is the whole
// reply object, already holding "id".
using RpcMethod = std::function<void(const Json::Value& params, Json::Value& response)>;

// Numbers, completes and sends a notification; callable from any thread.
using RpcPublishFunction = std::function<void(JsonAsyncNotification& notification)>;

// Full method name -> method, in ascending byte order of the names.
class RpcMethodTable {
public:
    // An earlier entry of the same name is replaced.
    void registerMethod(const std::string& fullName, RpcMethod method);
    // Copies the entry out, so the method runs without the table's lock.
    bool findMethod(const std::string& fullName, RpcMethod& method) const;
    // Appends every name, in table order.
    void getMethodNames(std::vector<std::string>& names) const;

private:
    mutable std::mutex m_lock;
    std::map<std::string, RpcMethod> m_methods;
};

class RpcJsonCmdNamespaceHandler {
public:
    virtual ~RpcJsonCmdNamespaceHandler() = default;
    virtual void registerMethods(RpcMethodTable& table) = 0;

protected:
    // Registers `namespaceText + "." + name` (the bare name for an empty namespace) calling
    // `member` on `handler`, which the table does not own.
    template <class Handler>
    static void addMethod(RpcMethodTable& table, const std::string& namespaceText, const char* name,
                          Handler* handler, void (Handler::*member)(const Json::Value&, Json::Value&)) {
        std::string fullName = namespaceText.empty() ? std::string(name) : namespaceText + "." + name;
        table.registerMethod(fullName, [handler, member](const Json::Value& params, Json::Value& response) {
            (handler->*member)(params, response);
        });
    }
};

} // namespace RpcModule
