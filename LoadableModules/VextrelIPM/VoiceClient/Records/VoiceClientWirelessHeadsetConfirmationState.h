// VoiceClientWirelessHeadsetConfirmationState: after a new wireless headset was paired, the
// terminal speaks its serial number through it again and again, pausing 5 s after each
// utterance, until a button, a headset change or a focus or cradle event ends the confirmation.
// Messages it does not handle itself are handled as in Idle.
#pragma once

#include "LoadableModules/VextrelIPM/VoiceClient/StartStates/VoiceClientIdleState.h"
#include "LoadableModules/VextrelIPM/include/VSpeakServiceV1.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

class VoiceClientMessaging;

class VoiceClientWirelessHeadsetConfirmationState
    : public VoiceClientIdleState,
      public VSpeakServiceCallbackV1,
      public std::enable_shared_from_this<VoiceClientWirelessHeadsetConfirmationState> {
public:
    // Pause after each utterance before the serial number is spoken again.
    static constexpr int32_t REPEAT_PAUSE_MS = 5000;

    // The one object, made on first use and kept for the process: the speak service holds it
    // weakly as its end-of-speech callback.
    static std::shared_ptr<VoiceClientWirelessHeadsetConfirmationState> getInstance();
    static VoiceClientWirelessHeadsetConfirmationState* instance() { return getInstance().get(); }

    ~VoiceClientWirelessHeadsetConfirmationState() override;

    // -1 while an utterance is being spoken, 5000 once it ended.
    int32_t getMsToWait() override;
    void doEnter() override;
    void handleMessage(const PMS_MSG_HEADER* header, const void* body) override;
    void doLeave() override;
    // On the speak service's thread: withdraws the callback and posts 5008 to the dialogue.
    void onEndOfSpeech() override;

    // The serial number in upper case, with the end of the utterance to be told.
    void speakSerialNumber();

private:
    VoiceClientWirelessHeadsetConfirmationState();
    void withdrawCallback();
    void goIdle(bool announce);

    std::atomic<int32_t> confirmationWaitMs{-1};
    std::atomic<bool> awaitingEndOfSpeech{false};
    // A focus or cradle message this state posted again for Idle while it was entered once more
    // before that message came: 0 when none (the dialogue's thread only).
    uint16_t repostedType = 0;
    // What onEndOfSpeech uses, taken on the dialogue's thread when speaking.
    std::mutex m_peersMutex;
    std::weak_ptr<VSpeakServiceV1> m_speak;
    std::weak_ptr<VoiceClientMessaging> m_utilities;
};
