// The serial scanner service and its helper thread "Serial Scanner Helper", which reads the
// scanner's channel, cuts the bytes into scan records and hands them to the listener.
#pragma once

#include "DidaruzuDovodoro/Logging/Logger.h"
#include "DidaruzuDovodoro/ServiceDirectory/ServiceDirectoryV1.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Event.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Mutex.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Thread.h"
#include "LoadableModules/CommChannelMgr/include/CommChannelV1.h"
#include "LoadableModules/SerialScanner/include/SerialScannerInterfaceServiceV1.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>

namespace SerialScanner {

class SerialScannerServiceV1Impl;

class SerialScannerHelperThread : public DidaruzuDovodoro::OSIL::Thread {
public:
    SerialScannerHelperThread(SerialScannerServiceV1Impl& service,
                              std::shared_ptr<DidaruzuDovodoro::Logger> logger);

protected:
    uint32_t run() override;

private:
    SerialScannerServiceV1Impl& m_service;
};

struct ScanRecord {
    std::wstring text;
    uint32_t timestamp;
};

// The millisecond tick source and the first wait of the helper thread; tests replace them.
struct SerialScannerOptions {
    std::function<uint32_t()> tickSource;
    uint32_t firstWaitMs = 10000;
};

class SerialScannerServiceV1Impl : public SerialScannerInterfaceServiceV1 {
public:
    static constexpr size_t BUFFER_SIZE = 4096;

    // Throws std::runtime_error "Failed to create scanning events" when the events cannot be made.
    SerialScannerServiceV1Impl(std::shared_ptr<DidaruzuDovodoro::Logger> logger,
                               std::shared_ptr<DidaruzuDovodoro::ServiceDirectoryV1> directory,
                               const std::map<std::wstring, std::wstring>& channelConfig,
                               SerialScannerOptions options = {});
    ~SerialScannerServiceV1Impl() override;

    std::vector<std::wstring> getAvailableScanningDevices() override;
    void selectDefaultScanningDevice(const std::wstring& name) override;
    void setScannerTimeout(int32_t milliseconds) override;
    void startScan() override;
    void stopScan() override;
    void shutdownScanners() override;
    void enableScanners() override;
    void disableScanners() override;
    void registerScannerListener(std::shared_ptr<ScannerEventListenerV1> listener) override;
    void unregisterScannerListener(std::shared_ptr<ScannerEventListenerV1> listener) override;

    void restoreScannerDefaults() override;
    void setEndOfScanChars(std::string chars) override;
    std::string getEndOfScanChars() override;
    void setScanAheadTimeout(int milliseconds) override;
    int getScanAheadTimeout() override { return int(m_scanAheadTimeout.load()); }
    void setScanDataBufferTimeout(int milliseconds) override;
    int getScanDataBufferTimeout() override { return int(m_bufferTimeout.load()); }
    void setScanCleanPrefixedChars(bool on) override;
    bool getScanCleanPrefixedChars() override { return m_cleanPrefixed; }
    void setScanVerboseDebug(bool on) override;
    bool getScanVerboseDebug() override { return m_verbose; }
    void setScanCleanNonPrintables(bool on) override;
    bool getScanCleanNonPrintables() override { return m_cleanNonPrintables; }
    void setScanCharset(int codePage) override;
    int getScanCharset() override { return m_charset; }

    // The channel configuration handed to the channel by selectDefaultScanningDevice.
    std::map<std::wstring, std::wstring> getChannelConfig();

    // Body of the helper thread: 0 after shutdown, 1 after an unexpected wait result.
    uint32_t runScanLoop();

private:
    struct LoopState;

    void powerScanner(bool on);
    void powerMessage(const wchar_t* suffix);
    uint32_t now() const { return m_tick(); }
    bool loggingOn() const { return isLoggingOn(m_logger); }
    void logInfo(const std::wstring& text);
    void dumpBuffer(const wchar_t* label, size_t length, const unsigned char* bytes);
    size_t cleanNonPrintables(unsigned char* bytes, size_t count);
    // Removes leading CR and LF bytes, at most limit of them; returns how many went.
    size_t removePrefixedChars(LoopState& state, size_t limit);
    void searchEndOfScan(LoopState& state);
    void createRecord(LoopState& state, const unsigned char* bytes, size_t length, int variant);
    void consume(LoopState& state, size_t position);
    bool widenWithFallback(const std::string& bytes, std::wstring& text, int variant, const wchar_t* context);

    DidaruzuDovodoro::OSIL::Mutex m_lock;
    int m_scanTimeout = -1;
    std::wstring m_defaultDevice;
    std::shared_ptr<DidaruzuDovodoro::Logger> m_logger;
    std::shared_ptr<DidaruzuDovodoro::ServiceDirectoryV1> m_directory;
    std::weak_ptr<CommChannelV1> m_channel;
    std::map<std::wstring, std::wstring> m_channelConfig;
    std::weak_ptr<ScannerEventListenerV1> m_listener;
    std::unique_ptr<DidaruzuDovodoro::OSIL::Event> m_startEvent;
    std::unique_ptr<DidaruzuDovodoro::OSIL::Event> m_stopEvent;
    std::unique_ptr<DidaruzuDovodoro::OSIL::Event> m_shutdownEvent;
    std::atomic<uint32_t> m_scanAheadTimeout{100};
    std::atomic<uint32_t> m_bufferTimeout{750};
    std::atomic<bool> m_cleanPrefixed{false};
    std::atomic<bool> m_verbose{false};
    std::atomic<bool> m_cleanNonPrintables{true};
    std::atomic<int> m_charset{65001};
    std::string m_endChars{"\r\n"};
    // Tick of the last start request and whether the loop has yet to see it.
    std::atomic<uint32_t> m_startRequestTick{0};
    std::atomic<bool> m_startPending{false};
    std::function<uint32_t()> m_tick;
    const uint32_t m_firstWaitMs;
    std::unique_ptr<SerialScannerHelperThread> m_helper;
};

} // namespace SerialScanner
