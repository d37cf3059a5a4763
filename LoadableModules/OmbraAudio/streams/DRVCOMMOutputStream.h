// The headset's output stream: PCM packets from a pool of 36 are encoded to IMA ADPCM blocks in
// packets from a second pool of 36 and handed to the current DRVCOMM session's writer.
#pragma once

#include "DidaruzuDovodoro/Audio/AudioPacketFactory.h"
#include "DidaruzuDovodoro/Audio/AudioStreams.h"
#include "DidaruzuDovodoro/Logging/Logger.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Mutex.h"

#include <atomic>
#include <cstdint>
#include <memory>

class DRVCOMM;

class DRVCOMMOutputStream : public DidaruzuDovodoro::Audio::OutputAudioStream {
public:
    static constexpr int32_t MAX_PACKET_BYTES = 2048; // 1024 samples
    static constexpr uint32_t POOL_PACKETS = 36;      // each of the PCM and ADPCM pools
    static constexpr int32_t SAMPLE_RATE_WITHOUT_SESSION = 11025;

    DRVCOMMOutputStream(std::shared_ptr<DidaruzuDovodoro::Logger> logger, uint32_t format = 0);

    DRVCOMMOutputStream(const DRVCOMMOutputStream&) = delete;
    DRVCOMMOutputStream& operator=(const DRVCOMMOutputStream&) = delete;

    int32_t getFormat() override { return static_cast<int32_t>(m_format); }
    // The session's output rate; 11025 without a session.
    int32_t getSampleRate() override;
    // A PCM packet of 2048 bytes from the pool; waits while every packet is out.
    std::shared_ptr<AudioPacketToken> getBuffer() override;
    int32_t getBufferSize() override { return MAX_PACKET_BYTES; }
    int32_t getNumBuffers() override { return static_cast<int32_t>(POOL_PACKETS); }
    // Audio elements queued in the writer plus the bytes the headset reports it holds; 0
    // without a session.
    int32_t getNumPendingBuffers() override;
    // Purges the session's pending output.
    void reset() override;
    // The headset plays at the session's rate only.
    bool setSampleRate(int32_t) override { return false; }
    bool providesBuffers() override { return false; }
    // Encodes the token's PCM into an ADPCM block for the session. Without a session the token
    // is dropped; a token without a PCM packet throws the downcast error and sends nothing.
    // Waits while all 36 ADPCM packets are in flight: this paces a producer ahead of the headset.
    void receiveAudio(std::shared_ptr<AudioPacketToken> token) override;
    void notifyPromptStart() override;
    void notifyPromptEnd() override;

    virtual ~DRVCOMMOutputStream();

    // Replaces the session (held weakly); the sequence count runs on across sessions.
    void setDrvcomm(const std::shared_ptr<DRVCOMM>& session);

    // Packets written so far; the next one carries this plus 1.
    uint32_t getSequence() const { return m_sequence.load(); }
    // ADPCM packets not in flight.
    uint32_t getNumFreeAdpcmPackets() const { return m_adpcmPool->getNumFreePackets(); }

private:
    std::shared_ptr<DRVCOMM> session();

    std::shared_ptr<DidaruzuDovodoro::Logger> m_logger;
    uint32_t m_format;
    std::atomic<uint32_t> m_sequence{0};
    std::shared_ptr<RawAudioPacketFactory> m_pcmPool;
    std::shared_ptr<AudioPacketFactory<SYSAUDIO_AUDIO_ADPCM_DATA>> m_adpcmPool;
    DidaruzuDovodoro::OSIL::Mutex m_sessionMutex;
    std::weak_ptr<DRVCOMM> m_session;
};
