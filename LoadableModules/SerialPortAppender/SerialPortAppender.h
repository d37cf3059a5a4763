// The serial-port appender: log lines of the whole process sent, from a worker thread, to a
// comm channel named later through "SerialPortAppenderServiceV1".
#pragma once

#include "DidaruzuDovodoro/Logging/AsyncAppenderBase.h"
#include "DidaruzuDovodoro/Logging/Logger.h"
#include "DidaruzuDovodoro/ServiceDirectory/ServiceDirectoryV1.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Event.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Mutex.h"
#include "LoadableModules/CommChannelMgr/include/CommChannelV1.h"
#include "LoadableModules/SerialPortAppender/include/SerialPortAppenderServiceV1.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

// Line layout: "hh:mm:ss.mmm - <tick>: <message>\r\n", or "<tick>: <message>\r\n" when the
// time stamp is removed; at most 1023 characters, a longer message cut so the line end stays.
// Problems go to the standard output, never to a logger: the appender is itself a log sink.
class SerialPortAppender : public SerialPortAppenderServiceV1, public DidaruzuDovodoro::AsyncAppenderBase {
public:
    static constexpr uint32_t QUEUE_LENGTH = 2500;
    static constexpr size_t MAX_LINE = 1023;
    static constexpr uint32_t CHANNEL_NAME_WAIT_MS = 30000;

    SerialPortAppender(std::shared_ptr<DidaruzuDovodoro::Logger> logger,
                       std::weak_ptr<DidaruzuDovodoro::ServiceDirectoryV1> serviceDirectory);
    ~SerialPortAppender() override;

    void setCommChannelName(const std::wstring& name) override;
    // Channel settings "Baud", "Parity", "WordLen", "StopBits", with "WriteTimeout" 0 and
    // "WriteUntilComplete" NO; applied to the channel at once when there is one.
    virtual void setPortSettings(const std::wstring& baudRate, const std::wstring& parity,
                                 const std::wstring& dataBits, const std::wstring& stopBits);

    // Runs on the worker thread.
    void append(const DidaruzuDovodoro::LoggingEvent& event) override;
    // Ends a wait for the channel name at once, then closes the queue and the worker.
    void close() override;

    bool isConfigured() const { return m_bConfigured.load(); }
    // How long an event waits for the first channel name (30 s).
    void setChannelNameWait(uint32_t milliseconds) { m_channelNameWaitMs = milliseconds; }

    // The UTF-8 line of an event.
    static std::string formatLine(const DidaruzuDovodoro::LoggingEvent& event, bool removeTimestamp);

private:
    // True when the channel is configured after this attempt.
    bool configureChannel();

    std::atomic<bool> m_bConfigured{false};
    DidaruzuDovodoro::OSIL::Event m_channelNameEvent{true, false};
    DidaruzuDovodoro::OSIL::Event m_closeEvent{true, false};
    std::atomic<bool> m_closing{false};
    DidaruzuDovodoro::OSIL::Mutex m_mutex;
    std::wstring m_channelName;
    std::shared_ptr<DidaruzuDovodoro::Logger> m_spLogger;
    std::weak_ptr<DidaruzuDovodoro::ServiceDirectoryV1> m_wpServiceDirectory;
    std::weak_ptr<CommChannelV1> m_wpChannel;
    CommChannelConfig m_settings;
    std::atomic<uint32_t> m_channelNameWaitMs{CHANNEL_NAME_WAIT_MS};
};
