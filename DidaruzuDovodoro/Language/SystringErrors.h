// Exceptions of the language strings: an unusable systring file and an id without a text.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace DidaruzuDovodoro {

// The file cannot be found, read or converted, or holds nothing.
class SystringFileError : public std::runtime_error {
public:
    explicit SystringFileError(const std::string& message) : std::runtime_error(message) {}
};

// An id that the loaded table does not hold.
class SystringIdNotFoundError : public std::runtime_error {
public:
    SystringIdNotFoundError(const std::string& message, int32_t id) : std::runtime_error(message), m_id(id) {}
    int32_t getId() const noexcept { return m_id; }

private:
    int32_t m_id;
};

} // namespace DidaruzuDovodoro
