// The per-device service check over the stack's SDP search.
#include "LoadableModules/BluetoothMgmt/OmbraConnectionHelper.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"

#include <exception>

namespace BluetoothMgmt {

bool OmbraConnectionHelper::deviceHasService(
    const std::shared_ptr<DidaruzuDovodoro::Logger>& logger,
    DidaruzuDovodoro::Platform::Bluetooth::BtStack& stack,
    DidaruzuDovodoro::Platform::Bluetooth::BtAddr address,
    const DidaruzuDovodoro::Platform::Bluetooth::Uuid128& serviceClass) {
    bool found = false;
    try {
        found = stack.hasService(address, serviceClass);
    } catch (const std::exception& e) {
        BRONTHEIM_LOG(logger, warn,
                      L"deviceHasService -- WSALookupServiceBegin() failed. Err: " +
                          DidaruzuDovodoro::OSIL::widen(e.what()));
        return false;
    }
    if (found)
        BRONTHEIM_LOG(logger, info, L"deviceHasService -- WSALookupServiceNext() succeeded");
    else
        BRONTHEIM_LOG(logger, info, L"deviceHasService -- Device does not have the requested service");
    return found;
}

} // namespace BluetoothMgmt
