// The change-credential content: its fields, wiped at the end, and the refusal.
#include "LoadableModules/VextrelIPM/Mgmt/actions/ChangeCredentialActionItem.h"

#include "LoadableModules/VextrelIPM/Mgmt/actions/PairingFields.h"
#include "LoadableModules/VextrelIPM/Mgmt/commands/TerminalStatusCodes.h"

#include <tinyxml2.h>

#include <utility>

namespace Vextrel {

ChangeCredentialActionItem::ChangeCredentialActionItem(const tinyxml2::XMLElement& element) {
    const std::pair<const char*, std::string*> fields[] = {
        {"identity", &m_identity},
        {"password", &m_password},
        {"credentialMD5", &m_credentialMd5},
        {"credentialType", &m_credentialType},
        {"eapType", &m_eapType},
        {"ssid", &m_ssid},
        {"certificate", &m_certificate},
        {"certificateKey", &m_certificateKey},
        {"certificatePassword", &m_certificatePassword},
        {"authentication", &m_authentication},
        {"encryption", &m_encryption},
    };
    for (const tinyxml2::XMLElement* child = element.FirstChildElement(); child;
         child = child->NextSiblingElement()) {
        const char* text = child->GetText();
        if (!text)
            continue;
        const std::string_view name = child->Name();
        for (const auto& [fieldName, field] : fields)
            if (name == fieldName)
                Pairing::assignSecret(*field, text);
    }
}

ChangeCredentialActionItem::~ChangeCredentialActionItem() {
    for (std::string* field :
         {&m_identity, &m_password, &m_credentialMd5, &m_credentialType, &m_eapType, &m_ssid, &m_certificate,
          &m_certificateKey, &m_certificatePassword, &m_authentication, &m_encryption})
        Pairing::wipe(*field);
}

std::shared_ptr<ActionItemContent> ChangeCredentialActionItem::create(const tinyxml2::XMLElement& element) {
    return std::make_shared<ChangeCredentialActionItem>(element);
}

void ChangeCredentialActionItem::execute() {
    if (const auto item = getActionItem())
        item->updateStatus(ActionItem::STATUS_FAILED);
}

void ChangeCredentialActionItem::determineTerminalStatus(int32_t& status, int32_t& code) {
    codeForStatus({{ActionItem::STATUS_CANCELED, CODE_ACTION_ITEM_CANCELED}}, status, code);
}

} // namespace Vextrel
