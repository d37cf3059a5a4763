// The Linux adapter table, address-change subscription and TCP counters.
#include "Main/Environment/SystemAdapterTableSource.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/FileSystem.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/OsError.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <linux/ethtool.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <linux/sockios.h>
#include <net/if.h>
#include <net/if_arp.h>
#include <netpacket/packet.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <sstream>

namespace DidaruzuDovodoro {

namespace {

// Builds the adapter table from getifaddrs and sysfs, reports address and link changes through a
// netlink socket, and takes the TCP connection count from an snmp text. The three paths are
// independent, and failures come back as error numbers. A caller opens the change notification and
// holds its handle; the source keeps a weak reference, from which it later tells whether the
// subscription still exists. Reading the table needs no subscription and shares no state with it.
constexpr uint32_t OS_ERROR_INVALID_DATA = 13;

const char* const BLUETOOTH_PAN_DESCRIPTION = "Bluetooth Device (Personal Area Network)";
const char* const VMWARE_DESCRIPTION = "VMware Virtual Ethernet Adapter";

// A text shorter than the prefix is simply unequal: "pa" against "pan" gives false and does not
// throw.
bool startsWith(const std::string& text, const char* prefix) {
    return text.compare(0, std::strlen(prefix), prefix) == 0;
}

bool pathExists(const std::string& path) {
    // stat follows symbolic links, so a link whose target is missing counts as absent, as does a
    // path that cannot be examined.
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

bool readFile(const std::string& path, std::string& content) {
    // Cleared first, so a failed read does not leave the text of an earlier file behind.
    content.clear();
    return OSIL::readWholeFile(path, content) == OSIL::FileReadResult::Ok;
}

// The routing-socket subscription: readable after an address or link change; a wait consumes
// every message that has arrived.
class RoutingChangeObject : public OSIL::KernelObject {
public:
    // Takes over the descriptor: the destructor closes it, so the caller must not.
    explicit RoutingChangeObject(int fd) : m_fd(fd) {}
    ~RoutingChangeObject() override { ::close(m_fd); }
    RoutingChangeObject(const RoutingChangeObject&) = delete;
    RoutingChangeObject& operator=(const RoutingChangeObject&) = delete;

    int pollDescriptor() const override { return m_fd; }

    // Reads until the socket is empty, so a burst of messages ends in a single true. Messages left
    // behind would keep the descriptor readable and wake the next wait for a change already
    // reported. Their content is not examined, so a message cut off by the buffer does no harm.
    bool tryAcquire() override {
        bool changed = false;
        char buffer[8192];
        for (;;) {
            const ssize_t got = ::recv(m_fd, buffer, sizeof(buffer), MSG_DONTWAIT);
            if (got > 0) {
                changed = true;
                continue;
            }
            // A signal interrupted the call before any data came; the queue may still hold
            // messages, so read again.
            if (got < 0 && errno == EINTR)
                continue;
            // An overrun lost messages: the table has changed in some way.
            if (got < 0 && errno == ENOBUFS) {
                changed = true;
                continue;
            }
            // Reached when nothing is left to read or on another error; a change seen earlier in
            // the loop is still reported.
            return changed;
        }
    }

private:
    const int m_fd;
};

} // namespace

std::shared_ptr<AdapterTableSource> createSystemAdapterTableSource() {
    return std::make_shared<SystemAdapterTableSource>();
}

SystemAdapterTableSource::SystemAdapterTableSource(std::string sysfsNetRoot, std::string snmpPath)
    : m_sysfsNetRoot(std::move(sysfsNetRoot)), m_snmpPath(std::move(snmpPath)) {}

// Tries the sysfs driver link, then the driver's own answer, then falls back to the interface
// name, so a non-empty name never yields an empty description.
std::string SystemAdapterTableSource::driverName(const std::string& interfaceName) const {
    char link[4096];
    const std::string driverLink = m_sysfsNetRoot + "/" + interfaceName + "/device/driver";
    const ssize_t length = ::readlink(driverLink.c_str(), link, sizeof(link) - 1);
    if (length > 0) {
        // readlink writes no terminating zero, so the length it returns must bound the text. A
        // target of "../../bus/pci/drivers/e1000e" gives "e1000e".
        const std::string target(link, static_cast<size_t>(length));
        const size_t slash = target.find_last_of('/');
        return slash == std::string::npos ? target : target.substr(slash + 1);
    }
    // Virtual interfaces have no device: ask the driver itself.
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd >= 0) {
        ethtool_drvinfo info{};
        info.cmd = ETHTOOL_GDRVINFO;
        ifreq request{};
        // The request starts zeroed and at most IFNAMSIZ - 1 characters are copied, which keeps
        // the name terminated.
        std::strncpy(request.ifr_name, interfaceName.c_str(), IFNAMSIZ - 1);
        request.ifr_data = reinterpret_cast<char*>(&info);
        // An empty driver name counts as no answer, so the fallback below applies.
        const bool known = ::ioctl(fd, SIOCETHTOOL, &request) == 0 && info.driver[0] != '\0';
        ::close(fd);
        if (known)
            return std::string(info.driver, strnlen(info.driver, sizeof(info.driver)));
    }
    return interfaceName;
}

// Works in two passes: the first gathers the entries of getifaddrs by interface name, the second
// keeps the Ethernet ones and describes them from sysfs. The list is freed in between, so
// everything needed later is copied out.
uint32_t SystemAdapterTableSource::readTable(std::vector<AdapterInfo>& table) {
    table.clear();
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0)
        return OSIL::lastOsError();

