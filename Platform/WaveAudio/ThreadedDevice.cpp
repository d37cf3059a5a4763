// The threaded device engine: one thread per open device plays queued headers into a sink or
// fills them from a source, paced by the audio clock or as fast as the other side goes.
#include "Platform/WaveAudio/Backends.h"
#include "Platform/WaveAudio/DiagnosticRing.h"

#include <pthread.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

namespace DidaruzuDovodoro::Platform::WaveAudio {

// Runs wave playback and capture, each open device on its own thread. Callers queue prepared
// headers under mutex_ and signal wake_; the device thread takes the oldest header, moves its
// audio in chunks to the sink or from the source without holding the lock, then unlinks it and
// hands it back through the callback. Resets and stops are numbered requests: the caller raises
// abort_ and sleeps until the device thread reports that number done. A header must be prepared
// before it is queued, and the queue must be empty before close() can join the thread and destroy
// the object.
bool isPcm16Mono(const WaveFormat& format) {
    return format.formatTag == WAVE_FORMAT_PCM && format.channels == 1 && format.bitsPerSample == 16 &&
           format.blockAlign == 2 && format.sampleRate >= 1000 && format.sampleRate <= 192000 &&
           format.averageBytesPerSecond == format.sampleRate * 2;
}

// Both device classes call the three mark helpers with mutex_ held, because the flags are plain
// bits. Preparing a header twice succeeds; a queued one is refused.
WaveResult markPrepared(WaveHeader& header) {
    if (header.flags & WHDR_INQUEUE)
        return WAVE_STILL_PLAYING;
    header.flags |= WHDR_PREPARED;
    return WAVE_OK;
}

WaveResult markUnprepared(WaveHeader& header) {
    if (header.flags & WHDR_INQUEUE)
        return WAVE_STILL_PLAYING;
    header.flags &= ~WHDR_PREPARED;
    return WAVE_OK;
}

WaveResult markQueued(WaveHeader& header) {
    if (!(header.flags & WHDR_PREPARED))
        return WAVE_UNPREPARED;
    if (header.flags & WHDR_INQUEUE)
        return WAVE_STILL_PLAYING;
    // WHDR_DONE is cleared here, or a caller polling the flag would take the previous round's
    // completion for this one.
    header.flags = (header.flags & ~WHDR_DONE) | WHDR_INQUEUE;
    return WAVE_OK;
}

namespace {

using Clock = std::chrono::steady_clock;

// Audio clock for pacing: when `position` samples are due since the clock started.
class PaceClock {
public:
    explicit PaceClock(std::uint32_t rate) : rate_(rate) {}
    void restart() {
        start_ = Clock::now();
        samples_ = 0;
    }
    // Rebases when playback or capture fell behind (an underrun), so it does not race to catch up.
    void advance(std::size_t samples) {
        samples_ += samples;
        // At 8000 Hz the first 160 samples are due 20 ms after the start. If more than 120 ms have
        // passed by then, counting begins again from now, and the next 160 samples are due 20 ms
        // from now instead of at once.
        if (due() + std::chrono::milliseconds(100) < Clock::now())
            restart();
    }
    // Computed from the running total, not by adding up chunk lengths, so rounding does not pile
    // up: 220 samples at 11025 Hz are not a whole number of nanoseconds.
    Clock::time_point due() const {
        return start_ +
               std::chrono::nanoseconds(static_cast<std::int64_t>(samples_ * 1'000'000'000ULL / rate_));
    }

private:
    std::uint32_t rate_;
    Clock::time_point start_ = Clock::now();
    std::uint64_t samples_ = 0;
};

void nameThread(const char* name) {
    pthread_setname_np(pthread_self(), name);
}

// Chunk of processing between checks for reset/close: 20 ms of audio, at most the scratch size.
constexpr std::size_t kScratchSamples = 4096;
std::size_t chunkBytes(std::uint32_t rate) {
    // 8000 Hz gives 160 samples, so 320 bytes; 192000 Hz gives 3840 samples, still within the
    // scratch buffer. At 1000 Hz the floor raises 20 samples to 64, so a chunk there lasts 64 ms.
    // The factor 2 is the size of a 16-bit mono sample.
    return std::clamp<std::size_t>(rate / 50, 64, kScratchSamples) * 2;
}

// The headers a device holds, oldest first, linked through WaveHeader::next.
struct HeaderList {
    WaveHeader* head = nullptr;
    WaveHeader* tail = nullptr;

    void push(WaveHeader& header) {
        header.next = nullptr;
        if (tail)
            tail->next = &header;
        else
            head = &header;
        tail = &header;
    }
    // Unlinks the head, which must exist, and marks it done.
    WaveHeader* pop() {
        WaveHeader* header = head;
        head = header->next;
        // Without this, the next push would link its header behind one that has already been
        // handed back.
        if (!head)
            tail = nullptr;
        header->next = nullptr;
        markDone(*header);
        return header;
    }
};

// --------------------------------------------------------------------------------------------------
class ThreadedWaveOut final : public WaveOut {
public:
    ThreadedWaveOut(std::shared_ptr<WaveDriver> driver, std::unique_ptr<OutputSink> sink,
                    const WaveFormat& format, bool realTimePace, WaveCallback callback,
                    std::uintptr_t instance, const char* threadName)
        : driver_(std::move(driver)), sink_(std::move(sink)), format_(format), realTime_(realTimePace),
          callback_(callback), instance_(instance), clock_(format.sampleRate),
          chunk_(chunkBytes(format.sampleRate)), threadName_(threadName) {}

    void launch() {
        // Kept out of the constructor so that run(), and the callback it calls first, meet a fully
        // built object.
        thread_ = std::thread([this] { run(); });
    }

    WaveResult prepareHeader(WaveHeader& header) override {
        if (!header.data || header.bufferLength == 0)
            return WAVE_INVALID_PARAM;
        std::lock_guard lock(mutex_);
        return markPrepared(header);
    }

    WaveResult unprepareHeader(WaveHeader& header) override {
        std::lock_guard lock(mutex_);
        return markUnprepared(header);
    }

    WaveResult write(WaveHeader& header) override {
        // Logging happens on the caller's thread and before mutex_ is taken, so a slow logger does
        // not hold up the device thread.
        driver_->drainDiagnostics();
        std::lock_guard lock(mutex_);
        // A nonzero result is a refusal, and the header is then not linked into the queue.
        if (WaveResult refused = markQueued(header))
            return refused;
        queue_.push(header);
        wake_.notify_one();
        return WAVE_OK;
    }

    WaveResult reset() override {
        // On the device thread, that is inside a callback, the wait below would wait for itself.
        if (std::this_thread::get_id() == thread_.get_id())
            return WAVE_ERROR;
        {
            std::unique_lock lock(mutex_);
            // Each reset waits for its own number. Requests 4 and 5 arriving together can be
            // served by one pass that sets resetsDone_ to 5, which releases both callers.
            const std::uint64_t ticket = ++resetsRequested_;
            // Set together with the request number under the lock, so the device thread never sees
            // an abort without a pending reset behind it.
            abort_.store(true);
            wake_.notify_one();
            commandDone_.wait(lock, [&] { return resetsDone_ >= ticket; });
        }
        driver_->drainDiagnostics();
        return WAVE_OK;
    }

    WaveResult close() override {
        if (std::this_thread::get_id() == thread_.get_id())
            return WAVE_ERROR;
        {
            std::lock_guard lock(mutex_);
            // The header being played stays at the head until it is finished, so this also refuses
            // while the last one is still sounding.
            if (queue_.head)
                return WAVE_STILL_PLAYING;
            closing_ = true;
            wake_.notify_one();
        }
        // run() still uses the sink for finish() and sends WOM_CLOSE, so the sink may only go
        // after the join.
        thread_.join();
        sink_.reset();
        driver_->drainDiagnostics();
        // The destructor is private and this is the way the object ends. After WAVE_OK the handle
        // must not be used again; after an error it stays open.
        delete this;
        return WAVE_OK;
    }

    WaveResult getVolume(std::uint32_t& volume) override {
        volume = volume_.load();
        return WAVE_OK;
    }
    WaveResult setVolume(std::uint32_t volume) override {
        volume_.store(volume);
        return WAVE_OK;
    }
    WaveFormat format() const override { return format_; }

private:
    ~ThreadedWaveOut() override = default;

    void notify(WaveMessage message, WaveHeader* header) {
        if (callback_)
            callback_(this, message, instance_, header);
    }

    // Plays one chunk through the software volume.
    void playChunk(const char* bytes, std::size_t length) {
        // Read once per chunk, so a volume change takes effect from the next chunk on.
        const std::uint32_t volume = volume_.load(std::memory_order_relaxed);
        // The two 16-bit channel volumes are averaged for the mono signal: 0xFFFF in one half and
        // 0 in the other give 32767, about half volume. Full volume in both halves skips the
        // scaling.
        const std::uint32_t gain = ((volume & 0xFFFF) + (volume >> 16)) / 2;
        if (gain == 0xFFFF) {
            sink_->play(bytes, length, abort_);
            return;
        }
        const std::size_t samples = length / 2;
        // Scaled in a copy, so the caller's buffer keeps its samples. A chunk never exceeds the
        // scratch size.
        std::memcpy(scratch_.data(), bytes, samples * 2);
        // The product fits in 32 bits, since 32768 * 65535 is just below 2^31. With gain 32768, a
        // sample of 10000 becomes 5000.
        for (std::size_t i = 0; i < samples; ++i)
            scratch_[i] = static_cast<std::int16_t>(static_cast<std::int32_t>(scratch_[i]) *
                                                    static_cast<std::int32_t>(gain) / 0xFFFF);
        sink_->play(reinterpret_cast<const char*>(scratch_.data()), samples * 2, abort_);
    }

    void returnHeaders(std::unique_lock<std::mutex>& lock) {
        // Target and abort flag are settled before the lock is released. A reset arriving during
        // the callbacks raises both again, so run() makes another pass for it.
        const std::uint64_t target = resetsRequested_;
        abort_.store(false);
        lock.unlock();
        sink_->discardPending();
        clock_.restart();
        lock.lock();
        while (queue_.head) {
            WaveHeader* header = queue_.pop();
            // Callbacks run without mutex_, which is not recursive; a callback calling write()
            // would otherwise deadlock.
            lock.unlock();
            notify(WOM_DONE, header);
            lock.lock();
        }
        resetsDone_ = target;
        commandDone_.notify_all();
    }

    void run() {
        nameThread(threadName_);
        notify(WOM_OPEN, nullptr);
        std::unique_lock lock(mutex_);
        bool idle = true;
        for (;;) {
            // This thread is the only one that waits on wake_, so notify_one is enough everywhere.
            wake_.wait(lock, [&] { return closing_ || resetsDone_ < resetsRequested_ || queue_.head; });
            if (resetsDone_ < resetsRequested_) {
                returnHeaders(lock);
                idle = true;
                continue;
            }
            // Headers still queued are played before the thread ends.
            if (closing_ && !queue_.head)
                break;
            // The header stays linked while it plays, so a reset finds it and returns it with the
            // others. Only this thread unlinks headers, so the pointer stays valid without the
            // lock.
            WaveHeader* header = queue_.head;
            lock.unlock();
            // Restarted only after the queue ran empty; headers that follow one another share one
            // timeline and play without a gap.
            if (idle && realTime_)
                clock_.restart();
            idle = false;
            // Drops an odd trailing byte: 321 bytes play as 320, and a one-byte buffer comes back
            // without any sound.
            const std::size_t length = header->bufferLength & ~std::size_t{1};
            for (std::size_t done = 0; done < length && !abort_.load();) {
                const std::size_t n = std::min(chunk_, length - done);
                playChunk(header->data + done, n);
                done += n;
                if (realTime_) {
                    clock_.advance(n / 2);
                    std::unique_lock paceLock(mutex_);
                    // Sleeps until the chunk's audio time is over, but a reset cuts the wait short
                    // through wake_.
                    wake_.wait_until(paceLock, clock_.due(), [&] { return abort_.load() || closing_; });
                }
            }
            lock.lock();
            if (resetsDone_ < resetsRequested_)
                continue; // returned with the rest by the reset
            queue_.pop(); // the header just played
            // Tested before the callback runs, so a header written in reply to WOM_DONE starts a
            // fresh clock.
            if (!queue_.head)
                idle = true;
            lock.unlock();
            notify(WOM_DONE, header);
            lock.lock();
        }
        lock.unlock();
        sink_->finish();
        notify(WOM_CLOSE, nullptr);
    }

    std::shared_ptr<WaveDriver> driver_;
    std::unique_ptr<OutputSink> sink_;
    const WaveFormat format_;
    const bool realTime_;
    const WaveCallback callback_;
    const std::uintptr_t instance_;
    PaceClock clock_;
    const std::size_t chunk_;
    const char* threadName_;
    std::array<std::int16_t, kScratchSamples> scratch_{};
    std::atomic<std::uint32_t> volume_{0xFFFFFFFF};
    std::atomic<bool> abort_{false};

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable commandDone_;
    HeaderList queue_;
    std::uint64_t resetsRequested_ = 0;
    std::uint64_t resetsDone_ = 0;
    bool closing_ = false;
    std::thread thread_;
};

// --------------------------------------------------------------------------------------------------
class ThreadedWaveIn final : public WaveIn {
public:
    ThreadedWaveIn(std::shared_ptr<WaveDriver> driver, std::unique_ptr<InputSource> source,
                   const WaveFormat& format, bool realTimePace, WaveCallback callback,
                   std::uintptr_t instance, const char* threadName)
        : driver_(std::move(driver)), source_(std::move(source)), format_(format), realTime_(realTimePace),
          callback_(callback), instance_(instance), clock_(format.sampleRate),
          chunk_(chunkBytes(format.sampleRate)), threadName_(threadName) {}

    void launch() {
        thread_ = std::thread([this] { run(); });
    }

    WaveResult prepareHeader(WaveHeader& header) override {
        // Capture needs room for at least one whole sample.
        if (!header.data || header.bufferLength < 2)
            return WAVE_INVALID_PARAM;
        std::lock_guard lock(mutex_);
        return markPrepared(header);
    }

    WaveResult unprepareHeader(WaveHeader& header) override {
        std::lock_guard lock(mutex_);
        return markUnprepared(header);
    }

    WaveResult addBuffer(WaveHeader& header) override {
        driver_->drainDiagnostics();
        std::lock_guard lock(mutex_);
        if (WaveResult refused = markQueued(header))
            return refused;
        // run() appends at this offset, so a reused buffer has to start again from zero.
        header.bytesRecorded = 0;
        queue_.push(header);
        wake_.notify_one();
        return WAVE_OK;
    }

    WaveResult start() override {
        std::lock_guard lock(mutex_);
        if (!recording_) {
            recording_ = true;
            wake_.notify_one();
        }
        return WAVE_OK;
    }

    WaveResult stop() override { return command(false); }
    WaveResult reset() override { return command(true); }

    WaveResult close() override {
        if (std::this_thread::get_id() == thread_.get_id())
            return WAVE_ERROR;
        {
            std::lock_guard lock(mutex_);
            if (queue_.head)
                return WAVE_STILL_PLAYING;
            closing_ = true;
            abort_.store(true);
            wake_.notify_one();
        }
        // The device thread may be inside read(), where wake_ does not reach it; the source has to
        // be woken as well.
        source_->wake();
        thread_.join();
        source_.reset();
        driver_->drainDiagnostics();
        delete this;
        return WAVE_OK;
    }

    WaveFormat format() const override { return format_; }

private:
    ~ThreadedWaveIn() override = default;

    WaveResult command(bool reset) {
        if (std::this_thread::get_id() == thread_.get_id())
            return WAVE_ERROR;
        {
            std::unique_lock lock(mutex_);
            // Stopping a device that is not recording has nothing to wait for. A reset goes on,
            // since headers may be queued without recording.
            if (!reset && !recording_)
                return WAVE_OK;
            // Stays set until the device thread picks it up, so a stop and a reset served in one
            // pass act as a reset.
            if (reset)
                resetPending_ = true;
            const std::uint64_t ticket = ++commandsRequested_;
            abort_.store(true);
            wake_.notify_one();
            lock.unlock();
            source_->wake();
            lock.lock();
            // The command may already be finished when the lock is taken again; the number
            // comparison then returns at once.
            commandDone_.wait(lock, [&] { return commandsDone_ >= ticket; });
        }
        driver_->drainDiagnostics();
        return WAVE_OK;
    }

    void notify(WaveMessage message, WaveHeader* header) {
        if (callback_)
            callback_(this, message, instance_, header);
    }

    // Pops the head and returns it through WIM_DATA; called and returns with the lock held.
    void returnHead(std::unique_lock<std::mutex>& lock) {
        WaveHeader* header = queue_.pop();
        lock.unlock();
        notify(WIM_DATA, header);
        lock.lock();
    }

    void stopCapture(std::unique_lock<std::mutex>& lock) {
        recording_ = false;
        if (capturing_) {
            capturing_ = false;
            lock.unlock();
            source_->stopCapture();
            lock.lock();
        }
    }

    void handleCommand(std::unique_lock<std::mutex>& lock) {
        // Number and kind are read together before stopCapture() releases the lock, so a later
        // command keeps its own pass.
        const std::uint64_t target = commandsRequested_;
        const bool reset = resetPending_;
        resetPending_ = false;
        abort_.store(false);
        stopCapture(lock);
        // With three headers queued and 320 bytes in the first, a stop returns just that one and
        // keeps two for the next start. A reset returns all three, the empty ones with
        // bytesRecorded 0.
        if (reset) {
            while (queue_.head)
                returnHead(lock);
        } else if (queue_.head && queue_.head->bytesRecorded > 0) {
            returnHead(lock);
        }
        commandsDone_ = target;
        commandDone_.notify_all();
    }

    void run() {
        nameThread(threadName_);
        notify(WIM_OPEN, nullptr);
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [&] {
                // Without a header the thread sleeps, unless the source wants to be read anyway;
                // that audio then goes to discard_. After the source's end, only a command or
                // close wakes it.
                return closing_ || commandsDone_ < commandsRequested_ ||
                       (recording_ && !exhausted_ && (queue_.head || source_->dropsWhenIdle()));
            });
            if (commandsDone_ < commandsRequested_) {
                handleCommand(lock);
                continue;
            }
            if (closing_)
                break;
            if (!capturing_) {
                capturing_ = true;
                lock.unlock();
                source_->startCapture();
                clock_.restart();
                lock.lock();
                // The lock was released for startCapture(), so the queue and any new command are
                // looked at afresh.
                continue;
            }
            WaveHeader* header = queue_.head;
            char* target =
                header ? header->data + header->bytesRecorded : reinterpret_cast<char*>(discard_.data());
            // Always above zero for a queued header, as a full one is returned at once. A 500-byte
            // buffer with 320-byte chunks is filled by reads of up to 320 and then 180 bytes.
            const std::size_t room = header
                                         ? (header->bufferLength & ~std::uint32_t{1}) - header->bytesRecorded
                                         : discard_.size() * 2;
            lock.unlock();
            InputSource::Status status = InputSource::Status::Data;
            const std::size_t n = source_->read(target, std::min(chunk_, room), status);
            if (realTime_ && n > 0) {
                clock_.advance(n / 2);
                std::unique_lock paceLock(mutex_);
                wake_.wait_until(paceLock, clock_.due(), [&] { return abort_.load() || closing_; });
            }
            lock.lock();
            if (!header)
                continue;
            header->bytesRecorded += static_cast<std::uint32_t>(n);
            if (status == InputSource::Status::End) {
                // Never cleared, so start() does not resume reading on this handle. A partly
                // filled header goes back now; an empty one stays queued until a reset.
                exhausted_ = true;
                if (header->bytesRecorded > 0)
                    returnHead(lock);
                continue;
            }
            if (header->bytesRecorded >= (header->bufferLength & ~std::uint32_t{1}))
                returnHead(lock);
        }
        // Needed when close() arrives while capture is still running with an empty queue.
        stopCapture(lock);
        lock.unlock();
        notify(WIM_CLOSE, nullptr);
    }

