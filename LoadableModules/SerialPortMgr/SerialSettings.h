// The settings record of a COM port (each item optional), its parsing from a channel
// configuration, and the mapping of port names to device paths.
#pragma once

#include "DidaruzuDovodoro/Logging/Logger.h"
#include "LoadableModules/CommChannelMgr/include/CommChannelV1.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace SerialPortMgr {

struct SerialSettings {
    std::optional<uint32_t> baudRate;
    std::optional<uint8_t> dataBits;
    std::optional<uint8_t> stopBits;    // 0 one, 1 two
    std::optional<uint8_t> parity;      // 0 none, 1 odd, 2 even, 3 mark, 4 space
    std::optional<uint8_t> flowControl; // 0 off, 1 hardware handshake
    std::optional<uint32_t> writeConstant;
    std::optional<uint32_t> writeMultiplier;
    std::optional<uint32_t> readConstant;
    std::optional<uint32_t> readMultiplier;
    std::optional<uint32_t> rxQueueSize;
    std::optional<uint32_t> txQueueSize;

    bool operator==(const SerialSettings&) const = default;
};

// Parses the known keys of config into settings; keys not present keep the record's values.
// Throws std::invalid_argument (after a fatal log) on an illegal value; settings may then be
// partly changed, so callers parse into a copy.
void parseSerialConfig(const CommChannelConfig& config, SerialSettings& settings,
                       DidaruzuDovodoro::Logger* logger);

// Write multiplier (ms per byte) of a "Baud" word; false when the word is not in the table.
bool lookupBaud(const std::wstring& word, uint32_t& rate, uint32_t& writeMultiplier);

// Device paths of port names: configured entries first, else "COMn" / "COMn:" (n >= 1, any case)
// -> /dev/ttyS<n-1>; empty when a name has neither.
class SerialPortPaths {
public:
    // Key prefix of the module configuration items that map a port, e.g. "DevicePath.COM1".
    static constexpr wchar_t CONFIG_PREFIX[] = L"DevicePath.";

    // Takes every "DevicePath.<port>" item of a module configuration; a relative path is refused
    // (false, with the offending key in rejected).
    bool configure(const std::map<std::wstring, std::wstring>& items, std::wstring& rejected);
    void set(const std::wstring& portName, const std::string& devicePath);
    std::string resolve(const std::wstring& portName) const;

    static std::string defaultPath(const std::wstring& portName);

private:
    static std::wstring key(const std::wstring& portName);
    std::map<std::wstring, std::string> m_paths;
};

} // namespace SerialPortMgr
