/*
 * Splits a tool's results from console output at the descriptor level, and feeds 16-bit prompt
 * audio into an output stream. Received samples go on as they are or through a resampler kept
 * between buffers, and are then cut into packets by the stream's buffer size. The resampler can
 * hold samples back, so finish() has to follow the last buffer.
 */
#include "tools/support/ToolSupport.h"

#include "DidaruzuDovodoro/Audio/AudioPacket.h"
#include "DidaruzuDovodoro/Logging/ConsoleOutput.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace tools {

FILE* keepResultsApart() {
    DidaruzuDovodoro::discardConsoleLines();
    const int results = ::dup(STDOUT_FILENO);
    if (results < 0)
        return stdout;
    FILE* stream = ::fdopen(results, "w");
    if (!stream) {
        ::close(results);
        return stdout;
    }
    // Text still buffered has to leave before descriptor 1 is redirected, or it would end up on
    // standard error.
    std::fflush(stdout);
    ::dup2(STDERR_FILENO, STDOUT_FILENO);
    return stream;
}

uint16_t PromptWriter::receiveAudioBuffer(const unsigned char* data, int byteCount, int rate) {
    if (!data || byteCount < 2 || rate <= 0)
        return 0;
    // An odd last byte is dropped: 5 bytes give 2 samples.
    std::vector<int16_t> samples(static_cast<size_t>(byteCount / 2));
    std::memcpy(samples.data(), data, samples.size() * 2);
    const int32_t outputRate = m_stream->getSampleRate();
    if (outputRate <= 0 || outputRate == rate) {
        // Drains a converter left from an earlier rate, so that its tail is sent ahead of these
        // samples.
        finish();
        send(samples, rate);
        return 0;
    }
    if (!m_converter || m_converter->inputRate() != rate || m_converter->outputRate() != outputRate) {
        finish();
        m_converter = std::make_unique<Vextrel::Speak::Resampler>(rate, outputRate);
    }
    std::vector<int16_t> converted;
    m_converter->process(samples.data(), samples.size(), converted);
    send(converted, outputRate);
    return 0;
}

void PromptWriter::finish() {
    if (!m_converter)
        return;
    std::vector<int16_t> rest;
    m_converter->flush(rest);
    // Tagged with the converter's own rate, as the stream's may differ by now.
    send(rest, m_converter->outputRate());
    m_converter.reset();
}

void PromptWriter::send(const std::vector<int16_t>& samples, int32_t rate) {
    // Samples per packet, at least 1 so that the loop advances. With a buffer size of 1000 bytes,
    // 1200 samples go out as 500, 500 and 200.
    const size_t perBuffer = static_cast<size_t>(std::max<int32_t>(m_stream->getBufferSize() / 2, 1));
    for (size_t offset = 0; offset < samples.size(); offset += perBuffer) {
        const size_t count = std::min(perBuffer, samples.size() - offset);
        std::shared_ptr<AudioPacketToken> token = m_stream->getBuffer();
        std::shared_ptr<RawAudioPacket> packet = downcastToRawPacket(token);
        const auto* bytes = reinterpret_cast<const unsigned char*>(samples.data() + offset);
        packet->sampleRate = rate;
        packet->data.sampleRate = rate;
        packet->data.buffer.assign(bytes, bytes + count * 2);
        packet->data.refreshSamples();
        m_stream->receiveAudio(token);
    }
}

} // namespace tools
