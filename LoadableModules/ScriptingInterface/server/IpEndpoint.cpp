// IPv4 endpoints and addresses over the resolver's host, protocol and service databases.
#include "LoadableModules/ScriptingInterface/server/IpEndpoint.h"

#include "LoadableModules/ScriptingInterface/server/SocketException.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/SocketErrors.h"

#include <arpa/inet.h>
#include <netdb.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace LanguageComm {

namespace {

using DidaruzuDovodoro::OSIL::SOCKET_HOST_NOT_FOUND;
using DidaruzuDovodoro::OSIL::SOCKET_NO_DATA;
using DidaruzuDovodoro::OSIL::SOCKET_NO_RECOVERY;
using DidaruzuDovodoro::OSIL::SOCKET_TRY_AGAIN;

int hostErrorCode(int hostError) {
    switch (hostError) {
    case HOST_NOT_FOUND:
        return SOCKET_HOST_NOT_FOUND;
    case TRY_AGAIN:
        return SOCKET_TRY_AGAIN;
    case NO_RECOVERY:
        return SOCKET_NO_RECOVERY;
    default:
        return SOCKET_NO_DATA;
    }
}

// Runs one reentrant database lookup, growing its scratch buffer while the system asks for more.
// The entry found points into the buffer.
template <class Lookup> bool lookupWithBuffer(std::vector<char>& scratch, Lookup lookup) {
    scratch.resize(1024);
    for (;;) {
        const int result = lookup(scratch);
        if (result != ERANGE)
            return result == 0;
        if (scratch.size() >= (1u << 20))
            return false;
        scratch.resize(scratch.size() * 2);
    }
}

} // namespace

CIpAddress::CIpAddress(uint32_t networkOrderAddress) : m_address(networkOrderAddress) {}

CIpAddress::CIpAddress(const std::string& text) : m_address(NONE) {
    in_addr parsed{};
    if (inet_pton(AF_INET, text.c_str(), &parsed) == 1)
        m_address = parsed.s_addr;
    else
        resolveName(text);
}

bool CIpAddress::resolveName(const std::string& name) {
    m_resolved = true;
    hostent entry{};
    hostent* found = nullptr;
    int hostError = 0;
    std::vector<char> scratch;
    lookupWithBuffer(scratch, [&](std::vector<char>& buffer) {
        return gethostbyname_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found, &hostError);
    });
    if (found == nullptr || found->h_addrtype != AF_INET || found->h_addr_list[0] == nullptr) {
        const int code = found != nullptr ? SOCKET_NO_DATA : hostErrorCode(hostError);
        m_name.clear();
        m_address = NONE;
        if (code == SOCKET_HOST_NOT_FOUND || code == SOCKET_TRY_AGAIN || code == SOCKET_NO_DATA)
            return false;
        throw CSocketException(code);
    }
    m_name = found->h_name ? found->h_name : "";
    std::memcpy(&m_address, found->h_addr_list[0], sizeof m_address);
    return true;
}

bool CIpAddress::resolveAddress() {
    m_resolved = true;
    hostent entry{};
    hostent* found = nullptr;
    int hostError = 0;
    const in_addr address{m_address};
    std::vector<char> scratch;
    lookupWithBuffer(scratch, [&](std::vector<char>& buffer) {
        return gethostbyaddr_r(&address, sizeof address, AF_INET, &entry, buffer.data(), buffer.size(),
                               &found, &hostError);
    });
    if (found == nullptr) {
        const int code = hostErrorCode(hostError);
        m_name.clear();
        if (code == SOCKET_HOST_NOT_FOUND || code == SOCKET_TRY_AGAIN || code == SOCKET_NO_DATA)
            return false;
        throw CSocketException(code);
    }
    m_name = found->h_name ? found->h_name : "";
    return true;
}

std::string CIpAddress::getName() {
    if (!m_resolved && m_address != NONE)
        resolveAddress();
    return m_name;
}

std::string CIpAddress::toString() const {
    if (m_address == NONE)
        return "";
    char text[INET_ADDRSTRLEN] = {};
    const in_addr address{m_address};
    inet_ntop(AF_INET, &address, text, sizeof text);
    return text;
}

CIpEndpoint::CIpEndpoint() : CIpEndpoint(uint16_t{0}) {}

CIpEndpoint::CIpEndpoint(uint16_t port) : m_address{} {
    m_address.sin_family = AF_INET;
    m_address.sin_port = htons(port);
    m_address.sin_addr.s_addr = htonl(INADDR_ANY);
}

CIpEndpoint::CIpEndpoint(const std::string& host, uint16_t port) : CIpEndpoint(port) {
    setAddress(CIpAddress(host));
}

CProtocolEntry::CProtocolEntry(const std::string& name) {
    protoent entry{};
    protoent* found = nullptr;
    std::vector<char> scratch;
    lookupWithBuffer(scratch, [&](std::vector<char>& buffer) {
        return getprotobyname_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found);
    });
    if (found != nullptr) {
        m_name = found->p_name;
        m_number = static_cast<int16_t>(found->p_proto);
    }
}

CProtocolEntry::CProtocolEntry(int number) {
    protoent entry{};
    protoent* found = nullptr;
    std::vector<char> scratch;
    lookupWithBuffer(scratch, [&](std::vector<char>& buffer) {
        return getprotobynumber_r(number, &entry, buffer.data(), buffer.size(), &found);
    });
    if (found != nullptr) {
        m_name = found->p_name;
        m_number = static_cast<int16_t>(found->p_proto);
    }
}

CServiceEntry::CServiceEntry(const std::string& name, const std::string& protocol) {
    servent entry{};
    servent* found = nullptr;
    std::vector<char> scratch;
    lookupWithBuffer(scratch, [&](std::vector<char>& buffer) {
        return getservbyname_r(name.c_str(), protocol.c_str(), &entry, buffer.data(), buffer.size(), &found);
    });
    if (found != nullptr) {
        m_name = found->s_name;
        m_port = static_cast<int16_t>(found->s_port);
        m_protocol = found->s_proto;
    }
}

CServiceEntry::CServiceEntry(uint16_t port, const std::string& protocol) {
    servent entry{};
    servent* found = nullptr;
    std::vector<char> scratch;
    lookupWithBuffer(scratch, [&](std::vector<char>& buffer) {
        return getservbyport_r(htons(port), protocol.c_str(), &entry, buffer.data(), buffer.size(), &found);
    });
    if (found != nullptr) {
        m_name = found->s_name;
        m_port = static_cast<int16_t>(found->s_port);
        m_protocol = found->s_proto;
    }
}

} // namespace LanguageComm
