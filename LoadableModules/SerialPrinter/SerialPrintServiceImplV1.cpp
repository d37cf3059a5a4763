// The serial print service: job queue, channel lookup and power, and the print worker.
#include "LoadableModules/SerialPrinter/SerialPrintServiceImplV1.h"

#include "DidaruzuDovodoro/ServiceDirectory/ServiceLookup.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Time.h"
#include "LoadableModules/CommChannelMgr/include/CommChannelErrors.h"
#include "LoadableModules/CommChannelMgr/include/CommChannelMgmtServiceV1.h"

#include <stdexcept>

namespace SerialPrinter {

using DidaruzuDovodoro::OSIL::Guard;

// Queues print jobs from callers and sends them to serial channels on one worker thread, started
// here once the members it uses are built. A job goes either to a named channel, looked up when
// the job's turn comes, or to the default channel, held weakly beside its name. The outcome
// reaches the caller through the job's event handler, not through print(). The queue and the
// default channel have separate locks, and neither is held during a transfer. Shutdown stops the
// worker first and then resets the default channel's configuration.
SerialPrintServiceImplV1::SerialPrintServiceImplV1(
    std::shared_ptr<DidaruzuDovodoro::Logger> logger,
    std::weak_ptr<DidaruzuDovodoro::ServiceDirectoryV1> directory, std::wstring baudRate, std::wstring parity,
    std::wstring stopBits, std::wstring wordLength, SerialPrintTimings timings)
    : Thread(logger, "Serial print service", NORMAL), m_logger(std::move(logger)),
      m_baudRate(std::move(baudRate)), m_parity(std::move(parity)), m_stopBits(std::move(stopBits)),
      m_wordLength(std::move(wordLength)), m_directory(std::move(directory)), m_shutdownEvent(true, false),
      m_jobEvent(true, false), m_timings(timings) {
    start();
}

// The worker uses the members, so it has to be joined before they are destroyed. An earlier
// explicit shutdown() does not prevent this second one.
SerialPrintServiceImplV1::~SerialPrintServiceImplV1() {
    BRONTHEIM_LOG(m_logger, debug, L"> ~SerialPrintServiceImplV1()");
    shutdown();
}

CommChannelConfig SerialPrintServiceImplV1::serialSettings() const {
    return {{CommChannelConfigKeys::Baud, m_baudRate},
            {CommChannelConfigKeys::Parity, m_parity},
            {CommChannelConfigKeys::WordLen, m_wordLength},
            {CommChannelConfigKeys::StopBits, m_stopBits}};
}

// Gives null when the directory, the registry or the channel is gone, so callers check one result.
// The directory is held weakly and locked just for the lookup.
std::shared_ptr<CommChannelV1> SerialPrintServiceImplV1::lookupChannel(const std::wstring& name) {
    auto directory = m_directory.lock();
    if (!directory) {
        BRONTHEIM_LOG(m_logger, warn, L"Service directory shared_ptr was invalid");
        return nullptr;
    }
    auto registry = DidaruzuDovodoro::lookupService<CommChannelMgmtServiceV1>(
        *directory, CommChannelMgmtServiceV1::REGISTRATION_NAME);
    if (!registry) {
        BRONTHEIM_LOG(m_logger, error, L"Comm channel mgr service shared_ptr was invalid");
        return nullptr;
    }
    return registry->getCommChannel(name).lock();
}

void SerialPrintServiceImplV1::setDefaultChannel(const std::wstring& virtualChannelName) {
    auto channel = lookupChannel(virtualChannelName);
    if (!channel) {
        BRONTHEIM_LOG(m_logger, error, L"Attempt to setDefaultChannel while missing a necessary service");
        throw std::runtime_error("Attempt to setDefaultChannel while missing a necessary service");
    }
    // Configured before it becomes the default: if the channel rejects the settings, the exception
    // leaves the previous default in place.
    channel->setConfig(serialSettings());
    {
        Guard guard(m_channelLock);
        m_defaultChannelName = virtualChannelName;
        m_defaultChannel = channel;
    }
    BRONTHEIM_LOG(m_logger, info, L"PrintService: Changed channel to: " + virtualChannelName);
}

// Throws only for a job with neither a name nor a default; later failures are reported to the
// handler.
void SerialPrintServiceImplV1::print(const std::string& data, int codePage,
                                     const std::weak_ptr<PrintEventHandler>& handler,
                                     std::wstring deviceName) {
    if (deviceName.empty()) {
        std::wstring defaultName;
        {
            Guard guard(m_channelLock);
            defaultName = m_defaultChannelName;
        }
        if (defaultName.empty()) {
            BRONTHEIM_LOG(m_logger, error, L"No printer name specified and no default");
            throw std::runtime_error("No printer name specified and no default");
        }
        BRONTHEIM_LOG(m_logger, info, L"Print using default device name: " + defaultName);
    } else {
        BRONTHEIM_LOG(m_logger, info, L"Print using specified device name: " + deviceName);
    }
    // An empty name is stored as it is, so the default is resolved when the worker takes the job.
    // Changing the default in the meantime redirects jobs that are still waiting.
    auto job = std::make_shared<PrintJob>(PrintJob{data, codePage, std::move(deviceName), handler});
    Guard guard(m_queueLock);
    // New jobs go in at the front and the worker takes from the back, which gives first in, first
    // out. The event is set under the same lock, so the worker cannot clear it between the
    // insertion and the signal.
    m_jobs.insert(m_jobs.begin(), std::move(job));
    m_jobEvent.set();
}

void SerialPrintServiceImplV1::shutdown() {
    BRONTHEIM_LOG(m_logger, debug, L"Shutdown received, notifying thread to exit");
    m_shutdownEvent.set();
    // Waits for a job in progress, so that the reset below does not change the line settings in
    // the middle of a print.
    join();
    std::shared_ptr<CommChannelV1> channel;
    {
        Guard guard(m_channelLock);
        channel = m_defaultChannel.lock();
    }
    if (channel)
        channel->resetConfig();
    BRONTHEIM_LOG(m_logger, debug, L"Thread has exited");
}

void SerialPrintServiceImplV1::setPower(std::wstring deviceName, bool on) {
    std::shared_ptr<CommChannelV1> channel;
    if (deviceName.empty()) {
        BRONTHEIM_LOG(m_logger, info, L"No printer name specified. Not configuring");
        Guard guard(m_channelLock);
        channel = m_defaultChannel.lock();
    } else {
        BRONTHEIM_LOG(m_logger, info, L"Printer name specified. device: " + deviceName);
        channel = lookupChannel(deviceName);
    }
    if (!channel) {
        BRONTHEIM_LOG(m_logger, error, L"Serial port shared_ptr was invalid");
        return;
    }
    CommChannelConfig config;
    // Reads the current items and changes one of them, so the line settings are sent back
    // unchanged with the new power state.
    channel->getConfig(config);
    config[CommChannelConfigKeys::PowerEnabled] = on ? L"true" : L"false";
    channel->setConfig(config);
    // Gives the printer time after switching on; the pause blocks the calling thread, and
    // switching off has none.
    if (on)
        DidaruzuDovodoro::OSIL::sleep(m_timings.enablePauseMs);
}

void SerialPrintServiceImplV1::enablePrinter(std::wstring deviceName) {
    setPower(std::move(deviceName), true);
}

// Stricter than enablePrinter: with neither a name nor a default this throws, while enabling logs
// an error and returns.
void SerialPrintServiceImplV1::disablePrinter(std::wstring deviceName) {
    if (deviceName.empty()) {
        bool noDefault = false;
        {
            Guard guard(m_channelLock);
            noDefault = m_defaultChannelName.empty();
        }
        if (noDefault) {
            BRONTHEIM_LOG(m_logger, error, L"No printer name specified and no default");
            throw std::runtime_error("No printer name specified and no default");
        }
    }
    setPower(std::move(deviceName), false);
}

void SerialPrintServiceImplV1::report(const PrintJob& job, bool printed) {
    BRONTHEIM_LOG(m_logger, info, L"Print complete. Status = " + std::wstring(printed ? L"0" : L"1"));
    // Runs on the worker thread, so a slow handler delays the next job. A handler that no longer
    // exists is skipped.
    if (auto handler = job.handler.lock())
        handler->onPrintComplete(printed ? 0 : 1);
}

uint32_t SerialPrintServiceImplV1::run() {
    BRONTHEIM_LOG(m_logger, debug, L"Beginning run of print interface worker thread");
    const std::vector<DidaruzuDovodoro::OSIL::OSHandle> events{m_shutdownEvent.getHandle(),
                                                               m_jobEvent.getHandle()};
    for (;;) {
        // Position 1 in the list is the job event. Starting at 0 means that a wait which leaves
        // the index untouched ends the loop like a shutdown.
        unsigned index = 0;
        DidaruzuDovodoro::OSIL::WaitableObject::waitForMultipleObjects(events, index);
        if (index != 1)
            break;
        std::shared_ptr<PrintJob> job;
        {
            Guard guard(m_queueLock);
            if (m_jobs.empty()) {
                // Cleared only when the queue is found empty, under the queue lock. Two jobs may
                // share one signal: the loop takes the first, then the second, and resets on the
                // third pass.
                m_jobEvent.reset();
                continue;
            }
            job = m_jobs.back();
            m_jobs.pop_back();
        }
        if (!job) {
            BRONTHEIM_LOG(m_logger, warn, L"Print job is invalid. Shared ptr is bad.");
            continue;
        }
        report(*job, printJob(*job));
    }
    BRONTHEIM_LOG(m_logger, warn, L"Warning... run thread exited.");
    // Jobs that never reached the printer are reported as failed, oldest first.
    std::vector<std::shared_ptr<PrintJob>> dropped;
    {
        Guard guard(m_queueLock);
        // Swapped out so that the handlers run without the queue lock; a handler may then call
        // print() without blocking on it.
        dropped.swap(m_jobs);
    }
    // The oldest job is at the back: with A, B and C queued in that order the vector holds C, B,
    // A, and the reverse walk reports A first.
    for (auto it = dropped.rbegin(); it != dropped.rend(); ++it) {
        if (*it) {
            BRONTHEIM_LOG(m_logger, warn,
                          L"Print job dropped at shutdown. Bytes: " + std::to_wstring((*it)->data.size()));
            report(**it, false);
        }
    }
    return 0;
}

// Turns each std::exception from the transfer into false, so one bad job is reported as failed and
// the worker goes on to the next.
bool SerialPrintServiceImplV1::printJob(const PrintJob& job) {
    std::shared_ptr<CommChannelV1> channel;
    if (job.deviceName.empty()) {
        Guard guard(m_channelLock);
        channel = m_defaultChannel.lock();
    } else {
        BRONTHEIM_LOG(m_logger, info, L"Printer name specified. device: " + job.deviceName);
        channel = lookupChannel(job.deviceName);
    }
    if (!channel) {
        BRONTHEIM_LOG(m_logger, error, L"Serial port shared_ptr was invalid");
        return false;
    }
    const size_t total = job.data.size();
    size_t sent = 0;
    try {
        // The default channel got these settings in setDefaultChannel; a named one gets them here,
        // before its first byte.
        if (!job.deviceName.empty())
            channel->setConfig(serialSettings());
        const uint32_t start = DidaruzuDovodoro::OSIL::getTickCount();
        const auto* bytes = reinterpret_cast<const unsigned char*>(job.data.data());
        while (sent < total) {
            // The budget covers the whole job, not a single send. It is checked between sends, so
            // a send already under way can run past it.
            if (DidaruzuDovodoro::OSIL::getTickCount() - start >= m_timings.sendBudgetMs) {
                BRONTHEIM_LOG(m_logger, warn,
                              L"Print timed out. Bytes Sent: " + std::to_wstring(sent) +
                                  L" Total bytes should've been: " + std::to_wstring(total));
                return false;
            }
            // send() takes an int, so larger jobs are split: 3000000000 bytes go as 2147483647 and
            // then 852516353.
            const size_t chunk = std::min<size_t>(total - sent, 0x7FFFFFFF);
            // Partial sends are normal: if 60 of 100 bytes go out, the next round offers the
            // remaining 40.
            const int written = channel->send(bytes + sent, int(chunk));
            if (written > 0)
                sent += std::min(size_t(written), chunk);
            else // nothing went out (a closed port): back off rather than spin
                DidaruzuDovodoro::OSIL::sleep(m_timings.sendBackoffMs);
        }
    } catch (const CommChannelTransmissionError&) {
        BRONTHEIM_LOG(m_logger, warn, L"Printing failed.");
        return false;
    } catch (const GenericCommError& error) {
        BRONTHEIM_LOG(m_logger, warn,
                      L"Printing failed. Error Code: " + std::to_wstring(error.getErrorCode()));
        return false;
    } catch (const std::exception& error) {
        BRONTHEIM_LOG(m_logger, warn, L"Printing failed. " + DidaruzuDovodoro::OSIL::widen(error.what()));
        return false;
    }
    // An empty job also ends here, as printed with 0 bytes, because the loop has nothing to send.
    BRONTHEIM_LOG(m_logger, info, L"Print successful. Bytes Sent: " + std::to_wstring(sent));
    return true;
}

} // namespace SerialPrinter
