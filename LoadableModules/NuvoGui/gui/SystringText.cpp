#include "LoadableModules/NuvoGui/gui/SystringText.h"

#include <exception>

namespace NuvoGui {

std::wstring systringText(const std::shared_ptr<DidaruzuDovodoro::LanguageSystringServiceV2>& service,
                          int32_t id) {
    if (!service) {
        return MISSING_SYSTRING;
    }
    try {
        const wchar_t* text = service->getSystring(id);
        return text ? std::wstring(text) : std::wstring(MISSING_SYSTRING);
    } catch (const std::exception&) {
        return MISSING_SYSTRING;
    }
}

std::wstring systringText(const std::weak_ptr<DidaruzuDovodoro::LanguageSystringServiceV2>& service,
                          int32_t id) {
    return systringText(service.lock(), id);
}

} // namespace NuvoGui
