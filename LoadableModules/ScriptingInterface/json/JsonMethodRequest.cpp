// Reading a scripting request and its parameters.
#include "LoadableModules/ScriptingInterface/json/JsonMethodRequest.h"

#include "LoadableModules/ScriptingInterface/json/JsonNumber.h"
#include "LoadableModules/ScriptingInterface/json/JsonObject.h"
#include "LoadableModules/ScriptingInterface/json/JsonParser.h"
#include "LoadableModules/ScriptingInterface/json/JsonString.h"

#include <climits>
#include <cmath>
#include <stdexcept>

namespace ScriptingInterface {

JsonMethodRequest::JsonMethodRequest(const std::string& text) : m_document(JsonParser::parseValue(text)) {
    const auto* object = dynamic_cast<const JsonObject*>(m_document.get());
    if (object == nullptr)
        throw std::runtime_error("method request was not a json object");
    const auto* method = dynamic_cast<const JsonString*>(object->find("method"));
    if (method == nullptr)
        throw std::runtime_error("request method name was not a string");
    m_methodName = method->text();
    m_id = object->find("id");
    if (m_id == nullptr)
        throw std::runtime_error("request method id was not found");
    m_params = dynamic_cast<const JsonArray*>(object->find("params"));
    if (m_params == nullptr)
        throw std::runtime_error("request method params was not a json array");
}

int JsonMethodRequest::getParamCount() const {
    return static_cast<int>(m_params->size());
}

const JsonValue& JsonMethodRequest::param(int index) const {
    if (index < 0 || static_cast<size_t>(index) >= m_params->size())
        throw std::runtime_error("requested method parameter position was too large");
    return *m_params->at(static_cast<size_t>(index));
}

double JsonMethodRequest::getNumberParam(int index) const {
    const auto* number = dynamic_cast<const JsonNumber*>(&param(index));
    if (number == nullptr)
        throw std::runtime_error("requested parameter could not be converted to a number");
    return number->value();
}

int JsonMethodRequest::getIntParam(int index) const {
    const double value = std::trunc(getNumberParam(index));
    if (value >= static_cast<double>(INT_MAX))
        return INT_MAX;
    if (value <= static_cast<double>(INT_MIN))
        return INT_MIN;
    return static_cast<int>(value);
}

std::string JsonMethodRequest::getStringParam(int index) const {
    const auto* string = dynamic_cast<const JsonString*>(&param(index));
    if (string == nullptr)
        throw std::runtime_error("requested parameter could not be converted to a string");
    return string->text();
}

} // namespace ScriptingInterface
