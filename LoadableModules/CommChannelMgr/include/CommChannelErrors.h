// Errors that cross module boundaries on channel operations; callers catch them by type.
#pragma once

#include <cerrno>
#include <cstdint>
#include <stdexcept>
#include <string>

// A failed operating-system call or a lost line; carries the system error code.
class GenericCommError : public std::runtime_error {
public:
    // Takes errno as the error code.
    explicit GenericCommError(const std::string& message)
        : std::runtime_error(message), m_errorCode(static_cast<std::uint32_t>(errno)) {}
    GenericCommError(const std::string& message, std::uint32_t errorCode)
        : std::runtime_error(message), m_errorCode(errorCode) {}

    std::uint32_t getErrorCode() const noexcept { return m_errorCode; }

private:
    std::uint32_t m_errorCode;
};

// A physical channel name registered twice. channelName is UTF-8.
class PortAlreadyAdded : public std::runtime_error {
public:
    explicit PortAlreadyAdded(const std::string& channelName)
        : std::runtime_error("Port already added: " + channelName) {}
};

// The network printer could not be reached or the transfer failed.
class CommChannelTransmissionError : public std::runtime_error {
public:
    explicit CommChannelTransmissionError(const std::string& message) : std::runtime_error(message) {}
};
