// Phoneme transcription access through the record's text-to-phoneme service.
#include "LoadableModules/VextrelIPM/bridge/VextrelIPM_Phoneme.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "LoadableModules/VextrelIPM/outside/TtpServiceV1.h"

#include <algorithm>
#include <vector>

using namespace VextrelApplication::Bridge;
using DidaruzuDovodoro::TtpServiceV1;

namespace {

// Runs body with the service; false without record or service (missingText logged at level).
template <class Body>
bool withTtp(const char* function, const wchar_t* missingText, Body&& body,
             LogLevel level = LogLevel::Error) {
    return bridgeCall(function, false, [&](ApiInterface& api) {
        const auto ttp = lockEntry(api, api.ttpService, level, missingText);
        return ttp ? body(*ttp) : false;
    });
}

constexpr const wchar_t* TTP_MISSING = L"Failed to acquire Ttp Service";

} // namespace

QXLD_API bool QXLD_TtpGetPhonemeTranscriptions(const char* text, TTP_PHONEME_TRANSCRIPTION** out,
                                               unsigned int* count) {
    if (!text || !out)
        return false;
    return withTtp("QXLD_TtpGetPhonemeTranscriptions", TTP_MISSING, [&](TtpServiceV1& ttp) {
        std::vector<std::vector<int32_t>> transcriptions;
        if (!ttp.getPhonemeTranscriptions(DidaruzuDovodoro::OSIL::widen(text), count ? *count : 1,
                                          transcriptions))
            return false;
        auto* records = new TTP_PHONEME_TRANSCRIPTION[transcriptions.size()];
        for (std::size_t i = 0; i < transcriptions.size(); ++i) {
            const auto& ids = transcriptions[i];
            records[i].phonemeCount = static_cast<uint32_t>(ids.size());
            records[i].phonemes = new int32_t[ids.size()];
            std::copy(ids.begin(), ids.end(), records[i].phonemes);
        }
        *out = records;
        if (count)
            *count = static_cast<unsigned int>(transcriptions.size());
        return true;
    });
}

QXLD_OVERLOAD_API bool QXLD_TtpGetPhonemeService(const char* text, TTP_PHONEME_TRANSCRIPTION** out) {
    return QXLD_TtpGetPhonemeTranscriptions(text, out, nullptr);
}

QXLD_OVERLOAD_API bool QXLD_TtpGetPhonemeService(int left, int phoneme, int right, std::string& name) {
    return withTtp("QXLD_TtpGetPhonemeService", L"failed to acquire Ttp Service", [&](TtpServiceV1& ttp) {
        name = DidaruzuDovodoro::OSIL::narrow(ttp.getContextPhonemeModelName(left, phoneme, right));
        return true;
    });
}

QXLD_OVERLOAD_API bool QXLD_TtpGetPhonemeService(int phoneme) {
    return withTtp("QXLD_TtpGetPhonemeService", TTP_MISSING,
                   [&](TtpServiceV1& ttp) { return ttp.isBoundaryPhoneme(phoneme); });
}

QXLD_OVERLOAD_API bool QXLD_TtpGetPhonemeData(int left, int phoneme, int right, unsigned int* size) {
    return withTtp("QXLD_TtpGetPhonemeData", TTP_MISSING, [&](TtpServiceV1& ttp) {
        if (size)
            *size = ttp.getContextPhonemeDataSize(left, phoneme, right);
        return size != nullptr;
    });
}

QXLD_OVERLOAD_API bool QXLD_TtpGetPhonemeData(int left, int phoneme, int right, void* buffer) {
    return withTtp("QXLD_TtpGetPhonemeData", TTP_MISSING, [&](TtpServiceV1& ttp) {
        if (buffer)
            ttp.getContextPhonemeData(left, phoneme, right, buffer);
        return buffer != nullptr;
    });
}

QXLD_OVERLOAD_API bool QXLD_TtpGetPhonemeData(int phoneme, unsigned int* size) {
    return withTtp("QXLD_TtpGetPhonemeData", L"Failed to acquire Ttp service", [&](TtpServiceV1& ttp) {
        if (size)
            *size = ttp.getMonophoneDataSize(phoneme);
        return size != nullptr;
    });
}

QXLD_OVERLOAD_API bool QXLD_TtpGetPhonemeData(int phoneme, void* buffer) {
    return bridgeCall("QXLD_TtpGetPhonemeData", false, [&](ApiInterface& api) {
        const auto ttp =
            lockEntry(api, api.ttpService, LogLevel::Warn, L"Unable to access ttp. service not available");
        if (!ttp) {
            log(api, LogLevel::Error, L"QXLD_TtpGetPhonemeData: no monophone data for phoneme ", phoneme);
            return false;
        }
        if (buffer)
            ttp->getMonophoneData(phoneme, buffer);
        return buffer != nullptr;
    });
}

QXLD_API int QXLD_TtpFreePhonemeTranscriptions(TTP_PHONEME_TRANSCRIPTION* transcriptions,
                                               unsigned int count) {
    if (!transcriptions)
        return 0;
    for (unsigned int i = 0; i < count; ++i)
        delete[] transcriptions[i].phonemes;
    delete[] transcriptions;
    return 0;
}

QXLD_API int QXLD_TtpFreePhonemeTranscription(TTP_PHONEME_TRANSCRIPTION* transcription) {
    return QXLD_TtpFreePhonemeTranscriptions(transcription, 1);
}

QXLD_API bool QXLD_TtpIsServiceAvailable() {
    return withTtp("QXLD_TtpIsServiceAvailable", TTP_MISSING, [](TtpServiceV1&) { return true; });
}
