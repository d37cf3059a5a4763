// A display message of the terminal sent to the server while it follows the dialogue, numbered
// by a process-wide counter taken at every build.
#pragma once

#include "LoadableModules/VextrelIPM/Mgmt/commands/TerminalCommand.h"

#include <cstdint>
#include <memory>
#include <string>

namespace Vextrel {

class SendDisplayDialogCommand : public TerminalCommand {
public:
    static std::shared_ptr<SendDisplayDialogCommand> create(const std::string& type, const std::string& data,
                                                            int32_t terminalState,
                                                            std::shared_ptr<DidaruzuDovodoro::Logger> logger);
    SendDisplayDialogCommand(const std::string& type, const std::string& data, int32_t terminalState,
                             std::shared_ptr<DidaruzuDovodoro::Logger> logger);
    void addBody(tinyxml2::XMLDocument& document) override;
    std::string getCommandName() const override { return "sendDeviceDisplayMessage"; }

    std::string getDisplayMessageType() const { return m_type; }
    std::string getDisplayMessageData() const { return m_data; }
    void setDisplayMessageType(const std::string& type) { m_type = type; }
    void setDisplayMessageData(const std::string& data) { m_data = data; }

    // The counter after adding one (atomic).
    static int32_t nextDisplayMessageCount();
    static void setDisplayMessageCount(int32_t value);

private:
    std::string m_type;
    std::string m_data;
};

} // namespace Vextrel
