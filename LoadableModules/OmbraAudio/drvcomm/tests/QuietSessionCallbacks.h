// Session callbacks that ignore everything: tests, benchmarks and fuzz targets derive from them
// and override only what they watch.
#pragma once

#include "LoadableModules/OmbraAudio/drvcomm/Drvcomm.h"

#include <memory>

namespace drvcommtest {

class QuietNotificationReceiver : public DRVCOMM::NotificationReceiver {
public:
    void onGetStatusResponse(const DRVCOMM::GetStatusResponse&) override {}
    void onGetConfigResponse(const DRVCOMM::GetConfigResponse&) override {}
    void onError(int32_t) override {}
    void onVolumeChange(uint16_t) override {}
    void onSendingOutputStatus(int32_t, int32_t) override {}
    void onPsKeyValue(uint16_t, uint16_t, bool) override {}
    void onInputGainV2Response(uint16_t, uint16_t, uint16_t) override {}
    void onUnpairRequest() override {}
    void onLinkStatus(const DRVCOMM_Library::LinkStatusResponsePacket&) override {}
    void onStaticInfo(const DRVCOMM_Library::HeadsetStaticInfoQueryResponsePacket&) override {}
    void onRuntimeInfo(const DRVCOMM_Library::HeadsetRuntimeInfoQueryResponsePacket&) override {}
};

// Drops every token at once, so that the packet pools never run dry.
class QuietDataSender : public DRVCOMM::DataSender {
public:
    void send(std::shared_ptr<AudioPacketToken>) override {}
};

class QuietAudioReceiver : public DidaruzuDovodoro::Audio::InputAudioReceiver {
public:
    void receiveAudio(std::shared_ptr<AudioPacketToken>) override {}
};

} // namespace drvcommtest
