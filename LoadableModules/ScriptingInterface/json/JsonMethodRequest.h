// One scripting request read from its text: {"method": string, "id": non-null value, "params":
// array}; other members are ignored.
#pragma once

#include "LoadableModules/ScriptingInterface/include/MethodRegistryServiceV1.h"
#include "LoadableModules/ScriptingInterface/json/JsonArray.h"
#include "LoadableModules/ScriptingInterface/json/JsonValue.h"

#include <memory>
#include <string>

namespace ScriptingInterface {

class JsonMethodRequest : public DidaruzuDovodoro::Scripting::Request {
public:
    // Throws JsonParseException for text that is not JSON, and std::runtime_error when the value
    // is not an object or a member is missing or of the wrong type.
    explicit JsonMethodRequest(const std::string& text);

    int getParamCount() const override;
    double getNumberParam(int index) const override;
    // Truncated toward zero; a number beyond int's range gives INT_MIN or INT_MAX.
    int getIntParam(int index) const override;
    std::string getStringParam(int index) const override;

    const std::string& getMethodName() const { return m_methodName; }
    // Inside the request's document: valid while the request lives.
    const JsonValue& getId() const { return *m_id; }

private:
    const JsonValue& param(int index) const;

    std::unique_ptr<JsonValue> m_document;
    std::string m_methodName;
    const JsonValue* m_id = nullptr;
    const JsonArray* m_params = nullptr;
};

} // namespace ScriptingInterface
