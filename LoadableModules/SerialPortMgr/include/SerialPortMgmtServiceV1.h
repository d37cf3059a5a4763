// Service "SerialPortMgmtServiceV1": COM port channels by port name ("COM1:"), created on first
// request, owned by the serial port manager and registered with the channel registry.
#pragma once

#include "DidaruzuDovodoro/ServiceDirectory/Service.h"
#include "LoadableModules/CommChannelMgr/include/CommChannelV1.h"

#include <memory>
#include <string>

// Any thread may call it.
class SerialPortMgmtServiceV1 : public DidaruzuDovodoro::Service {
public:
    static constexpr const wchar_t* REGISTRATION_NAME = L"SerialPortMgmtServiceV1";

    // The port's channel, created when first asked for; empty once the manager has shut down.
    virtual std::weak_ptr<CommChannelV2> getOrCreatePort(const std::wstring& portName) = 0;
    // True with out set when the port exists; out is untouched otherwise.
    virtual bool findPort(const std::wstring& portName, std::weak_ptr<CommChannelV2>& out) = 0;

    // getOrCreatePort for callers that take a shared reference (which they should not keep: the
    // manager closes its ports at shutdown).
    std::shared_ptr<CommChannelV2> addSerialPort(const std::wstring& portName) {
        return getOrCreatePort(portName).lock();
    }
};
