// The module of NUVOM_SerialPortAppender: the serial-port appender in the logging framework and
// its service "SerialPortAppenderServiceV1".
#pragma once

#include "DidaruzuDovodoro/ServiceDirectory/InProcessModule.h"
#include "LoadableModules/SerialPortAppender/SerialPortAppender.h"

#include <map>
#include <memory>
#include <string>

// Items: "baudRate", "parity", "dataBits", "stopBits" (required), "threshold". Parameters:
// "SerialLoggingThreshold", "RemoveTimeFromSerialMessages".
class SerialPortAppenderModule : public DidaruzuDovodoro::InProcessModule {
public:
    SerialPortAppenderModule() = default;
    ~SerialPortAppenderModule() override;

    void configure(const std::map<std::wstring, std::wstring>& configItems) override;
    void registerServices() override;
    void initialize() override;
    void shutdown() override;

    const std::shared_ptr<SerialPortAppender>& getAppender() const { return m_spSerialPortAppender; }

private:
    void info(const std::wstring& text) const;
    void warn(const std::wstring& text) const;

    std::wstring m_baudRate;
    std::wstring m_parity;
    std::wstring m_dataBits;
    std::wstring m_stopBits;
    std::shared_ptr<SerialPortAppender> m_spSerialPortAppender;
};
