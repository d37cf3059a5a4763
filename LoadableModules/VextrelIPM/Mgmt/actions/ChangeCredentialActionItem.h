// A change of the terminal's wireless credentials: read and refused (the item fails). The values
// stay in this content only, are never logged or sent on, and are wiped when the content goes.
#pragma once

#include "LoadableModules/VextrelIPM/Mgmt/actions/ActionItem.h"

#include <memory>
#include <string>

namespace Vextrel {

class ChangeCredentialActionItem : public ActionItemContent {
public:
    // Reads "identity", "password", "credentialMD5", "credentialType", "eapType", "ssid",
    // "certificate", "certificateKey", "certificatePassword", "authentication" and "encryption";
    // a child without text is skipped, a later child of a name replaces an earlier one.
    explicit ChangeCredentialActionItem(const tinyxml2::XMLElement& element);
    ~ChangeCredentialActionItem() override;
    // The content table's entry for "changeCredential".
    static std::shared_ptr<ActionItemContent> create(const tinyxml2::XMLElement& element);

    // Reports the item failed; nothing is applied.
    void execute() override;
    void determineTerminalStatus(int32_t& status, int32_t& code) override;

    const std::string& getIdentity() const { return m_identity; }
    const std::string& getPassword() const { return m_password; }
    const std::string& getCredentialMd5() const { return m_credentialMd5; }
    const std::string& getCredentialType() const { return m_credentialType; }
    const std::string& getEapType() const { return m_eapType; }
    const std::string& getSsid() const { return m_ssid; }
    const std::string& getCertificate() const { return m_certificate; }
    const std::string& getCertificateKey() const { return m_certificateKey; }
    const std::string& getCertificatePassword() const { return m_certificatePassword; }
    const std::string& getAuthentication() const { return m_authentication; }
    const std::string& getEncryption() const { return m_encryption; }

private:
    std::string m_identity;
    std::string m_password;
    std::string m_credentialMd5;
    std::string m_credentialType;
    std::string m_eapType;
    std::string m_ssid;
    std::string m_certificate;
    std::string m_certificateKey;
    std::string m_certificatePassword;
    std::string m_authentication;
    std::string m_encryption;
};

} // namespace Vextrel
