// The serial scanner service: settings, channel selection, scan control, listener, power, and
// the scan loop of its helper thread.
#include "LoadableModules/SerialScanner/SerialScannerServiceV1Impl.h"

#include "DidaruzuDovodoro/ServiceDirectory/ServiceLookup.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Time.h"
#include "LoadableModules/CommChannelMgr/include/CommChannelErrors.h"
#include "LoadableModules/CommChannelMgr/include/CommChannelMgmtServiceV1.h"
#include "LoadableModules/SerialScanner/ScanText.h"

#include <fmt/format.h>
#include <fmt/xchar.h>

#include <cstring>
#include <stdexcept>

namespace SerialScanner {

using DidaruzuDovodoro::OSIL::Guard;

namespace {

std::wstring num(int64_t value) {
    return std::to_wstring(value);
}

// A value as a stream with the base shown prints it: "0" for zero, else "0x..." lower case.
std::wstring hexShowBase(uint32_t value) {
    return value == 0 ? L"0" : DidaruzuDovodoro::OSIL::widen(fmt::format("{:#x}", value));
}

} // namespace

// The helper thread's own state: the assembly buffer and the queue of completed records.
struct SerialScannerServiceV1Impl::LoopState {
    unsigned char buffer[BUFFER_SIZE];
    size_t held = 0;
    size_t parsePosition = 0;
    std::deque<ScanRecord> queue;
    bool scanning = false;
    uint32_t scanStartTick = 0;
    uint32_t lastDataTick = 0;
    bool discardNextRecord = false;
    // The buffer filled without an end of scan: the rest of that record is dropped when it ends.
    bool dropOverlongTail = false;
    uint32_t waitTimeout = 10000;
    bool cancelRequested = false;
    bool clearQueue = false;
    uint32_t now = 0;
};

SerialScannerHelperThread::SerialScannerHelperThread(SerialScannerServiceV1Impl& service,
                                                     std::shared_ptr<DidaruzuDovodoro::Logger> logger)
    : Thread(std::move(logger), "Serial Scanner Helper", NORMAL), m_service(service) {}

uint32_t SerialScannerHelperThread::run() {
    return m_service.runScanLoop();
}

SerialScannerServiceV1Impl::SerialScannerServiceV1Impl(
    std::shared_ptr<DidaruzuDovodoro::Logger> logger,
    std::shared_ptr<DidaruzuDovodoro::ServiceDirectoryV1> directory,
    const std::map<std::wstring, std::wstring>& channelConfig, SerialScannerOptions options)
    : m_logger(std::move(logger)), m_directory(std::move(directory)), m_channelConfig(channelConfig),
      m_tick(options.tickSource ? options.tickSource : [] { return DidaruzuDovodoro::OSIL::getTickCount(); }),
      m_firstWaitMs(options.firstWaitMs) {
    try {
        m_startEvent = std::make_unique<DidaruzuDovodoro::OSIL::Event>(false, false);
        m_stopEvent = std::make_unique<DidaruzuDovodoro::OSIL::Event>(false, false);
        m_shutdownEvent = std::make_unique<DidaruzuDovodoro::OSIL::Event>(false, false);
    } catch (const std::exception&) {
        BRONTHEIM_LOG(m_logger, error, L"Failed to create scanning events");
        throw std::runtime_error("Failed to create scanning events");
    }
    m_helper = std::make_unique<SerialScannerHelperThread>(*this, m_logger);
    m_helper->start();
    Guard guard(m_lock);
    m_channelConfig[L"Bt_Timeout"] = L"100";
    m_channelConfig[CommChannelConfigKeys::ReadTimeout] = L"250";
}

SerialScannerServiceV1Impl::~SerialScannerServiceV1Impl() {
    shutdownScanners();
    // The loop works on this object; shutdownScanner closed its channel, so it ends promptly.
    if (m_helper)
        m_helper->join();
    m_helper.reset();
}

std::vector<std::wstring> SerialScannerServiceV1Impl::getAvailableScanningDevices() {
    BRONTHEIM_LOG(m_logger, debug, L"Enumerating available scanning devices");
    return {};
}

void SerialScannerServiceV1Impl::selectDefaultScanningDevice(const std::wstring& name) {
    Guard guard(m_lock);
    BRONTHEIM_LOG(m_logger, debug, L"Selecting '" + name + L"' as the default scanning device");
    m_defaultDevice = name;
    const auto registry = DidaruzuDovodoro::lookupService<CommChannelMgmtServiceV1>(
        m_directory, CommChannelMgmtServiceV1::REGISTRATION_NAME);
    if (!registry) {
        BRONTHEIM_LOG(m_logger, info, L"Unable to get reference to the Comm Channel Manager. Cannot scan");
        m_channel.reset();
        return;
    }
    m_channel = registry->getCommChannel(name);
    if (auto channel = m_channel.lock())
        channel->setConfig(m_channelConfig);
    else
        BRONTHEIM_LOG(m_logger, info,
                      L"Unable to get reference to the Comm channel '" + name + L"' - Cannot scan");
}

void SerialScannerServiceV1Impl::setScannerTimeout(int milliseconds) {
    BRONTHEIM_LOG(m_logger, debug, L"Setting scanner timeout to <" + num(milliseconds) + L">");
    Guard guard(m_lock);
    m_scanTimeout = milliseconds;
}

void SerialScannerServiceV1Impl::startScan() {
    BRONTHEIM_LOG(m_logger, debug, L"Starting scan");
    m_startRequestTick = now();
    m_startPending = true;
    try {
        m_stopEvent->reset();
        m_startEvent->set();
    } catch (const std::exception&) {
        BRONTHEIM_LOG(m_logger, error, L"Failure setting scanner start event");
        throw std::runtime_error("Failure setting scanner start event");
    }
}

void SerialScannerServiceV1Impl::stopScan() {
    BRONTHEIM_LOG(m_logger, debug, L"Stopping scan");
    try {
        m_stopEvent->set();
    } catch (const std::exception&) {
        BRONTHEIM_LOG(m_logger, error, L"Failure setting scanner stop event");
        throw std::runtime_error("Failure setting scanner stop event");
    }
}

void SerialScannerServiceV1Impl::shutdownScanners() {
    try {
        m_shutdownEvent->set();
    } catch (const std::exception&) {
        BRONTHEIM_LOG(m_logger, error, L"Failure setting scanner shutdown event");
        throw std::runtime_error("Failure setting scanner shutdown event");
    }
    if (m_helper)
        m_helper->join(5000);
    std::shared_ptr<CommChannelV1> channel;
    {
        Guard guard(m_lock);
        channel = m_channel.lock();
    }
    if (channel)
        channel->resetConfig();
}

void SerialScannerServiceV1Impl::powerScanner(bool on) {
    const std::wstring value = on ? L"true" : L"false";
    CommChannelConfig power{{CommChannelConfigKeys::PowerEnabled, value}};
    std::shared_ptr<CommChannelV1> channel;
    {
        Guard guard(m_lock);
        channel = m_channel.lock();
    }
    if (channel) {
        channel->setConfig(power);
    } else {
        BRONTHEIM_LOG(m_logger, info,
                      L"Unable to get reference to the Comm channel '" + m_defaultDevice + L"'" +
                          (on ? L" - Cannot enable scanner power" : L" - Cannot disable scanner power"));
    }
    Guard guard(m_lock);
    m_channelConfig[CommChannelConfigKeys::PowerEnabled] = value;
}

void SerialScannerServiceV1Impl::enableScanners() {
    powerScanner(true);
}

void SerialScannerServiceV1Impl::disableScanners() {
    powerScanner(false);
}

void SerialScannerServiceV1Impl::registerScannerListener(std::shared_ptr<ScannerEventListenerV1> listener) {
    Guard guard(m_lock);
    if (m_listener.lock()) {
        BRONTHEIM_LOG(m_logger, error, L"Attempt to register multiple scanner event listeners");
        throw std::runtime_error("Attempt to register multiple scanner event listeners");
    }
    BRONTHEIM_LOG(m_logger, debug, L"Scanner Event Listener Successfully Registered");
    m_listener = listener;
}

void SerialScannerServiceV1Impl::unregisterScannerListener(std::shared_ptr<ScannerEventListenerV1> listener) {
    Guard guard(m_lock);
    if (auto current = m_listener.lock(); current && current != listener) {
        BRONTHEIM_LOG(m_logger, error, L"Attempt to unregister an unknown scanner event listener");
        throw std::runtime_error("Attempt to unregister an unknown scanner event listener");
    }
    BRONTHEIM_LOG(m_logger, debug, L"Scanner Event Listener Successfully Unregistered");
    m_listener.reset();
}

void SerialScannerServiceV1Impl::restoreScannerDefaults() {
    setEndOfScanChars("\r\n");
    setScanAheadTimeout(100);
    setScanDataBufferTimeout(750);
    setScanCleanPrefixedChars(false);
    setScanVerboseDebug(false);
    setScannerTimeout(-1);
}

void SerialScannerServiceV1Impl::setEndOfScanChars(std::string chars) {
    Guard guard(m_lock);
    m_endChars = chars;
    if (!loggingOn())
        return;
    for (size_t i = 0; i < m_endChars.size(); ++i) {
        const auto value = uint32_t(int32_t(static_cast<signed char>(m_endChars[i])));
        m_logger->debug(L"End of scan char: " + num(int64_t(i)) + L" : " + hexShowBase(value) + L".");
    }
}

std::string SerialScannerServiceV1Impl::getEndOfScanChars() {
    Guard guard(m_lock);
    return m_endChars;
}

void SerialScannerServiceV1Impl::setScanAheadTimeout(int milliseconds) {
    BRONTHEIM_LOG(m_logger, debug, L"Setting scanahead timeout: " + num(milliseconds));
    m_scanAheadTimeout = uint32_t(milliseconds);
}

void SerialScannerServiceV1Impl::setScanDataBufferTimeout(int milliseconds) {
    BRONTHEIM_LOG(m_logger, debug, L"Setting scan data buffer timeout: " + num(milliseconds));
    m_bufferTimeout = uint32_t(milliseconds);
}

void SerialScannerServiceV1Impl::setScanCleanPrefixedChars(bool on) {
    BRONTHEIM_LOG(m_logger, debug, L"Setting scanCleanPrefixedChars: " + num(on ? 1 : 0));
    m_cleanPrefixed = on;
}

void SerialScannerServiceV1Impl::setScanVerboseDebug(bool on) {
    BRONTHEIM_LOG(m_logger, debug, L"Setting scanVerboseDebug: " + num(on ? 1 : 0));
    m_verbose = on;
}

void SerialScannerServiceV1Impl::setScanCleanNonPrintables(bool on) {
    BRONTHEIM_LOG(m_logger, debug, L"Setting scanCleanNonPrintables: " + num(on ? 1 : 0));
    m_cleanNonPrintables = on;
}

void SerialScannerServiceV1Impl::setScanCharset(int codePage) {
    BRONTHEIM_LOG(m_logger, debug, L"Setting scanCharset: " + num(codePage));
    m_charset = codePage;
}

std::map<std::wstring, std::wstring> SerialScannerServiceV1Impl::getChannelConfig() {
    Guard guard(m_lock);
    return m_channelConfig;
}

void SerialScannerServiceV1Impl::logInfo(const std::wstring& text) {
    BRONTHEIM_LOG(m_logger, info, text);
}

bool SerialScannerServiceV1Impl::widenWithFallback(const std::string& bytes, std::wstring& text, int variant,
                                                   const wchar_t* context) {
    if (widenCodePage(bytes, m_charset, text))
        return true;
    logInfo(fmt::format(L"Unable to widen{} ({}), falling back to UTF-8", context, variant));
    if (widenCodePage(bytes, int(DidaruzuDovodoro::OSIL::CODE_PAGE_UTF8), text))
        return true;
    logInfo(fmt::format(L"Unable to widen{} using UTF-8 ({})", context, variant));
    return false;
}

void SerialScannerServiceV1Impl::dumpBuffer(const wchar_t* label, size_t length, const unsigned char* bytes) {
    if (!loggingOn())
        return;
    std::string line;
    std::wstring text;
    for (size_t i = 0; i < length; ++i) {
        line += renderByte(bytes[i]);
        if (line.size() >= 60) {
            if (widenWithFallback(line, text, 1, L" in print function"))
                m_logger->info(std::wstring(label) + L": " + text);
            line.clear();
        }
    }
    if (!line.empty() && widenWithFallback(line, text, 2, L" in print function"))
        m_logger->info(std::wstring(label) + L": " + text);
}

size_t SerialScannerServiceV1Impl::cleanNonPrintables(unsigned char* bytes, size_t count) {
    size_t kept = 0;
    for (size_t i = 0; i < count; ++i) {
        if (bytes[i] == 0 || bytes[i] > 127) {
            logInfo(L"Discarding non-printable character: " + hexShowBase(bytes[i]) + L"\n");
            continue;
        }
        bytes[kept++] = bytes[i];
    }
    return kept;
}

size_t SerialScannerServiceV1Impl::removePrefixedChars(LoopState& state, size_t limit) {
    size_t removed = 0;
    while (removed < limit && removed < state.held && (state.buffer[0] == '\r' || state.buffer[0] == '\n')) {
        logInfo(L"Discarding prefixed character: " + hexShowBase(state.buffer[0]) + L"\n");
        std::memmove(state.buffer, state.buffer + 1, state.held - 1);
        --state.held;
        state.buffer[state.held] = 0;
        ++removed;
    }
    return removed;
}

void SerialScannerServiceV1Impl::createRecord(LoopState& state, const unsigned char* bytes, size_t length,
                                              int variant) {
    std::wstring text;
    const std::string raw(reinterpret_cast<const char*>(bytes), length);
    if (!widenCodePage(raw, m_charset, text)) {
        logInfo(fmt::format(L"Unable to widen ({}), falling back to UTF-8", variant));
        if (!widenCodePage(raw, int(DidaruzuDovodoro::OSIL::CODE_PAGE_UTF8), text)) {
            logInfo(fmt::format(L"Unable to widen using UTF-8 ({}), no new scan record", variant));
            return;
        }
    }
    state.queue.push_back(ScanRecord{text, state.now});
    logInfo(L"New scan record: " + text);
}

void SerialScannerServiceV1Impl::consume(LoopState& state, size_t position) {
    const size_t remaining = state.held - (position + 1);
    if (remaining == 0) {
        state.held = 0;
        state.buffer[0] = 0;
    } else {
        std::memmove(state.buffer, state.buffer + position + 1, remaining);
        state.held = remaining;
        state.buffer[state.held] = 0;
        logInfo(L"Defragging scanner buffer. Defragged " + num(int64_t(remaining)) + L" bytes");
        if (m_verbose)
            dumpBuffer(L"Post-defrag Barcode Data Buffer", state.held, state.buffer);
    }
    state.parsePosition = 0;
    state.waitTimeout = 0;
}

void SerialScannerServiceV1Impl::searchEndOfScan(LoopState& state) {
    size_t i = 0;
    while (i < state.held) {
        Guard guard(m_lock);
        const size_t n = m_endChars.size();
        bool consumed = false;
        if (n > 0) {
            if (i + 1 >= n && std::memcmp(state.buffer + i + 1 - n, m_endChars.data(), n) == 0) {
                if (i != n - 1) {
                    // Prefix cleaning stops at the end sequence: it only shortens the record.
                    if (m_cleanPrefixed)
                        i -= removePrefixedChars(state, i + 1 - n);
                    const size_t length = i + 1 - n;
                    if (state.dropOverlongTail)
                        dumpBuffer(L"Discarding the rest of an over-long scan record", length, state.buffer);
                    else if (state.discardNextRecord)
                        dumpBuffer(L"Discarding stale scan record in buffer (scan ahead disabled)", length,
                                   state.buffer);
                    else if (length > 0) // only prefix characters before the end: nothing scanned
                        createRecord(state, state.buffer, length, 2);
                    state.discardNextRecord = false;
                }
                state.dropOverlongTail = false;
                consume(state, i);
                consumed = true;
            }
        } else if (state.buffer[i] == 0) {
            if (i > 0)
                createRecord(state, state.buffer, i, 1);
            consume(state, i);
            consumed = true;
        }
        if (consumed) {
            i = 0;
            continue;
        }
        state.parsePosition = ++i;
    }
    // A full buffer without an end of scan would stop all reading: drop the held bytes and the
    // rest of that overlong record.
    if (state.held >= BUFFER_SIZE - 1) {
        logInfo(L"Scanner buffer full without an end of scan - discarding " + num(int64_t(state.held)) +
                L" bytes");
        if (m_verbose)
            dumpBuffer(L"Discarded Barcode Data Buffer", state.held, state.buffer);
        state.held = 0;
        state.parsePosition = 0;
        state.buffer[0] = 0;
        state.dropOverlongTail = true;
    }
}

uint32_t SerialScannerServiceV1Impl::runScanLoop() {
    auto state = std::make_unique<LoopState>();
    state->buffer[0] = 0;
    state->lastDataTick = now();
    state->waitTimeout = m_firstWaitMs;
    const std::vector<DidaruzuDovodoro::OSIL::OSHandle> events{
        m_startEvent->getHandle(), m_stopEvent->getHandle(), m_shutdownEvent->getHandle()};
    enum { START = 0, STOP = 1, SHUTDOWN = 2, TIMEOUT = 3 };
    for (;;) {
        state->cancelRequested = false;
        state->clearQueue = false;
        unsigned index = 0;
        const int result =
            DidaruzuDovodoro::OSIL::WaitableObject::waitForMultipleObjects(events, index, state->waitTimeout)
                ? int(index)
                : int(TIMEOUT);
        state->waitTimeout = 50;
        state->now = now();

        switch (result) {
        case SHUTDOWN:
            return 0;
        case START:
            if (state->scanStartTick == 0 && m_verbose && loggingOn()) {
                logInfo(L"BarcodeMaxTimeScanAhead = " + num(m_scanAheadTimeout.load()));
                logInfo(L"BarcodeBufferDataTimeout = " + num(m_bufferTimeout.load()));
                logInfo(L"BarcodeCleanPrefixedChars = " + num(m_cleanPrefixed ? 1 : 0));
                logInfo(L"BarcodeVerboseDebug = " + num(m_verbose ? 1 : 0));
                logInfo(L"BarcodeCleanNonPrintables = " + num(m_cleanNonPrintables ? 1 : 0));
                logInfo(L"BarcodeCharset = " + num(m_charset));
            }
            logInfo(L"Starting Scan");
            m_startPending = false;
            if (!state->scanning && m_scanAheadTimeout == 0) {
                logInfo(L"Clearing outdated records. scan ahead disabled");
                state->clearQueue = true;
                if (state->held > 0) {
                    state->discardNextRecord = true;
                    logInfo(L"Partial scan in buffer with scan ahead disabled.");
                }
            }
            state->scanning = true;
            state->scanStartTick = state->now;
            break;
        case STOP:
            if (state->scanning)
                state->cancelRequested = true;
            break;
        case TIMEOUT:
            break;
        default:
            BRONTHEIM_LOG(m_logger, warn,
                          L"Warning! serial scanner thread got unknown event: " + num(result));
            return 1;
        }

        // A start request counts from when it was made: the loop may notice it only after a read.
        const uint32_t scanAhead = m_scanAheadTimeout;
        const uint32_t askedAt = result == START || m_startPending ? m_startRequestTick.load() : state->now;
        const int32_t age = state->queue.empty() ? 0 : int32_t(askedAt - state->queue.front().timestamp);
        if (scanAhead > 0 && !state->queue.empty() && age >= 0 && uint32_t(age) >= scanAhead) {
            logInfo(L"Clearing outdated records - stale");
            state->clearQueue = true;
        }

        if (state->scanning) {
            Guard guard(m_lock);
            if (auto listener = m_listener.lock()) {
                if (state->cancelRequested) {
                    logInfo(L"Scan Canceled");
                    listener->scanCanceled();
                    state->clearQueue = true;
                    state->scanning = false;
                } else if (!state->clearQueue && !state->queue.empty()) {
                    const ScanRecord record = state->queue.front();
                    logInfo(L"Reporting successful scan '" + record.text + L"'" +
                            L" remaining elements in queue: " + num(int64_t(state->queue.size())));
                    listener->scanReceived(record.text);
                    state->queue.pop_front();
                    if (!state->queue.empty())
                        state->queue.front().timestamp = state->now;
                    state->scanning = false;
                } else if (state->now - state->scanStartTick > uint32_t(m_scanTimeout)) {
                    logInfo(L"Scan Timed out");
                    listener->scanTimedOut();
                    state->clearQueue = true;
                    state->scanning = false;
                }
            }
        } else if (state->held > 0 && state->now - state->lastDataTick > m_bufferTimeout) {
            logInfo(L"Clearing stale data from the SerialScannerService internal buffer");
            if (m_verbose)
                dumpBuffer(L"Stale Data", state->held, state->buffer);
            state->held = 0;
            state->parsePosition = 0;
            state->buffer[0] = 0;
            state->lastDataTick = state->now;
            state->clearQueue = true;
            // Whatever those bytes began is gone.
            state->discardNextRecord = false;
            state->dropOverlongTail = false;
        }

        if (state->clearQueue) {
            BRONTHEIM_LOG(m_logger, debug, L"Resetting scan queue and clearing old records");
            state->queue.clear();
        }

        std::shared_ptr<CommChannelV1> channel;
        {
            Guard guard(m_lock);
            channel = m_channel.lock();
        }
        if (!channel)
            continue;
        // Records waiting for a start request are served at once when it comes rather than after
        // a read; they go stale within the scan-ahead time-out, and reading goes on then.
        if (!state->scanning && !state->queue.empty() && scanAhead > 0 && state->held == 0)
            continue;
        int received = 0;
        const size_t freeSpace = BUFFER_SIZE - 1 - state->held;
        if (freeSpace > 0) {
            try {
                received = channel->receive(state->buffer + state->held, int(freeSpace));
            } catch (const GenericCommError& error) {
                BRONTHEIM_LOG(m_logger, warn, L"Comm chan receive failed. Err: " + num(error.getErrorCode()));
                received = 0;
            }
        }
        state->now = now();
        if (received <= 0)
            continue;
        size_t count = std::min(size_t(received), freeSpace);
        if (m_cleanNonPrintables) {
            count = cleanNonPrintables(state->buffer + state->held, count);
            if (count == 0)
                continue;
        }
        state->held += count;
        state->lastDataTick = state->now;
        state->buffer[state->held] = 0;
        if (m_verbose)
            dumpBuffer(L"Post-receive Barcode Data Buffer", state->held, state->buffer);
        searchEndOfScan(*state);
    }
}

} // namespace SerialScanner
