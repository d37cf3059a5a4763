// Service "DidaruzuDovodoro::IndicatorServiceV1": the terminal's status light on the display.
#pragma once

#include "DidaruzuDovodoro/ServiceDirectory/Service.h"

#include <cstdint>

namespace DidaruzuDovodoro {

class IndicatorServiceV1 : public virtual Service {
public:
    static constexpr const wchar_t* REGISTRATION_NAME = L"DidaruzuDovodoro::IndicatorServiceV1";

    // Lamp states of the terminal library: 1 off (picture 0); 5 green, 6 red, 9 orange steady
    // (pictures 1, 2, 3); 2 green, 3, 4 and 7 red, 8 and 10 orange flashing (that picture
    // alternating with picture 0). Other values change nothing.
    virtual void setIndicator(int32_t state) = 0;
    // Period of the next flashing state.
    virtual void setBlinkInterval(int32_t milliseconds) = 0;
    // The last steady picture when it is 2 to 5 (3: orange, the terminal is busy), else 0; a
    // running blink does not change it.
    virtual int32_t getIndicatorState() = 0;

    // Names the voice client's bridge uses.
    void setIndicatorState(int32_t state) { setIndicator(state); }
    void setFlashPeriod(int32_t milliseconds) { setBlinkInterval(milliseconds); }
};

} // namespace DidaruzuDovodoro
