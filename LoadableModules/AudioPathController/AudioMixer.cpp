// Mixer thread, its proxy streams, and the input-to-output pipe.
#include "LoadableModules/AudioPathController/AudioMixer.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/NamedProcessEvents.h"

#include <fmt/format.h>
#include <fmt/xchar.h>

#include <algorithm>
#include <cstring>

namespace DidaruzuDovodoro::Audio {

namespace {

// Packets the microphone proxy holds before it starts to drop.
constexpr uint32_t MIC_QUEUE_LIMIT = 5;
// How long a drain waits for one more packet before it takes the queue as empty.
constexpr uint32_t DRAIN_WAIT_MS = 1;
// The longest pause between two mixing passes.
constexpr uint32_t PASS_SLEEP_MS = 10;

// Builds the sample from its low and high byte, so neither the machine's byte order nor the
// alignment of the buffer matters: FF 7F gives 32767 and 00 80 gives -32768.
int16_t loadSample(const uint8_t* bytes) {
    return static_cast<int16_t>(static_cast<uint16_t>(bytes[0]) | (static_cast<uint16_t>(bytes[1]) << 8));
}

void storeSample(uint8_t* bytes, int16_t sample) {
    const uint16_t value = static_cast<uint16_t>(sample);
    bytes[0] = static_cast<uint8_t>(value);
    bytes[1] = static_cast<uint8_t>(value >> 8);
}

} // namespace

// A null logger gives a null sublogger, so logging stays optional.
std::shared_ptr<Logger> subLogger(const std::shared_ptr<Logger>& logger, const wchar_t* suffix) {
    return logger ? logger->getSubLogger(suffix) : nullptr;
}

// Adds 16-bit samples in 32 bits and clamps the result, because a wrapped sum would be heard as a
// loud click: 30000 + 10000 becomes 32767, not -25536. The length counts samples, so each buffer
// must hold twice as many bytes.
void mixSamplesSaturated(uint8_t* destination, const uint8_t* microphone, const uint8_t* prompt,
                         size_t samples) {
    for (size_t i = 0; i < samples; ++i) {
        const int32_t sum = int32_t{loadSample(microphone + 2 * i)} + int32_t{loadSample(prompt + 2 * i)};
        storeSample(destination + 2 * i, static_cast<int16_t>(std::clamp(sum, -32768, 32767)));
    }
}

// ---- proxy ----

AudioMixer::OutputAudioStreamProxy::OutputAudioStreamProxy(std::shared_ptr<OutputAudioStream> output,
                                                           std::shared_ptr<Logger> logger,
                                                           uint32_t queueLimit)
    : m_pool(std::make_shared<RawAudioPacketFactory>(
          static_cast<uint32_t>(std::max(output->getNumBuffers(), 0)), logger)),
      m_format(output->getFormat()), m_sampleRate(output->getSampleRate()), m_output(std::move(output)),
      m_logger(std::move(logger)), m_queueLimit(queueLimit) {
    // Grow the queue's ring once now, so that queueing never allocates later.
    for (uint32_t i = 0; i < queueLimit + 2; ++i)
        m_queue.push(nullptr);
    // The packets were only placeholders; the queue must be empty before the mixer reads it.
    m_queue.clear();
}

AudioMixer::OutputAudioStreamProxy::~OutputAudioStreamProxy() = default;

// Lends a packet from the proxy's own pool, sized like a buffer of the real output, so that a
// producer can fill it as if it wrote to that output.
std::shared_ptr<AudioPacketToken> AudioMixer::OutputAudioStreamProxy::getBuffer() {
    std::shared_ptr<AudioPacketToken> token = m_pool->getPacketToken();
    downcastToRawPacket(token)->data.buffer.resize(
        static_cast<size_t>(std::max(m_output->getBufferSize(), 0)));
    return token;
}

// A disabled proxy reports nothing pending, whatever its queue still holds.
int32_t AudioMixer::OutputAudioStreamProxy::getNumPendingBuffers() {
    return m_enabled ? static_cast<int32_t>(m_queue.size()) : 0;
}

// While the hold is on, a producer's reset neither empties the queue nor reaches the real output,
// which both proxies share.
void AudioMixer::OutputAudioStreamProxy::reset() {
    if (m_hold)
        return;
    dumpRemainingBuffers();
    m_output->reset();
}

// Drops the newest packet when the queue is full and keeps those already waiting, so the producer
// is never blocked. Only each tenth drop is logged, to keep the log short under a steady overflow.
void AudioMixer::OutputAudioStreamProxy::receiveAudio(std::shared_ptr<AudioPacketToken> token) {
    const size_t queued = m_queue.size();
    if (queued < m_queueLimit) {
        m_queue.push(std::move(token));
        return;
    }
    const uint32_t dropped = ++m_dropped;
    if (dropped % 10 == 0)
        BRONTHEIM_LOG(
            m_logger, info,
            fmt::format(L"receiveAudio() in mixer discarded buffer to queue limit of {} total dropped: {}",
                        queued, dropped));
}

void AudioMixer::OutputAudioStreamProxy::dumpRemainingBuffers() {
    const size_t queued = m_queue.size();
    if (queued == 0)
        return;
    BRONTHEIM_LOG(m_logger, info, fmt::format(L"Dumping remaining buffers(). Items in queue: {}", queued));
    // Dumped packets count as dropped too, so the total covers both ways of losing audio.
    m_dropped += static_cast<uint32_t>(queued);
    m_queue.clear();
}

// ---- mixer ----

AudioMixer::AudioMixer(std::shared_ptr<OutputAudioStream> output, std::shared_ptr<Logger> logger,
                       bool startThread)
    : OSIL::Thread(logger, "Audio Mixer", OSIL::Thread::ABOVE_NORMAL), m_wake(false, false) {
    // Both proxies are built from output before it is moved into m_output below; after the move
    // the parameter is empty.
    m_micProxy =
        std::make_shared<OutputAudioStreamProxy>(output, subLogger(logger, L"MicOutProxy"), MIC_QUEUE_LIMIT);
    m_ttsProxy =
        std::make_shared<OutputAudioStreamProxy>(output, subLogger(logger, L"TTSOutProxy"),
                                                 static_cast<uint32_t>(std::max(output->getNumBuffers(), 0)));
    m_output = std::move(output);
    m_logger = std::move(logger);
    // Must be true before start(), because run() leaves its loop as soon as it reads false.
    m_running = true;
    m_holdResets = false;
    m_output->reset();
    const size_t bufferSize = static_cast<size_t>(std::max(m_output->getBufferSize(), 0));
    // The reserved capacity is also the mark at which drain() stops, so these factors decide how
    // much audio may pile up per source: about three output buffers of microphone and ten of
    // prompt.
    m_micBytes.reserve(3 * bufferSize);
    m_promptBytes.reserve(10 * bufferSize);
    if (startThread) {
        m_threadStarted = true;
        start();
    }
}

AudioMixer::~AudioMixer() {
    // The flag is cleared before the wake-up, so that the thread finds it false when it wakes. The
    // join keeps the members alive until run() has returned.
    m_running = false;
    m_wake.set();
    if (m_threadStarted)
        join(OSIL::INFINITE_WAIT);
}

// The mixer keeps its own copy of the flag so that setOutputActive() can lift the hold on the
// proxies and put it back.
void AudioMixer::setIgnoreResets(bool ignore) {
    m_holdResets = ignore;
    m_micProxy->setHold(ignore);
    m_ttsProxy->setHold(ignore);
}

// Switches both proxies on or off and discards what they have queued, so that no old audio plays
// after the change.
void AudioMixer::setOutputActive(bool active) {
    for (OutputAudioStreamProxy* proxy : {m_micProxy.get(), m_ttsProxy.get()}) {
        proxy->setEnabled(active);
        const bool hold = m_holdResets;
        // A held proxy would ignore the reset, so the hold is lifted just for this call.
        if (hold)
            proxy->setHold(false);
        proxy->reset();
        if (hold)
            proxy->setHold(true);
    }
    m_output->notifyPromptEnd();
    m_output->reset();
}

void AudioMixer::onAiChange(int32_t aiType) {
    BRONTHEIM_LOG(m_logger, debug, fmt::format(L"AudioMixer::onAiChange {}", aiType));
    // Any other type turns the mixer's output off.
    setOutputActive(aiType == AI_TYPE_WIRELESS_HEADSET);
}

void AudioMixer::onHeadsetConnect(HeadsetInfo&) {
    BRONTHEIM_LOG(m_logger, debug, L"AudioMixer::onHeadsetConnect ");
    setOutputActive(true);
}

void AudioMixer::onHeadsetDisconnect(int32_t) {
    BRONTHEIM_LOG(m_logger, debug, L"AudioMixer::onHeadsetDisconnect ");
    setOutputActive(false);
}

// Moves queued packets into bytes until the queue stays empty for DRAIN_WAIT_MS or the capacity is
// reached, and returns how many it took. The packet that reaches the mark is still appended whole,
// and the vector grows if it must: with a capacity of 960 and 640 bytes held, a packet of 320 is
// the last one taken. Later packets wait in the queue.
size_t AudioMixer::drain(OutputAudioStreamProxy& proxy, std::vector<uint8_t>& bytes, const wchar_t* label) {
    size_t count = 0;
    std::shared_ptr<AudioPacketToken> token;
    while (proxy.pop(token, DRAIN_WAIT_MS)) {
        const std::shared_ptr<RawAudioPacket> packet = downcastToRawPacket(token);
        const std::vector<uint8_t>& incoming = packet->data.buffer;
        const bool last = bytes.size() + incoming.size() >= bytes.capacity();
        if (last)
            BRONTHEIM_LOG(
                m_logger, info,
                fmt::format(L"Incoming packet sized: {} exceeds output buffer size of: {} current size: {}"
                            L", increasing size for this proxy: {}",
                            incoming.size(), bytes.capacity(), bytes.size(), label));
        bytes.insert(bytes.end(), incoming.begin(), incoming.end());
        token.reset();
        ++count;
        if (last)
            break;
    }
    return count;
}

// Produces at most one output buffer. The microphone sets the pace: without a full buffer of it
// nothing is sent, even if prompt audio is waiting, while a short or missing prompt just leaves
// the microphone alone in the rest. Returns whether a buffer was sent.
bool AudioMixer::mixOnce() {
    if (!m_micProxy->isEnabled())
        return false;
    const size_t bufferSize = static_cast<size_t>(std::max(m_output->getBufferSize(), 0));
    // A source that already has a full buffer is not drained, so its surplus stays in the queue,
    // where the limit applies.
    if (m_micBytes.size() < bufferSize)
        drain(*m_micProxy, m_micBytes, L"mic");
    if (m_promptBytes.size() < bufferSize)
        drain(*m_ttsProxy, m_promptBytes, L"TTS");
    if (bufferSize == 0 || m_micBytes.size() < bufferSize)
        return false;

    std::shared_ptr<AudioPacketToken> token = m_output->getBuffer();
    const std::shared_ptr<RawAudioPacket> packet = downcastToRawPacket(token);
    const size_t n = bufferSize;
    const size_t m = std::min(n, m_promptBytes.size());
    std::vector<uint8_t>& out = packet->data.buffer;
    out.resize(n);
    // With n = 320 and m = 200, 100 samples are mixed and the last 120 bytes are copied from the
    // microphone.
    const size_t mixed = m / 2;
    mixSamplesSaturated(out.data(), m_micBytes.data(), m_promptBytes.data(), mixed);
    std::memcpy(out.data() + 2 * mixed, m_micBytes.data() + 2 * mixed, n - 2 * mixed);
    packet->data.refreshSamples();
    packet->format = PACKET_FORMAT_RAW;
    packet->sampleRate = m_output->getSampleRate();
    packet->data.sampleRate = packet->sampleRate;

    m_output->receiveAudio(std::move(token));
    // Removes only what went into this buffer; the remainder is the start of the next one.
    m_micBytes.erase(m_micBytes.begin(), m_micBytes.begin() + static_cast<std::ptrdiff_t>(n));
    m_promptBytes.erase(m_promptBytes.begin(), m_promptBytes.begin() + static_cast<std::ptrdiff_t>(m));
    return true;
}

uint32_t AudioMixer::run() {
    // What the microphone queued before the thread ran goes first, so that audio delivered
    // after "started" is mixed.
    m_micProxy->dumpRemainingBuffers();
    BRONTHEIM_LOG(m_logger, info, L"AudioMixer's run() started");
    const OSIL::EventHandle shutdownEvent = OSIL::createNamedShutdownEvent(0);
    while (m_running) {
        mixOnce();
        // A missing event object ends the thread just as a signalled one does. A wait of 0 only
        // polls.
        if (!shutdownEvent || shutdownEvent->waitFor(0)) {
            BRONTHEIM_LOG(m_logger, debug, L"AudioMixer:Got shutdown event. Exiting");
            // Clears the hold first, so setOutputActive() does not put it back on the proxies and
            // later resets take effect.
            setIgnoreResets(false);
            setOutputActive(false);
            m_running = false;
            break;
        }
        // Sleeps between passes, but the destructor's wake-up ends the pause at once.
        m_wake.waitForSingle(PASS_SLEEP_MS);
    }
    // Reached by either way out of the loop, so no packets stay queued once the thread has ended.
    m_micProxy->dumpRemainingBuffers();
    m_ttsProxy->dumpRemainingBuffers();
    return 0;
}

// ---- pipe ----

AudioPipe::AudioPipe(std::shared_ptr<InputAudioStream> input, std::shared_ptr<OutputAudioStream> output,
                     std::shared_ptr<Logger> logger)
    : m_input(std::move(input)), m_receiver(std::make_shared<MyIAR>(std::move(output), std::move(logger))) {
    // Audio can arrive from here on, so this comes after the receiver and its output are in place.
    m_input->start(m_receiver);
}

// Stops with the same receiver that was started. An exception must not leave a destructor, as that
// would end the program.
AudioPipe::~AudioPipe() {
    try {
        m_input->stop(m_receiver);
    } catch (...) {
        // The stream may already be gone; the receiver is released either way.
    }
}

} // namespace DidaruzuDovodoro::Audio
