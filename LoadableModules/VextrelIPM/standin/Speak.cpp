// Stand-in of the terminal library's speech output.
#include "LoadableModules/VextrelIPM/standin/TerminalLibrary.h"

#include "DidaruzuDovodoro/Language/LanguageSystringServiceV2.h"
#include "LoadableModules/VextrelIPM/ApiInterface.h"
#include "LoadableModules/VextrelIPM/standin/StandinLog.h"

#include <exception>
#include <string>

using VextrelApplication::standin::logLine;
using VextrelApplication::standin::record;

namespace {

std::wstring text(const wchar_t* value) {
    return value ? std::wstring(value) : std::wstring(L"(null)");
}

} // namespace

extern "C" {

const wchar_t* SPK_VLoadString(unsigned short id) {
    thread_local std::wstring result;
    result.clear();
    const auto api = VextrelApplication::currentApiInterface();
    const auto systrings = api ? api->systringService.lock() : nullptr;
    try {
        const wchar_t* found = systrings ? systrings->getSystring(id) : nullptr;
        if (found)
            result = found;
        else
            logLine(L"Failed to map systring.", true);
    } catch (const std::exception&) {
        logLine(L"Failed to map systring.", true);
    }
    return result.c_str();
}

PMS_STATUS SPK_VSpeakPszTxt(const wchar_t* speechText, unsigned int flags,
                            const DidaruzuDovodoro::Language::TTS_VOICE_PARAMS* params) {
    std::wstring detail = L"flags=" + std::to_wstring(flags) + L" text=" + text(speechText);
    if (params)
        detail += L" params=" + std::to_wstring(params->volume) + L"," + std::to_wstring(params->speed) +
                  L"," + std::to_wstring(params->pitch);
    record("SPK_VSpeakPszTxt", detail);
    return 0;
}

} // extern "C"
