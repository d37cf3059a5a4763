// The listener interface of the text-to-speech service: prompt events and PCM audio.
#pragma once

#include <cstdint>
#include <string>

namespace DidaruzuDovodoro::Language {

// Called on the thread that synthesizes the prompt, while the caller of say() waits; a listener
// may block (that holds up synthesis) and must use or copy each audio buffer before it returns.
// The facade holds only its engine lock meanwhile: a listener may ask the facade, change its
// settings and its listeners from any thread, but must not wait for a thread that starts a
// prompt, changes the engine or waits for the end of this prompt (the voice client's engine does,
// holding its state machine's lock). Listeners are destroyed through the shared pointer of their
// own class.
class TtsEventHandler {
public:
    // A prompt begins: the text and flags given to say().
    virtual void speechStarted(const std::wstring& text, unsigned int flags) = 0;
    // The engine produced the prompt's first audio; before that audio is delivered.
    virtual void firstAudioBuffer() = 0;
    // The prompt was stopped before its end, or discarded because no engine is loaded.
    virtual void speechAborted() = 0;
    // The adapter has finished with the prompt.
    virtual void speechCompleted() = 0;
    // One buffer of 16-bit PCM; the end of the prompt's audio is (nullptr, -1, 0). Answer 0 to go
    // on, 0xFFFF to stop the prompt, any other value is an error code that also stops it.
    virtual uint16_t receiveAudioBuffer(const unsigned char* data, int byteCount, int samplingFrequency) = 0;

protected:
    ~TtsEventHandler() = default;
};

// Answers of receiveAudioBuffer, and the end marker's values.
inline constexpr uint16_t TTS_BUFFER_ACCEPTED = 0;
inline constexpr uint16_t TTS_BUFFER_STOP = 0xFFFF;
inline constexpr int TTS_END_MARKER_BYTE_COUNT = -1;

} // namespace DidaruzuDovodoro::Language
