// Fakes of the audio path controller tests, and the per-process data root.
#include "LoadableModules/AudioPathController/tests/ApcTestSupport.h"

#include "testing/support/TestDataRoot.h"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace apctest {

namespace {

// g_root and dataRoot() both come through this function, so a call from another file's static
// initialiser does not depend on g_root having been set first.
const testsupport::TestDataRoot& root() {
    return testsupport::processDataRoot({.stem = "apc-test"});
}

// Each test process gets its own data root, registry and IPC namespace before any test runs.
const testsupport::TestDataRoot& g_root = root();

} // namespace

std::string dataRoot() {
    return root().path();
}

// Writes the low byte first whatever the host's byte order is, and bytesToSamples() reads it back
// the same way.
std::vector<uint8_t> samplesToBytes(const std::vector<int16_t>& samples) {
    std::vector<uint8_t> bytes(samples.size() * 2);
    for (size_t i = 0; i < samples.size(); ++i) {
        // The unsigned copy keeps the bit pattern of negative samples: -2 becomes 0xFFFE and is
        // stored as FE FF.
        const uint16_t v = static_cast<uint16_t>(samples[i]);
        bytes[2 * i] = static_cast<uint8_t>(v);
        bytes[2 * i + 1] = static_cast<uint8_t>(v >> 8);
    }
    return bytes;
}

std::vector<int16_t> bytesToSamples(const std::vector<uint8_t>& bytes) {
    // Integer division drops an odd last byte: 5 bytes give 2 samples.
    std::vector<int16_t> samples(bytes.size() / 2);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<int16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    return samples;
}

std::shared_ptr<AudioPacketToken> makeToken(const std::vector<uint8_t>& bytes, int32_t sampleRate) {
    auto packet = std::make_shared<RawAudioPacket>();
    packet->format = PACKET_FORMAT_RAW;
    packet->sampleRate = sampleRate;
    packet->data.sampleRate = sampleRate;
    packet->data.buffer = bytes;
    if (!bytes.empty())
        packet->data.refreshSamples();
    // The empty weak pointer can never be locked, so this token has no return function to call.
    return std::make_shared<AudioPacketToken>(packet, std::weak_ptr<AudioPacketReturnFunction>());
}

// The pool is built from count once; changing numBuffers later alters what getNumBuffers()
// answers, not the pool.
RecordingOutputStream::RecordingOutputStream(int32_t rate, int32_t size, int32_t count, bool providesBuffers)
    : sampleRate(rate), bufferSize(size), numBuffers(count), provides(providesBuffers),
      pool(std::make_shared<RawAudioPacketFactory>(static_cast<uint32_t>(count), nullptr)) {}

std::shared_ptr<AudioPacketToken> RecordingOutputStream::getBuffer() {
    auto token = pool->getPacketToken();
    // Sized on each call, so a test that changes bufferSize sees it in the next buffer; resize()
    // does not clear bytes already in the packet.
    downcastToRawPacket(token)->data.buffer.resize(static_cast<size_t>(bufferSize));
    return token;
}

void RecordingOutputStream::reset() {
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_resets;
}

bool RecordingOutputStream::setSampleRate(int32_t hz) {
    if (!acceptRateChange)
        return false;
    sampleRate = hz;
    return true;
}

void RecordingOutputStream::receiveAudio(std::shared_ptr<AudioPacketToken> token) {
    const auto packet = downcastToRawPacket(token);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Keeps a copy, so the record stays unchanged if the packet is filled again later.
        m_received.push_back(packet->data.buffer);
    }
    m_arrived.notify_all();
}

void RecordingOutputStream::notifyPromptEnd() {}

bool RecordingOutputStream::waitForBuffers(size_t count) {
    std::unique_lock<std::mutex> lock(m_mutex);
    // The predicate looks at the total received since construction, so buffers that came before
    // the call count and a spurious wake-up does not end the wait; false means the two seconds ran
    // out.
    return m_arrived.wait_for(lock, std::chrono::seconds(2), [&] { return m_received.size() >= count; });
}

std::vector<std::vector<uint8_t>> RecordingOutputStream::received() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_received;
}

int RecordingOutputStream::resets() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_resets;
}

void ManualInputStream::start(std::shared_ptr<InputAudioReceiver> receiver) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Duplicates are not checked: a receiver started twice gets two deliveries per packet, and
    // stop() removes both entries. Receivers are held weakly, so starting does not keep one alive.
    m_receivers.push_back(receiver);
}

void ManualInputStream::stop(std::shared_ptr<InputAudioReceiver> receiver) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_receivers.erase(
        std::remove_if(m_receivers.begin(), m_receivers.end(),
                       [&](const std::weak_ptr<InputAudioReceiver>& r) { return r.lock() == receiver; }),
        m_receivers.end());
}

void ManualInputStream::deliver(const std::vector<uint8_t>& bytes) {
    // Live receivers are collected under the lock and called after it is released; the mutex is
    // not recursive, so a receiver that called start() or stop() from receiveAudio() would
    // otherwise block itself. The strong pointers keep them alive during the loop.
    std::vector<std::shared_ptr<InputAudioReceiver>> receivers;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const auto& r : m_receivers)
            if (auto live = r.lock())
                receivers.push_back(live);
    }
    for (const auto& r : receivers)
        r->receiveAudio(makeToken(bytes, m_sampleRate));
}

size_t ManualInputStream::receiverCount() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_receivers.size();
}

FakeAudioInterface::FakeAudioInterface(std::wstring n, int32_t sampleRate, Journal* j)
    : name(std::move(n)), journal(j),
      output(std::make_shared<RecordingOutputStream>(sampleRate, 2048, 18, true)),
      input(std::make_shared<ManualInputStream>(sampleRate)) {}

std::shared_ptr<InputAudioStream> FakeAudioInterface::getInputStream(int32_t format) {
    if (format != 0)
        throw std::invalid_argument("unsupported stream format");
    return input;
}

std::shared_ptr<OutputAudioStream> FakeAudioInterface::getOutputStream(int32_t format) {
    if (format != 0)
        throw std::invalid_argument("unsupported stream format");
    return output;
}

void FakeAudioInterface::activateOutput() {
    if (journal)
        journal->add(name + L" activateOutput");
}

void FakeAudioInterface::deactivateOutput() {
    if (journal)
        journal->add(name + L" deactivateOutput");
}

bool FakeAudioInterface::setSampleRate(int32_t hz) {
    // Recorded before the decision, so refused rates show up too: with acceptedRates {11025}, a
    // request for 22050 is listed and refused, and 11025 is listed and stored.
    rateRequests.push_back(hz);
    if (!acceptedRates.empty() &&
        std::find(acceptedRates.begin(), acceptedRates.end(), hz) == acceptedRates.end())
        return false;
    output->sampleRate = hz;
    return true;
}

bool FakeAudioInterface::getHeadsetInfo(HeadsetInfo& info) {
    if (headsetId.empty())
        return false;
    info.setHeadsetId(headsetId);
    return true;
}

} // namespace apctest
