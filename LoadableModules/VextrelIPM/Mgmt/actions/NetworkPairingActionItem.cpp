// The network pairing content: its fields, the record handed to the bridge and its codes.
#include "LoadableModules/VextrelIPM/Mgmt/actions/NetworkPairingActionItem.h"

#include "LoadableModules/VextrelIPM/Mgmt/actions/PairingFields.h"
#include "LoadableModules/VextrelIPM/Mgmt/hostlink/HostLinkLog.h"
#include "LoadableModules/VextrelIPM/bridge/VextrelIPM_NetPairing.h"

#include <tinyxml2.h>

namespace Vextrel {

using HostLink::Level;
using HostLink::log;

NetworkPairingActionItem::NetworkPairingActionItem(const tinyxml2::XMLElement& element) {
    for (const tinyxml2::XMLElement* child = element.FirstChildElement(); child;
         child = child->NextSiblingElement()) {
        const char* text = child->GetText();
        if (!text)
            continue;
        const std::string_view name = child->Name();
        if (name == "type") {
            m_type = text;
            m_printerFlag = m_type == "printer" ? 0 : 1;
        } else if (name == "host") {
            m_host = text;
        } else if (name == "port") {
            m_port = text;
        } else if (name == "deviceName") {
            m_deviceName = text;
        }
    }
}

std::shared_ptr<ActionItemContent> NetworkPairingActionItem::create(const tinyxml2::XMLElement& element) {
    return std::make_shared<NetworkPairingActionItem>(element);
}

void NetworkPairingActionItem::execute() {
    const auto item = getActionItem();
    if (!item)
        return;
    const auto logger = getLogger();
    NetworkPairingInfo record{};
    Pairing::putField(record.pairingSource, sizeof record.pairingSource, Pairing::REQUESTER);
    Pairing::putField(record.deviceName, sizeof record.deviceName, m_deviceName);
    Pairing::putField(record.host, sizeof record.host, m_host);
    Pairing::putField(record.port, sizeof record.port, m_port);
    int32_t outcome = ActionItem::STATUS_FAILED;
    if (m_printerFlag == 0) {
        if (QXLD_SetNetworkPairing(m_type.c_str(), &record)) {
            log(logger, Level::Info, "[execute]Network Pairing Successfully set");
            outcome = ActionItem::STATUS_COMPLETED;
        } else {
            log(logger, Level::Error, "[execute]Network pairing failed");
        }
    } else {
        log(logger, Level::Info, "[execute]Network pairing failed");
    }
    item->updateStatus(outcome);
}

void NetworkPairingActionItem::determineTerminalStatus(int32_t& status, int32_t& code) {
    Pairing::pairingCode(status, code);
}

} // namespace Vextrel
