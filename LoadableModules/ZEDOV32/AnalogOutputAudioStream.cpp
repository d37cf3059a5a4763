// Wave-out ring of the sound card: open, write, done and return paths, close.
#include "LoadableModules/ZEDOV32/AnalogOutputAudioStream.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/Assert.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "LoadableModules/ZEDOV32/AudioLog.h"

#include <chrono>
#include <cstring>
#include <stdexcept>

namespace DidaruzuDovodoro::Audio {

using namespace DidaruzuDovodoro::Platform::WaveAudio;

AnalogOutputAudioStream::AnalogOutputAudioStream(int32_t sampleRate, int32_t bufferCount, int32_t bufferSize,
                                                 std::shared_ptr<Logger> logger,
                                                 std::shared_ptr<WaveDriver> driver)
    : m_sampleRate(sampleRate), m_logger(std::move(logger)), m_bufferCount(bufferCount),
      m_bufferSize(bufferSize), m_driver(std::move(driver)) {
    m_returnCallable = std::make_shared<AudioPacketReturnFunction>(
        [this](std::shared_ptr<AudioPacket> packet) { returnPacket(packet); });
    OSIL::Guard guard(m_streamLock);
    try {
        initializeDriver();
    } catch (...) {
        closeDriver();
        throw;
    }
}

AnalogOutputAudioStream::~AnalogOutputAudioStream() {
    m_returnCallable.reset(); // tokens still out now free their packets themselves
    try {
        OSIL::Guard guard(m_streamLock);
        closeDriver();
    } catch (const std::exception& e) {
        ZEDOV_LOG(m_logger, error, L"~AnalogOutputAudioStream threw exception: {}", OSIL::widen(e.what()));
    } catch (...) {
        ZEDOV_LOG(m_logger, error, L"~AnalogOutputAudioStream threw generic exception");
    }
}

int32_t AnalogOutputAudioStream::getSampleRate() {
    OSIL::Guard guard(m_streamLock);
    return m_sampleRate;
}

std::shared_ptr<AudioPacketToken> AnalogOutputAudioStream::getBuffer() {
    const int index = m_freeList.pop();
    OSIL::Guard guard(m_streamLock);
    if (index < 0 || static_cast<size_t>(index) >= m_entries.size())
        return getBuffer(); // an index left from before a reopen
    auto& packet = m_entries[index]->packet;
    // The previous user may have shrunk it; the capacity is kept, so the storage does not move.
    packet->data.buffer.resize(static_cast<size_t>(m_bufferSize));
    packet->data.refreshSamples();
    packet->format = PACKET_FORMAT_RAW;
    packet->sampleRate = m_sampleRate;
    packet->data.sampleRate = m_sampleRate;
    return std::make_shared<AudioPacketToken>(packet, m_returnCallable);
}

int32_t AnalogOutputAudioStream::getNumPendingBuffers() {
    std::lock_guard<std::mutex> lock(m_countLock);
    return static_cast<int32_t>(m_outstanding);
}

uint32_t AnalogOutputAudioStream::getOutstandingHighWater() {
    std::lock_guard<std::mutex> lock(m_countLock);
    return m_outstandingHighWater;
}

bool AnalogOutputAudioStream::waitUntilIdle(uint32_t timeoutMs) {
    std::unique_lock<std::mutex> lock(m_countLock);
    return m_countChanged.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                   [this] { return m_outstanding == 0; });
}

void AnalogOutputAudioStream::reset() {
    OSIL::Guard guard(m_streamLock);
    WaveOut* const device = m_waveOut.load();
    if (device == nullptr)
        return;
    const WaveResult result = device->reset();
    if (result != WAVE_OK)
        ZEDOV_LOG(m_logger, error, L"waveOutReset failed. Err: {}", result);
}

bool AnalogOutputAudioStream::setSampleRate(int32_t hz) {
    OSIL::Guard guard(m_streamLock);
    if (hz == m_sampleRate)
        return true;
    ZEDOV_LOG(m_logger, info, L"Changing the sample rate from: {} to: {}", m_sampleRate, hz);
    m_sampleRate = hz;
    initializeDriver();
    return true;
}

void AnalogOutputAudioStream::enable() {
    m_enabled = true;
}

void AnalogOutputAudioStream::disable() {
    if (m_enabled.exchange(false))
        reset();
}

bool AnalogOutputAudioStream::getDeviceVolume(uint32_t& volume) {
    OSIL::Guard guard(m_streamLock);
    WaveOut* const device = m_waveOut.load();
    return device != nullptr && device->getVolume(volume) == WAVE_OK;
}

bool AnalogOutputAudioStream::setDeviceVolume(uint32_t volume) {
    OSIL::Guard guard(m_streamLock);
    WaveOut* const device = m_waveOut.load();
    return device != nullptr && device->setVolume(volume) == WAVE_OK;
}

