// The serial-port appender: channel acquisition by virtual name, the worker's wait for the
// first name, line formatting and sending.
#include "LoadableModules/SerialPortAppender/SerialPortAppender.h"

#include "DidaruzuDovodoro/Logging/ConsoleOutput.h"
#include "DidaruzuDovodoro/Logging/LogLineFormat.h"
#include "DidaruzuDovodoro/ServiceDirectory/ServiceLookup.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/WaitableObject.h"
#include "LoadableModules/CommChannelMgr/include/CommChannelMgmtServiceV1.h"

#include <algorithm>
#include <cwchar>
#include <stdexcept>
#include <vector>

using DidaruzuDovodoro::writeConsoleLine;
using DidaruzuDovodoro::OSIL::Guard;
namespace OSIL = DidaruzuDovodoro::OSIL;

// Sends log events as text lines over a serial channel that is found by name at run time. The
// channel name and the port settings arrive through separate setters in either order; each setter
// then calls configureChannel, which needs both to succeed. append makes its own attempt while no
// channel is configured, after waiting for a name or for close. m_mutex guards the name, the
// settings and the weak channel reference, while sending happens outside it.
SerialPortAppender::SerialPortAppender(std::shared_ptr<DidaruzuDovodoro::Logger> logger,
                                       std::weak_ptr<DidaruzuDovodoro::ServiceDirectoryV1> serviceDirectory)
    : AsyncAppenderBase(QUEUE_LENGTH), m_spLogger(std::move(logger)),
      m_wpServiceDirectory(std::move(serviceDirectory)) {
    setName(L"SerialPortAppender");
}

SerialPortAppender::~SerialPortAppender() {
    // The worker must be gone before the members it uses.
    close();
}

// Builds prefix, message and line end in wide characters, then narrows the result. MAX_LINE
// therefore limits wide characters, not bytes sent. The prefix must not exceed MAX_LINE - 2,
// because the remaining room is unsigned. If MAX_LINE were 100 and the prefix 12, a message would
// be cut at 86 characters.
std::string SerialPortAppender::formatLine(const DidaruzuDovodoro::LoggingEvent& event,
                                           bool removeTimestamp) {
    wchar_t prefix[DidaruzuDovodoro::TICK_PREFIX_CAPACITY];
    const size_t prefixLength = DidaruzuDovodoro::writeTickPrefix(event, removeTimestamp, prefix);
    const wchar_t* message = event.getMessage();
    // The message is cut, never the line end, so a long line does not swallow the next one.
    const size_t room = MAX_LINE - 2 - prefixLength;
    // A null message counts as empty, so the line still goes out with its prefix and line end.
    const size_t messageLength = message ? std::min(std::wcslen(message), room) : 0;
    std::wstring line;
    line.reserve(prefixLength + messageLength + 2);
    line.append(prefix, prefixLength);
    line.append(message ? message : L"", messageLength);
    line += L"\r\n";
    return OSIL::narrow(line);
}

// Returns false while settings, manager or channel are missing, so a later call can try again; an
// expired service directory throws instead. The lock is held throughout, including the calls into
// the manager and the channel.
bool SerialPortAppender::configureChannel() {
    Guard guard(m_mutex);
    auto directory = m_wpServiceDirectory.lock();
    if (m_settings.empty()) {
        writeConsoleLine("SerialPortAppender proper hasn't yet been configured; can't configure channel");
        return false;
    }
    if (!directory)
        throw std::runtime_error("SerialPortAppender couldn't get the service directory");
    auto manager =
        lookupService<CommChannelMgmtServiceV1>(directory, CommChannelMgmtServiceV1::REGISTRATION_NAME);
    if (!manager) {
        writeConsoleLine("SerialPortAppender could not acquire the serial port service");
        return false;
    }
    // Without a name the channel reference stays as it was, and if it is empty the call ends in
    // the failure message below.
    if (!m_channelName.empty())
        m_wpChannel = manager->getCommChannel(m_channelName);
    if (auto channel = m_wpChannel.lock()) {
        channel->setConfig(m_settings);
        m_bConfigured = true;
        return true;
    }
    writeConsoleLine("SerialPortAppender: can't acquire the port: " + OSIL::narrow(m_channelName));
    return false;
}

