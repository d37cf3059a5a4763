#include "LoadableModules/VextrelIPM/services/SocketSendServiceImpl.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "LoadableModules/VextrelIPM/bridge/BridgeFrame.h"
#include "lib_vextrel/SockSend/SOCKSEND.h"

#include <cstring>
#include <stdexcept>
#include <utility>

namespace VextrelApplication {

namespace {

constexpr const char* SENDER_NAME = "SocketSendService";

} // namespace

SocketSendServiceImpl::SocketSendServiceImpl(std::shared_ptr<DidaruzuDovodoro::Logger> logger)
    : m_logger(std::move(logger)) {}

bool SocketSendServiceImpl::isValidCustomer(uint32_t customer) const {
    return customer <= CUSTOMER_EXTRA_1;
}

void SocketSendServiceImpl::fail(const char* text, uint32_t customer) {
    BRONTHEIM_LOG(m_logger, error, DidaruzuDovodoro::OSIL::widen(text) + L" " + std::to_wstring(customer));
    throw std::runtime_error(text);
}

void SocketSendServiceImpl::warn(const wchar_t* text) {
    BRONTHEIM_LOG(m_logger, warn, text);
}

void SocketSendServiceImpl::updateConfiguration() {
    if (SOCKSEND_updateConfiguration() != 0) {
        constexpr const char* text = "Socket send service could not read configuration";
        BRONTHEIM_LOG(m_logger, error, DidaruzuDovodoro::OSIL::widen(text));
        throw std::runtime_error(text);
    }
}

bool SocketSendServiceImpl::isWritable(uint32_t customer) {
    if (!isValidCustomer(customer))
        fail("Cannot check writable for invalid customer", customer);
    return SOCKSEND_isChannelEnabled(customer);
}

bool SocketSendServiceImpl::closeAllSockets() {
    return SOCKSEND_closeAllSockets() == 0;
}

bool SocketSendServiceImpl::sendBuffer(uint32_t customer, const void* data, uint32_t length) {
    if (!isValidCustomer(customer))
        fail("Cannot send buffer to invalid customer", customer);
    if (!data)
        fail("Cannot send null buffer to customer", customer);
    if (length == 0)
        fail("Cannot send empty buffer to customer", customer);
    if (SOCKSEND_sendBuffer(customer, SENDER_NAME, data, length) != 0)
        fail("Failed to send buffer to customer", customer);
    return true;
}

bool SocketSendServiceImpl::sendBounded(uint32_t customer, const std::string& bytes) {
    char field[MAX_SEND_LENGTH + 1];
    const size_t length = Bridge::copyBoundedUtf8(field, sizeof field, bytes);
    if (length < bytes.size())
        warn(L"Socket send service is truncating a string");
    return sendBuffer(customer, field, static_cast<uint32_t>(length));
}

bool SocketSendServiceImpl::sendString(uint32_t customer, const std::wstring& text) {
    if (!isValidCustomer(customer))
        fail("Cannot send string to invalid customer", customer);
    return sendBounded(customer, DidaruzuDovodoro::OSIL::narrow(text));
}

bool SocketSendServiceImpl::sendString(uint32_t customer, const wchar_t* text) {
    if (!text)
        fail("Cannot send null string to customer", customer);
    return sendString(customer, std::wstring(text));
}

bool SocketSendServiceImpl::sendString(uint32_t customer, const std::string& text) {
    return sendString(customer, text.c_str());
}

bool SocketSendServiceImpl::sendString(uint32_t customer, const char* text) {
    if (!isValidCustomer(customer))
        fail("Cannot send string to invalid customer", customer);
    if (!text)
        fail("Cannot send null string to customer", customer);
    return sendBounded(customer, std::string(text));
}

bool SocketSendServiceImpl::sendFormattedText(uint32_t customer, const std::wstring& formatted) {
    if (!isValidCustomer(customer))
        fail("Cannot send formatted string to invalid customer", customer);
    if (formatted.size() > MAX_SEND_LENGTH) {
        warn(L"Socket send service is truncating a formatted string");
        return sendString(customer, formatted.substr(0, MAX_SEND_LENGTH));
    }
    return sendString(customer, formatted);
}

bool SocketSendServiceImpl::sendFormattedText(uint32_t customer, const std::string& formatted) {
    if (!isValidCustomer(customer))
        fail("Cannot send formatted string to invalid customer", customer);
    char field[MAX_SEND_LENGTH + 1];
    const size_t length = Bridge::copyBoundedUtf8(field, sizeof field, formatted);
    if (length < formatted.size())
        warn(L"Socket send service is truncating a formatted string");
    return sendBuffer(customer, field, static_cast<uint32_t>(length));
}

} // namespace VextrelApplication
