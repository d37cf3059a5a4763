// Stands in for the BlueZ backend in a build without it: the stack cannot start.
#include "Platform/Bluetooth/BluezStack.h"

namespace DidaruzuDovodoro::Platform::Bluetooth {

std::shared_ptr<BtStack> createBluezStack(const BluezStackOptions&) {
    throw BtStackError("The BlueZ backend is not part of this build", EAFNOSUPPORT);
}

std::shared_ptr<BtStack> createBluezStack() {
    return createBluezStack(BluezStackOptions{});
}

} // namespace DidaruzuDovodoro::Platform::Bluetooth
