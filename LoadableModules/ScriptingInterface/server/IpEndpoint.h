// IPv4 socket addresses: the endpoint interface the sockets bind and connect with, one IPv4
// endpoint, and an IPv4 address with its host name.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdint>
#include <string>

namespace LanguageComm {

class CSocketEndpoint {
public:
    // The address structure for the system to read, and to fill in.
    virtual const sockaddr* getAddress() const = 0;
    virtual sockaddr* getAddressBuffer() = 0;
    virtual socklen_t getLength() const = 0;

protected:
    ~CSocketEndpoint() = default;
};

// An IPv4 address in network byte order; all ones is none.
class CIpAddress {
public:
    static constexpr uint32_t NONE = 0xFFFFFFFFu;

    explicit CIpAddress(uint32_t networkOrderAddress = NONE);
    // A dotted IPv4 text is taken as it is; any other text is looked up as a host name (a name
    // that is not found leaves no address). Other lookup failures throw CSocketException.
    explicit CIpAddress(const std::string& text);

    uint32_t getAddress() const { return m_address; }
    bool isValid() const { return m_address != NONE; }
    // The host name; asks the host database by address the first time when none is known.
    std::string getName();
    // Dotted text; empty without an address.
    std::string toString() const;

private:
    bool resolveName(const std::string& name);
    bool resolveAddress();

    std::string m_name;
    uint32_t m_address;
    bool m_resolved = false;
};

class CIpEndpoint final : public CSocketEndpoint {
public:
    // Any address, port 0.
    CIpEndpoint();
    // Any local address.
    explicit CIpEndpoint(uint16_t port);
    CIpEndpoint(const std::string& host, uint16_t port);

    void setFamily(uint16_t family) { m_address.sin_family = family; }
    void setPort(uint16_t port) { m_address.sin_port = htons(port); }
    uint16_t getPort() const { return ntohs(m_address.sin_port); }
    void setAddress(const CIpAddress& address) { m_address.sin_addr.s_addr = address.getAddress(); }
    CIpAddress getIpAddress() const { return CIpAddress(m_address.sin_addr.s_addr); }

    const sockaddr* getAddress() const override { return reinterpret_cast<const sockaddr*>(&m_address); }
    sockaddr* getAddressBuffer() override { return reinterpret_cast<sockaddr*>(&m_address); }
    socklen_t getLength() const override { return sizeof m_address; }

private:
    sockaddr_in m_address;
};

// A protocol of the system's protocol table; the number is -1 when it is not there.
class CProtocolEntry {
public:
    explicit CProtocolEntry(const std::string& name);
    explicit CProtocolEntry(int number);
    bool isValid() const { return m_number != -1; }
    const std::string& getName() const { return m_name; }
    int16_t getNumber() const { return m_number; }

private:
    std::string m_name;
    int16_t m_number = -1;
};

// A service of the system's service table; the port (in network byte order, as the table
// gives it) is -1 when it is not there.
class CServiceEntry {
public:
    CServiceEntry(const std::string& name, const std::string& protocol);
    CServiceEntry(uint16_t port, const std::string& protocol);
    bool isValid() const { return m_port != -1; }
    const std::string& getName() const { return m_name; }
    int16_t getPort() const { return m_port; }
    uint16_t getHostOrderPort() const { return ntohs(static_cast<uint16_t>(m_port)); }
    const std::string& getProtocol() const { return m_protocol; }

private:
    std::string m_name;
    int16_t m_port = -1;
    std::string m_protocol;
};

} // namespace LanguageComm
