// What the command-line tools that run the host's modules share: their results kept apart from
// the host's own console output, and prompt audio written into an output stream.
#pragma once

#include "DidaruzuDovodoro/Audio/AudioStreams.h"
#include "Main/LanguageTtsService/InProcessVoiceModule.h"
#include "lib_vextrel/SPEAK/Resampler.h"

#include <cstdio>
#include <memory>
#include <vector>

namespace tools {

// The standard output the tool was given, for its results; the process's standard output goes to
// standard error from here on, so the host's messages stay out of the results. Standard output
// itself when the split fails. The logging framework's own console lines (its appenders added,
// flushed and closed) are dropped from here on: they tell the tool's user nothing.
FILE* keepResultsApart();

// Copies each prompt buffer into output stream buffers on the synthesizing thread, converted to
// the stream's rate when it plays at another rate than the engine's.
class PromptWriter : public DidaruzuDovodoro::Language::TtsEventHandler {
public:
    explicit PromptWriter(std::shared_ptr<DidaruzuDovodoro::Audio::OutputAudioStream> stream)
        : m_stream(std::move(stream)) {}

    void speechStarted(const std::wstring&, unsigned int) override {}
    void firstAudioBuffer() override {}
    void speechAborted() override { m_aborted = true; }
    void speechCompleted() override {}
    uint16_t receiveAudioBuffer(const unsigned char* data, int byteCount, int rate) override;
    // Sends what the converter still holds; call once the prompt has ended.
    void finish();
    bool aborted() const { return m_aborted; }

private:
    void send(const std::vector<int16_t>& samples, int32_t rate);

    std::shared_ptr<DidaruzuDovodoro::Audio::OutputAudioStream> m_stream;
    std::unique_ptr<Vextrel::Speak::Resampler> m_converter;
    bool m_aborted = false;
};

} // namespace tools