int AnalogOutputAudioStream::findEntry(const AudioPacket* packet) const {
    for (size_t i = 0; i < m_entries.size(); ++i) {
        if (m_entries[i]->packet.get() == packet)
            return static_cast<int>(i);
    }
    return -1;
}

void AnalogOutputAudioStream::receiveAudio(std::shared_ptr<AudioPacketToken> token) {
    if (!m_enabled)
        return; // dropping the token frees its buffer

    OSIL::Guard guard(m_streamLock);
    const auto packet = downcastToRawPacket(token);
    if (packet->format != PACKET_FORMAT_RAW) {
        ZEDOV_LOG(m_logger, error, L"Got audio format other than raw: {}. Discarding", packet->format);
        return;
    }
    if (packet->sampleRate != m_sampleRate) {
        ZEDOV_LOG(m_logger, error, L"Got invalid sampling frequency: {}. Discarding", packet->sampleRate);
        return;
    }
    const int index = findEntry(packet.get());
    if (index < 0) {
        ZEDOV_LOG(m_logger, warn, L"Got packet that wasn't ours... skipping");
        return;
    }
    auto& buffer = packet->data.buffer;
    if (buffer.size() < 2)
        return; // nothing to play; the buffer goes back with the token
    if (m_muted)
        std::memset(buffer.data(), 0, buffer.size()); // silence keeps the timing

    WaveHeader& header = m_entries[index]->header;
    // Follow the storage even if a caller grew the buffer past its prepared size.
    header.data = reinterpret_cast<char*>(buffer.data());
    header.bufferLength = static_cast<uint32_t>(buffer.size());
    WaveOut* const device = m_waveOut.load();
    {
        // Counted before the write: the done notification may arrive before write returns.
        std::lock_guard<std::mutex> lock(m_countLock);
        ++m_outstanding;
        if (m_outstanding > m_outstandingHighWater)
            m_outstandingHighWater = m_outstanding;
    }
    const WaveResult result = device != nullptr ? device->write(header) : WAVE_INVALID_HANDLE;
    if (result != WAVE_OK) {
        {
            std::lock_guard<std::mutex> lock(m_countLock);
            --m_outstanding;
        }
        ZEDOV_LOG(m_logger, error, L"waveOutWrite failed. Err: {}", result);
        ZEDOV_LOG(
            m_logger, debug,
            L" client buffer header len: {} client buffer header flags: {} client buffer header loops: {}"
            L" client buffer header user: {} cb bytes recorded: {} rate in hz: {}"
            L" buffers submitted thus far: {} data: {:#x} &[0]: {:#x} pWaveHdr: {:#x} m_waveOut: {:#x}",
            header.bufferLength, header.flags, header.loops, header.user, header.bytesRecorded, m_sampleRate,
            getNumPendingBuffers(), reinterpret_cast<uintptr_t>(header.data),
            reinterpret_cast<uintptr_t>(buffer.data()), reinterpret_cast<uintptr_t>(&header),
            reinterpret_cast<uintptr_t>(device));
        throw std::runtime_error("waveOutWrite failed.");
    }
    token->returnCallback.reset(); // the device's done notification frees it now
}

void AnalogOutputAudioStream::returnPacket(const std::shared_ptr<AudioPacket>& packet) {
    OSIL::Guard guard(m_streamLock);
    const int index = findEntry(packet.get());
    if (index < 0) {
        ZEDOV_LOG(m_logger, error, L"Failed to find an audio buffer from the token that was returned");
        return;
    }
    m_freeList.push(index);
}

void AnalogOutputAudioStream::waveCallback(void* device, WaveMessage message, std::uintptr_t instance,
                                           WaveHeader* header) {
    auto* self = reinterpret_cast<AnalogOutputAudioStream*>(instance);
    switch (message) {
    case WOM_OPEN:
        ZEDOV_LOG(self->m_logger, info, L"AnalogOutputAudioStream got open callback notification");
        break;
    case WOM_CLOSE:
        ZEDOV_LOG(self->m_logger, info, L"AnalogOutputAudioStream got close callback notification");
        break;
    case WOM_DONE:
        self->onDone(device, header);
        break;
    default:
        ZEDOV_LOG(self->m_logger, warn, L"Unknown output audio stream wave callback msg: {}",
                  static_cast<uint32_t>(message));
        break;
    }
}

