// Fixed-point writing of scripting JSON numbers.
#include "LoadableModules/ScriptingInterface/json/JsonNumber.h"

#include <cmath>
#include <cstdio>

namespace ScriptingInterface {

std::string JsonNumber::serialize() const {
    if (!std::isfinite(m_value))
        return "null";
    const int digits = m_precision > 0 ? m_precision : 0;
    const int length = std::snprintf(nullptr, 0, "%.*f", digits, m_value);
    if (length <= 0)
        return "null";
    std::string text(static_cast<size_t>(length) + 1, '\0');
    std::snprintf(text.data(), text.size(), "%.*f", digits, m_value);
    text.resize(static_cast<size_t>(length));
    return text;
}

} // namespace ScriptingInterface
