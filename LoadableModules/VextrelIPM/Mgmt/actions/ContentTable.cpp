// The content table: content kind name -> creator of its content.
#include "LoadableModules/VextrelIPM/Mgmt/actions/ActionItem.h"

#include "LoadableModules/VextrelIPM/Mgmt/actions/BluetoothPairingActionItem.h"
#include "LoadableModules/VextrelIPM/Mgmt/actions/ChangeCredentialActionItem.h"
#include "LoadableModules/VextrelIPM/Mgmt/actions/DataLoggingSetupActionItem.h"
#include "LoadableModules/VextrelIPM/Mgmt/actions/DeviceMessageActionItem.h"
#include "LoadableModules/VextrelIPM/Mgmt/actions/DisplayDialogActionItem.h"
#include "LoadableModules/VextrelIPM/Mgmt/actions/LoadFirmwareActionItem.h"
#include "LoadableModules/VextrelIPM/Mgmt/actions/LoadTaskActionItem.h"
#include "LoadableModules/VextrelIPM/Mgmt/actions/LoadVoiceModuleActionItem.h"
#include "LoadableModules/VextrelIPM/Mgmt/actions/NetworkPairingActionItem.h"
#include "LoadableModules/VextrelIPM/Mgmt/actions/NotificationSetupActionItem.h"
#include "LoadableModules/VextrelIPM/Mgmt/actions/OperatorLoadActionItem.h"
#include "LoadableModules/VextrelIPM/Mgmt/actions/RequestPropertiesActionItem.h"
#include "LoadableModules/VextrelIPM/Mgmt/actions/SetTimeActionItem.h"
#include "LoadableModules/VextrelIPM/Mgmt/actions/TerminalPropertiesActionItem.h"

#include <tinyxml2.h>

#include <map>

namespace Vextrel {

namespace {

using Creator = std::shared_ptr<ActionItemContent> (*)(const tinyxml2::XMLElement&);

const std::map<std::string, Creator, std::less<>>& contentTable() {
    static const std::map<std::string, Creator, std::less<>> table{
        {"bluetoothPairing", &BluetoothPairingActionItem::create},
        {"changeCredential", &ChangeCredentialActionItem::create},
        {"deviceMessage", &DeviceMessageActionItem::create},
        {"displayDialog", &DisplayDialogActionItem::create},
        {"loadOperator", &OperatorLoadActionItem::create},
        {"loadProfile", &LoadFirmwareActionItem::create},
        {"loadTaskPackage", &LoadTaskActionItem::create},
        {"loadVoiceModule", &LoadVoiceModuleActionItem::create},
        {"loggingSetup", &DataLoggingSetupActionItem::create},
        {"networkPairing", &NetworkPairingActionItem::create},
        {"notificationSetup", &NotificationSetupActionItem::create},
        {"requestProperties", &RequestPropertiesActionItem::create},
        {"setTime", &SetTimeActionItem::create},
        {"terminalProperties", &TerminalPropertiesActionItem::create},
    };
    return table;
}

} // namespace

std::shared_ptr<ActionItemContent> ActionItem::createContent(std::string_view kind,
                                                             const tinyxml2::XMLElement& element) {
    const auto& table = contentTable();
    const auto found = table.find(kind);
    return found == table.end() ? nullptr : found->second(element);
}

} // namespace Vextrel
