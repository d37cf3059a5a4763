// The common base of the speech rate, pitch and speaker menus: the values read on entry, the step
// rules, storing a changed value in the operator's configuration, and putting the engine back to
// the values of the entry when the menu is left without storing.
#pragma once

#include "LoadableModules/VextrelIPM/VoiceClient/Menus/VoiceClientMenuState.h"
#include "Main/LanguageTtsService/TtsServiceV1.h"

#include <cstdint>
#include <string>

class VoiceClientChangeTtsSettingsMenuState : public VoiceClientMenuState {
public:
    ~VoiceClientChangeTtsSettingsMenuState() override = default;

    void doEnter() override;
    void doLeave() override;
    void speakPrompt() override = 0;
    void speakPromptAndHelp() override;
    // Systring 160: said on a re-prompt after a change that is not stored yet.
    virtual void speakChangePendingPrompt();

    // Pitch steps are held within these.
    static constexpr int32_t PITCH_MIN = 1;
    static constexpr int32_t PITCH_MAX = 9;

    // Fills the fields from the engine and the configuration; always true.
    bool loadTtsSettings();
    void raiseSpeechRate();
    void lowerSpeechRate();
    void raisePitch();
    void lowerPitch();
    void toggleSpeaker();
    // Each stores its setting when it differs from the entry's and answers whether a step was
    // made during this visit.
    bool saveSpeechRate();
    bool savePitch();
    bool saveSpeaker();
    void speakConfigurationSaved();
    void markOperatorParamsNeedUpdating();
    void restoreTtsSettings();
    bool isPitchChangeable();
    bool isSpeakerChangeable();

protected:
    explicit VoiceClientChangeTtsSettingsMenuState(const std::wstring& name);

    using Step = void (VoiceClientChangeTtsSettingsMenuState::*)();
    using Save = bool (VoiceClientChangeTtsSettingsMenuState::*)();
    // A subclass's buttons: "up" and "down" a step, the operator button the store, then idle after
    // a step in this visit, else the prompt again; every other message to the menu base.
    void handleSettingButtons(const PMS_MSG_HEADER* header, const void* data, Step up, Step down, Save save);
    // The entry of the pitch and speaker menus: the base entry when the engine can change the
    // setting, else an info line and std::runtime_error with the text.
    void enterIfChangeable(bool changeable, const char* notChangeable);
    // "<name>=<value>" into the operator's configuration source; the operator is marked.
    void storeSetting(const std::wstring& setting);
    // Kills all speech and speaks the feedback of a step.
    void speakFeedback(uint16_t systringId);

    DidaruzuDovodoro::Language::TTS_VOICE_PARAMS entryVoiceParams;
    DidaruzuDovodoro::Language::TTS_VOICE_PARAMS currentVoiceParams;
    int32_t entryGender = 0;
    int32_t currentGender = 0;
    int32_t speechRateMax = 0;
    int32_t speechRateMin = 0;
    bool changed = false;
    bool saved = false;
};
