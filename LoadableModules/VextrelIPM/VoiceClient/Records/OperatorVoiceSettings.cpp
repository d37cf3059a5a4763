// The operator's voice settings: applied to speech and volume when an operator is loaded, stored
// with the management service when changed on the terminal, and the store's completion.
#include "LoadableModules/VextrelIPM/VoiceClient/Machine/VoiceClientState.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "LoadableModules/VextrelIPM/VoiceClient/Machine/VoiceClientStateMachine.h"
#include "LoadableModules/VextrelIPM/VoiceClient/Records/Operator.h"
#include "LoadableModules/VextrelIPM/VoiceClient/VoiceClientUtilities.h"
#include "Main/LanguageTtsService/TtsServiceV2.h"
#include "lib_vextrel/CONFIG/CONFIG.h"

#include <algorithm>

namespace OSIL = DidaruzuDovodoro::OSIL;
using DidaruzuDovodoro::Language::TTS_GENDER_FEMALE;
using DidaruzuDovodoro::Language::TTS_GENDER_MALE;
using DidaruzuDovodoro::Language::TTS_VOICE_PARAMS;

namespace {

// Turns an operator's stored texts into calls on the speech service and the volume control, with
// defaults for absent keys and clamping for numbers out of range. In the other direction it hands
// changed settings to the management service. The operator's needs-updating flag links the two
// steps: it stays set until a store completes with status 0, so after a failed store a later
// sendOperatorConfiguration sends the settings again.
constexpr int32_t MIN_PITCH = 1;
constexpr int32_t MAX_PITCH = 9;
constexpr int32_t MIN_VOLUME = 1;
constexpr int32_t MAX_VOLUME = 10;
constexpr int32_t DEFAULT_VOLUME = 6;

// The number the value starts with (a sign allowed), or the fallback when the key is absent.
int32_t numberOr(const std::map<std::string, std::string>& data, const char* key, int32_t fallback) {
    const auto found = data.find(key);
    return found == data.end() ? fallback : OSIL::parseLeadingInteger(OSIL::widen(found->second));
}

} // namespace

void VoiceClientState::applyOperatorVoiceSettings(std::map<std::string, std::string>& operatorData) {
    const auto tts = getTtsService();
    TTS_VOICE_PARAMS femaleDefaults;
    TTS_VOICE_PARAMS maleDefaults;
    tts->getDefaultVoiceParams(femaleDefaults, maleDefaults);
    int currentGender = 0;
    tts->getGender(currentGender);

    // The comparison is exact: "Male" matches neither word, is logged as bad and ends as female.
    int wanted = TTS_GENDER_FEMALE;
    const auto voice = operatorData.find("TTSVoice");
    if (voice != operatorData.end() && voice->second == "male") {
        logInfo(L"Setting TTS gender to male");
        wanted = TTS_GENDER_MALE;
    } else if (voice != operatorData.end() && voice->second == "female") {
        logInfo(L"Setting TTS gender to female");
    } else {
        if (voice != operatorData.end())
            logWarn(L"Bad TTS gender: \"" + OSIL::widen(voice->second) + L"\"");
        logInfo(L"Setting TTS gender to female (default)");
    }

    // The defaults must fit the voice that really speaks. With a fixed male speaker and "female"
    // wanted, inForce stays male and the male speed and pitch fill in for absent keys.
    int inForce = currentGender;
    if (tts->isSpeakerChangeable()) {
        if (wanted != currentGender)
            tts->setGender(wanted);
        inForce = wanted;
    } else if (wanted != currentGender) {
        logInfo(L"Requested TTS gender is not available");
    }
    const TTS_VOICE_PARAMS& defaults = inForce == TTS_GENDER_FEMALE ? femaleDefaults : maleDefaults;

    int32_t rate = numberOr(operatorData, "TTSSpeechRate", defaults.speed);
    const int32_t top = tts->getMaxSpeechRate();
    int low = 1;
    // Configuration can narrow the range 1 to top but not widen it. With a top of 9, a minimum of
    // 12 falls back to 1 and a maximum of 20 to 9.
    CONFIG_getIntParam("TTSSpeechRateMin", &low, 1);
    if (low >= top || low < 1)
        low = 1;
    int high = top;
    CONFIG_getIntParam("TTSSpeechRateMax", &high, top);
    if (high > top || high <= 1)
        high = top;
    // Each limit can be fine alone and still cross the other: minimum 5 and maximum 3 both pass
    // above, and the full range is used instead. std::clamp needs low not to exceed high.
    if (low >= high) {
        low = 1;
        high = top;
    }
    rate = std::clamp(rate, static_cast<int32_t>(low), static_cast<int32_t>(high));
    logInfo(L"Setting TTS rate to " + std::to_wstring(rate));
    tts->setSpeed(rate);

    if (tts->isPitchChangeable()) {
        // Held within the engine's steps: a pitch above the top is the top, not the bottom.
        const int32_t pitch =
            std::clamp(numberOr(operatorData, "TTSPitch", defaults.pitch), MIN_PITCH, MAX_PITCH);
        logInfo(L"Setting TTS pitch to " + std::to_wstring(pitch));
        tts->setPitch(pitch);
    } else {
        logInfo(L"Pitch is not changeable");
    }

    // A stored "15" becomes 10 and a stored "0" becomes 1, so this setting does not go below the
    // lowest volume step.
    const int32_t volume =
        operatorData.count("OutputVolume") == 0
            ? DEFAULT_VOLUME
            : std::clamp(numberOr(operatorData, "OutputVolume", DEFAULT_VOLUME), MIN_VOLUME, MAX_VOLUME);
    logInfo(L"Setting volume to " + std::to_wstring(volume));
    getVoiceClientUtilities()->setOutputVolume(volume);
}

void VoiceClientState::sendOperatorConfiguration(std::shared_ptr<Operator> op) {
    if (!op) {
        logError(L"Invalid operator given to sendOperatorConfiguration. Skipping");
        return;
    }
    // Unchanged settings are not sent again, and without an operator key there is nothing to store
    // them under.
    if (!op->getParamsNeedUpdating() || op->getOperatorPk().empty())
        return;
    Operator::ParameterMap settings;
    op->getCurrentSettings(settings);
    getVoiceClientMgmtService()->storeOperConfig(op->getOperatorPk(), settings);
}

void VoiceClientState::storeOperConfigComplete(int32_t status) {
    logInfo(L"Got store-oper-config-complete with status " + std::to_wstring(status));
    if (status != 0)
        return;
    // The completion carries a status alone, so the flag is cleared on the operator current when
    // it arrives; there may be none.
    if (const auto current = getStateMachine()->currentOperator)
        current->setParamsNeedUpdating(false);
}
