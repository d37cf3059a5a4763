// Stream interfaces through which audio producers and consumers exchange packet tokens.
#pragma once

#include "DidaruzuDovodoro/Audio/AudioPacket.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

namespace DidaruzuDovodoro::Audio {

// Stream format codes (getFormat, getInputStream, getOutputStream). 0 is 16-bit mono PCM on
// every interface; the headset adds its own input kinds.
enum StreamFormat : int32_t {
    STREAM_FORMAT_PCM = 0,
    INPUT_FORMAT_ENCODED = 0,
    INPUT_FORMAT_FEATURES = 2,
    INPUT_FORMAT_RAW = 3,
};

// Thrown by a single-receiver input stream on a second start.
class StreamInUseException : public std::runtime_error {
public:
    explicit StreamInUseException(const std::string& what) : std::runtime_error(what) {}
};

// Streams declare no virtual destructor: they are owned through shared pointers made with their
// concrete type.
class AudioStream {
public:
    virtual int32_t getFormat() = 0;
    virtual int32_t getSampleRate() = 0;

protected:
    ~AudioStream() = default;
};

// Called on the stream's delivery thread, once per packet. Keep the token only as long as the
// samples are needed: the stream cannot reuse the buffer until every token is gone.
class InputAudioReceiver {
public:
    virtual ~InputAudioReceiver() = default;
    virtual void receiveAudio(std::shared_ptr<AudioPacketToken> token) = 0;
};

class InputAudioStream : public AudioStream {
public:
    // Registers the receiver (held weakly); the first one starts capture.
    virtual void start(std::shared_ptr<InputAudioReceiver> receiver) = 0;
    // Unregisters it; capture stops with the last one.
    virtual void stop(std::shared_ptr<InputAudioReceiver> receiver) = 0;
    virtual void reservedHook() = 0;

protected:
    ~InputAudioStream() = default;
};

class OutputAudioStream : public AudioStream {
public:
    // An empty buffer of getBufferSize() bytes to fill (may wait until one is free).
    virtual std::shared_ptr<AudioPacketToken> getBuffer() = 0;
    virtual int32_t getBufferSize() = 0;
    virtual int32_t getNumBuffers() = 0;
    // Buffers handed to the device and not yet played; 0 when idle.
    virtual int32_t getNumPendingBuffers() = 0;
    // Stops playback at once and hands back every pending buffer.
    virtual void reset() = 0;
    virtual bool setSampleRate(int32_t hz) = 0;
    // True when receiveAudio takes only buffers obtained from getBuffer.
    virtual bool providesBuffers() = 0;
    // Queues the token's packet for playback.
    virtual void receiveAudio(std::shared_ptr<AudioPacketToken> token) = 0;
    virtual void notifyPromptStart() {}
    virtual void notifyPromptEnd() {}

    // Names used by callers written against the headset's stream contract.
    std::shared_ptr<AudioPacketToken> getFreePacket() { return getBuffer(); }
    void write(std::shared_ptr<AudioPacketToken> token) { receiveAudio(std::move(token)); }
    int32_t getNumPendingPackets() { return getNumPendingBuffers(); }
    int32_t getMaxPacketSize() { return getBufferSize(); }
    int32_t getNumPackets() { return getNumBuffers(); }

protected:
    ~OutputAudioStream() = default;
};

// A receiver that forwards every token to a function; an empty function throws
// std::bad_function_call.
class InputAudioReceiverShim : public InputAudioReceiver {
public:
    using Function = std::function<void(std::shared_ptr<AudioPacketToken>)>;
    explicit InputAudioReceiverShim(Function function) : m_function(std::move(function)) {}
    void receiveAudio(std::shared_ptr<AudioPacketToken> token) override { m_function(std::move(token)); }

private:
    Function m_function;
};

} // namespace DidaruzuDovodoro::Audio