    struct Interface {
        unsigned index = 0;
        bool hasLinkLayer = false;
        unsigned short hardwareType = 0;
        std::array<uint8_t, 8> address{};
        std::string ipAddress;
    };
    // getifaddrs gives one entry per address, so an interface with a link-layer and an IPv4
    // address comes up at least twice; the name brings its entries together.
    std::map<std::string, Interface> interfaces;
    for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
        if (entry->ifa_name == nullptr)
            continue;
        Interface& interface = interfaces[entry->ifa_name];
        // An interface may have an entry without an address. Its record has been made above, so it
        // can still reach the table.
        if (entry->ifa_addr == nullptr)
            continue;
        if (entry->ifa_addr->sa_family == AF_PACKET) {
            const auto* link = reinterpret_cast<const sockaddr_ll*>(entry->ifa_addr);
            interface.hasLinkLayer = true;
            interface.hardwareType = link->sll_hatype;
            interface.index = static_cast<unsigned>(link->sll_ifindex);
            // The reported length may exceed the eight bytes kept, so it is capped. A six-byte MAC
            // address leaves the last two bytes zero.
            const size_t length = std::min<size_t>(link->sll_halen, interface.address.size());
            std::copy_n(link->sll_addr, length, interface.address.begin());
        } else if (entry->ifa_addr->sa_family == AF_INET && interface.ipAddress.empty()) {
            char text[INET_ADDRSTRLEN] = {};
            const auto* address = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
            if (::inet_ntop(AF_INET, &address->sin_addr, text, sizeof(text)) != nullptr)
                interface.ipAddress = text;
        }
    }
    ::freeifaddrs(list);

    std::vector<std::pair<unsigned, AdapterInfo>> found;
    for (auto& [name, interface] : interfaces) {
        const std::string folder = m_sysfsNetRoot + "/" + name;
        std::string typeText;
        // Stays -1 when sysfs gives no usable number; the type from the link-layer entry is then
        // taken instead.
        int hardwareType = -1;
        if (readFile(folder + "/type", typeText)) {
            try {
                // stoi stops at the line end, so "1\n" gives 1, which is ARPHRD_ETHER and passes
                // the check below. Loopback reads 772 and is left out.
                hardwareType = std::stoi(typeText);
            } catch (const std::exception&) {
            }
        }
        if (hardwareType < 0 && interface.hasLinkLayer)
            hardwareType = interface.hardwareType;
        if (hardwareType != ARPHRD_ETHER)
            continue;

        AdapterInfo info;
        info.name = name;
        info.type = pathExists(folder + "/wireless") || pathExists(folder + "/phy80211")
                        ? ADAPTER_TYPE_IEEE80211
                        : ADAPTER_TYPE_ETHERNET;
        if (startsWith(name, "bnep") || startsWith(name, "pan"))
            info.description = BLUETOOTH_PAN_DESCRIPTION;
        else if (startsWith(name, "vmnet"))
            info.description = VMWARE_DESCRIPTION;
        else
            info.description = driverName(name);
        info.address = interface.address;
        info.ipAddress = interface.ipAddress.empty() ? std::string("0.0.0.0") : interface.ipAddress;
        // An index of 0 means that no link-layer entry was seen, so the system is asked by name.
        const unsigned index = interface.index != 0 ? interface.index : ::if_nametoindex(name.c_str());
        found.emplace_back(index, std::move(info));
    }
    // The map delivers names in text order, "eth10" before "eth2"; sorting by index replaces that.
    // Entries with equal indexes keep their name order.
    std::stable_sort(found.begin(), found.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto& entry : found)
        table.push_back(std::move(entry.second));
    // An empty table is reported as an error of its own, so success implies at least one adapter.
    return table.empty() ? ADAPTER_ERROR_NO_DATA : OSIL::OS_ERROR_SUCCESS;
}

