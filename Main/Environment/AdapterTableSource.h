// The operating system's side of the network adapter watcher: the adapter table, the address-change
// notification and the TCP statistics, behind one interface so tests can stand in for the OS.
#pragma once

#include "DidaruzuDovodoro/SystemInterfaceLayer/KernelObject.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace DidaruzuDovodoro {

// Adapter types of the table.
constexpr uint32_t ADAPTER_TYPE_ETHERNET = 6;
constexpr uint32_t ADAPTER_TYPE_IEEE80211 = 71;

// Result of a table read when the system has no adapter at all.
constexpr uint32_t ADAPTER_ERROR_NO_DATA = 232;

// One entry of the adapter table.
struct AdapterInfo {
    std::string name;
    std::string description;
    std::array<uint8_t, 8> address{}; // hardware address; the first six bytes are shown
    uint32_t type = 0;
    std::string ipAddress; // text of the entry's first IP address
};

// Its operations may be called from several threads at once.
class AdapterTableSource {
public:
    virtual ~AdapterTableSource() = default;

    // Replaces table with the system's adapters in table order: 0, ADAPTER_ERROR_NO_DATA when there
    // is none, or another OS error code.
    virtual uint32_t readTable(std::vector<AdapterInfo>& table) = 0;

    // Opens the address-change notification: a handle that a wait finds signalled (and consumes)
    // after an address or link change. Null with error set when it cannot be opened.
    virtual OSIL::OSHandle openChangeNotification(uint32_t& error) = 0;

    // Asks for the next notification on the open handle: 0 or 997 (pending) on success.
    virtual uint32_t requestChangeNotification() = 0;

    // The number of TCP connections now in the established state: 0, or an OS error code.
    virtual uint32_t readEstablishedConnections(uint32_t& count) = 0;
};

// The real system: network interfaces, a routing-socket subscription and the kernel's TCP counters.
std::shared_ptr<AdapterTableSource> createSystemAdapterTableSource();

} // namespace DidaruzuDovodoro
