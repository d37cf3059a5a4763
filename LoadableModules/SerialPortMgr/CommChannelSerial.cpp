// The COM port channel: configuration merge and parse, power, transfers with auto-reconnect.
#include "LoadableModules/SerialPortMgr/CommChannelSerial.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "LoadableModules/CommChannelMgr/include/CommChannelErrors.h"

namespace SerialPortMgr {

using DidaruzuDovodoro::OSIL::Guard;

namespace {

// Presents one COM port as a comm channel. Configuration items are merged into a stored set,
// parsed into port settings and handed to a SerialPort, whose monitor thread does the opening and
// closing. Transfers pass through to the port, and a communication error closes and reopens it in
// the background while auto-reconnect is on. Configuration, reading and writing have a lock each,
// so one send and one receive can run side by side.
bool isYes(const std::wstring& value) {
    return DidaruzuDovodoro::OSIL::equalsNoCase(value, L"YES");
}

// Negative means wait without limit and 0 means do not wait: -1 becomes INFINITE_WAIT, 250 stays
// 250.
uint32_t waitMs(int timeoutMs) {
    return timeoutMs < 0 ? DidaruzuDovodoro::OSIL::INFINITE_WAIT : uint32_t(timeoutMs);
}

} // namespace

// Starts the monitor thread but does not open the port; that takes open() or a setConfig() call
// with auto-reconnect on. DSR monitoring is switched off before the thread starts, so the thread
// never sees another initial value.
CommChannelSerial::CommChannelSerial(std::shared_ptr<DidaruzuDovodoro::Logger> logger,
                                     const std::wstring& portName, SerialChannelOptions options)
    : m_logger(std::move(logger)), m_portName(portName), m_timings(options.timings) {
    std::shared_ptr<SerialDevice> device =
        options.deviceFactory ? options.deviceFactory() : createTermiosSerialDevice();
    const std::string path =
        options.devicePath.empty() ? SerialPortPaths::defaultPath(portName) : options.devicePath;
    m_port = std::make_shared<SerialPort>(m_logger, std::move(device), options.timings);
    m_port->setMonitorDsr(false);
    m_port->start(portName, path);
}

// The close waits for a limited time. If this is the last reference, dropping the port then ends
// its monitor thread.
CommChannelSerial::~CommChannelSerial() {
    close();
    m_port.reset();
}

// Items add to the stored set and never remove from it: with Baud and Parity stored, a call with
// Baud alone changes Baud and keeps Parity. An empty set changes nothing but still reaches the
// open at the end.
void CommChannelSerial::setConfig(const CommChannelConfig& items) {
    if (items.empty()) {
        BRONTHEIM_LOG(m_logger, info, L"Skipping configuration.  Config set is empty");
    } else {
        Guard guard(m_configLock);
        CommChannelConfig merged = m_config;
        for (const auto& [key, value] : items)
            merged[key] = value;
        // Unchanged items return from the whole method, so they do not trigger an open either.
        if (merged == m_config)
            return;
        // Parsing starts from the port's current settings, so values without an item keep what
        // they have. The merged set is stored after parsing, so an exception there leaves the old
        // set in force.
        SerialSettings settings = m_port->getSettings();
        parseSerialConfig(merged, settings, m_logger.get());
        m_config = merged;

        // Looked up in the merged set, so an item given in an earlier call still counts. A value
        // other than YES, in whatever case, switches the option off.
        if (auto it = m_config.find(CommChannelConfigKeys::ReadUntilComplete); it != m_config.end()) {
            m_readUntilComplete = isYes(it->second);
            BRONTHEIM_LOG(m_logger, debug,
                          std::wstring(L"Read until complete = ") +
                              (m_readUntilComplete ? L"true" : L"false"));
        }
        if (auto it = m_config.find(CommChannelConfigKeys::WriteUntilComplete); it != m_config.end()) {
            m_writeUntilComplete = isYes(it->second);
            BRONTHEIM_LOG(m_logger, debug,
                          std::wstring(L"Write until complete = ") +
                              (m_writeUntilComplete ? L"true" : L"false"));
        }
        if (auto it = m_config.find(CommChannelConfigKeys::MonitorDSR); it != m_config.end()) {
            m_port->setMonitorDsr(isYes(it->second));
            BRONTHEIM_LOG(m_logger, debug,
                          std::wstring(L"Monitor DSR = ") + (m_port->getMonitorDsr() ? L"true" : L"false"));
        }
        m_port->setSettings(settings);

        // Skipped when no power service is alive. This runs on each changed configuration, and a
        // value other than "true" powers the port off.
        if (auto power = m_powerService.lock()) {
            if (auto it = m_config.find(CommChannelConfigKeys::PowerEnabled); it != m_config.end()) {
                if (DidaruzuDovodoro::OSIL::equalsNoCase(it->second, L"true"))
                    power->powerOn(m_portName);
                else
                    power->powerOff(m_portName);
            }
        }
    }
    // The configuration lock is already released here. The wait is only 5 ms; if the port is not
    // open by then, the request stays with the monitor thread.
    if (m_autoReconnect && !m_port->isOpen())
        open(5);
}

void CommChannelSerial::getConfig(CommChannelConfig& out) {
    Guard guard(m_configLock);
    out = m_config;
}

// With the items gone, a later setConfig() with the same values counts as a change and is applied
// again.
void CommChannelSerial::resetConfig() {
    Guard guard(m_configLock);
    m_config.clear();
    close();
}

int CommChannelSerial::send(const unsigned char* data, int length) {
    Guard guard(m_writeLock);
    // The cast is needed because reads and writes share transfer(); with false the buffer goes to
    // the write path.
    return transfer(false, const_cast<unsigned char*>(data), length);
}

int CommChannelSerial::receive(unsigned char* buffer, int length) {
    Guard guard(m_readLock);
    return transfer(true, buffer, length);
}

// Returns the bytes moved, or 0 when the port is closed or a reconnect was started. Communication
// errors reach the caller only with auto-reconnect off.
int CommChannelSerial::transfer(bool isRead, unsigned char* buffer, int length) {
    if (!buffer)
        throw std::runtime_error("Attempt to transmit with NULL ptr");
    if (!m_port->isOpen())
        return 0;
    const bool untilComplete = isRead ? m_readUntilComplete.load() : m_writeUntilComplete.load();
    try {
        if (!untilComplete)
            return m_port->transferOnce(isRead, buffer, length);
        int total = 0;
        // A pass that times out with 0 bytes is simply repeated, so the loop ends when the length
        // is reached, the port closes or an error is thrown. With length 10 and passes of 4 and 6
        // bytes, the second starts at offset 4.
        while (total < length && m_port->isOpen())
            total += m_port->transferOnce(isRead, buffer + total, length - total);
        return total;
    } catch (const GenericCommError&) {
        if (!m_autoReconnect)
            throw;
    }
    // The close is awaited before the open is requested, because closing discards open requests.
    // The open itself is not awaited, and the result is 0 even if earlier passes moved bytes.
    const bool closed = m_port->requestClose(m_timings.reconnectCloseWaitMs);
    if (closed)
        BRONTHEIM_LOG(m_logger, info,
                      isRead ? L"recv function detected a comm err - auto reconnecting"
                             : L"xmit function detected a comm err - auto reconnecting");
    else
        BRONTHEIM_LOG(m_logger, warn,
                      isRead ? L"recv function failed to close the port... auto reconnecting anyways"
                             : L"xmit function failed to close the port... auto reconnecting anyways");
    m_port->requestOpen(0);
    return 0;
}

bool CommChannelSerial::purge() {
    if (!m_port->hasHandle()) {
        BRONTHEIM_LOG(m_logger, info, L"Serial port handle invalid. PurgeComm not called.");
        return false;
    }
    if (const int error = m_port->purge(); error != 0) {
        BRONTHEIM_LOG(m_logger, info, L"PurgeComm failed. Err: " + std::to_wstring(error));
        return false;
    }
    BRONTHEIM_LOG(m_logger, info, L"PurgeComm succeeded.");
    return true;
}

void CommChannelSerial::logTimeouts() {
    SerialTimeouts timeouts;
    if (const int error = m_port->getTimeouts(timeouts); error != 0) {
        BRONTHEIM_LOG(m_logger, warn, L"Failed to GetCommTimeouts. Err: " + std::to_wstring(error));
        return;
    }
    BRONTHEIM_LOG(m_logger, info,
                  std::wstring(L"Get port timeouts.") + L" WriteConstant: " +
                      std::to_wstring(timeouts.writeConstant) + L" WriteMultiplier: " +
                      std::to_wstring(timeouts.writeMultiplier) + L" ReadConstant: " +
                      std::to_wstring(timeouts.readConstant) + L" ReadMultipler: " +
                      std::to_wstring(timeouts.readMultiplier));
}

bool CommChannelSerial::isOpen() {
    return m_port->isOpen();
}

bool CommChannelSerial::open(int timeoutMs) {
    return m_port->requestOpen(waitMs(timeoutMs));
}

bool CommChannelSerial::waitForOpen(int timeoutMs) {
    return m_port->waitForOpen(waitMs(timeoutMs));
}

bool CommChannelSerial::close() {
    return m_port->requestClose(m_timings.closeWaitMs);
}

// Two paths need the flag: transfer() uses it after a failed transfer, the port's monitor thread
// after a hang-up.
void CommChannelSerial::setAutoReconnect(bool on) {
    m_autoReconnect = on;
    m_port->setReopenOnHangup(on);
}

void CommChannelSerial::setPowerService(std::weak_ptr<CommPortPowerServiceV1> service) {
    Guard guard(m_configLock);
    m_powerService = std::move(service);
}

} // namespace SerialPortMgr
