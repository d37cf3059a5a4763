// The per-device service check of a device inquiry: an SDP search for one service class.
#pragma once

#include "DidaruzuDovodoro/Logging/Logger.h"
#include "Platform/Bluetooth/BtStack.h"

#include <memory>

namespace BluetoothMgmt {

class OmbraConnectionHelper {
public:
    // The caller holds the service mutex. A search the stack cannot run counts as "no service".
    static bool deviceHasService(const std::shared_ptr<DidaruzuDovodoro::Logger>& logger,
                                 DidaruzuDovodoro::Platform::Bluetooth::BtStack& stack,
                                 DidaruzuDovodoro::Platform::Bluetooth::BtAddr address,
                                 const DidaruzuDovodoro::Platform::Bluetooth::Uuid128& serviceClass);
};

} // namespace BluetoothMgmt
