// Service "DidaruzuDovodoro::IndicatorServiceV1": the terminal's status light on the display.
#pragma once

#include "DidaruzuDovodoro/ServiceDirectory/Service.h"

#include <cstdint>

namespace DidaruzuDovodoro {

class IndicatorServiceV1 : public virtual Service {
public:
    static constexpr const wchar_t* REGISTRATION_NAME = L"DidaruzuDovodoro::IndicatorServiceV1";

    // Terminal library state codes: 1 off, 5, 6 and 9 steady colours 1 to 3; 2 flashes colour 1;
    // 3, 4 and 7 colour 2; 8 and 10 colour 3; other values do nothing.
    virtual void setIndicator(int32_t state) = 0;
    // Period of the next flashing state.
    virtual void setBlinkInterval(int32_t milliseconds) = 0;
    // The last steady-colour code when it is 2 to 7, 9 or 10, else 0.
    virtual int32_t getIndicatorState() = 0;

    // Names the voice client's bridge uses.
    void setIndicatorState(int32_t state) { setIndicator(state); }
    void setFlashPeriod(int32_t milliseconds) { setBlinkInterval(milliseconds); }
};

} // namespace DidaruzuDovodoro
