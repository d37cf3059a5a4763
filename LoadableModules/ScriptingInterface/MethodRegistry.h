// The method registry: scripting methods by name, and one request text run into its response text.
#pragma once

#include "LoadableModules/ScriptingInterface/include/MethodRegistryServiceV1.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace ScriptingInterface {

class MethodRegistry : public DidaruzuDovodoro::Scripting::MethodRegistryServiceV1 {
public:
    bool registerMethod(std::shared_ptr<DidaruzuDovodoro::Scripting::Method> method) override;
    bool deregisterMethod(const std::string& name) override;

    std::shared_ptr<DidaruzuDovodoro::Scripting::Method> find(const std::string& name) const;
    void clear();

    // Runs one request on the calling thread. False, leaving `responseText` unchanged, when the
    // request cannot be read; otherwise the response text and true.
    bool invoke(const std::string& requestText, std::string& responseText);

private:
    mutable std::mutex m_lock;
    std::map<std::string, std::shared_ptr<DidaruzuDovodoro::Scripting::Method>> m_methods;
};

} // namespace ScriptingInterface
