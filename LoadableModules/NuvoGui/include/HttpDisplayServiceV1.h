// Service "HttpDisplayServiceV1": the browser display of the terminal's screen.
#pragma once

#include "DidaruzuDovodoro/ServiceDirectory/Service.h"

#include <string>

namespace DidaruzuDovodoro {

class HttpDisplayServiceV1 : public virtual Service {
public:
    static constexpr const wchar_t* REGISTRATION_NAME = L"HttpDisplayServiceV1";

    // Shows the page at the address; an empty address clears the display.
    virtual void display(const std::wstring& url) = 0;
};

} // namespace DidaruzuDovodoro
