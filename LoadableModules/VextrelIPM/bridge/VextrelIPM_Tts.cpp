// Text-to-speech access through the record's text-to-speech service.
#include "LoadableModules/VextrelIPM/bridge/VextrelIPM_Tts.h"

#include "LoadableModules/VextrelIPM/adapters/TtsEventHandlerQXLD.h"
#include "Main/LanguageTtsService/TtsServiceV2.h"

#include <atomic>

using namespace VextrelApplication::Bridge;
using DidaruzuDovodoro::Language::TtsServiceV2;

namespace {

// Gives callers plain functions for speech output, voice parameters and engine facts, each
// forwarded to the text-to-speech service. withTts locks the service for one call and returns a
// fallback when it is missing; ttsStatus builds on it for calls that answer only 0 or
// QXLD_TTS_FAILURE. Registering callbacks wraps them in an adapter that the shared record keeps
// and the service listens to. The last language is remembered across calls.
constexpr const wchar_t* TTS_MISSING = L"Unable to access tts. service not available";

// The last language the service reported, or -1 before the first report. Atomic because callers
// may ask from several threads.
std::atomic<int> g_language{-1};

std::shared_ptr<TtsServiceV2> lockTts(const ApiInterface& api) {
    return lockEntry(api, api.ttsService, LogLevel::Warn, TTS_MISSING);
}

// Runs body with the service; fallback without record or service.
template <class Result, class Body> Result withTts(const char* function, Result fallback, Body&& body) {
    return bridgeCall(function, fallback, [&](ApiInterface& api) -> Result {
        const auto tts = lockTts(api);
        return tts ? body(*tts) : fallback;
    });
}

// A call whose only answer is done (0) or not (-100).
template <class Body> int ttsStatus(const char* function, Body&& body) {
    // 0 says that the body ran to its end; bodies that skip a null argument give 0 as well.
    return withTts(function, QXLD_TTS_FAILURE, [&](TtsServiceV2& tts) {
        body(tts);
        return 0;
    });
}

} // namespace

QXLD_API int QXLD_TtsSay(const wchar_t* text, unsigned int flags, const TTS_VOICE_PARAMS* params) {
    return withTts("QXLD_TtsSay", 0, [&](TtsServiceV2& tts) {
        // Without parameters the shorter overload is called, so the service never receives a null
        // pointer from here.
        const bool accepted = params ? tts.say(text, flags, params) : tts.say(text, flags);
        return accepted ? 1 : 0;
    });
}

QXLD_API int QXLD_TtsGetDefaultVoiceParams(TTS_VOICE_PARAMS* params, int gender) {
    return ttsStatus("QXLD_TtsGetDefaultVoiceParams", [&](TtsServiceV2& tts) {
        // The service fills both records at once; the gender only decides which one is copied out.
        TTS_VOICE_PARAMS female;
        TTS_VOICE_PARAMS male;
        tts.getDefaultVoiceParams(female, male);
        // -1 asks for the current gender, which the service writes into this function's own copy.
        // After that, each value other than the female constant selects the male record.
        if (gender == -1)
            tts.getGender(gender);
        if (params)
            *params = gender == DidaruzuDovodoro::Language::TTS_GENDER_FEMALE ? female : male;
    });
}

QXLD_API int QXLD_TtsGetVoiceParams(TTS_VOICE_PARAMS* params) {
    return ttsStatus("QXLD_TtsGetVoiceParams", [&](TtsServiceV2& tts) {
        if (params)
            tts.getVoiceParams(*params);
    });
}

QXLD_API int QXLD_TtsSetVoiceParams(const TTS_VOICE_PARAMS* params) {
    return ttsStatus("QXLD_TtsSetVoiceParams", [&](TtsServiceV2& tts) {
        if (params)
            tts.setVoiceParams(*params);
    });
}

QXLD_API int QXLD_TtsGetGender(int* gender) {
    return ttsStatus("QXLD_TtsGetGender", [&](TtsServiceV2& tts) {
        if (gender)
            tts.getGender(*gender);
    });
}

QXLD_API int QXLD_TtsSetGender(int gender) {
    return ttsStatus("QXLD_TtsSetGender", [&](TtsServiceV2& tts) { tts.setGender(gender); });
}

