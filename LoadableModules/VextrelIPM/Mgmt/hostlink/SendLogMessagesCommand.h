// "sendLogMessages": a batch of log text (or a stored log file) as one CDATA section, and
// "requestDataLoggingEnable", with which the terminal asks the server to switch the upload on.
#pragma once

#include "LoadableModules/VextrelIPM/Mgmt/commands/TerminalCommand.h"

#include <memory>
#include <string>

namespace Vextrel {

class SendLogMessagesCommand : public TerminalCommand {
public:
    enum LogType : int32_t { Standard = 0, CrashDump = 1, Snapshot = 2, CapturedSnapshot = 3 };

    static std::shared_ptr<SendLogMessagesCommand> create(int32_t terminalState,
                                                          std::shared_ptr<DidaruzuDovodoro::Logger> logger);
    SendLogMessagesCommand(int32_t terminalState, std::shared_ptr<DidaruzuDovodoro::Logger> logger);
    ~SendLogMessagesCommand() override;

    void addBody(tinyxml2::XMLDocument& document) override;
    std::string getCommandName() const override { return "sendLogMessages"; }

    void setLogPK(const std::string& logPK) { m_logPK = logPK; }
    void setLogData(std::string logData) { m_logData = std::move(logData); }
    void setLogType(int32_t logType) { m_logType = logType; }
    void setBase64Encoding() { m_base64 = true; }
    const std::string& getLogData() const { return m_logData; }

private:
    std::string m_logPK;
    std::string m_logData;
    int32_t m_logType = Standard;
    bool m_base64 = false;
};

class SendDataLoggingEnableRequestCommand : public TerminalCommand {
public:
    static std::shared_ptr<SendDataLoggingEnableRequestCommand>
    create(int32_t terminalState, std::shared_ptr<DidaruzuDovodoro::Logger> logger);
    SendDataLoggingEnableRequestCommand(int32_t terminalState,
                                        std::shared_ptr<DidaruzuDovodoro::Logger> logger);
    ~SendDataLoggingEnableRequestCommand() override;

    void addBody(tinyxml2::XMLDocument& document) override;
    std::string getCommandName() const override { return "requestDataLoggingEnable"; }
};

} // namespace Vextrel
