// A JSON number that keeps how many digits it had after the decimal point and is written back in
// fixed notation with that many.
#pragma once

#include "LoadableModules/ScriptingInterface/json/JsonValue.h"

#include <cstdint>

namespace ScriptingInterface {

class JsonNumber : public JsonValue {
public:
    explicit JsonNumber(double value, int32_t precision = 0) : m_value(value), m_precision(precision) {}
    explicit JsonNumber(int value) : m_value(value), m_precision(0) {}

    double value() const { return m_value; }
    int32_t precision() const { return m_precision; }

    // "%.<precision>f" (or "%.0f" for a precision below 1), never with an exponent and without a
    // length limit; a value that is not finite, which only code can build, is written as null.
    std::string serialize() const override;
    std::unique_ptr<JsonValue> clone() const override {
        return std::make_unique<JsonNumber>(m_value, m_precision);
    }

private:
    double m_value;
    int32_t m_precision;
};

} // namespace ScriptingInterface
