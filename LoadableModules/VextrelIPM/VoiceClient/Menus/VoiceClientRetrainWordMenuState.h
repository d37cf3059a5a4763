// The retrain-word menu: walks the words active at the voice application's current node (led by a
// numbers entry when the application has number words) and hands the chosen word, or all number
// words, to the recognizer for retraining at the task's next wake-up on air.
#pragma once

#include "LoadableModules/VextrelIPM/VoiceClient/Menus/VoiceClientMenuState.h"

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

class VoiceClientRetrainWordMenuState : public VoiceClientMenuState {
public:
    static VoiceClientRetrainWordMenuState* instance();

    ~VoiceClientRetrainWordMenuState() override;

    void doEnter() override;
    void handleMessage(const PMS_MSG_HEADER* header, const void* data) override;
    void doLeave() override;
    void speakItemName(VoiceClientStateMachine* stateMachine) override;
    // Offered while every word of the loaded operator is trained, recognition is not suppressed
    // and the voice application has active words.
    bool isItemEnabled(VoiceClientStateMachine* stateMachine) override;
    void speakPrompt() override;

    void nextWord();
    void previousWord();
    void speakCurrentWord();
    void selectWord();
    void startRetraining();

private:
    VoiceClientRetrainWordMenuState();

    size_t wordCount() const { return words ? words->size() : 0; }

    std::shared_ptr<std::vector<std::wstring>> words;
    // Index into words; the count of words means no entry reached yet.
    size_t position = 0;
    bool hasNumbersEntry = false;
};
