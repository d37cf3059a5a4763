// Output stream splitter and null output.
#include "LoadableModules/AudioPathController/OutputStreamSplitter.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"

#include <fmt/format.h>
#include <fmt/xchar.h>

#include <algorithm>
#include <stdexcept>

namespace DidaruzuDovodoro::Audio {

OutputStreamSplitter::OutputStreamSplitter(std::shared_ptr<Logger> logger, int32_t format, int32_t sampleRate,
                                           int32_t bufferSize, int32_t numBuffers)
    : m_logger(std::move(logger)), m_bufferSize(bufferSize), m_numBuffers(numBuffers), m_format(format),
      m_sampleRate(sampleRate) {}

OutputStreamSplitter::~OutputStreamSplitter() = default;

void OutputStreamSplitter::refuse(const std::wstring& logText, const char* what) {
    BRONTHEIM_LOG(m_logger, error, logText);
    throw std::runtime_error(what);
}

void OutputStreamSplitter::addListener(std::shared_ptr<OutputAudioStream> listener) {
    OSIL::Guard guard(m_mutex);
    if (!listener) {
        const char* text = "Trying to add a NULL listener to the OutputStreamSplitter";
        refuse(OSIL::widen(text), text);
    }
    const int32_t rate = listener->getSampleRate();
    if (rate != m_sampleRate)
        refuse(fmt::format(L"Unable to split output stream, different sample rate. new listener rate: {}"
                           L" splitter rate: {}",
                           rate, m_sampleRate.load()),
               "Unable to split output stream, different sample rate");
    if (listener->getFormat() != m_format) {
        const char* text = "Unable to split output stream, different format";
        refuse(OSIL::widen(text), text);
    }
    if (listener->getBufferSize() < m_bufferSize) {
        const char* text = "Unable to split output stream, incompatable buffer sizes";
        refuse(OSIL::widen(text), text);
    }
    for (const auto& entry : m_listeners) {
        if (entry.lock() == listener) {
            const char* text = "Can't register OStream listener more than once";
            refuse(OSIL::widen(text), text);
        }
    }
    m_listeners.push_back(listener);
}

void OutputStreamSplitter::removeListener(std::shared_ptr<OutputAudioStream> listener) {
    OSIL::Guard guard(m_mutex);
    if (!listener) {
        const char* text = "Trying to remove a NULL listener from the OutputStreamSplitter";
        refuse(OSIL::widen(text), text);
    }
    for (auto it = m_listeners.begin(); it != m_listeners.end(); ++it) {
        if (it->lock() == listener) {
            if (m_bufferProvider.lock() == listener)
                m_bufferProvider.reset();
            m_listeners.erase(it);
            return;
        }
    }
    const char* text = "Attempt to unregister an unknown output stream";
    refuse(OSIL::widen(text), text);
}

std::shared_ptr<AudioPacketToken> OutputStreamSplitter::getBuffer() {
    std::shared_ptr<OutputAudioStream> provider;
    {
        OSIL::Guard guard(m_mutex);
        provider = m_bufferProvider.lock();
        if (!provider) {
            std::shared_ptr<OutputAudioStream> last;
            for (const auto& entry : m_listeners) {
                last = entry.lock();
                if (last && last->providesBuffers()) {
                    provider = last;
                    break;
                }
            }
            if (!provider)
                provider = last;
            if (!provider) {
                BRONTHEIM_LOG(m_logger, warn,
                              L"Splitter requires listening output stream to provide buffers");
                return {};
            }
            m_bufferProvider = provider;
        }
    }
    // The provider may wait for a free buffer: not under the splitter's mutex.
    return provider->getBuffer();
}

int32_t OutputStreamSplitter::getNumPendingBuffers() {
    OSIL::Guard guard(m_mutex);
    for (const auto& entry : m_listeners) {
        if (const auto listener = entry.lock()) {
            if (const int32_t pending = listener->getNumPendingBuffers())
                return pending;
        }
    }
    return 0;
}

void OutputStreamSplitter::reset() {
    OSIL::Guard guard(m_mutex);
    for (const auto& entry : m_listeners) {
        if (const auto listener = entry.lock())
            listener->reset();
    }
}

bool OutputStreamSplitter::setSampleRate(int32_t hz) {
    BRONTHEIM_LOG(m_logger, debug, fmt::format(L"Setting sample rate for OutputStreamSplitter to :: {}", hz));
    OSIL::Guard guard(m_mutex);
    m_sampleRate = hz;
    return true;
}

void OutputStreamSplitter::receiveAudio(std::shared_ptr<AudioPacketToken> token) {
    OSIL::Guard guard(m_mutex);
    for (const auto& entry : m_listeners) {
        if (const auto listener = entry.lock())
            listener->receiveAudio(token);
    }
}

// ---- null output ----

NullOutputAudioStream::NullOutputAudioStream(int32_t sampleRate, int32_t numBuffers, int32_t bufferSize,
                                             std::shared_ptr<Logger> logger)
    : m_numBuffers(numBuffers), m_bufferSize(bufferSize), m_sampleRate(sampleRate), m_logger(logger),
      m_pool(
          std::make_shared<RawAudioPacketFactory>(static_cast<uint32_t>(std::max(numBuffers, 0)), logger)) {}

NullOutputAudioStream::~NullOutputAudioStream() = default;

std::shared_ptr<AudioPacketToken> NullOutputAudioStream::getBuffer() {
    std::shared_ptr<AudioPacketToken> token = m_pool->getPacketToken();
    downcastToRawPacket(token)->data.buffer.reserve(static_cast<size_t>(std::max(m_bufferSize, 0)));
    return token;
}

int32_t NullOutputAudioStream::getNumPendingBuffers() {
    return m_numBuffers - static_cast<int32_t>(m_pool->getNumFreePackets());
}

bool NullOutputAudioStream::setSampleRate(int32_t hz) {
    const int32_t old = m_sampleRate.exchange(hz);
    if (old != hz)
        BRONTHEIM_LOG(m_logger, info, fmt::format(L"Changing the sample rate from: {} to: {}", old, hz));
    return true;
}

NullAudioOutput::NullAudioOutput(std::shared_ptr<Logger> logger, int32_t sampleRate, int32_t numBuffers,
                                 int32_t bufferSize, int32_t speechOutDelay)
    : m_logger(logger),
      m_stream(std::make_shared<NullOutputAudioStream>(sampleRate, numBuffers, bufferSize, logger)),
      m_speechOutDelay(speechOutDelay) {}

NullAudioOutput::~NullAudioOutput() = default;

std::shared_ptr<OutputAudioStream> NullAudioOutput::getOutputStream(int32_t format) {
    if (format != STREAM_FORMAT_PCM)
        throw std::invalid_argument("unsupported stream format");
    return m_stream;
}

void NullAudioOutput::activateOutput() {
    m_stream->setActive(true);
}

void NullAudioOutput::deactivateOutput() {
    if (m_stream->isActive()) {
        m_stream->setActive(false);
        m_stream->reset();
    }
}

bool NullAudioOutput::setSampleRate(int32_t hz) {
    if (!m_stream) {
        BRONTHEIM_LOG(m_logger, error, L"Cannot set the sample rate - no output stream.");
        return false;
    }
    const int32_t volume = getOutputVolume();
    const bool changed = m_stream->setSampleRate(hz);
    if (changed)
        setOutputVolume(volume);
    return changed;
}

} // namespace DidaruzuDovodoro::Audio
