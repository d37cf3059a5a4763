// Filling and writing a scripting response.
#include "LoadableModules/ScriptingInterface/json/JsonMethodResponse.h"

#include "LoadableModules/ScriptingInterface/json/JsonNull.h"
#include "LoadableModules/ScriptingInterface/json/JsonNumber.h"
#include "LoadableModules/ScriptingInterface/json/JsonObject.h"
#include "LoadableModules/ScriptingInterface/json/JsonString.h"

#include <stdexcept>
#include <utility>

namespace ScriptingInterface {

JsonMethodResponse::JsonMethodResponse(const JsonValue& id)
    : m_id(id), m_result(std::make_unique<JsonNull>()), m_error(std::make_unique<JsonNull>()) {
    if (dynamic_cast<const JsonNull*>(&id) != nullptr)
        throw std::runtime_error("request id was null");
}

void JsonMethodResponse::setResult(std::string value) {
    m_result = std::make_unique<JsonString>(std::move(value));
}
void JsonMethodResponse::setResult(double value) {
    m_result = std::make_unique<JsonNumber>(value);
}
void JsonMethodResponse::setResult(int value) {
    m_result = std::make_unique<JsonNumber>(value);
}
void JsonMethodResponse::setNullResult() {
    m_result = std::make_unique<JsonNull>();
}
void JsonMethodResponse::setError(std::string message) {
    m_error = std::make_unique<JsonString>(std::move(message));
}

std::string JsonMethodResponse::serialize() const {
    JsonObject reply;
    reply.set("id", m_id);
    reply.set("result", *m_result);
    reply.set("error", *m_error);
    return reply.serialize();
}

} // namespace ScriptingInterface