void AnalogOutputAudioStream::onDone(void* device, WaveHeader* header) {
    if (device != m_waveOut.load()) {
        OSIL::OSIL_Assert("hwo == This->m_waveOut", ".\\Audio\\AnalogOutputAudioStream", 233);
        ZEDOV_LOG(m_logger, error, L"Got unknown wave out from callback: {:#x}",
                  reinterpret_cast<uintptr_t>(device));
        return;
    }
    // The table only changes under the stream lock while the device is open or being reset,
    // and the entry count is fixed for that time.
    if (header == nullptr || header->user >= static_cast<uintptr_t>(m_bufferCount)) {
        ZEDOV_LOG(m_logger, error, L"Failed to find buffer returned from the wave driver");
        return;
    }
    m_freeList.push(static_cast<int>(header->user));
    std::lock_guard<std::mutex> lock(m_countLock);
    if (m_outstanding > 0)
        --m_outstanding;
    m_countChanged.notify_all();
}

void AnalogOutputAudioStream::initializeDriver() {
    if (m_waveOut.load() != nullptr)
        closeDriver();
    ZEDOV_LOG(m_logger, info, L"Initializing the output audio driver. Sample rate (Hz): {}", m_sampleRate);
    const int32_t outstanding = getNumPendingBuffers();
    if (outstanding != 0)
        ZEDOV_LOG(m_logger, warn, L"Initializing audio driver with outstanding submitted buffers: {}",
                  outstanding);

    const WaveFormat format = makePcm16Mono(static_cast<uint32_t>(m_sampleRate));
    WaveOut* device = nullptr;
    const WaveResult result = m_driver->openOut(device, format, &AnalogOutputAudioStream::waveCallback,
                                                reinterpret_cast<uintptr_t>(this));
    if (result != WAVE_OK || device == nullptr) {
        const std::string failure = openFailureText(*m_driver, result);
        ZEDOV_LOG(m_logger, error, L"Error: {} opening wave out {}", result, OSIL::widen(failure));
        throw std::runtime_error("Failed to open analog wave output device " + failure);
    }
    m_waveOut = device;
    ZEDOV_LOG(m_logger, debug, L"Successfully opened wave out: {:#x}", reinterpret_cast<uintptr_t>(device));

    m_entries.clear();
    m_entries.reserve(static_cast<size_t>(m_bufferCount));
    for (int32_t i = 0; i < m_bufferCount; ++i) {
        auto entry = std::make_unique<Entry>();
        entry->packet = std::make_shared<RawAudioPacket>();
        auto& packet = *entry->packet;
        packet.format = PACKET_FORMAT_RAW;
        packet.sampleRate = m_sampleRate;
        packet.data.bitsPerSample = 16;
        packet.data.sampleRate = m_sampleRate;
        packet.data.buffer.assign(static_cast<size_t>(m_bufferSize), 0);
        packet.data.refreshSamples();
        entry->header.data = reinterpret_cast<char*>(packet.data.buffer.data());
        entry->header.bufferLength = static_cast<uint32_t>(m_bufferSize);
        entry->header.user = static_cast<uintptr_t>(i);
        m_entries.push_back(std::move(entry));
        const WaveResult prepared = device->prepareHeader(m_entries.back()->header);
        if (prepared != WAVE_OK) {
            ZEDOV_LOG(m_logger, error, L"Error: {} preparing wave header", prepared);
            throw std::runtime_error("Failed to prepare wave out header");
        }
        m_freeList.push(i);
    }
}

void AnalogOutputAudioStream::closeDriver() {
    WaveOut* const device = m_waveOut.load();
    if (device == nullptr) {
        ZEDOV_LOG(m_logger, warn, L"closeMsAudioDriver - m_waveOut is already NULL");
        return;
    }
    ZEDOV_LOG(m_logger, info, L"Closing the output audio driver");
    const WaveResult reset = device->reset();
    if (reset != WAVE_OK) {
        ZEDOV_LOG(m_logger, error, L"Error: {} resetting wave out in d'tor.", reset);
    } else {
        std::unique_lock<std::mutex> lock(m_countLock);
        if (!m_countChanged.wait_for(lock, std::chrono::milliseconds(5000),
                                     [this] { return m_outstanding == 0; }))
            ZEDOV_LOG(m_logger, error, L"AnalogOutputAudioStream has outstanding buffers:{}", m_outstanding);
    }
    for (auto& entry : m_entries) {
        const WaveResult unprepared = device->unprepareHeader(entry->header);
        if (unprepared != WAVE_OK)
            ZEDOV_LOG(m_logger, error, L"Error: {} unprepping wave out.", unprepared);
    }
    const WaveResult closed = device->close();
    if (closed != WAVE_OK)
        ZEDOV_LOG(m_logger, error, L"Error: {} Closing wave out in.", closed);
    else
        ZEDOV_LOG(m_logger, info, L"Successfully closed wave out");
    m_entries.clear();
    m_freeList.clear();
    m_waveOut = nullptr;
    std::lock_guard<std::mutex> lock(m_countLock);
    m_outstanding = 0; // a device that failed to reset will not report these any more
}

} // namespace DidaruzuDovodoro::Audio
