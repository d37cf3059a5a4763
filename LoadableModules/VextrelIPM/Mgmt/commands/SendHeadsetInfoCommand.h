// The headset report: the facts the headset record marks as known, as name/value properties.
#pragma once

#include "DidaruzuDovodoro/Audio/HeadsetInfo.h"
#include "LoadableModules/VextrelIPM/Mgmt/commands/TerminalCommand.h"

#include <memory>
#include <string>

namespace Vextrel {

class SendHeadsetInfoCommand : public TerminalCommand {
public:
    static std::shared_ptr<SendHeadsetInfoCommand> create(int32_t terminalState, const HeadsetInfo& info,
                                                          std::shared_ptr<DidaruzuDovodoro::Logger> logger);
    SendHeadsetInfoCommand(int32_t terminalState, const HeadsetInfo& info,
                           std::shared_ptr<DidaruzuDovodoro::Logger> logger);
    void addBody(tinyxml2::XMLDocument& document) override;
    std::string getCommandName() const override { return "headsetInfo"; }
    // Appends the "property" children; throws std::invalid_argument for an address that is
    // neither empty nor 12 characters.
    void addHeadsetProperties(tinyxml2::XMLElement& headsetInfo);
    const HeadsetInfo& getHeadsetInfo() const { return m_info; }

    // "AABBCCDDEEFF" -> "AA:BB:CC:DD:EE:FF"; empty stays empty.
    static std::string formatBluetoothAddress(const std::wstring& digits);

private:
    HeadsetInfo m_info;
};

} // namespace Vextrel
