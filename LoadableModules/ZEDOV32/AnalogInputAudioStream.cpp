// Wave-in capture of the sound card: buffer table, pump thread, delivery and return path.
#include "LoadableModules/ZEDOV32/AnalogInputAudioStream.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "LoadableModules/ZEDOV32/AudioLog.h"

namespace DidaruzuDovodoro::Audio {

using namespace DidaruzuDovodoro::Platform::WaveAudio;

AnalogInputAudioStream::AnalogInputAudioStream(int32_t sampleRate, int32_t bufferCount, int32_t bufferSize,
                                               std::shared_ptr<Logger> logger,
                                               std::shared_ptr<WaveDriver> driver)
    : m_bufferSize(bufferSize), m_sampleRate(sampleRate), m_logger(std::move(logger)),
      m_driver(std::move(driver)) {
    m_returnCallable = std::make_shared<AudioPacketReturnFunction>(
        [this](std::shared_ptr<AudioPacket> packet) { returnPacket(packet); });

    const WaveFormat format = makePcm16Mono(static_cast<uint32_t>(sampleRate));
    WaveResult result = m_driver->openIn(m_waveIn, format, &AnalogInputAudioStream::waveCallback,
                                         reinterpret_cast<uintptr_t>(this));
    if (result != WAVE_OK || m_waveIn == nullptr) {
        const std::string failure = openFailureText(*m_driver, result);
        ZEDOV_LOG(m_logger, error, L"Error: {} opening wave in {}", result, OSIL::widen(failure));
        m_waveIn = nullptr;
        throw WaveDriverError("Failed to open analog wave input device " + failure, result);
    }
    ZEDOV_LOG(m_logger, debug, L"Successfully opened wave in: {:#x}", reinterpret_cast<uintptr_t>(m_waveIn));

    m_pool = std::make_shared<RawAudioPacketFactory>(static_cast<uint32_t>(bufferCount), m_logger);
    m_entries.reserve(static_cast<size_t>(bufferCount));
    const char* failure = nullptr;
    for (int32_t i = 0; i < bufferCount && failure == nullptr; ++i) {
        auto entry = std::make_unique<Entry>();
        entry->poolToken = m_pool->getPacketToken();
        entry->packet = downcastToRawPacket(entry->poolToken);
        auto& packet = *entry->packet;
        auto& raw = packet.data;
        raw.buffer.assign(static_cast<size_t>(bufferSize), 0);
        raw.refreshSamples();
        packet.format = PACKET_FORMAT_RAW;
        raw.channelCount = 1;
        raw.channelIndex = 0;
        raw.headerValuePresent = false;
        raw.micConfiguration = 1;
        raw.bitsPerSample = 16;
        entry->header.flags = 0;
        entry->header.data = reinterpret_cast<char*>(raw.buffer.data());
        entry->header.bufferLength = static_cast<uint32_t>(bufferSize);
        m_entries.push_back(std::move(entry));
        WaveHeader& header = m_entries.back()->header;
        result = m_waveIn->prepareHeader(header);
        if (result != WAVE_OK) {
            ZEDOV_LOG(m_logger, error, L"Error: {} preparing wave in hdr", result);
            failure = "Failed to prepare input audio buffer";
            break;
        }
        result = m_waveIn->addBuffer(header);
        if (result != WAVE_OK) {
            ZEDOV_LOG(m_logger, error, L"Error: {} adding buffer to wave in", result);
            failure = "Failed to submit input audio buffer";
            break;
        }
        ++m_outstanding;
    }
    if (failure != nullptr) {
        const WaveResult reset = m_waveIn->reset();
        if (reset != WAVE_OK)
            ZEDOV_LOG(m_logger, error, L"Error: {} resetting wave in", reset);
        unprepareAll();
        const WaveResult closed = m_waveIn->close();
        if (closed != WAVE_OK) {
            ZEDOV_LOG(m_logger, error, L"Error: {} Closing wave in", closed);
            m_waveIn = nullptr;
            throw WaveDriverError("Error closing wave in", closed);
        }
        m_waveIn = nullptr;
        throw WaveDriverError(failure, result);
    }

    m_pumpThread = std::make_unique<OSIL::ThreadedMethod<AnalogInputAudioStream>>(
        this, &AnalogInputAudioStream::pump, m_logger, L"Analog Audio Input Processing",
        OSIL::Thread::NORMAL);
    m_pumpThread->start();
}

AnalogInputAudioStream::~AnalogInputAudioStream() {
    m_returnCallable.reset(); // tokens still held by receivers now just free their reference
    if (m_waveIn == nullptr)
        return;
    m_returnedHeaders.push(nullptr);
    if (m_pumpThread)
        m_pumpThread->join(10000);
    const WaveResult reset = m_waveIn->reset();
    if (reset != WAVE_OK)
        ZEDOV_LOG(m_logger, error, L"Error: {} stopping wave in", reset);
    WaveHeader* header = nullptr;
    while (m_outstanding.load() != 0 && m_returnedHeaders.pop(header, 200)) {
    }
    if (m_outstanding.load() != 0)
        ZEDOV_LOG(m_logger, error, L"AnalogInput buffers outstanding: {}", m_outstanding.load());
    unprepareAll();
    const WaveResult closed = m_waveIn->close();
    if (closed != WAVE_OK)
        ZEDOV_LOG(m_logger, error, L"Error: {} closing wave in header in d'tor", closed);
    m_pumpThread.reset();
}

void AnalogInputAudioStream::start(std::shared_ptr<InputAudioReceiver> receiver) {
    OSIL::Guard guard(m_lock);
    std::weak_ptr<InputAudioReceiver> key = receiver;
    if (m_receivers.count(key) != 0) {
        ZEDOV_LOG(m_logger, error, L"InputAudioStream started twice");
        throw std::invalid_argument("InputAudioStream started twice.");
    }
    m_receivers.emplace(std::move(key), true);
    if (m_receivers.size() == 1 && m_captureAllowed)
        startPumping();
}

void AnalogInputAudioStream::stop(std::shared_ptr<InputAudioReceiver> receiver) {
    OSIL::Guard guard(m_lock);
    const size_t before = m_receivers.size();
    m_receivers.erase(std::weak_ptr<InputAudioReceiver>(receiver));
    if (before != 0 && m_receivers.empty())
        stopPumping();
}

void AnalogInputAudioStream::allowCapture() {
    OSIL::Guard guard(m_lock);
    if (m_captureAllowed)
        return;
    m_captureAllowed = true;
    if (!m_receivers.empty())
        startPumping();
}

void AnalogInputAudioStream::disallowCapture() {
    OSIL::Guard guard(m_lock);
    if (!m_captureAllowed)
        return;
    m_captureAllowed = false;
    stopPumping();
}

void AnalogInputAudioStream::setGainSource(std::shared_ptr<float> gain) {
    OSIL::Guard guard(m_lock);
    m_gainSource = std::move(gain);
}

void AnalogInputAudioStream::startPumping() {
    m_discarding = true;
    m_discardedSamples = 0;
    const WaveResult result = m_waveIn->start();
    if (result != WAVE_OK)
        ZEDOV_LOG(m_logger, error, L"Error: {} starting waveIn in startPumping", result);
}

void AnalogInputAudioStream::stopPumping() {
    WaveResult result = m_waveIn->reset();
    if (result != WAVE_OK)
        ZEDOV_LOG(m_logger, error, L"Error: {} resetting waveIn in stopPumping", result);
    result = m_waveIn->stop();
    if (result != WAVE_OK)
        ZEDOV_LOG(m_logger, error, L"Error: {} stopping waveIn in stopPumping", result);
}

void AnalogInputAudioStream::waveCallback(void*, WaveMessage message, std::uintptr_t instance,
                                          WaveHeader* header) {
    if (message != WIM_DATA)
        return;
    auto* self = reinterpret_cast<AnalogInputAudioStream*>(instance);
    self->m_returnedHeaders.push(header);
    --self->m_outstanding;
}

AnalogInputAudioStream::Entry* AnalogInputAudioStream::findEntry(const WaveHeader* header) {
    for (auto& entry : m_entries) {
        if (&entry->header == header)
            return entry.get();
    }
    return nullptr;
}

AnalogInputAudioStream::Entry* AnalogInputAudioStream::findEntry(const AudioPacket* packet) {
    for (auto& entry : m_entries) {
        if (entry->packet.get() == packet)
            return entry.get();
    }
    return nullptr;
}

uint32_t AnalogInputAudioStream::pump() {
    for (;;) {
        WaveHeader* const header = m_returnedHeaders.pop();
        if (header == nullptr)
            return 0;
        OSIL::Guard guard(m_lock);
        Entry* const entry = findEntry(header);
        if (entry == nullptr) {
            ZEDOV_LOG(m_logger, error, L"Wave driver returned a wave header that was NOT ours. Ignoring");
            continue;
        }
        if (m_discarding) {
            m_discardedSamples += header->bytesRecorded / 2;
            if (m_discardedSamples >= static_cast<uint32_t>(m_sampleRate / 2)) {
                m_discarding = false;
                m_discardedSamples = 0;
            }
            requeue(*entry);
        } else if (!m_receivers.empty() && header->bytesRecorded != 0) {
            deliver(*entry);
        } else {
            requeue(*entry);
        }
    }
}

void AnalogInputAudioStream::deliver(Entry& entry) {
    auto& packet = *entry.packet;
    auto& raw = packet.data;
    packet.sequenceNumber = ++m_sequence;
    raw.sampleRate = getSampleRate();
    raw.reserved1 = 0;
    raw.gain = m_gainSource ? *m_gainSource : 0.0f;
    raw.buffer.resize(entry.header.bytesRecorded);
    raw.refreshSamples();
    raw.fromSoundCard = true;
    raw.channelCount = 1;
    raw.micConfiguration = 1;
    raw.headerValuePresent = false;

    entry.holds = 1; // the pump's own, so a receiver dropping its token at once does not requeue
    for (const auto& [weakReceiver, unused] : m_receivers) {
        const auto receiver = weakReceiver.lock();
        if (!receiver)
            continue;
        ++entry.holds;
        ++m_tokensOut;
        receiver->receiveAudio(std::make_shared<AudioPacketToken>(entry.packet, m_returnCallable));
    }
    releaseHold(entry);
}

void AnalogInputAudioStream::releaseHold(Entry& entry) {
    if (--entry.holds != 0)
        return;
    try {
        requeue(entry);
    } catch (const WaveDriverError& e) {
        ZEDOV_LOG(m_logger, error, L"{}", OSIL::widen(e.what()));
    }
}

void AnalogInputAudioStream::requeue(Entry& entry) {
    // Restore the full capacity; the storage keeps its place.
    entry.packet->data.buffer.resize(static_cast<size_t>(m_bufferSize));
    entry.header.flags &= ~WHDR_DONE;
    const WaveResult result = m_waveIn->addBuffer(entry.header);
    if (result != WAVE_OK) {
        ZEDOV_LOG(m_logger, error, L"Error: {} adding buffer when processing pending buffers", result);
        throw WaveDriverError("Error adding buffer when processing pending buffers", result);
    }
    ++m_outstanding;
}

void AnalogInputAudioStream::returnPacket(const std::shared_ptr<AudioPacket>& packet) {
    Entry* const entry = findEntry(packet.get());
    if (entry == nullptr) {
        ZEDOV_LOG(m_logger, warn, L"Got notification of an audio packet that we didn't originate");
        return;
    }
    --m_tokensOut;
    releaseHold(*entry);
}

void AnalogInputAudioStream::unprepareAll() {
    for (auto& entry : m_entries) {
        if ((entry->header.flags & WHDR_PREPARED) == 0)
            continue;
        const WaveResult result = m_waveIn->unprepareHeader(entry->header);
        if (result != WAVE_OK)
            ZEDOV_LOG(m_logger, error, L"Error: {} unpreparing wave in header", result);
    }
}

} // namespace DidaruzuDovodoro::Audio
