// The common base of the speech rate, pitch and speaker menus.
#include "LoadableModules/VextrelIPM/VoiceClient/Menus/VoiceClientChangeTtsSettingsMenuState.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "LoadableModules/VextrelIPM/VoiceClient/Machine/VoiceClientStateMachine.h"
#include "LoadableModules/VextrelIPM/VoiceClient/Records/Operator.h"
#include "LoadableModules/VextrelIPM/VoiceClient/StartStates/VoiceClientIdleState.h"
#include "Main/LanguageTtsService/TtsServiceV2.h"
#include "lib_vextrel/CONFIG/CONFIG.h"
#include "lib_vextrel/SYSTEM/FLDBUG.h"

#include <algorithm>
#include <stdexcept>

namespace {
// Changes the speech rate, pitch or gender in the running engine at each step, so the operator
// hears every try, and decides on leaving whether the change stays. Entry copies the engine's
// values into an entry set and a current set; steps alter the current set, and the save methods
// compare the two. The flags changed and saved carry the outcome to doLeave, which rolls the
// engine back after steps that were not stored. Entry has to run before any step, save or leave,
// because the limits and both sets come from it.
constexpr uint16_t SYSTRING_SPEED_RAISED = 139;
constexpr uint16_t SYSTRING_SPEED_LOWERED = 140;
constexpr uint16_t SYSTRING_SPEED_AT_MAX = 141;
constexpr uint16_t SYSTRING_SPEED_AT_MIN = 142;
constexpr uint16_t SYSTRING_PITCH_RAISED = 143;
constexpr uint16_t SYSTRING_PITCH_LOWERED = 144;
constexpr uint16_t SYSTRING_PITCH_AT_MAX = 145;
constexpr uint16_t SYSTRING_PITCH_AT_MIN = 146;
constexpr uint16_t SYSTRING_FEMALE_VOICE = 147;
constexpr uint16_t SYSTRING_MALE_VOICE = 148;
constexpr uint16_t SYSTRING_CHANGE_PENDING = 160;
constexpr uint16_t SYSTRING_SAVED = 162;
} // namespace

VoiceClientChangeTtsSettingsMenuState::VoiceClientChangeTtsSettingsMenuState(const std::wstring& name)
    : VoiceClientMenuState(name) {}

// Both flags are cleared on each entry because doLeave judges this visit by them; a value left
// from an earlier visit would cause or suppress a rollback. The settings are loaded before the
// prompt, so a subclass prompt can already use the current values.
void VoiceClientChangeTtsSettingsMenuState::doEnter() {
    VoiceClientMenuState::doEnter();
    changed = false;
    saved = false;
    loadTtsSettings();
    getStateMachine()->resetTimer();
    speakPrompt();
}

// Each configured limit is checked alone against 1 and the engine's maximum, then the pair is
// checked together. With an engine maximum of 9, a minimum of 6 and a maximum of 4 both pass
// alone, but 6 >= 4 resets the range to 1 to 9. A configured minimum of 0 becomes 1, and a
// configured maximum of 12 becomes 9.
bool VoiceClientChangeTtsSettingsMenuState::loadTtsSettings() {
    const auto tts = getTtsService();
    const int32_t maxSpeed = tts->getMaxSpeechRate();
    int value = 1;
    CONFIG_getIntParam("TTSSpeechRateMin", &value, 1);
    speechRateMin = (value >= maxSpeed || value < 1) ? 1 : value;
    value = maxSpeed;
    CONFIG_getIntParam("TTSSpeechRateMax", &value, maxSpeed);
    speechRateMax = (value <= 1 || value > maxSpeed) ? maxSpeed : value;
    if (speechRateMin >= speechRateMax) {
        speechRateMin = 1;
        speechRateMax = maxSpeed;
    }
    int gender = 0;
    tts->getGender(gender);
    currentGender = gender;
    tts->getVoiceParams(currentVoiceParams);
    // The snapshot is taken after the engine has filled the current fields. Saving compares
    // against it and restoreTtsSettings writes it back, so steps must never touch the entry
    // fields.
    entryGender = currentGender;
    entryVoiceParams = currentVoiceParams;
    return true;
}

// All speech is killed first, so quick presses do not queue up one announcement after another;
// only the last step is heard to its end.
void VoiceClientChangeTtsSettingsMenuState::speakFeedback(uint16_t systringId) {
    const std::wstring text = systringText(systringId);
    killSpeech(SPK_KILL_ALL);
    speakText(text, Vextrel::Speak::FLAG_KILLABLE);
}

