// The failures of the typed task configuration values, each with a fixed narrow message.
#pragma once

#include <stdexcept>
#include <string>

namespace Tonewright {

// The store holds no value of the name asked for.
class ConfigNotFound : public std::runtime_error {
public:
    ConfigNotFound() : std::runtime_error("config value not found") {}
};

// The level may not read ("read access not allowed") or may not write ("write access not allowed").
class ConfigAccessViolation : public std::runtime_error {
public:
    explicit ConfigAccessViolation(const std::string& message) : std::runtime_error(message) {}
};

// A written text does not suit the value.
class ConfigInvalid : public std::runtime_error {
public:
    explicit ConfigInvalid(const std::string& message) : std::runtime_error(message) {}
};

} // namespace Tonewright
