// The data encryption service: enciphers a line of text into printable Base64 text that only a
// holder of the same key reads back.
#pragma once

#include "DidaruzuDovodoro/ServiceDirectory/Service.h"

#include <string>

namespace DidaruzuDovodoro {

class DataEncryptionServiceV1 : public Service {
public:
    // The name the service is registered under.
    static constexpr const wchar_t* REGISTRATION_NAME = L"DataEncryptionServiceV1";

    ~DataEncryptionServiceV1() override = default;

    // Replaces out with the Base64 text of the encrypted stream of text's UTF-16LE code
    // units, or with ">No Encryptor Available". Safe to call from several threads at once.
    virtual void encryptToBase64(const std::wstring& text, std::wstring& out) = 0;
};

} // namespace DidaruzuDovodoro
