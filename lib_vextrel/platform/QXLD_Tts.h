// Text-to-speech access: prompts, voice parameters, engine facts and the speech callbacks.
#pragma once

#include "Main/LanguageTtsService/TtsServiceV1.h"
#include "lib_vextrel/platform/QxldApi.h"

#include <stdint.h>

using DidaruzuDovodoro::Language::TTS_VOICE_PARAMS;

extern "C" {
// Start of a prompt's sound (called with 1); one PCM buffer (bytes, length in bytes, sampling
// frequency; the end of a prompt is (null, -1, 0)); an event code below.
typedef void (*QXLD_TtsInitPutSoundCallback)(int32_t value);
typedef void (*QXLD_TtsPutSoundCallback)(const unsigned char* buffer, int32_t byteCount,
                                         int32_t samplingFrequency);
typedef void (*QXLD_TtsReportEventCallback)(int32_t event);
enum QXLD_TTS_EVENT {
    QXLD_TTS_EVENT_FIRST_AUDIO_BUFFER = 0x804,
    QXLD_TTS_EVENT_PROMPT_STOPPED = 0x805,
    QXLD_TTS_EVENT_PROMPT_SYNTHESIZED = 0x808,
};
}

// 0 success, -100 no record or no service.
inline constexpr int QXLD_TTS_FAILURE = -100;

// 1 when the service accepted the prompt, 0 otherwise (no record, no service, refused, failed).
QXLD_API int QXLD_TtsSay(const wchar_t* text, unsigned int flags, const TTS_VOICE_PARAMS* params);
// The defaults of gender 1 (female) or, for any other value, 2 (male); -1: the current gender.
QXLD_API int QXLD_TtsGetDefaultVoiceParams(TTS_VOICE_PARAMS* params, int gender);
QXLD_API int QXLD_TtsGetVoiceParams(TTS_VOICE_PARAMS* params);
QXLD_API int QXLD_TtsSetVoiceParams(const TTS_VOICE_PARAMS* params);
QXLD_API int QXLD_TtsGetGender(int* gender);
QXLD_API int QXLD_TtsSetGender(int gender);
QXLD_API int QXLD_TtsSetSpeed(int speed);
QXLD_API int QXLD_TtsSetPitch(int pitch);
QXLD_API int QXLD_TtsIsSpeakerChangeable();
QXLD_API int QXLD_TtsIsPitchChangeable();
QXLD_API int QXLD_TtsGetLCID(int verbose);
// The last language code the service reported; -1 until one did.
QXLD_API int QXLD_TtsGetLanguage(int verbose);
QXLD_API int QXLD_TtsGetSpeechOutSpeechInDelay();
QXLD_API void QXLD_TtsGetLongPauseString(wchar_t* buffer, unsigned int bufferSize, int pauseLength);
// A new adapter with the three callbacks replaces the previous one and is registered with the
// service; events arrive on the synthesis thread.
QXLD_API int QXLD_TtsRegisterCallbackFunctions(QXLD_TtsInitPutSoundCallback initPutSound,
                                               QXLD_TtsPutSoundCallback putSound,
                                               QXLD_TtsReportEventCallback reportEvent);
// 1 when the environment's intelligent-substitution default is exactly "true".
QXLD_API int QXLD_TtsGetIntelligentSubDefault();