// Counts as a change even at the limit, where the rate stays the same. A rate above the maximum is
// pulled down to it: with a maximum of 9, 12 becomes 9, while 8 becomes 9 by a normal step. Both
// report the maximum, since the feedback is chosen from the rate after the step.
void VoiceClientChangeTtsSettingsMenuState::raiseSpeechRate() {
    changed = true;
    int32_t& speed = currentVoiceParams.speed;
    const int32_t before = speed;
    if (speed < speechRateMax)
        ++speed;
    else if (speed > speechRateMax)
        speed = speechRateMax;
    // The engine is called only when the value moved, so presses at the limit give feedback alone.
    if (speed != before)
        getTtsService()->setSpeed(speed);
    speakFeedback(speed == speechRateMax ? SYSTRING_SPEED_AT_MAX : SYSTRING_SPEED_RAISED);
}

// Steps down only while the rate is above the minimum. With a minimum of 1, 2 becomes 1 and is
// already announced as the minimum; a further press leaves the engine alone and says the same
// again.
void VoiceClientChangeTtsSettingsMenuState::lowerSpeechRate() {
    changed = true;
    int32_t& speed = currentVoiceParams.speed;
    if (speed > speechRateMin) {
        --speed;
        getTtsService()->setSpeed(speed);
    }
    speakFeedback(speed == speechRateMin ? SYSTRING_SPEED_AT_MIN : SYSTRING_SPEED_LOWERED);
}

void VoiceClientChangeTtsSettingsMenuState::raisePitch() {
    changed = true;
    int32_t& pitch = currentVoiceParams.pitch;
    const int32_t before = pitch;
    // A pitch below the range goes to 1, any other rises by one and is capped at 9: 0 becomes 1, 5
    // becomes 6, and both 9 and 12 end at 9.
    pitch = pitch < PITCH_MIN ? PITCH_MIN : std::min(pitch + 1, PITCH_MAX);
    if (pitch != before)
        getTtsService()->setPitch(pitch);
    speakFeedback(pitch == PITCH_MAX ? SYSTRING_PITCH_AT_MAX : SYSTRING_PITCH_RAISED);
}

void VoiceClientChangeTtsSettingsMenuState::lowerPitch() {
    changed = true;
    int32_t& pitch = currentVoiceParams.pitch;
    const int32_t before = pitch;
    // Mirror of raisePitch: 12 goes to 9 rather than 11, 5 becomes 4, and 1 stays 1.
    pitch = pitch > PITCH_MAX ? PITCH_MAX : std::max(pitch - 1, PITCH_MIN);
    if (pitch != before)
        getTtsService()->setPitch(pitch);
    speakFeedback(pitch == PITCH_MIN ? SYSTRING_PITCH_AT_MIN : SYSTRING_PITCH_LOWERED);
}

// Any gender other than female switches to female, so an unexpected engine value still leads to a
// defined one. Old speech is killed before the switch and the announcement comes after it, so the
// operator hears the confirmation with the new setting applied.
void VoiceClientChangeTtsSettingsMenuState::toggleSpeaker() {
    changed = true;
    currentGender = currentGender == DidaruzuDovodoro::Language::TTS_GENDER_FEMALE
                        ? DidaruzuDovodoro::Language::TTS_GENDER_MALE
                        : DidaruzuDovodoro::Language::TTS_GENDER_FEMALE;
    killSpeech(SPK_KILL_ALL);
    const auto tts = getTtsService();
    const int gender = currentGender;
    tts->setGender(gender);
    // Rate and pitch are sent again after the gender, so the values this menu holds are in force
    // for the new voice.
    tts->setVoiceParams(currentVoiceParams);
    speakText(systringText(currentGender == DidaruzuDovodoro::Language::TTS_GENDER_FEMALE
                               ? SYSTRING_FEMALE_VOICE
                               : SYSTRING_MALE_VOICE),
              Vextrel::Speak::FLAG_KILLABLE);
}

// Setting saved keeps doLeave from rolling the engine back to the entry values once the new one is
// stored.
void VoiceClientChangeTtsSettingsMenuState::storeSetting(const std::wstring& setting) {
    saved = true;
    CONFIG_setParamValuesW(Operator::SETTINGS_SOURCE, setting.c_str());
    markOperatorParamsNeedUpdating();
    speakConfigurationSaved();
}

