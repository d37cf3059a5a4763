// The terminal's reports about itself: a numbered status message (optionally with an action
// item's status), the terminal state, the terminal configuration file and the running task.
#pragma once

#include "LoadableModules/VextrelIPM/Mgmt/actions/ActionItem.h"
#include "LoadableModules/VextrelIPM/Mgmt/commands/TerminalCommand.h"
#include "LoadableModules/VextrelIPM/Mgmt/commands/TerminalStatusCodes.h"

#include <memory>
#include <string>

namespace Vextrel {

// Text of a terminal status code (TerminalStatusCodes.h): the table's text, "Profile Loading = N%"
// for the progress codes, empty for a code without one.
std::string terminalStatusText(int32_t code);

class SendTerminalMessageCommand : public TerminalCommand {
public:
    // Code, id and status are the item's at this call.
    static std::shared_ptr<SendTerminalMessageCommand>
    create(std::shared_ptr<ActionItem> item, int32_t terminalState,
           std::shared_ptr<DidaruzuDovodoro::Logger> logger);
    static std::shared_ptr<SendTerminalMessageCommand>
    create(int32_t terminalState, int32_t code, const std::string& text,
           std::shared_ptr<DidaruzuDovodoro::Logger> logger);
    static std::shared_ptr<SendTerminalMessageCommand>
    create(int32_t terminalState, int32_t code, std::shared_ptr<DidaruzuDovodoro::Logger> logger);
    SendTerminalMessageCommand(std::shared_ptr<ActionItem> item, int32_t terminalState,
                               std::shared_ptr<DidaruzuDovodoro::Logger> logger);
    SendTerminalMessageCommand(int32_t terminalState, int32_t code, std::string text,
                               std::shared_ptr<DidaruzuDovodoro::Logger> logger);
    SendTerminalMessageCommand(int32_t terminalState, int32_t code,
                               std::shared_ptr<DidaruzuDovodoro::Logger> logger);

    void addBody(tinyxml2::XMLDocument& document) override;
    std::string getCommandName() const override { return "sendTerminalMessage"; }
    int32_t getNumber() const { return m_code; }
    void setNumber(int32_t code) { m_code = code; }
    // The given text, else the code's text (kept for later builds).
    std::string getMessageText();
    int32_t getActionId() const { return m_actionId; }
    int32_t getActionStatus() const { return m_actionStatus; }
    std::shared_ptr<ActionItem> getActionItem() const { return m_item; }

private:
    int32_t m_code;
    std::string m_text;
    int32_t m_actionId = 0;
    int32_t m_actionStatus = 0;
    std::shared_ptr<ActionItem> m_item;
};

// An empty "command": the envelope's state is the report. Unless the requester is 0xFFFF it
// answers with a bare 1004.
class SendTerminalStateCommand : public TerminalCommand {
public:
    static std::shared_ptr<SendTerminalStateCommand> create(int32_t terminalState,
                                                            std::shared_ptr<DidaruzuDovodoro::Logger> logger);
    SendTerminalStateCommand(int32_t terminalState, std::shared_ptr<DidaruzuDovodoro::Logger> logger);
    void onResult(int32_t status, uint16_t requester) override;
    void addBody(tinyxml2::XMLDocument& document) override;
    std::string getCommandName() const override { return ""; }
};

// config.vrg of the flash root, read again at every build, as CDATA.
class SendTerminalConfigCommand : public TerminalCommand {
public:
    static std::shared_ptr<SendTerminalConfigCommand>
    create(int32_t terminalState, std::shared_ptr<DidaruzuDovodoro::Logger> logger);
    SendTerminalConfigCommand(int32_t terminalState, std::shared_ptr<DidaruzuDovodoro::Logger> logger);
    void addBody(tinyxml2::XMLDocument& document) override;
    std::string getCommandName() const override { return "sendTerminalConfig"; }
    // Empties the text, then reads the file whole; any failure leaves it empty.
    void readConfigFile();
    void setConfigFileName(const std::wstring& name) { m_fileName = name; }
    const std::wstring& getConfigFileName() const { return m_fileName; }
    void setConfigText(const std::string& text) { m_configText = text; }
    const std::string& getConfigText() const { return m_configText; }

private:
    std::wstring m_fileName = L"config.vrg";
    std::string m_configText;
};

class SendOperatorRunningTaskPackageCommand : public TerminalCommand {
public:
    static std::shared_ptr<SendOperatorRunningTaskPackageCommand>
    create(const std::string& operatorPK, const std::string& taskPackagePK, int32_t terminalState,
           std::shared_ptr<DidaruzuDovodoro::Logger> logger);
    SendOperatorRunningTaskPackageCommand(std::string operatorPK, std::string taskPackagePK,
                                          int32_t terminalState,
                                          std::shared_ptr<DidaruzuDovodoro::Logger> logger);
    void addBody(tinyxml2::XMLDocument& document) override;
    std::string getCommandName() const override { return "sendOperatorRunningTaskPackage"; }
    const std::string& getOperatorPK() const { return m_operatorPK; }
    void setOperatorPK(const std::string& operatorPK) { m_operatorPK = operatorPK; }
    const std::string& getTaskPackagePK() const { return m_taskPackagePK; }

private:
    std::string m_operatorPK;
    std::string m_taskPackagePK;
};

} // namespace Vextrel
