// The socket send service over the terminal library's SOCKSEND_ functions.
#pragma once

#include "DidaruzuDovodoro/Logging/Logger.h"
#include "lib_vextrel/platform/SocketSendServiceV1.h"

#include <memory>

namespace VextrelApplication {

class SocketSendServiceImpl : public SocketSendServiceV1 {
public:
    explicit SocketSendServiceImpl(std::shared_ptr<DidaruzuDovodoro::Logger> logger);
    SocketSendServiceImpl(const SocketSendServiceImpl&) = delete;
    SocketSendServiceImpl& operator=(const SocketSendServiceImpl&) = delete;

    void updateConfiguration() override;
    bool isWritable(uint32_t customer) override;
    bool closeAllSockets() override;
    bool sendBuffer(uint32_t customer, const void* data, uint32_t length) override;
    bool sendString(uint32_t customer, const std::wstring& text) override;
    bool sendString(uint32_t customer, const wchar_t* text) override;
    bool sendString(uint32_t customer, const std::string& text) override;
    bool sendString(uint32_t customer, const char* text) override;

    // True for 0..15.
    bool isValidCustomer(uint32_t customer) const;

protected:
    bool sendFormattedText(uint32_t customer, const std::wstring& formatted) override;
    bool sendFormattedText(uint32_t customer, const std::string& formatted) override;

private:
    // Logs "<text> <customer>" at error level and throws std::runtime_error(text).
    [[noreturn]] void fail(const char* text, uint32_t customer);
    void warn(const wchar_t* text);
    // Sends at most 256 bytes of the text, cut at a character boundary, with a warning when cut.
    bool sendBounded(uint32_t customer, const std::string& bytes);

    std::shared_ptr<DidaruzuDovodoro::Logger> m_logger;
};

} // namespace VextrelApplication
