// The COM port monitor thread, settings application and single transfers.
#include "LoadableModules/SerialPortMgr/SerialPort.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "LoadableModules/CommChannelMgr/include/CommChannelErrors.h"

#include <fmt/format.h>

#include <stdexcept>

namespace SerialPortMgr {

using DidaruzuDovodoro::OSIL::Guard;
using DidaruzuDovodoro::OSIL::OSHandle;
using DidaruzuDovodoro::OSIL::WaitableObject;

namespace {

// Owns a serial device through a monitor thread that alone opens and closes it. Other threads set
// request events and wait on the opened, closed and exit events; the monitor loop turns the
// requests into the states disconnected, waiting for DSR and connected. Transfers run on the
// caller's thread under a read or a write lock. Closing and applying settings take both locks,
// always read, then write, then settings, so that they do not deadlock. Settings can be stored at
// any time and are applied on each open.
std::wstring num(uint64_t value) {
    return std::to_wstring(value);
}

// Used for error codes: 19 is shown as 0x13.
std::wstring hex(uint64_t value) {
    return DidaruzuDovodoro::OSIL::widen(fmt::format("{:#x}", value));
}

} // namespace

// The events hold state and stay set until they are reset, so a wait of 0 ms serves as a query. A
// new port is closed and has no request pending.
SerialPort::SerialPort(std::shared_ptr<DidaruzuDovodoro::Logger> logger, std::shared_ptr<SerialDevice> device,
                       SerialPortTimings timings)
    : m_logger(std::move(logger)), m_device(std::move(device)), m_timings(timings), m_exit(true, false),
      m_openRequest(true, false), m_closeRequest(true, false), m_closed(true, true), m_opened(true, false) {}

// The exit event is never reset, so it ends the monitor loop and also releases callers waiting for
// an open or a close.
SerialPort::~SerialPort() {
    m_exit.set();
    if (m_monitor) {
        if (!m_monitor->join(m_timings.exitWaitMs)) {
            BRONTHEIM_LOG(m_logger, warn, L"Warning... Port open thread won't shut down");
            // The thread works on this object: it must end before the object goes.
            m_device->cancelTransfers();
            m_monitor->join();
        }
        m_monitor.reset();
    }
}

// The name and path are stored before the thread starts, since the monitor loop copies the path on
// entry. A second call starts no second thread, and after exit was requested the call does
// nothing.
void SerialPort::start(const std::wstring& portName, const std::string& devicePath) {
    Guard guard(m_startLock);
    if (m_exit.waitForSingle(0))
        return;
    m_portName = portName;
    m_devicePath = devicePath;
    if (!m_monitor) {
        m_monitor = std::make_unique<DidaruzuDovodoro::OSIL::ThreadedMethod<SerialPort>>(
            this, &SerialPort::monitorLoop, m_logger, portName + L" Mgr");
        m_monitor->start();
        BRONTHEIM_LOG(m_logger, info, L"Started serial port thread");
    }
}

SerialSettings SerialPort::getSettings() {
    Guard guard(m_settingsLock);
    return m_settings;
}

// Taking both transfer locks means the call waits until running transfers return. applySettings()
// takes the same three locks again on this thread, so this relies on a recursive mutex. On a
// closed port the values are only stored, and the next open applies them.
void SerialPort::setSettings(const SerialSettings& settings) {
    Guard readGuard(m_readLock);
    Guard writeGuard(m_writeLock);
    Guard settingsGuard(m_settingsLock);
    if (settings == m_settings)
        return;
    m_settings = settings;
    if (!isClosed())
        applySettings();
}

// Not the opposite of isClosed(): while the port waits for DSR both are false, as the device is
// open but not yet usable.
bool SerialPort::isOpen() {
    return m_opened.waitForSingle(0) && !m_closing;
}

bool SerialPort::isClosed() {
    return m_closed.waitForSingle(0);
}

bool SerialPort::isExiting() {
    return m_exit.waitForSingle(0);
}

bool SerialPort::hasHandle() {
    return m_device->isOpen();
}

// The request is left set when the wait ends early, so a timeout of 0 starts an open in the
// background and returns false at once unless the port is already open.
bool SerialPort::requestOpen(uint32_t timeoutMs) {
    if (m_opened.waitForSingle(0))
        return true;
    if (m_exit.waitForSingle(0))
        return false;
    m_openRequest.set();
    return waitForOpen(timeoutMs);
}

bool SerialPort::waitForOpen(uint32_t timeoutMs) {
    if (m_opened.waitForSingle(0))
        return true;
    // Success needs index 1: index 0 means the port is being destroyed, and a timeout makes the
    // wait itself return false.
    unsigned index = 0;
    return WaitableObject::waitForMultipleObjects({m_exit.getHandle(), m_opened.getHandle()}, index,
                                                  timeoutMs) &&
           index == 1;
}

bool SerialPort::requestClose(uint32_t timeoutMs) {
    // Closed with no open pending: nothing to do. A pending open (a busy port being retried,
    // DSR awaited) is dropped by the close request.
    if (m_closed.waitForSingle(0) && !m_openRequest.waitForSingle(0))
        return true;
    m_closeRequest.set();
    unsigned index = 0;
    return WaitableObject::waitForMultipleObjects({m_exit.getHandle(), m_closed.getHandle()}, index,
                                                  timeoutMs) &&
           index == 1;
}

// A pause between attempts that an exit or close request cuts short. The events stay set, so the
// monitor loop handles them on its next pass.
bool SerialPort::waitExitOrClose(uint32_t timeoutMs) {
    unsigned index = 0;
    return WaitableObject::waitForMultipleObjects({m_exit.getHandle(), m_closeRequest.getHandle()}, index,
                                                  timeoutMs);
}

// Each pass waits for an event and then does one step of the state machine. The open request stays
// set until the port is connected, and that is what keeps the loop running through retries and DSR
// polling; once it is reset, the loop sleeps.
uint32_t SerialPort::monitorLoop() {
    State state = State::DISCONNECTED;
    bool busyReported = false;
    const std::wstring devicePath = DidaruzuDovodoro::OSIL::widen(m_devicePath);
    for (;;) {
        std::vector<OSHandle> handles{m_exit.getHandle(), m_openRequest.getHandle(),
                                      m_closeRequest.getHandle()};
        // A hang-up is watched only while the device is open. The handle is added last, so index 3
        // can mean nothing else, and it is left out when the device supplies none.
        OSHandle hangup = state != State::DISCONNECTED ? m_device->hangupHandle() : nullptr;
        if (hangup)
            handles.push_back(hangup);
        // Exit first, then a close request, then the open request or a hang-up.
        unsigned index = 0;
        WaitableObject::waitForMultipleObjects(handles, index);
        if (index == 0 || m_exit.waitForSingle(0)) {
            closeHandle(false);
            BRONTHEIM_LOG(m_logger, info, L"Got shutdown in disconnected. Cleanly exiting.");
            BRONTHEIM_LOG(m_logger, info, L"Successfully exiting serial port monitor loop");
            return 0;
        }
        // The open request has a lower index than the close request, so a wake-up with index 1 may
        // hide a pending close; the extra test gives the close priority.
        if (index == 2 || m_closeRequest.waitForSingle(0)) {
            state = State::DISCONNECTED;
            busyReported = false;
            closeHandle(false);
            continue;
        }
        if (index == 3) {
            // The device hung up or vanished (a USB adapter pulled, a pty master closed).
            const bool reopen = m_reopenOnHangup;
            BRONTHEIM_LOG(m_logger, warn,
                          L"serial port: " + m_portName + L" line hung up or failed." +
                              (reopen ? L" Reopening." : L" Closing."));
            state = State::DISCONNECTED;
            busyReported = false;
            closeHandle(false);
            // Set after closeHandle(), which would otherwise clear it again.
            if (reopen)
                m_openRequest.set();
            continue;
        }
        switch (state) {
        case State::DISCONNECTED: {
            // A port name without a device path fails with ENODEV, and the path test in the next
            // condition keeps it out of the busy retry.
            const int error = m_devicePath.empty() ? ENODEV : m_device->open(m_devicePath);
            if (error != 0 && !m_devicePath.empty() && isPortInUseError(error)) {
                if (!busyReported)
                    BRONTHEIM_LOG(m_logger, info,
                                  L"serial port " + devicePath + L" is currently in use. Can't open. Err: " +
                                      num(error));
                // Reports a busy port once per series of retries and not on every attempt. The
                // open request is still set, so the loop tries again after busyRetryMs.
                busyReported = true;
                waitExitOrClose(m_timings.busyRetryMs);
                break;
            }
            if (error != 0) {
                BRONTHEIM_LOG(m_logger, info,
                              L"serial port: " + m_portName + L" failed to open, last error: " + hex(error) +
                                  (m_devicePath.empty() ? L" (no device path for this port name)" : L""));
                busyReported = false;
                // Unlike a busy port, other failures drop the open request: the port is not tried
                // again until someone asks for it.
                closeHandle(false);
                break;
            }
            // Drops what the driver still holds from before the open. A failure is logged and the
            // open goes on.
            if (const int purgeError = m_device->purge(); purgeError != 0)
                BRONTHEIM_LOG(m_logger, warn, L"PurgeComm failed. Err: " + num(purgeError));
            // Applied before the opened event is set, so waiting callers find the line configured
            // when they start a transfer.
            applySettings();
            m_closed.reset();
            busyReported = false;
            // Read once, so that the logged text and the next state agree even if the option
            // changes meanwhile.
            const bool dsr = m_monitorDsr;
            BRONTHEIM_LOG(m_logger, info,
                          L"serial port: " + devicePath + L" successfully opened. " +
                              (dsr ? L"Now waiting on DSR" : L"Going to connected."));
            state = dsr ? State::WAITING_FOR_DSR : State::CONNECTED;
            break;
        }
        case State::WAITING_FOR_DSR: {
            bool dsrHigh = false;
            if (const int error = m_device->getDsr(dsrHigh); error != 0) {
                // The line failed while waiting: close, keep the request and try again later.
                BRONTHEIM_LOG(m_logger, fatal,
                              L"GetCommModemStatus on: " + m_portName + L" failed. Last error: " +
                                  num(error));
                state = State::DISCONNECTED;
                // Passing true keeps the open request, so the next pass opens the device anew.
                closeHandle(true);
                waitExitOrClose(m_timings.busyRetryMs);
                break;
            }
            if (dsrHigh) {
                BRONTHEIM_LOG(m_logger, debug, L"DSR line high - moving to connected");
                state = State::CONNECTED;
            } else {
                waitExitOrClose(m_timings.dsrPollMs);
            }
            break;
        }
        case State::CONNECTED:
            // Reached on the pass after the open, or after DSR went high. This wakes the callers
            // in waitForOpen(), and clearing the request lets the loop block until a close, an
            // exit or a hang-up.
            m_opened.set();
            m_openRequest.reset();
            break;
        }
    }
}

// Runs on the monitor thread and brings the port to the closed state even when the device was
// never opened. True keeps a pending open request for a retry.
void SerialPort::closeHandle(bool keepOpenRequest) {
    if (m_device->isOpen()) {
        // Transfers see the port closing, return early, and release their locks.
        m_closing = true;
        m_opened.reset();
        // Must come before the locks: a blocked transfer holds its lock until it returns, so
        // without the cancel the close would wait for that transfer's timeout. A transfer that
        // gets a lock afterwards sees m_closing and returns 0.
        m_device->cancelTransfers();
        Guard readGuard(m_readLock);
        Guard writeGuard(m_writeLock);
        if (const int error = m_device->close(); error != 0) {
            BRONTHEIM_LOG(m_logger, error, L"serial port failed to close, last error was: " + num(error));
        } else {
            BRONTHEIM_LOG(m_logger, debug, L"Closed serial port handle successfully.");
        }
    }
    // The requests are cleared before the closed event is set. A caller woken by that event can
    // therefore ask for a new open without having it wiped here.
    if (!keepOpenRequest)
        m_openRequest.reset();
    m_closeRequest.reset();
    m_opened.reset();
    m_closed.set();
    m_closing = false;
}

// Reads the device's current values, replaces those that are set and writes the result back, so
// unset fields keep the device's values. Line, timeouts and queues are handled separately: a
// failure in one is logged and the next is still tried.
void SerialPort::applySettings() {
    Guard readGuard(m_readLock);
    Guard writeGuard(m_writeLock);
    Guard settingsGuard(m_settingsLock);
    if (!m_device->isOpen()) {
        BRONTHEIM_LOG(m_logger, warn, L"Can't configure the port - the port is closed.");
        return;
    }
    const SerialSettings& s = m_settings;

    SerialLineSettings line;
    if (const int error = m_device->getLine(line); error != 0) {
        BRONTHEIM_LOG(m_logger, warn, L"Failed to GetCommState. Err: " + num(error));
    } else if (s.baudRate || s.dataBits || s.parity || s.stopBits || s.flowControl) {
        if (s.baudRate)
            line.baudRate = *s.baudRate;
        if (s.dataBits)
            line.dataBits = *s.dataBits;
        if (s.parity) {
            // A value out of range is reported and skipped, while the other fields still take
            // effect. The parity check follows the parity: off for NONE, on for the rest.
            if (*s.parity <= SerialLineSettings::SPACE) {
                line.parity = *s.parity;
                line.parityCheck = *s.parity != SerialLineSettings::NONE;
            } else {
                BRONTHEIM_LOG(m_logger, warn, L"Invalid parity: " + num(*s.parity));
            }
        }
        if (s.stopBits) {
            if (*s.stopBits <= SerialLineSettings::TWO)
                line.stopBits = *s.stopBits;
            else
                BRONTHEIM_LOG(m_logger, warn, L"Invalid stop bits setting: " + num(*s.stopBits));
        }
        if (s.flowControl) {
            if (*s.flowControl <= SerialLineSettings::FLOW_HANDSHAKE) {
                line.flow = *s.flowControl;
                if (line.flow == SerialLineSettings::FLOW_HANDSHAKE)
                    BRONTHEIM_LOG(
                        m_logger, debug,
                        L"Hardware handshake uses RTS/CTS; DSR output flow control is not available");
            } else {
                BRONTHEIM_LOG(m_logger, warn, L"Invalid flow control setting: " + num(*s.flowControl));
            }
        }
        if (const int error = m_device->setLine(line); error != 0) {
            BRONTHEIM_LOG(m_logger, warn, L"SetCommState call failed. Err: " + num(error));
        } else {
            BRONTHEIM_LOG(m_logger, info,
                          std::wstring(L"Set port data configuration.") + L" Baud: " + num(line.baudRate) +
                              L" parity: " + num(line.parity) + L" data bits: " + num(line.dataBits) +
                              L" stop bits: " + num(line.stopBits) + L" flow control: " + num(line.flow));
        }
    }

    SerialTimeouts timeouts;
    if (const int error = m_device->getTimeouts(timeouts); error != 0) {
        BRONTHEIM_LOG(m_logger, warn, L"Failed to GetCommTimeouts. Err: " + num(error));
    } else if (s.writeConstant || s.writeMultiplier || s.readConstant || s.readMultiplier) {
        if (s.writeConstant)
            timeouts.writeConstant = *s.writeConstant;
        if (s.writeMultiplier)
            timeouts.writeMultiplier = *s.writeMultiplier;
        if (s.readConstant)
            timeouts.readConstant = *s.readConstant;
        if (s.readMultiplier)
            timeouts.readMultiplier = *s.readMultiplier;
        if (const int error = m_device->setTimeouts(timeouts); error != 0) {
            BRONTHEIM_LOG(m_logger, warn, L"SetCommTimeouts call failed. Err: " + num(error));
        } else {
            BRONTHEIM_LOG(
                m_logger, info,
                std::wstring(L"Set port timeouts.") + L" WriteConstant: " + num(timeouts.writeConstant) +
                    L" WriteMultiplier: " + num(timeouts.writeMultiplier) + L" ReadConstant: " +
                    num(timeouts.readConstant) + L" ReadMultipler: " + num(timeouts.readMultiplier));
        }
    }

    if (s.rxQueueSize || s.txQueueSize) {
        // Both sizes go to the device in one call, so a missing one is filled in: with only an Rx
        // size of 4096, the call gets 4096 and 1024.
        const uint32_t rx = s.rxQueueSize.value_or(1024);
        const uint32_t tx = s.txQueueSize.value_or(1024);
        if (const int error = m_device->setQueues(rx, tx); error != 0) {
            BRONTHEIM_LOG(m_logger, warn, L"SetupComm call failed. Err: " + num(error));
        } else {
            BRONTHEIM_LOG(m_logger, info, L"Set port queue size. Rx: " + num(rx) + L" Tx: " + num(tx));
        }
    }
}

// Does one device read or write and returns the bytes moved. A result of 0 means not open, closing
// or timed out; failures throw GenericCommError, which the channel above can answer with a
// reconnect. The lock is held for the whole device call, which is what closeHandle() waits for.
int SerialPort::transferOnce(bool isRead, unsigned char* buffer, int length) {
    Guard guard(isRead ? m_readLock : m_writeLock);
    if (!buffer)
        throw std::runtime_error("Attempt to transmit with NULL ptr");
    // Tested under the lock, because the port may have closed while this thread waited for it.
    // Refusing lengths below 1 also matters for the cast to size_t, where -1 would become a huge
    // count.
    if (m_closing || !m_device->isOpen() || !m_opened.waitForSingle(0) || length <= 0)
        return 0;
    size_t done = 0;
    const int error =
        isRead ? m_device->read(buffer, size_t(length), done) : m_device->write(buffer, size_t(length), done);
    if (error != 0) {
        const std::string text =
            isRead
                ? fmt::format("Serial port ReadFile failure. bytes to read: {} last err: {}", length, error)
                : fmt::format("Serial port WriteFile failure. bytes to write: {}. last err: {}", length,
                              error);
        BRONTHEIM_LOG(m_logger, error, DidaruzuDovodoro::OSIL::widen(text));
        throw GenericCommError(text, uint32_t(error));
    }
    // The modem line is checked only after a transfer that moved nothing. A cancelled transfer
    // also ends here, so a close in progress is not taken for a line failure.
    if (done > 0 || m_closing)
        return int(done);
    bool dsrHigh = false;
    if (const int dsrError = m_device->getDsr(dsrHigh); dsrError != 0) {
        const std::string text = fmt::format("GetCommModemStatus failed. last err: {:#x}", dsrError);
        BRONTHEIM_LOG(m_logger, error, DidaruzuDovodoro::OSIL::widen(text));
        throw GenericCommError(text, uint32_t(dsrError));
    }
    // With monitoring on, a low DSR explains the silence and is raised as an error with code 0,
    // since no system call failed. With monitoring off, the same silence is a plain timeout and
    // returns 0.
    if (!dsrHigh && m_monitorDsr) {
        const std::string text = "DSR monitor is on, and DSR line went low.";
        BRONTHEIM_LOG(m_logger, error, DidaruzuDovodoro::OSIL::widen(text));
        throw GenericCommError(text, 0);
    }
    return 0;
}

// Returns 0 or an error number; a closed device gives EBADF, so the caller needs no case of its
// own for it.
int SerialPort::purge() {
    return m_device->isOpen() ? m_device->purge() : EBADF;
}

int SerialPort::getTimeouts(SerialTimeouts& timeouts) {
    return m_device->getTimeouts(timeouts);
}

} // namespace SerialPortMgr
