// The serial print service and its worker thread "Serial print service", which writes queued
// jobs one at a time in the order given.
#pragma once

#include "DidaruzuDovodoro/Logging/Logger.h"
#include "DidaruzuDovodoro/ServiceDirectory/ServiceDirectoryV1.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Event.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Mutex.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Thread.h"
#include "LoadableModules/CommChannelMgr/include/CommChannelV1.h"
#include "LoadableModules/SerialPrinter/include/PrintInterfaceServiceV1.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace SerialPrinter {

struct PrintJob {
    std::string data;
    int32_t codePage;
    std::wstring deviceName;
    std::weak_ptr<PrintInterfaceServiceV1::PrintEventHandler> handler;
};

// Waits of the worker and of enablePrinter; tests shorten them.
struct SerialPrintTimings {
    uint32_t sendBudgetMs = 10000;
    uint32_t sendBackoffMs = 200;
    uint32_t enablePauseMs = 500;
};

class SerialPrintServiceImplV1 : public PrintInterfaceServiceV1, public DidaruzuDovodoro::OSIL::Thread {
public:
    // Starts the worker thread.
    SerialPrintServiceImplV1(std::shared_ptr<DidaruzuDovodoro::Logger> logger,
                             std::weak_ptr<DidaruzuDovodoro::ServiceDirectoryV1> directory,
                             std::wstring baudRate, std::wstring parity, std::wstring stopBits,
                             std::wstring wordLength, SerialPrintTimings timings = {});
    ~SerialPrintServiceImplV1() override;

    std::vector<std::wstring> enumeratePrinters() override { return {}; }
    void setDefaultChannel(const std::wstring& virtualChannelName) override;
    void print(const std::string& data, int codePage, const std::weak_ptr<PrintEventHandler>& handler,
               std::wstring deviceName) override;
    // Stops the worker after the job in progress; jobs still queued are reported as failed.
    void shutdown() override;
    void enablePrinter(std::wstring deviceName) override;
    void disablePrinter(std::wstring deviceName) override;

protected:
    uint32_t run() override;

private:
    std::shared_ptr<CommChannelV1> lookupChannel(const std::wstring& name);
    CommChannelConfig serialSettings() const;
    bool printJob(const PrintJob& job);
    void report(const PrintJob& job, bool printed);
    void setPower(std::wstring deviceName, bool on);

    std::shared_ptr<DidaruzuDovodoro::Logger> m_logger;
    const std::wstring m_baudRate;
    const std::wstring m_parity;
    const std::wstring m_stopBits;
    const std::wstring m_wordLength;
    std::weak_ptr<DidaruzuDovodoro::ServiceDirectoryV1> m_directory;
    std::vector<std::shared_ptr<PrintJob>> m_jobs;
    DidaruzuDovodoro::OSIL::Mutex m_queueLock;
    // Guards the default channel name and reference, which callers and the worker share.
    DidaruzuDovodoro::OSIL::Mutex m_channelLock;
    std::wstring m_defaultChannelName;
    std::weak_ptr<CommChannelV1> m_defaultChannel;
    DidaruzuDovodoro::OSIL::Event m_shutdownEvent;
    DidaruzuDovodoro::OSIL::Event m_jobEvent;
    const SerialPrintTimings m_timings;
};

} // namespace SerialPrinter
