// createBtStack: the backend by name.
#include "Platform/Bluetooth/BluezStack.h"
#include "Platform/Bluetooth/BtStack.h"
#include "Platform/Bluetooth/SimStack.h"

#include <stdexcept>

namespace DidaruzuDovodoro::Platform::Bluetooth {

std::shared_ptr<BtStack> createBtStack(const std::string& kind, const std::string& simDeviceFile) {
    if (kind == "sim")
        return std::make_shared<SimBtStack>(simDeviceFile);
    if (kind == "bluez")
        return createBluezStack();
    throw std::invalid_argument("Unknown Bluetooth stack \"" + kind + "\" (bluez or sim)");
}

} // namespace DidaruzuDovodoro::Platform::Bluetooth
