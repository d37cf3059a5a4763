// What the built-in voice module uses of the voice client's speech-output service
// ("VSpeakServiceV1"): its phonetic substitution dictionary.
#pragma once

#include "DidaruzuDovodoro/ServiceDirectory/Service.h"

#include <cstdint>
#include <string>

namespace DidaruzuDovodoro::Language {

// The service registered as SERVICE_NAME implements this view; a service of another type under the
// name counts as missing.
class VSpeakSubstitutionView : public virtual Service {
public:
    // The voice client's speech-output service registers under this name (its REGISTRATION_NAME).
    static constexpr const wchar_t* SERVICE_NAME = L"VSpeakServiceV1";

    virtual void setSubstitutionLocale(const std::wstring& locale) = 0;
    // Removes every dictionary entry that came from the source.
    virtual void eraseSubstitutionSource(int32_t source) = 0;
    virtual void insertSubstitution(const std::wstring& locale, int32_t source, const std::wstring& first,
                                    const std::wstring& second, const std::wstring& third) = 0;
};

} // namespace DidaruzuDovodoro::Language