// The result tells whether a step was made, not whether something was stored. Going from 5 to 6
// and back to 5 stores nothing, yet returns true and ends the menu; without a step it returns
// false and the prompt is repeated.
bool VoiceClientChangeTtsSettingsMenuState::saveSpeechRate() {
    if (currentVoiceParams.speed != entryVoiceParams.speed)
        storeSetting(L"TTSSpeechRate=" + std::to_wstring(currentVoiceParams.speed));
    return changed;
}

bool VoiceClientChangeTtsSettingsMenuState::savePitch() {
    if (currentVoiceParams.pitch != entryVoiceParams.pitch)
        storeSetting(L"TTSPitch=" + std::to_wstring(currentVoiceParams.pitch));
    return changed;
}

bool VoiceClientChangeTtsSettingsMenuState::saveSpeaker() {
    if (currentGender != entryGender)
        storeSetting(std::wstring(L"TTSVoice=") +
                     (currentGender == DidaruzuDovodoro::Language::TTS_GENDER_FEMALE ? L"female" : L"male"));
    return changed;
}

void VoiceClientChangeTtsSettingsMenuState::speakConfigurationSaved() {
    speakSystringText(SYSTRING_SAVED, Vextrel::Speak::FLAG_NON_KILLABLE);
    FLDBUG_sendString(L"TTS Configuration Saved");
}

void VoiceClientChangeTtsSettingsMenuState::markOperatorParamsNeedUpdating() {
    // Without a current operator the setting is still written to the configuration; only the mark
    // is left out.
    const auto& current = getStateMachine()->currentOperator;
    if (current)
        current->setParamsNeedUpdating(true);
}

void VoiceClientChangeTtsSettingsMenuState::handleSettingButtons(const PMS_MSG_HEADER* header,
                                                                 const void* data, Step up, Step down,
                                                                 Save save) {
    // The member pointers are captured by value and called on this object, so one handler serves
    // the rate, pitch and speaker pairs of steps.
    handleButtons(header, data,
                  {[this, up] { (this->*up)(); }, [this, down] { (this->*down)(); },
                   [this, save] {
                       if ((this->*save)())
                           exitMenu(VoiceClientIdleState::instance());
                       else
                           speakPrompt();
                   }});
}

void VoiceClientChangeTtsSettingsMenuState::enterIfChangeable(bool changeable, const char* notChangeable) {
    if (!changeable) {
        logInfo(DidaruzuDovodoro::OSIL::widen(notChangeable));
        throw std::runtime_error(notChangeable);
    }
    // The qualified name calls this class's entry directly. An unqualified call would be
    // dispatched to the subclass's override, which would recurse without end if that override is
    // the caller.
    VoiceClientChangeTtsSettingsMenuState::doEnter();
}

void VoiceClientChangeTtsSettingsMenuState::doLeave() {
    if (changed && !saved)
        restoreTtsSettings();
}

// Sends only what differs from the entry values. The gender goes first and the voice parameters
// follow it, as in toggleSpeaker. After an up and a down step that cancel out, neither branch
// applies and the engine is not called. The current fields keep their last values; the next entry
// reads them afresh.
void VoiceClientChangeTtsSettingsMenuState::restoreTtsSettings() {
    const auto tts = getTtsService();
    if (currentGender != entryGender) {
        const int gender = entryGender;
        tts->setGender(gender);
        tts->setVoiceParams(entryVoiceParams);
    } else if (currentVoiceParams.pitch != entryVoiceParams.pitch ||
               currentVoiceParams.speed != entryVoiceParams.speed) {
        tts->setVoiceParams(entryVoiceParams);
    }
}

void VoiceClientChangeTtsSettingsMenuState::speakPromptAndHelp() {
    // After a step the pending-change prompt replaces the subclass's prompt, reminding the
    // operator that the new value is not stored yet.
    if (changed)
        speakChangePendingPrompt();
    else
        speakPrompt();
    speakHelp();
}

void VoiceClientChangeTtsSettingsMenuState::speakChangePendingPrompt() {
    speakSystringText(SYSTRING_CHANGE_PENDING, Vextrel::Speak::FLAG_KILLABLE);
}

bool VoiceClientChangeTtsSettingsMenuState::isPitchChangeable() {
    return getTtsService()->isPitchChangeable();
}

bool VoiceClientChangeTtsSettingsMenuState::isSpeakerChangeable() {
    return getTtsService()->isSpeakerChangeable();
}
