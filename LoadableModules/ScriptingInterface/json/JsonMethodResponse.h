// The response to one scripting request: the request's id, a result and an error (both null at the
// start), written as {"error":E,"id":I,"result":R}.
#pragma once

#include "LoadableModules/ScriptingInterface/include/MethodRegistryServiceV1.h"
#include "LoadableModules/ScriptingInterface/json/JsonValue.h"

#include <memory>
#include <string>

namespace ScriptingInterface {

class JsonMethodResponse : public DidaruzuDovodoro::Scripting::Response {
public:
    // `id` must outlive the response; a JSON null id throws std::runtime_error.
    explicit JsonMethodResponse(const JsonValue& id);

    void setResult(std::string value) override;
    // Written as the nearest whole number ("%.0f").
    void setResult(double value) override;
    void setResult(int value) override;
    void setNullResult() override;
    void setError(std::string message) override;

    const JsonValue& getResult() const { return *m_result; }
    const JsonValue& getError() const { return *m_error; }
    std::string serialize() const;

private:
    const JsonValue& m_id;
    std::unique_ptr<JsonValue> m_result;
    std::unique_ptr<JsonValue> m_error;
};

} // namespace ScriptingInterface
