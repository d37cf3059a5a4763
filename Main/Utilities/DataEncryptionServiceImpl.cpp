// The data encryption service: UTF-16LE plaintext, encrypted stream, Base64 text.
#include "Main/Utilities/DataEncryptionServiceImpl.h"

#include "Main/Utilities/Base64Utils.h"
#include "Main/Utilities/EncryptedStream.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/SecretFile.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"

#include <stdexcept>
#include <vector>

namespace DidaruzuDovodoro {

DataEncryptionServiceImpl::DataEncryptionServiceImpl(std::shared_ptr<Logger> logger,
                                                     const std::wstring& deviceId,
                                                     const std::wstring& swVersion)
    : m_logger(std::move(logger)) {
    debug(L"Initializing Data Encryption Service Implementation");
    // The site's file is left as it is: the warning names it and the fix.
    const std::shared_ptr<const EncryptionUtils::PassPhraseTables> tables =
        EncryptionUtils::PassPhraseTables::shared();
    if (!tables->otherReaders.empty())
        BRONTHEIM_LOG(m_logger, warn,
                      L"Pass phrase file <" + OSIL::widen(tables->file) + L"> holds secrets and " +
                          OSIL::widen(tables->otherReaders) + L"; " +
                          OSIL::widen(OSIL::secretFileFix(tables->file)));
    try {
        m_encryptor = std::make_shared<EncryptionUtils::Encryptor>(deviceId, swVersion, *tables);
    } catch (const EncryptionUtils::Encryptor::UnknownSwVersionException&) {
    }
}

DataEncryptionServiceImpl::DataEncryptionServiceImpl(std::shared_ptr<Logger> logger,
                                                     const std::wstring& deviceId,
                                                     const std::wstring& swVersion,
                                                     const EncryptionUtils::PassPhraseTables& tables)
    : m_logger(std::move(logger)) {
    debug(L"Initializing Data Encryption Service Implementation");
    try {
        m_encryptor = std::make_shared<EncryptionUtils::Encryptor>(deviceId, swVersion, tables);
    } catch (const EncryptionUtils::Encryptor::UnknownSwVersionException&) {
    }
}

DataEncryptionServiceImpl::~DataEncryptionServiceImpl() {
    debug(L"Destroying Data Encryption Service Implementation");
}

void DataEncryptionServiceImpl::debug(const wchar_t* text) {
    BRONTHEIM_LOG(m_logger, debug, text);
}

void DataEncryptionServiceImpl::encryptToBase64(const std::wstring& text, std::wstring& out) {
    if (!m_encryptor) {
        out = NO_ENCRYPTOR_TEXT;
        return;
    }
    const std::string plaintext = OSIL::toUtf16LEBytes(text);
    if (plaintext.size() > EncryptionUtils::MAX_PLAINTEXT_LENGTH)
        throw std::length_error("Text too long to encrypt");
    std::vector<uint8_t> stream;
    const uint32_t length = m_encryptor->encrypt(reinterpret_cast<const uint8_t*>(plaintext.data()), stream,
                                                 static_cast<uint32_t>(plaintext.size()));
    Base64Utils::encode(stream.data(), length, out);
}

} // namespace DidaruzuDovodoro
