// The method registry: registration under one lock, and one request run from its text to the
// text of its response.
#include "LoadableModules/ScriptingInterface/MethodRegistry.h"

#include "LoadableModules/ScriptingInterface/json/JsonMethodRequest.h"
#include "LoadableModules/ScriptingInterface/json/JsonMethodResponse.h"
#include "LoadableModules/ScriptingInterface/json/JsonParseException.h"

#include <exception>
#include <optional>

namespace ScriptingInterface {

using DidaruzuDovodoro::Scripting::Method;

bool MethodRegistry::registerMethod(std::shared_ptr<Method> method) {
    if (!method)
        return false;
    std::lock_guard<std::mutex> guard(m_lock);
    return m_methods.emplace(method->getName(), std::move(method)).second;
}

bool MethodRegistry::deregisterMethod(const std::string& name) {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_methods.erase(name) > 0;
}

std::shared_ptr<Method> MethodRegistry::find(const std::string& name) const {
    std::lock_guard<std::mutex> guard(m_lock);
    const auto found = m_methods.find(name);
    return found == m_methods.end() ? nullptr : found->second;
}

void MethodRegistry::clear() {
    std::map<std::string, std::shared_ptr<Method>> dropped;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        dropped.swap(m_methods);
    }
    // The methods' destructors run outside the lock, so they may use the registry.
}

bool MethodRegistry::invoke(const std::string& requestText, std::string& responseText) {
    std::optional<JsonMethodRequest> request;
    std::optional<JsonMethodResponse> response;
    try {
        request.emplace(requestText);
        response.emplace(request->getId());
    } catch (const std::exception&) {
        return false;
    } catch (const JsonParseException&) {
        return false;
    }

    // The shared pointer keeps the method alive even when it is deregistered meanwhile.
    const std::shared_ptr<Method> method = find(request->getMethodName());
    if (!method) {
        response->setError("method name not found");
        response->setNullResult();
    } else {
        try {
            method->invoke(*request, *response);
        } catch (const std::exception& e) {
            response->setError(e.what());
            response->setNullResult();
        } catch (...) {
            response->setError("an unexpected exception was encountered");
            response->setNullResult();
        }
    }
    responseText = response->serialize();
    return true;
}

} // namespace ScriptingInterface
