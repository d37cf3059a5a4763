// Service "BacklightServiceV1": the display backlight's idle timer.
#pragma once

#include "DidaruzuDovodoro/ServiceDirectory/Service.h"

class BacklightServiceV1 : public virtual DidaruzuDovodoro::Service {
public:
    static constexpr const wchar_t* REGISTRATION_NAME = L"BacklightServiceV1";

    // User activity: the idle time starts again.
    virtual void resetIdleTimer() = 0;
    // Holds the idle timer (during a recognizer training operation) until enableIdleTimer.
    virtual void stopIdleTimer() = 0;
    virtual void enableIdleTimer() = 0;
};