OSIL::OSHandle SystemAdapterTableSource::openChangeNotification(uint32_t& error) {
    const int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
    if (fd < 0) {
        error = OSIL::lastOsError();
        return nullptr;
    }
    sockaddr_nl address{};
    address.nl_family = AF_NETLINK;
    // Link changes and IPv4 address changes are subscribed to; a change of IPv6 addresses alone
    // sends nothing here.
    address.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR;
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
        // Taken before the close, which could overwrite errno.
        error = OSIL::lastOsError();
        ::close(fd);
        return nullptr;
    }
    // From here the object owns the descriptor, which is closed when the last handle to it goes.
    auto notification = std::make_shared<RoutingChangeObject>(fd);
    OSIL::Guard guard(m_mutex);
    // Held weakly, so the source does not prolong the subscription. A later call replaces the
    // reference, and requestChangeNotification then judges the newer one.
    m_notification = notification;
    error = OSIL::OS_ERROR_SUCCESS;
    return notification;
}

uint32_t SystemAdapterTableSource::requestChangeNotification() {
    // The subscription stays armed once bound; only a closed one cannot deliver.
    OSIL::Guard guard(m_mutex);
    return m_notification.expired() ? OSIL::OS_ERROR_INVALID_HANDLE : OSIL::OS_ERROR_SUCCESS;
}

uint32_t SystemAdapterTableSource::readEstablishedConnections(uint32_t& count) {
    std::string text;
    // Reset so that a value left by an earlier call is not taken for the cause. If the read fails
    // without setting errno, the file counts as not found.
    errno = 0;
    if (!readFile(m_snmpPath, text))
        return errno != 0 ? OSIL::lastOsError() : OSIL::OS_ERROR_FILE_NOT_FOUND;
    return parseEstablishedConnections(text, count) ? OSIL::OS_ERROR_SUCCESS : OS_ERROR_INVALID_DATA;
}

// Pairs the first "Tcp:" line, the column names, with the second, the values. From "Tcp:
// ActiveOpens CurrEstab" and "Tcp: 12 5" the column is at position 1, so count becomes 5. On
// false, count is left as it was.
bool SystemAdapterTableSource::parseEstablishedConnections(const std::string& snmpText, uint32_t& count) {
    std::istringstream lines(snmpText);
    std::string line;
    std::vector<std::string> header;
    while (std::getline(lines, line)) {
        // The colon belongs to the prefix, so a line starting with "TcpExt:" is passed over.
        if (!startsWith(line, "Tcp:"))
            continue;
        std::istringstream words(line.substr(4));
        std::vector<std::string> fields;
        for (std::string word; words >> word;)
            fields.push_back(word);
        if (header.empty()) {
            header = std::move(fields);
            continue;
        }
        const auto column = std::find(header.begin(), header.end(), "CurrEstab");
        const size_t position = static_cast<size_t>(column - header.begin());
        // The value line may be shorter than the header, so the position is checked against it
        // too.
        if (column == header.end() || position >= fields.size())
            return false;
        try {
            size_t used = 0;
            const unsigned long value = std::stoul(fields[position], &used);
            // The whole word must be a number: "5x" uses one of two characters and is refused. So
            // is a value that does not fit 32 bits, rather than being cut down.
            if (used != fields[position].size() || value > 0xFFFFFFFFul)
                return false;
            count = static_cast<uint32_t>(value);
            return true;
        } catch (const std::exception&) {
            return false;
        }
    }
    // The text ended before a value line followed the header.
    return false;
}

} // namespace DidaruzuDovodoro
