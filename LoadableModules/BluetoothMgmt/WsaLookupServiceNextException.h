// The stack failed while a device inquiry was running; carries the stack's error code (errno).
#pragma once

#include <stdexcept>

namespace BluetoothMgmt {

class WsaLookupServiceNextException : public std::runtime_error {
public:
    explicit WsaLookupServiceNextException(int errorCode)
        : std::runtime_error("WSALookupServiceNext failed"), m_errorCode(errorCode) {}

    int getErrorCode() const noexcept { return m_errorCode; }

private:
    int m_errorCode;
};

} // namespace BluetoothMgmt
