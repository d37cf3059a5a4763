// Byte channel interfaces shared by every module that owns or uses a link (COM port, network
// printer, Bluetooth serial link, registry proxy), and the configuration map they exchange.
#pragma once

#include <map>
#include <string>

// Channel configuration: keys compared exactly; a channel acts on the keys it knows and keeps
// the others.
using CommChannelConfig = std::map<std::wstring, std::wstring>;

namespace CommChannelConfigKeys {
inline constexpr wchar_t Baud[] = L"Baud";
inline constexpr wchar_t Parity[] = L"Parity";
inline constexpr wchar_t StopBits[] = L"StopBits";
inline constexpr wchar_t WordLen[] = L"WordLen";
inline constexpr wchar_t FlowControl[] = L"FlowControl";
inline constexpr wchar_t PowerEnabled[] = L"PowerEnabled";
inline constexpr wchar_t Port[] = L"Port";
inline constexpr wchar_t ReadTimeout[] = L"ReadTimeout";
inline constexpr wchar_t WriteTimeout[] = L"WriteTimeout";
inline constexpr wchar_t ReadUntilComplete[] = L"ReadUntilComplete";
inline constexpr wchar_t WriteUntilComplete[] = L"WriteUntilComplete";
inline constexpr wchar_t RxBufferSize[] = L"RxBufferSize";
inline constexpr wchar_t TxBufferSize[] = L"TxBufferSize";
inline constexpr wchar_t MonitorDSR[] = L"MonitorDSR";
// Value words defined beside the keys.
inline constexpr wchar_t Default[] = L"default";
inline constexpr wchar_t Max[] = L"max";
} // namespace CommChannelConfigKeys

// Channels are shared between threads and modules: held by shared pointers, observed through
// weak pointers. Every implementation serialises its own configuration.
class CommChannelV1 {
public:
    CommChannelV1() = default;
    CommChannelV1(const CommChannelV1&) = delete;
    CommChannelV1& operator=(const CommChannelV1&) = delete;
    virtual ~CommChannelV1() = default;

    // Merges items into the stored configuration; stored keys not given stay.
    virtual void setConfig(const CommChannelConfig& items) = 0;
    // Reports the current configuration into out (how much of out is replaced depends on the channel).
    virtual void getConfig(CommChannelConfig& out) = 0;
    virtual void resetConfig() = 0;
    // Number of bytes written.
    virtual int send(const unsigned char* data, int length) = 0;
    // Number of bytes read; 0 when nothing arrived within the read time-out or the link is closed.
    virtual int receive(unsigned char* buffer, int length) = 0;
    // Discards pending input and output; true when done.
    virtual bool purge() { return false; }
    virtual std::wstring getName() = 0;
    virtual void logTimeouts() {}

    // Older spelling of resetConfig used by some callers.
    void clearConfig() { resetConfig(); }
};

// A link that is opened and closed: serial ports and Bluetooth links.
class CommChannelV2 : public CommChannelV1 {
public:
    virtual bool isOpen() = 0;
    // True at once when open; otherwise requests the open and waits up to timeoutMs. A false
    // answer leaves the request running in the background.
    virtual bool open(int timeoutMs) = 0;
    // Waits up to timeoutMs for the link to be open without requesting anything.
    virtual bool waitForOpen(int timeoutMs) = 0;
    // Requests closing and waits for it; true when closed.
    virtual bool close() = 0;
    // On: a failed transfer closes the link and requests a new open; the transfer returns 0.
    virtual void setAutoReconnect(bool on) = 0;

    // Older spelling of setAutoReconnect used by some callers.
    void setAutoConnect(bool on) { setAutoReconnect(on); }
};
