// Language strings as the display shows them.
#pragma once

#include "DidaruzuDovodoro/Language/LanguageSystringServiceV2.h"

#include <cstdint>
#include <memory>
#include <string>

namespace NuvoGui {

// The text of a language-string id; "****" when there is no service or it cannot give the text.
std::wstring systringText(const std::shared_ptr<DidaruzuDovodoro::LanguageSystringServiceV2>& service,
                          int32_t id);
std::wstring systringText(const std::weak_ptr<DidaruzuDovodoro::LanguageSystringServiceV2>& service,
                          int32_t id);

inline constexpr const wchar_t* MISSING_SYSTRING = L"****";

} // namespace NuvoGui
