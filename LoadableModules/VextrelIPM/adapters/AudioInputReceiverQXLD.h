// The receiver of the active audio interface's input packets: hands each raw or feature packet to
// the terminal library's C callback and keeps the packet until the library hands its buffer back.
#pragma once

#include "DidaruzuDovodoro/Audio/AudioStreams.h"
#include "DidaruzuDovodoro/Logging/Logger.h"
#include "LoadableModules/VextrelIPM/adapters/CallbackSlot.h"
#include "LoadableModules/VextrelIPM/adapters/QxldCallbacks.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace VextrelApplication {

class AudioInputReceiverQXLD : public DidaruzuDovodoro::Audio::InputAudioReceiver {
public:
    explicit AudioInputReceiverQXLD(std::shared_ptr<DidaruzuDovodoro::Logger> logger);
    // Gives every held packet back to its producer.
    ~AudioInputReceiverQXLD() override;
    AudioInputReceiverQXLD(const AudioInputReceiverQXLD&) = delete;
    AudioInputReceiverQXLD& operator=(const AudioInputReceiverQXLD&) = delete;

    // On the stream's delivery thread. Raw (0) and feature (1) packets are held and passed to the
    // callback; a packet that arrives while no callback is installed goes back at once. Another
    // format logs and throws std::runtime_error; a packet that is not of its declared type throws
    // the downcast error and is not held.
    void receiveAudio(std::shared_ptr<AudioPacketToken> token) override;

    // Installs or (null) removes the callback; see CallbackSlot for the guarantee on return.
    void setCallback(QXLD_AudioInputCallback callback);
    // 1: the interface provides two input streams, 0: one raw stream. Delivery does not use it.
    void setInputMode(uint32_t mode, uint32_t unused);
    uint32_t getInputMode() const;

    // Releases the held packet whose format record lies at data (the format is not needed); an
    // address that is not held changes nothing.
    void returnInputBuffer(const void* data, uint32_t format);

    // Number of packets held for the terminal library.
    size_t heldCount() const;

private:
    std::shared_ptr<DidaruzuDovodoro::Logger> m_logger;
    CallbackSlot<QXLD_AudioInputCallback> m_callback;
    std::atomic<uint32_t> m_inputMode{3};
    mutable std::mutex m_mutex;                            // guards m_held
    std::vector<std::shared_ptr<AudioPacketToken>> m_held; // oldest first
};

} // namespace VextrelApplication
