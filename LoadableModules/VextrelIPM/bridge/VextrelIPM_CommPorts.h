// Comm ports and channels: which physical port each comm client gets, the channels created for
// them and bound to the clients' proxies, and the Bluetooth and headset switches that follow the
// configuration.
#pragma once

#include "LoadableModules/VextrelIPM/bridge/BridgeFrame.h"
#include "lib_vextrel/platform/QXLD_CommPorts.h"

#include <map>
#include <memory>
#include <string>

class CommChannelV1;
class CommChannelMgmtServiceV1;

namespace VextrelApplication::Bridge {

// Client name -> physical port, every client but "Headset"; "" for no port.
using PortAssignment = std::map<std::wstring, std::wstring>;

PortAssignment assignCommPorts();
std::weak_ptr<CommChannelV1> createPortChannel(const std::wstring& port);
void configureCommChannel(const std::wstring& client, std::shared_ptr<CommChannelMgmtServiceV1> service);
std::wstring commClientPort(int index);
std::wstring mapPhysicalPort(const std::wstring& configured);
std::wstring defaultDebugPort();
void clearProxyConfig(std::wstring client);
// Forgets the record of the last settings synchronisation, so the next one is a first run (a module
// made again starts as a freshly loaded one); waits for a running allocation.
void forgetCommClientSync();
// True for a COM port name: three letters, one to three decimal digits, an optional ':'
// ("COM1:", "COM2", "COM10:").
bool isSerialPortName(const std::wstring& port);

// "bt_print" <-> "Printer", "bt_scan" <-> "Barcode", "bt_headset" <-> "Headset"; exact, else "".
std::wstring clientToBtKind(const std::wstring& client);

} // namespace VextrelApplication::Bridge

// Used by the Bluetooth listener adapter.
std::wstring QXLD_btKindToClient(const std::wstring& kind);