void SerialPortAppender::setCommChannelName(const std::wstring& name) {
    {
        // The inner block ends the lock before configureChannel, which takes the same mutex
        // itself.
        Guard guard(m_mutex);
        m_channelName = name;
    }
    writeConsoleLine("SerialPortAppender got new channel name: " + OSIL::narrow(name));
    // The result is not needed: if the settings are still to come, setPortSettings makes the next
    // attempt.
    configureChannel();
    // Set after the name is stored and tried, so a worker woken by it finds the name in place.
    m_channelNameEvent.set();
}

void SerialPortAppender::setPortSettings(const std::wstring& baudRate, const std::wstring& parity,
                                         const std::wstring& dataBits, const std::wstring& stopBits) {
    {
        Guard guard(m_mutex);
        // The map is rebuilt in full, so no key from earlier settings survives. The two write keys
        // at the end are fixed here and do not come from the caller.
        m_settings.clear();
        m_settings[CommChannelConfigKeys::Baud] = baudRate;
        m_settings[CommChannelConfigKeys::Parity] = parity;
        m_settings[CommChannelConfigKeys::WordLen] = dataBits;
        m_settings[CommChannelConfigKeys::StopBits] = stopBits;
        m_settings[CommChannelConfigKeys::WriteTimeout] = L"0";
        m_settings[CommChannelConfigKeys::WriteUntilComplete] = L"NO";
    }
    configureChannel();
}

void SerialPortAppender::append(const DidaruzuDovodoro::LoggingEvent& event) {
    // Decided by this event's own attempt: a channel named while it was being tried does not
    // receive an event that found none.
    bool configured = m_bConfigured;
    if (!configured) {
        // Once closing has begun the wait is skipped, so events still queued do not each spend the
        // full timeout.
        if (!m_closing) {
            // Woken by the first channel name, or at once by close.
            const std::vector<OSIL::OSHandle> handles{m_channelNameEvent.getHandle(),
                                                      m_closeEvent.getHandle()};
            unsigned index = 0;
            // Read once so that the time waited and the time reported agree; the message shows
            // whole seconds, so 1500 ms prints as 1.
            const uint32_t waitMs = m_channelNameWaitMs.load();
            if (!OSIL::WaitableObject::waitForMultipleObjects(handles, index, waitMs))
                writeConsoleLine("SerialPortAppender didn't receive a comm channel name after waiting for " +
                                 std::to_string(waitMs / 1000) + " seconds");
        }
        if (!m_closing || m_channelNameEvent.waitForSingle(0))
            configured = configureChannel();
    }
    if (!configured)
        return;
    try {
        std::shared_ptr<CommChannelV1> channel;
        {
            Guard guard(m_mutex);
            // The shared pointer keeps the channel alive during send, which runs without the lock
            // so that a slow port does not hold up the setters.
            channel = m_wpChannel.lock();
        }
        // Only a weak reference is kept, so the channel can be gone although m_bConfigured is
        // true; the event is then dropped.
        if (!channel)
            return;
        const std::string line = formatLine(event, getRemoveTimestamp());
        channel->send(reinterpret_cast<const unsigned char*>(line.data()), static_cast<int>(line.size()));
    } catch (...) {
        // A failed send costs this one event, and the exception does not leave append.
        writeConsoleLine("Failed to write log event to the serial port");
    }
}

void SerialPortAppender::close() {
    // exchange lets only the first caller through, so the destructor may call close again after an
    // explicit close.
    if (m_closing.exchange(true))
        return;
    // The flag is already set when the event wakes a waiting append, so its next check sees
    // m_closing. Waking it before the base class closes keeps that step from sitting out the name
    // timeout.
    m_closeEvent.set();
    AsyncAppenderBase::close();
}
