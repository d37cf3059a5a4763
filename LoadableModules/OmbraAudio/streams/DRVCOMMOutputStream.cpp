// Headset output stream: PCM in, IMA ADPCM blocks out to the session's writer.
#include "LoadableModules/OmbraAudio/streams/DRVCOMMOutputStream.h"

#include "LoadableModules/OmbraAudio/drvcomm/Drvcomm.h"
#include "LoadableModules/OmbraAudio/streams/ImaAdpcm.h"

#include <algorithm>
#include <limits>

using DidaruzuDovodoro::OSIL::Guard;

namespace {
// How long one wait for a free ADPCM packet lasts before the session is looked at again.
constexpr uint32_t ADPCM_WAIT_SLICE_MS = 100;
} // namespace

DRVCOMMOutputStream::DRVCOMMOutputStream(std::shared_ptr<DidaruzuDovodoro::Logger> logger, uint32_t format)
    : m_logger(std::move(logger)), m_format(format),
      m_pcmPool(std::make_shared<RawAudioPacketFactory>(POOL_PACKETS, m_logger)),
      m_adpcmPool(std::make_shared<AudioPacketFactory<SYSAUDIO_AUDIO_ADPCM_DATA>>(POOL_PACKETS, m_logger)) {}

DRVCOMMOutputStream::~DRVCOMMOutputStream() {
    reset();
}

void DRVCOMMOutputStream::setDrvcomm(const std::shared_ptr<DRVCOMM>& session) {
    Guard guard(m_sessionMutex);
    m_session = session;
}

std::shared_ptr<DRVCOMM> DRVCOMMOutputStream::session() {
    Guard guard(m_sessionMutex);
    return m_session.lock();
}

int32_t DRVCOMMOutputStream::getSampleRate() {
    const auto drvcomm = session();
    return drvcomm ? drvcomm->getOutputSampleRate() : SAMPLE_RATE_WITHOUT_SESSION;
}

std::shared_ptr<AudioPacketToken> DRVCOMMOutputStream::getBuffer() {
    auto token = m_pcmPool->getPacketToken();
    const auto packet = downcastToRawPacket(token);
    packet->format = PACKET_FORMAT_RAW;
    packet->sampleRate = getSampleRate();
    packet->data.sampleRate = packet->sampleRate;
    packet->data.buffer.resize(MAX_PACKET_BYTES);
    packet->data.refreshSamples();
    return token;
}

int32_t DRVCOMMOutputStream::getNumPendingBuffers() {
    const auto drvcomm = session();
    if (!drvcomm)
        return 0;
    const uint64_t pending =
        static_cast<uint64_t>(drvcomm->getQueuedAudioCount()) + drvcomm->getHeadsetBufferLevel();
    return static_cast<int32_t>(std::min<uint64_t>(pending, std::numeric_limits<int32_t>::max()));
}

void DRVCOMMOutputStream::reset() {
    if (const auto drvcomm = session())
        drvcomm->purgePendingOutput();
}

void DRVCOMMOutputStream::receiveAudio(std::shared_ptr<AudioPacketToken> token) {
    const auto drvcomm = session();
    if (!drvcomm)
        return;
    const auto pcm = downcastToRawPacket(token);

    // A packet comes back to the pool once the writer has sent it, so this wait paces the
    // producer. A session that fails meanwhile purges its queue; one that is shut down while
    // every packet is still held elsewhere would refuse the block anyway, so stop waiting.
    std::shared_ptr<AudioPacketToken> adpcmToken;
    while (!(adpcmToken = m_adpcmPool->getPacketToken(ADPCM_WAIT_SLICE_MS))) {
        if (drvcomm->isInErrorState() || drvcomm->isShutDown())
            return;
    }
    const auto adpcm = downcastToAdpcmPacket(adpcmToken);
    adpcm->format = PACKET_FORMAT_ADPCM;
    adpcm->sequenceNumber = static_cast<int32_t>(++m_sequence);
    adpcm->sampleRate = drvcomm->getOutputSampleRate();
    OmbraAudio::ImaAdpcmEncoder::moduleEncoder().encode(pcm->data.buffer, adpcm->data.buffer);

    drvcomm->sendEncodedAudio(std::move(adpcmToken));
}

void DRVCOMMOutputStream::notifyPromptStart() {
    if (const auto drvcomm = session())
        drvcomm->queuePromptStatus(1);
}

void DRVCOMMOutputStream::notifyPromptEnd() {
    if (const auto drvcomm = session())
        drvcomm->queuePromptStatus(0);
}
