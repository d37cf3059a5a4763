// The Bluetooth pairing content: its fields, the record handed to the bridge and its codes.
#include "LoadableModules/VextrelIPM/Mgmt/actions/BluetoothPairingActionItem.h"

#include "LoadableModules/VextrelIPM/Mgmt/actions/PairingFields.h"
#include "LoadableModules/VextrelIPM/Mgmt/hostlink/HostLinkLog.h"
#include "LoadableModules/VextrelIPM/bridge/VextrelIPM_BtPairing.h"
#include "lib_vextrel/CONFIG/CONFIG.h"

#include <tinyxml2.h>

#include <strings.h>

#include <algorithm>

namespace Vextrel {

using HostLink::Level;
using HostLink::log;

namespace {

constexpr std::string_view DEVICE_KINDS[] = {"headset", "printer", "barcode", "display"};
// Each text of the record is cut to 20 bytes, whatever its field's width.
constexpr std::size_t RECORD_TEXT = 21;

} // namespace

BluetoothPairingActionItem::BluetoothPairingActionItem(const tinyxml2::XMLElement& element) {
    for (const tinyxml2::XMLElement* child = element.FirstChildElement(); child;
         child = child->NextSiblingElement()) {
        const char* text = child->GetText();
        if (!text)
            continue;
        const std::string_view name = child->Name();
        if (name == "type")
            m_deviceType = text;
        else if (name == "mode")
            m_mode = text;
        else if (name == "address")
            m_address = text;
        else if (name == "deviceName")
            m_deviceName = text;
        else if (name == "securityKey")
            Pairing::assignSecret(m_securityKey, text);
    }
}

BluetoothPairingActionItem::~BluetoothPairingActionItem() {
    Pairing::wipe(m_securityKey);
}

std::shared_ptr<ActionItemContent> BluetoothPairingActionItem::create(const tinyxml2::XMLElement& element) {
    return std::make_shared<BluetoothPairingActionItem>(element);
}

void BluetoothPairingActionItem::execute() {
    const auto item = getActionItem();
    if (!item)
        return;
    const auto logger = getLogger();
    int32_t outcome = ActionItem::STATUS_FAILED;
    if (std::find(std::begin(DEVICE_KINDS), std::end(DEVICE_KINDS), std::string_view(m_deviceType)) !=
        std::end(DEVICE_KINDS)) {
        BluetoothPairingInfo record{};
        Pairing::putField(record.pairingSource, sizeof record.pairingSource, Pairing::REQUESTER);
        Pairing::putField(record.mode, RECORD_TEXT, m_mode);
        Pairing::putField(record.address, RECORD_TEXT, m_address);
        Pairing::putField(record.deviceName, RECORD_TEXT, m_deviceName);
        Pairing::putField(record.securityKey, RECORD_TEXT, m_securityKey);
        const bool handedOn = QXLD_SetBluetoothPairing(m_deviceType.c_str(), &record);
        explicit_bzero(record.securityKey, sizeof record.securityKey);
        if (handedOn) {
            log(logger, Level::Info,
                "[execute, bluetooth pairing], successfully sent bluetooth Pairing to bluetooth interface");
            outcome = ActionItem::STATUS_COMPLETED;
        } else {
            log(logger, Level::Error, "HC: Sending of bluetooth Pairing to bluetooth interface failed");
        }
        CONFIG_saveConfiguration();
    }
    item->updateStatus(outcome);
}

void BluetoothPairingActionItem::determineTerminalStatus(int32_t& status, int32_t& code) {
    Pairing::pairingCode(status, code);
}

} // namespace Vextrel
