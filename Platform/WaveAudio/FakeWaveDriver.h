// A wave driver driven by the test: it records what is written, the test completes buffers in
// order, pushes capture bytes, sets the mixer topology and makes chosen calls fail.
#pragma once

#include "Platform/WaveAudio/SoftwareMixer.h"
#include "Platform/WaveAudio/WaveAudio.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <vector>

namespace DidaruzuDovodoro::Platform::WaveAudio {

// Notifications are delivered on the thread that causes them: WOM_OPEN / WIM_OPEN inside open,
// WOM_DONE inside completeOut() and the device's reset(), WIM_DATA inside pushIn(), completeIn(),
// stop() and reset(), the close notifications inside close(). No lock of the fake is held while a
// callback runs. Accessors about "the output" / "the input" mean the device opened last.
class FakeWaveDriver : public WaveDriver {
public:
    enum class Op {
        OpenOut,
        OutPrepare,
        OutUnprepare,
        OutWrite,
        OutReset,
        OutClose,
        OutGetVolume,
        OutSetVolume,
        OpenIn,
        InPrepare,
        InUnprepare,
        InAddBuffer,
        InStart,
        InStop,
        InReset,
        InClose,
        OpenMixer,
    };

    FakeWaveDriver();
    ~FakeWaveDriver() override;

    // The call of `op` after `skip` further successful ones answers `result` (once) and does
    // nothing else.
    void failNext(Op op, WaveResult result, unsigned skip = 0);
    // Number of calls of `op` so far (failed ones included).
    unsigned callCount(Op op) const;

    // Mixer: none (mixerCount() 0) or a model built from the topology. Default: defaultMixerTopology.
    void setMixerTopology(std::optional<MixerTopology> topology);
    std::shared_ptr<MixerModel> mixerModel() const;

    // --- output -------------------------------------------------------------------------------
    bool outOpen() const;
    unsigned outOpenCount() const;
    WaveFormat outFormat() const;    // format of the last open
    std::uint32_t outVolume() const; // last volume set (0xFFFFFFFF after open)
    // Copies of every buffer written, in write order, across opens (reset does not clear it).
    std::vector<std::vector<char>> writes() const;
    std::vector<char> writtenBytes() const; // all writes concatenated
    std::size_t pendingOut() const;         // written, not yet completed
    // Waits until at least `count` buffers are pending; false on time-out.
    bool waitPendingOut(std::size_t count, std::chrono::milliseconds timeout) const;
    // Completes the oldest `count` pending buffers in order (WOM_DONE each); returns how many.
    std::size_t completeOut(std::size_t count = 1);
    // Calls the open output device's callback with any message, header and device handle (the
    // open device when null), unchecked: for stray or foreign notifications.
    void deliverOutMessage(WaveMessage message, WaveHeader* header, void* device = nullptr);

    // --- input --------------------------------------------------------------------------------
    bool inOpen() const;
    bool inRecording() const;
    WaveFormat inFormat() const;
    std::size_t queuedIn() const; // buffers added and not yet returned
    bool waitQueuedIn(std::size_t count, std::chrono::milliseconds timeout) const;
    bool waitRecording(bool recording, std::chrono::milliseconds timeout) const;
    // While recording: copies bytes into the queued buffers in order, returning each one that
    // fills through WIM_DATA. Returns the bytes taken (stops when no buffer is queued).
    std::size_t pushIn(const void* bytes, std::size_t length);
    // Returns the oldest queued buffer with what it holds (possibly 0 bytes); false if none.
    bool completeIn();

    // WaveDriver
    std::string deviceString() const override { return "fake"; }
    WaveResult openOut(WaveOut*& device, const WaveFormat& format, WaveCallback callback,
                       std::uintptr_t instance) override;
    WaveResult openIn(WaveIn*& device, const WaveFormat& format, WaveCallback callback,
                      std::uintptr_t instance) override;
    std::uint32_t mixerCount() override;
    WaveResult openMixer(Mixer*& mixer, WaveIn* forInput) override;

private:
    class Out;
    class In;
    friend class Out;
    friend class In;

    bool injected(Op op, WaveResult& result); // counts the call; true when it must fail

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    struct Injection {
        Op op;
        WaveResult result;
        unsigned skip;
    };
    std::vector<Injection> injections_;
    unsigned calls_[17] = {};
    std::shared_ptr<MixerModel> mixer_;

    Out* out_ = nullptr;
    unsigned outOpens_ = 0;
    WaveFormat outFormat_{};
    std::vector<std::vector<char>> writes_;

    In* in_ = nullptr;
    WaveFormat inFormat_{};
};

} // namespace DidaruzuDovodoro::Platform::WaveAudio
