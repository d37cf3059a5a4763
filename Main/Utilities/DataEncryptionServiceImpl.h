// The data encryption service over the encryptor keyed by device id and software version.
#pragma once

#include "Main/Utilities/DataEncryptionServiceV1.h"
#include "Main/Utilities/Encryptor.h"

#include "DidaruzuDovodoro/Logging/Logger.h"

#include <memory>

namespace DidaruzuDovodoro {

class DataEncryptionServiceImpl : public DataEncryptionServiceV1 {
public:
    // An unknown software version leaves the service without encryptor (no failure).
    DataEncryptionServiceImpl(std::shared_ptr<Logger> logger, const std::wstring& deviceId,
                              const std::wstring& swVersion);
    // Same, over the given pass-phrase tables instead of the process-wide ones.
    DataEncryptionServiceImpl(std::shared_ptr<Logger> logger, const std::wstring& deviceId,
                              const std::wstring& swVersion, const EncryptionUtils::PassPhraseTables& tables);
    ~DataEncryptionServiceImpl() override;

    void encryptToBase64(const std::wstring& text, std::wstring& out) override;

    static constexpr const wchar_t* NO_ENCRYPTOR_TEXT = L">No Encryptor Available";

private:
    void debug(const wchar_t* text);

    std::shared_ptr<Logger> m_logger;
    std::shared_ptr<EncryptionUtils::Encryptor> m_encryptor;
};

} // namespace DidaruzuDovodoro
