// "DisplayDialogServiceV1": shows a display dialog of the terminal library from any module.
#pragma once

#include "DidaruzuDovodoro/ServiceDirectory/Service.h"

#include <cstdint>
#include <string>

class DisplayDialogServiceV1 : public virtual DidaruzuDovodoro::Service {
public:
    static constexpr const wchar_t* REGISTRATION_NAME = L"DisplayDialogServiceV1";

    // The terminal library's answer: the number of display outputs that took the dialog, 0 for an
    // unknown type.
    virtual uint32_t showDialog(const std::wstring& text, uint32_t dialogType) = 0;
};
