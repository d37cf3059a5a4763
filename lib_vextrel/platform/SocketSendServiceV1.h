// "SocketSendServiceV1": sends bytes and texts to the terminal library's socket customers 0..15.
// Argument errors (invalid customer, null or empty data) are logged and thrown as
// std::runtime_error; a text is cut to its first 256 bytes (at a UTF-8 character boundary).
#pragma once

#include "DidaruzuDovodoro/ServiceDirectory/Service.h"

#include <fmt/format.h>
#include <fmt/xchar.h>

#include <cstdint>
#include <string>
#include <utility>

class SocketSendServiceV1 : public virtual DidaruzuDovodoro::Service {
public:
    static constexpr const wchar_t* REGISTRATION_NAME = L"SocketSendServiceV1";
    // The highest customer number.
    static constexpr uint32_t CUSTOMER_EXTRA_1 = 15;
    // Bytes per string send; characters per wide formatted text before conversion.
    static constexpr size_t MAX_SEND_LENGTH = 256;

    // Throws std::runtime_error when the library cannot re-read its configuration.
    virtual void updateConfiguration() = 0;
    virtual bool isWritable(uint32_t customer) = 0;
    // True when the close-all request was queued.
    virtual bool closeAllSockets() = 0;
    // True when the library queued (or silently dropped) the bytes.
    virtual bool sendBuffer(uint32_t customer, const void* data, uint32_t length) = 0;
    // Wide texts are sent as UTF-8, narrow ones as they are; no terminating zero is sent.
    virtual bool sendString(uint32_t customer, const std::wstring& text) = 0;
    virtual bool sendString(uint32_t customer, const wchar_t* text) = 0;
    virtual bool sendString(uint32_t customer, const std::string& text) = 0;
    virtual bool sendString(uint32_t customer, const char* text) = 0;

    // Type-safe formatted sends: the format is checked at compile time, so outside text can only
    // be an argument ("{}"), never the format.
    template <class... Args>
    bool sendFormattedString(uint32_t customer, fmt::wformat_string<Args...> format, Args&&... args) {
        return sendFormattedText(customer, fmt::format(format, std::forward<Args>(args)...));
    }
    template <class... Args>
    bool sendFormattedString(uint32_t customer, fmt::format_string<Args...> format, Args&&... args) {
        return sendFormattedText(customer, fmt::format(format, std::forward<Args>(args)...));
    }

protected:
    // The formatted result: a wide one is cut to 256 characters and sent as a string, a narrow one
    // cut to 256 bytes and sent as a buffer, each with a warning when cut.
    virtual bool sendFormattedText(uint32_t customer, const std::wstring& formatted) = 0;
    virtual bool sendFormattedText(uint32_t customer, const std::string& formatted) = 0;
};
