// What every DRVCOMM session of the headset interface reports to: answers, notifications and
// errors pass on to the interface's handlers; audio handed to the data senders is dropped (the
// input audio reaches the interface through its audio receiver instead).
#pragma once

#include "LoadableModules/OmbraAudio/interface/OmbraAudioInterface.h"

namespace OmbraAudio {

// Holds a plain pointer: the interface outlives every session that holds the receiver (the
// tear-down destroys the session first).
class OmbraNotificationReceiver : public DRVCOMM::NotificationReceiver {
public:
    explicit OmbraNotificationReceiver(OmbraAudioInterface* owner) : m_owner(owner) {}

    void onGetStatusResponse(const DRVCOMM::GetStatusResponse& response) override {
        m_owner->onGetStatusResponse(response);
    }
    void onGetConfigResponse(const DRVCOMM::GetConfigResponse& response) override {
        m_owner->onGetConfigResponse(response);
    }
    void onError(int32_t errorCode) override { m_owner->onError(errorCode); }
    // The headset's button: 0 minus, 1 plus.
    void onVolumeChange(uint16_t value) override { m_owner->onHeadsetButton(value); }
    void onSendingOutputStatus(int32_t status, int32_t bufferLevel) override {
        m_owner->onOutputFlowControl(status, static_cast<uint16_t>(bufferLevel));
    }
    // Unsolicited level reports change nothing.
    void onPsKeyValue(uint16_t, uint16_t, bool) override {}
    void onInputGainV2Response(uint16_t firstWord, uint16_t primaryGain, uint16_t environmentGain) override {
        m_owner->onGainsReport(primaryGain, environmentGain, firstWord);
    }
    void onUnpairRequest() override { m_owner->onHeadsetUnpairRequest(); }
    void onLinkStatus(const DRVCOMM_Library::LinkStatusResponsePacket& status) override {
        m_owner->onLinkStatus(status);
    }
    void onStaticInfo(const DRVCOMM_Library::HeadsetStaticInfoQueryResponsePacket& info) override {
        m_owner->onHeadsetStaticInfo(info);
    }
    void onRuntimeInfo(const DRVCOMM_Library::HeadsetRuntimeInfoQueryResponsePacket& info) override {
        m_owner->onHeadsetRuntimeInfo(info);
    }

private:
    OmbraAudioInterface* m_owner;
};

class OmbraDataSender : public DRVCOMM::DataSender {
public:
    explicit OmbraDataSender(OmbraAudioInterface* owner) : m_owner(owner) {}
    void send(std::shared_ptr<AudioPacketToken> token) override { token.reset(); }

private:
    [[maybe_unused]] OmbraAudioInterface* m_owner;
};

} // namespace OmbraAudio
