// What a headset input stream asks of the object that created it: the input sample rate and
// switching the headset's input of one stream format on and off.
#pragma once

#include <cstdint>

class DRVCOMMStreamOwner {
public:
    virtual uint32_t getInputSampleRate() = 0;
    // Makes the headset send the input audio of that stream format; throws when it cannot.
    virtual void enableInput(uint32_t format) = 0;
    virtual void disableInput(uint32_t format) = 0;

protected:
    ~DRVCOMMStreamOwner() = default;
};
