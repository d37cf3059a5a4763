// Pieces shared by the two SS3000 stand-in libraries: the fault list and handle checks.
#pragma once

#include "Platform/SpeechEngines/Common/StandInSettings.h"
#include "Platform/SpeechEngines/SS3000/SS3000Engine.h"

#include <algorithm>
#include <cstring>
#include <sstream>
#include <string>

namespace ss3000_standin {

namespace se = DidaruzuDovodoro::Platform::SpeechEngines;

constexpr uint32_t INSTANCE_CHECK = 0x4c48494eu;

// Whether the settings key fail_call (a comma list of entry point names) names entry.
inline bool failing(const se::StandInSettings& settings, const char* entry) {
    return settings.failsCall(entry);
}

inline LHS_STATUS injected(const se::StandInSettings& s) {
    return static_cast<LHS_STATUS>(s.errorOr(LHS_ERR_ENGINE));
}

inline LHS_CLASS* classOf(LHS_HANDLE h) {
    auto* c = static_cast<LHS_CLASS*>(h.data);
    return h.check == LHS_CLASS_MAGIC && c && c->magic == LHS_CLASS_MAGIC ? c : nullptr;
}

inline void copyText(char* destination, size_t capacity, const std::string& text) {
    const size_t n = std::min(capacity - 1, text.size());
    std::memcpy(destination, text.data(), n);
    destination[n] = 0;
}

} // namespace ss3000_standin

#define SS3000_EXPORT extern "C" __attribute__((visibility("default")))
#define SS3000_CHECK_FAULT(name)                                                                             \
    do {                                                                                                     \
        const auto s_ = ::ss3000_standin::se::currentSettings();                                             \
        if (::ss3000_standin::failing(s_, name))                                                             \
            return ::ss3000_standin::injected(s_);                                                           \
    } while (0)
