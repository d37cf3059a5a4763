// A serial device: line settings, time-outs, modem lines and synchronous transfers, with a
// termios implementation and room for a scripted one in tests.
#pragma once

#include "DidaruzuDovodoro/SystemInterfaceLayer/KernelObject.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace DidaruzuDovodoro::OSIL {

// Line settings of an open port (the fields of the driver's control block that the channel sets).
struct SerialLineSettings {
    enum Parity : uint8_t { NONE = 0, ODD = 1, EVEN = 2, MARK = 3, SPACE = 4 };
    enum StopBits : uint8_t { ONE = 0, TWO = 1 };
    enum Flow : uint8_t { FLOW_OFF = 0, FLOW_HANDSHAKE = 1 };

    uint32_t baudRate = 9600;
    uint8_t dataBits = 8; // 5 to 8; other values give 8
    uint8_t parity = NONE;
    bool parityCheck = false;
    uint8_t stopBits = ONE;
    uint8_t flow = FLOW_OFF;
    // XON/XOFF flow control of output (the device pauses on XOFF) and of input.
    bool xonXoffOutput = false;
    bool xonXoffInput = false;
    uint8_t xonChar = 0x11;
    uint8_t xoffChar = 0x13;
};

// Total time-outs in milliseconds, as ReadFile and WriteFile honour them: a transfer of n bytes
// ends after constant + multiplier * n ms with what has moved; 0 and 0 means no limit. A read
// interval of MAXIMUM_INTERVAL with zero totals returns at once with what is waiting.
struct SerialTimeouts {
    static constexpr uint32_t MAXIMUM_INTERVAL = 0xFFFFFFFFu;

    uint32_t readInterval = 0;
    uint32_t readMultiplier = 0;
    uint32_t readConstant = 0;
    uint32_t writeMultiplier = 0;
    uint32_t writeConstant = 0;
};

// Every operation answers 0 or an errno value. One reader and one writer may transfer at the same
// time; the other operations are called by the device's owner with transfers excluded, except
// cancelTransfers, which any thread may call to make running transfers return early.
class SerialDevice {
public:
    virtual ~SerialDevice() = default;

    // Opens the device exclusively; fails when another program holds it.
    virtual int open(const std::string& devicePath) = 0;
    virtual int close() = 0;
    virtual bool isOpen() const = 0;

    virtual int getLine(SerialLineSettings& settings) = 0;
    virtual int setLine(const SerialLineSettings& settings) = 0;
    virtual int getTimeouts(SerialTimeouts& timeouts) = 0;
    virtual int setTimeouts(const SerialTimeouts& timeouts) = 0;
    // Driver queue sizes; a hint the device may only record.
    virtual int setQueues(uint32_t rxBytes, uint32_t txBytes) = 0;
    // Discards pending input and output.
    virtual int purge() = 0;
    // DSR line; a device without modem lines reports it high.
    virtual int getDsr(bool& dsrHigh) = 0;

    // Synchronous transfers within the time-outs: done is the count moved, also on failure.
    virtual int read(unsigned char* buffer, size_t length, size_t& done) = 0;
    virtual int write(const unsigned char* data, size_t length, size_t& done) = 0;
    virtual void cancelTransfers() = 0;

    // Signalled while the open line has hung up or failed (the device vanished); null when closed.
    virtual OSHandle hangupHandle() = 0;
};

using SerialDeviceFactory = std::function<std::shared_ptr<SerialDevice>()>;

// The termios device.
std::shared_ptr<SerialDevice> createTermiosSerialDevice();

// Errors of open that mean "busy or absent for now, retry later" (the port counts as in use).
bool isPortInUseError(int error);

} // namespace DidaruzuDovodoro::OSIL
