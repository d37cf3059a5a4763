// One input stream of the headset (decoded audio, raw audio or feature frames) with a single
// receiver, held weakly; starting and stopping it switches that input of the headset.
#pragma once

#include "DidaruzuDovodoro/Audio/AudioStreams.h"
#include "DidaruzuDovodoro/Logging/Logger.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Mutex.h"
#include "LoadableModules/OmbraAudio/streams/DRVCOMMStreamOwner.h"

#include <cstdint>
#include <memory>

class DRVCOMMInputStream : public DidaruzuDovodoro::Audio::InputAudioStream {
public:
    // The owner outlives the stream.
    DRVCOMMInputStream(DRVCOMMStreamOwner* owner, uint32_t format,
                       std::shared_ptr<DidaruzuDovodoro::Logger> logger);

    int32_t getFormat() override { return static_cast<int32_t>(m_format); }
    int32_t getSampleRate() override;
    // Throws StreamInUseException while another receiver lives; an exception of the owner's
    // enableInput reaches the caller and leaves the stream without a receiver.
    void start(std::shared_ptr<DidaruzuDovodoro::Audio::InputAudioReceiver> receiver) override;
    // Throws std::invalid_argument unless receiver is the registered one (an expired one counts
    // as none, so an empty receiver stops a stream whose receiver has gone).
    void stop(std::shared_ptr<DidaruzuDovodoro::Audio::InputAudioReceiver> receiver) override;
    void reservedHook() override {}

    virtual ~DRVCOMMInputStream() = default;

    // Hands a copy of the token to the live receiver, if any (the headset reader thread). A
    // receiver's exception is logged and dropped so it cannot end the reader.
    void receiveInput(const std::shared_ptr<AudioPacketToken>& token);

    bool hasReceiver();

private:
    std::shared_ptr<DidaruzuDovodoro::Audio::InputAudioReceiver> currentReceiver();

    DRVCOMMStreamOwner* m_owner;
    uint32_t m_format;
    std::weak_ptr<DidaruzuDovodoro::Audio::InputAudioReceiver> m_receiver;
    std::shared_ptr<DidaruzuDovodoro::Logger> m_logger;
    // Serialises start and stop, which call the owner between checking and storing.
    DidaruzuDovodoro::OSIL::Mutex m_controlMutex;
    // Guards m_receiver only; deliveries never wait for the owner's calls.
    DidaruzuDovodoro::OSIL::Mutex m_receiverMutex;
};
