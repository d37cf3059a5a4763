// What the controller uses of the voice client's socket sender, as a narrow view, and its
// registration string. A service registered under the name is used when it implements the view;
// otherwise it counts as missing.
#pragma once

#include "DidaruzuDovodoro/ServiceDirectory/Service.h"

#include <cstdint>
#include <memory>
#include <string>

namespace DidaruzuDovodoro::Audio {

inline constexpr const wchar_t* SOCKET_SEND_SERVICE_NAME = L"SocketSendServiceV1";

// "SocketSendServiceV1": sends text to a socket customer; an unknown customer
// throws std::runtime_error.
class SocketSendView : public virtual Service {
public:
    // Sends the text as it stands (the caller ends it with "\n").
    virtual void sendText(int32_t customerId, const std::wstring& text) = 0;
};

} // namespace DidaruzuDovodoro::Audio