    std::shared_ptr<WaveDriver> driver_;
    std::unique_ptr<InputSource> source_;
    const WaveFormat format_;
    const bool realTime_;
    const WaveCallback callback_;
    const std::uintptr_t instance_;
    PaceClock clock_;
    const std::size_t chunk_;
    const char* threadName_;
    std::array<std::int16_t, kScratchSamples> discard_{};
    std::atomic<bool> abort_{false};

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable commandDone_;
    HeaderList queue_;
    bool recording_ = false;
    bool capturing_ = false;
    bool exhausted_ = false;
    bool resetPending_ = false;
    bool closing_ = false;
    std::uint64_t commandsRequested_ = 0;
    std::uint64_t commandsDone_ = 0;
    std::thread thread_;
};

} // namespace

WaveOut* startThreadedWaveOut(std::shared_ptr<WaveDriver> driver, std::unique_ptr<OutputSink> sink,
                              const WaveFormat& format, bool realTimePace, WaveCallback callback,
                              std::uintptr_t instance, const char* threadName) {
    // The caller owns the handle until close() destroys it. The callback can receive WOM_OPEN
    // before this function has returned the pointer.
    auto* device = new ThreadedWaveOut(std::move(driver), std::move(sink), format, realTimePace, callback,
                                       instance, threadName);
    device->launch();
    return device;
}

WaveIn* startThreadedWaveIn(std::shared_ptr<WaveDriver> driver, std::unique_ptr<InputSource> source,
                            const WaveFormat& format, bool realTimePace, WaveCallback callback,
                            std::uintptr_t instance, const char* threadName) {
    // As for playback, WIM_OPEN may arrive before the caller has the pointer, and close() is what
    // frees the object.
    auto* device = new ThreadedWaveIn(std::move(driver), std::move(source), format, realTimePace, callback,
                                      instance, threadName);
    device->launch();
    return device;
}

} // namespace DidaruzuDovodoro::Platform::WaveAudio