QXLD_API int QXLD_TtsSetSpeed(int speed) {
    return ttsStatus("QXLD_TtsSetSpeed", [&](TtsServiceV2& tts) { tts.setSpeed(speed); });
}

QXLD_API int QXLD_TtsSetPitch(int pitch) {
    return ttsStatus("QXLD_TtsSetPitch", [&](TtsServiceV2& tts) { tts.setPitch(pitch); });
}

// 0 also stands for a missing service, so it does not prove that the engine has a fixed speaker.
QXLD_API int QXLD_TtsIsSpeakerChangeable() {
    return withTts("QXLD_TtsIsSpeakerChangeable", 0,
                   [](TtsServiceV2& tts) { return tts.isSpeakerChangeable() ? 1 : 0; });
}

QXLD_API int QXLD_TtsIsPitchChangeable() {
    return withTts("QXLD_TtsIsPitchChangeable", 0,
                   [](TtsServiceV2& tts) { return tts.isPitchChangeable() ? 1 : 0; });
}

QXLD_API int QXLD_TtsGetLCID(int verbose) {
    return withTts("QXLD_TtsGetLCID", 0, [&](TtsServiceV2& tts) { return tts.getLCID(verbose != 0); });
}

QXLD_API int QXLD_TtsGetLanguage(int verbose) {
    // The helper's result is ignored; the answer comes from the stored value. If the service is
    // gone after it once reported 1033, the caller still gets 1033.
    withTts("QXLD_TtsGetLanguage", 0, [&](TtsServiceV2& tts) {
        g_language.store(tts.getLanguage(verbose != 0));
        return 0;
    });
    return g_language.load();
}

QXLD_API int QXLD_TtsGetSpeechOutSpeechInDelay() {
    return withTts("QXLD_TtsGetSpeechOutSpeechInDelay", 0,
                   [](TtsServiceV2& tts) { return tts.getSpeechOutSpeechInDelay(); });
}

QXLD_API void QXLD_TtsGetLongPauseString(wchar_t* buffer, unsigned int bufferSize, int pauseLength) {
    withTts("QXLD_TtsGetLongPauseString", 0, [&](TtsServiceV2& tts) {
        // The sign is tested before the cast, because -1 would become the largest unsigned value.
        // If a test fails, the buffer stays untouched, so the caller should put a terminator in it
        // beforehand.
        if (buffer && bufferSize > 0 && pauseLength >= 0)
            tts.getLongPauseString(buffer, bufferSize, static_cast<unsigned int>(pauseLength));
        return 0;
    });
}

QXLD_API int QXLD_TtsRegisterCallbackFunctions(QXLD_TtsInitPutSoundCallback initPutSound,
                                               QXLD_TtsPutSoundCallback putSound,
                                               QXLD_TtsReportEventCallback reportEvent) {
    // Uses bridgeCall and not withTts because the body also needs the record, for the logger and
    // for keeping the adapter.
    return bridgeCall("QXLD_TtsRegisterCallbackFunctions", QXLD_TTS_FAILURE, [&](ApiInterface& api) {
        const auto tts = lockTts(api);
        if (!tts)
            return QXLD_TTS_FAILURE;
        auto handler = std::make_shared<VextrelApplication::TtsEventHandlerQXLD>(
            initPutSound, putSound, reportEvent, fieldDebugLogger(api));
        // The previous adapter goes with its last reference; the service drops its expired entry.
        api.ttsEventHandler.exchange(handler);
        // The record already holds the adapter at this point, so it outlives the local pointer.
        tts->registerListener(handler);
        return 0;
    });
}

QXLD_API int QXLD_TtsGetIntelligentSubDefault() {
    // Static, so the lambda can use it without a capture and the string is built only once.
    static const std::wstring KEY = L"DidaruzuDovodoro::Language::IntelligentSubstitutionDefaultBehavior";
    return bridgeCall("QXLD_TtsGetIntelligentSubDefault", 0, [](ApiInterface& api) {
        std::wstring value;
        getEnvironmentValue(api, KEY, value);
        // Only the exact lower-case text counts: True, 1 or a value left empty gives 0.
        return value == L"true" ? 1 : 0;
    });
}
