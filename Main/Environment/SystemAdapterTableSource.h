// The adapter table of a Linux system: network interfaces (getifaddrs and sysfs), a routing
// socket for address and link changes, and the TCP counters of procfs.
#pragma once

#include "DidaruzuDovodoro/SystemInterfaceLayer/Mutex.h"
#include "Main/Environment/AdapterTableSource.h"

#include <string>

namespace DidaruzuDovodoro {

// Ethernet-type interfaces only: wireless ones (a "wireless" or "phy80211" entry in sysfs) are of
// type 71, the others of type 6; loopback, tunnels and the like are left out. The name is the
// interface name, the IP text its first IPv4 address or "0.0.0.0", the order that of the
// interface index. The description stands in for the adapter's product text:
// "Bluetooth Device (Personal Area Network)" for bnep* and pan*, "VMware Virtual Ethernet Adapter"
// for vmnet*, else the name of the interface's driver.
class SystemAdapterTableSource : public AdapterTableSource {
public:
    // The folders are those of the running system unless a test names others.
    explicit SystemAdapterTableSource(std::string sysfsNetRoot = "/sys/class/net",
                                      std::string snmpPath = "/proc/net/snmp");

    uint32_t readTable(std::vector<AdapterInfo>& table) override;
    OSIL::OSHandle openChangeNotification(uint32_t& error) override;
    uint32_t requestChangeNotification() override;
    uint32_t readEstablishedConnections(uint32_t& count) override;

    // The "CurrEstab" column of the "Tcp:" header and value lines of an snmp text; false when the
    // text has no such column or value.
    static bool parseEstablishedConnections(const std::string& snmpText, uint32_t& count);

private:
    std::string driverName(const std::string& interfaceName) const;

    const std::string m_sysfsNetRoot;
    const std::string m_snmpPath;
    OSIL::Mutex m_mutex;
    std::weak_ptr<OSIL::KernelObject> m_notification;
};

} // namespace DidaruzuDovodoro
