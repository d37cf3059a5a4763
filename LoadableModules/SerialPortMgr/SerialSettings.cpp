// Parsing of serial channel configuration items and the port-name to device-path table.
#include "LoadableModules/SerialPortMgr/SerialSettings.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"

#include <stdexcept>

namespace SerialPortMgr {

namespace {

struct BaudWord {
    const wchar_t* word;
    uint32_t rate;
    uint32_t writeMultiplier;
};

constexpr BaudWord BAUD_WORDS[] = {
    {L"110", 110, 120},     {L"300", 300, 40},      {L"600", 600, 20},    {L"1200", 1200, 10},
    {L"2400", 2400, 5},     {L"4800", 4800, 3},     {L"9600", 9600, 2},   {L"14400", 14400, 2},
    {L"19200", 19200, 1},   {L"38400", 38400, 1},   {L"56000", 56000, 1}, {L"57600", 57600, 0},
    {L"115200", 115200, 0}, {L"230400", 230400, 0},
};

const std::wstring* find(const CommChannelConfig& config, const wchar_t* key) {
    auto it = config.find(key);
    return it == config.end() ? nullptr : &it->second;
}

[[noreturn]] void illegal(DidaruzuDovodoro::Logger* logger, const wchar_t* logText, const std::wstring& value,
                          const char* what) {
    BRONTHEIM_LOG(logger, fatal, logText + value);
    throw std::invalid_argument(what);
}

bool isWord(const std::wstring& value, std::initializer_list<const wchar_t*> words) {
    for (const wchar_t* word : words) {
        if (DidaruzuDovodoro::OSIL::equalsNoCase(value, word))
            return true;
    }
    return false;
}

uint32_t decimal(const std::wstring& value) {
    return static_cast<uint32_t>(DidaruzuDovodoro::OSIL::parseLeadingInteger(value));
}

} // namespace

bool lookupBaud(const std::wstring& word, uint32_t& rate, uint32_t& writeMultiplier) {
    for (const BaudWord& entry : BAUD_WORDS) {
        if (word == entry.word) {
            rate = entry.rate;
            writeMultiplier = entry.writeMultiplier;
            return true;
        }
    }
    return false;
}

void parseSerialConfig(const CommChannelConfig& config, SerialSettings& settings,
                       DidaruzuDovodoro::Logger* logger) {
    using namespace CommChannelConfigKeys;
    if (const std::wstring* value = find(config, Baud)) {
        uint32_t rate = 0;
        uint32_t multiplier = 0;
        if (!lookupBaud(*value, rate, multiplier))
            illegal(logger, L"Illegal baud rate parameter: ", *value, "Illegal baud rate parameter");
        settings.baudRate = rate;
        settings.writeMultiplier = multiplier;
    }
    if (const std::wstring* value = find(config, ReadTimeout)) {
        settings.readConstant = decimal(*value);
        settings.readMultiplier = 0;
    }
    if (const std::wstring* value = find(config, WriteTimeout)) {
        settings.writeConstant = decimal(*value);
        settings.writeMultiplier = 0;
    }
    if (const std::wstring* value = find(config, Parity)) {
        if (isWord(*value, {L"1", L"NO", L"NONE"}))
            settings.parity = 0;
        else if (isWord(*value, {L"2", L"ODD"}))
            settings.parity = 1;
        else if (isWord(*value, {L"3", L"EVEN"}))
            settings.parity = 2;
        else if (isWord(*value, {L"4", L"MARK"}))
            settings.parity = 3;
        else if (isWord(*value, {L"5", L"SPACE"}))
            settings.parity = 4;
        else
            illegal(logger, L"Illegal parity parameter: ", *value, "illegal parity parameter");
    }
    if (const std::wstring* value = find(config, WordLen)) {
        if (*value == L"7")
            settings.dataBits = 7;
        else if (*value == L"8")
            settings.dataBits = 8;
        else
            illegal(logger, L"Illegal data bits parameter: ", *value, "illegal data bits parameter");
    }
    if (const std::wstring* value = find(config, StopBits)) {
        if (isWord(*value, {L"1", L"ONE"}))
            settings.stopBits = 0;
        else if (isWord(*value, {L"2", L"TWO"}))
            settings.stopBits = 1;
        else
            illegal(logger, L"Illegal stop bits parameter: ", *value, "illegal stop bits parameter");
    }
    if (const std::wstring* value = find(config, FlowControl)) {
        if (isWord(*value, {L"0", L"DISABLE", L"NONE"}))
            settings.flowControl = 0;
        else if (isWord(*value, {L"2", L"HANDSHAKE", L"AUTO"}))
            settings.flowControl = 1;
        else
            illegal(logger, L"Illegal flow control parameter: ", *value, "Illegal flow control parameter.");
    }
    if (const std::wstring* value = find(config, L"RxQueueSizeBytes"))
        settings.rxQueueSize = decimal(*value);
    if (const std::wstring* value = find(config, L"TxQueueSizeBytes"))
        settings.txQueueSize = decimal(*value);
}

std::wstring SerialPortPaths::key(const std::wstring& portName) {
    std::wstring name = DidaruzuDovodoro::OSIL::toUpper(portName);
    if (!name.empty() && name.back() == L':')
        name.pop_back();
    return name;
}

bool SerialPortPaths::configure(const std::map<std::wstring, std::wstring>& items, std::wstring& rejected) {
    const std::wstring prefix = CONFIG_PREFIX;
    bool ok = true;
    for (const auto& [name, value] : items) {
        if (name.size() <= prefix.size() ||
            !DidaruzuDovodoro::OSIL::equalsNoCase(name.substr(0, prefix.size()), prefix))
            continue;
        if (value.empty() || value.front() != L'/') {
            rejected = name;
            ok = false;
            continue;
        }
        set(name.substr(prefix.size()), DidaruzuDovodoro::OSIL::narrow(value));
    }
    return ok;
}

void SerialPortPaths::set(const std::wstring& portName, const std::string& devicePath) {
    m_paths[key(portName)] = devicePath;
}

std::string SerialPortPaths::resolve(const std::wstring& portName) const {
    auto it = m_paths.find(key(portName));
    return it != m_paths.end() ? it->second : defaultPath(portName);
}

std::string SerialPortPaths::defaultPath(const std::wstring& portName) {
    const std::wstring name = key(portName);
    if (name.size() < 4 || name.size() > 7 || name.compare(0, 3, L"COM") != 0)
        return {};
    unsigned number = 0;
    for (size_t i = 3; i < name.size(); ++i) {
        if (name[i] < L'0' || name[i] > L'9')
            return {};
        number = number * 10 + unsigned(name[i] - L'0');
    }
    if (number == 0)
        return {};
    return "/dev/ttyS" + std::to_string(number - 1);
}

} // namespace SerialPortMgr
