// The test-driven wave driver.
#include "Platform/WaveAudio/FakeWaveDriver.h"

#include "Platform/WaveAudio/Backends.h"

#include <algorithm>
#include <cstring>

namespace DidaruzuDovodoro::Platform::WaveAudio {

// Simulates wave output and input in memory without a thread of its own: buffers move only when a
// caller completes output, pushes input, stops or resets. An open creates an Out or In, publishes
// it in the driver and sends the open message; queued headers then wait in that device until they
// are marked done and handed to the callback. Driver and devices share one mutex and one condition
// variable, which is how the wait methods see queue changes. Callbacks run with that mutex free,
// on the calling thread.
class FakeWaveDriver::Out final : public WaveOut {
public:
    Out(FakeWaveDriver& driver, const WaveFormat& format, WaveCallback callback, std::uintptr_t instance)
        : driver_(driver), format_(format), callback_(callback), instance_(instance) {}

    WaveResult prepareHeader(WaveHeader& header) override {
        WaveResult result;
        // Asked before locking, here and in the other calls, because injected() takes the same
        // non-recursive mutex. An injected result ends the call with the header untouched.
        if (driver_.injected(Op::OutPrepare, result))
            return result;
        if (!header.data || header.bufferLength == 0)
            return WAVE_INVALID_PARAM;
        std::lock_guard lock(driver_.mutex_);
        return markPrepared(header);
    }
    WaveResult unprepareHeader(WaveHeader& header) override {
        WaveResult result;
        if (driver_.injected(Op::OutUnprepare, result))
            return result;
        std::lock_guard lock(driver_.mutex_);
        return markUnprepared(header);
    }
    WaveResult write(WaveHeader& header) override {
        WaveResult result;
        if (driver_.injected(Op::OutWrite, result))
            return result;
        std::lock_guard lock(driver_.mutex_);
        // Comes first so that a header refused as unprepared or already queued leaves neither a
        // recorded write nor a pending entry.
        if (WaveResult refused = markQueued(header))
            return refused;
        // The bytes are copied when queued, so the record survives reuse of the caller's buffer
        // and also holds writes that a reset later ends.
        driver_.writes_.emplace_back(header.data, header.data + header.bufferLength);
        pending_.push_back(&header);
        driver_.changed_.notify_all();
        return WAVE_OK;
    }
    WaveResult reset() override {
        WaveResult result;
        if (driver_.injected(Op::OutReset, result))
            return result;
        // No count limit: headers come back through WOM_DONE until the queue is empty, including
        // any that the callback queues meanwhile.
        complete(SIZE_MAX);
        return WAVE_OK;
    }
    WaveResult close() override {
        WaveResult result;
        if (driver_.injected(Op::OutClose, result))
            return result;
        {
            // The lock is confined to this block because the callback below may call back into the
            // driver, and the mutex must not be held while the device is deleted.
            std::lock_guard lock(driver_.mutex_);
            if (!pending_.empty())
                return WAVE_STILL_PLAYING;
            // A later open may have replaced the published pointer; only the device's own entry is
            // cleared.
            if (driver_.out_ == this)
                driver_.out_ = nullptr;
            driver_.changed_.notify_all();
        }
        notify(WOM_CLOSE, nullptr);
        // The destructor is private, so a device lives on the heap and ends here. A refused close
        // leaves it open and usable; after WAVE_OK the pointer is dead.
        delete this;
        return WAVE_OK;
    }
    WaveResult getVolume(std::uint32_t& volume) override {
        WaveResult result;
        if (driver_.injected(Op::OutGetVolume, result))
            return result;
        std::lock_guard lock(driver_.mutex_);
        volume = volume_;
        return WAVE_OK;
    }
    WaveResult setVolume(std::uint32_t volume) override {
        WaveResult result;
        if (driver_.injected(Op::OutSetVolume, result))
            return result;
        std::lock_guard lock(driver_.mutex_);
        volume_ = volume;
        return WAVE_OK;
    }
    WaveFormat format() const override { return format_; }

    void notify(WaveMessage message, WaveHeader* header) {
        if (callback_)
            callback_(this, message, instance_, header);
    }

    void notifyAs(void* device, WaveMessage message, WaveHeader* header) {
        if (callback_)
            callback_(device, message, instance_, header);
    }

    // Finishes up to count headers, oldest first, and returns how many. With three pending,
    // complete(2) sends two WOM_DONE messages and leaves one. The lock is dropped around each
    // callback so that it can write or unprepare, which is why the queue is checked again on every
    // pass.
    std::size_t complete(std::size_t count) {
        std::unique_lock lock(driver_.mutex_);
        std::size_t done = 0;
        while (done < count && !pending_.empty()) {
            WaveHeader* header = pending_.front();
            pending_.pop_front();
            markDone(*header);
            ++done;
            driver_.changed_.notify_all();
            lock.unlock();
            notify(WOM_DONE, header);
            lock.lock();
        }
        return done;
    }

    // Oldest first. The headers belong to the caller and must stay valid until their WOM_DONE.
    std::deque<WaveHeader*> pending_;
    std::uint32_t volume_ = 0xFFFFFFFF;

private:
    ~Out() override = default;
    FakeWaveDriver& driver_;
    WaveFormat format_;
    WaveCallback callback_;
    std::uintptr_t instance_;
};

class FakeWaveDriver::In final : public WaveIn {
public:
    In(FakeWaveDriver& driver, const WaveFormat& format, WaveCallback callback, std::uintptr_t instance)
        : driver_(driver), format_(format), callback_(callback), instance_(instance) {}

    WaveResult prepareHeader(WaveHeader& header) override {
        WaveResult result;
        if (driver_.injected(Op::InPrepare, result))
            return result;
        // Recording fills whole 16-bit samples, so a buffer needs room for at least one, which is
        // two bytes.
        if (!header.data || header.bufferLength < 2)
            return WAVE_INVALID_PARAM;
        std::lock_guard lock(driver_.mutex_);
        return markPrepared(header);
    }
    WaveResult unprepareHeader(WaveHeader& header) override {
        WaveResult result;
        if (driver_.injected(Op::InUnprepare, result))
            return result;
        std::lock_guard lock(driver_.mutex_);
        return markUnprepared(header);
    }
    WaveResult addBuffer(WaveHeader& header) override {
        WaveResult result;
        if (driver_.injected(Op::InAddBuffer, result))
            return result;
        std::lock_guard lock(driver_.mutex_);
        if (WaveResult refused = markQueued(header))
            return refused;
        // Clears the count left from an earlier use, since push() appends at this offset. A
        // refused header keeps its count.
        header.bytesRecorded = 0;
        queue_.push_back(&header);
        driver_.changed_.notify_all();
        return WAVE_OK;
    }
    WaveResult start() override {
        WaveResult result;
        if (driver_.injected(Op::InStart, result))
            return result;
        std::lock_guard lock(driver_.mutex_);
        recording_ = true;
        driver_.changed_.notify_all();
        return WAVE_OK;
    }
    WaveResult stop() override {
        WaveResult result;
        if (driver_.injected(Op::InStop, result))
            return result;
        std::unique_lock lock(driver_.mutex_);
        recording_ = false;
        driver_.changed_.notify_all();
        // Only a partly filled front buffer is handed back. With buffers holding 6, 0 and 0 bytes,
        // the first is returned and the two empty ones stay queued for the next start.
        if (!queue_.empty() && queue_.front()->bytesRecorded > 0)
            returnFront(lock);
        return WAVE_OK;
    }
    WaveResult reset() override {
        WaveResult result;
        if (driver_.injected(Op::InReset, result))
            return result;
        std::unique_lock lock(driver_.mutex_);
        recording_ = false;
        driver_.changed_.notify_all();
        // Unlike stop(), this returns empty buffers too, with bytesRecorded at 0, so that close()
        // is no longer refused for queued headers.
        while (!queue_.empty())
            returnFront(lock);
        return WAVE_OK;
    }
    WaveResult close() override {
        WaveResult result;
        if (driver_.injected(Op::InClose, result))
            return result;
        {
            std::lock_guard lock(driver_.mutex_);
            if (!queue_.empty())
                return WAVE_STILL_PLAYING;
            if (driver_.in_ == this)
                driver_.in_ = nullptr;
            driver_.changed_.notify_all();
        }
        notify(WIM_CLOSE, nullptr);
        delete this;
        return WAVE_OK;
    }
    WaveFormat format() const override { return format_; }

    void notify(WaveMessage message, WaveHeader* header) {
        if (callback_)
            callback_(this, message, instance_, header);
    }

    // Called and returns with the driver's lock held; the callback runs without it.
    void returnFront(std::unique_lock<std::mutex>& lock) {
        // The header leaves the queue and is flagged done before the callback, which may therefore
        // unprepare it or queue it again. Callers must reread the queue and the recording state
        // afterwards, as both can change while the lock is free.
        WaveHeader* header = queue_.front();
        queue_.pop_front();
        markDone(*header);
        driver_.changed_.notify_all();
        lock.unlock();
        notify(WIM_DATA, header);
        lock.lock();
    }

    // Spreads the bytes over the queued buffers and returns how many were taken; the rest is not
    // kept. Ten bytes pushed into two empty 4-byte buffers fill and return both, giving 8. Nothing
    // is taken while not recording, and a callback that stops recording ends the loop.
    std::size_t push(const char* bytes, std::size_t length) {
        std::unique_lock lock(driver_.mutex_);
        std::size_t taken = 0;
        while (recording_ && taken < length && !queue_.empty()) {
            WaveHeader* header = queue_.front();
            // An odd length is rounded down to whole samples: a 5-byte buffer has room for 4 and
            // counts as full there.
            const std::size_t room = (header->bufferLength & ~std::uint32_t{1}) - header->bytesRecorded;
            const std::size_t n = std::min(room, length - taken);
            std::memcpy(header->data + header->bytesRecorded, bytes + taken, n);
            header->bytesRecorded += static_cast<std::uint32_t>(n);
            taken += n;
            if (header->bytesRecorded >= (header->bufferLength & ~std::uint32_t{1}))
                returnFront(lock);
        }
        return taken;
    }

    // Returns the front buffer however little it holds, even when not recording; false means
    // nothing was queued.
    bool completeFront() {
        std::unique_lock lock(driver_.mutex_);
        if (queue_.empty())
            return false;
        returnFront(lock);
        return true;
    }

    std::deque<WaveHeader*> queue_;
    bool recording_ = false;

private:
    ~In() override = default;
    FakeWaveDriver& driver_;
    WaveFormat format_;
    WaveCallback callback_;
    std::uintptr_t instance_;
};

FakeWaveDriver::FakeWaveDriver() : mixer_(std::make_shared<MixerModel>(defaultMixerTopology())) {}
FakeWaveDriver::~FakeWaveDriver() = default;

// Plans one failure of op after skip further calls have passed. With skip 2, the first two calls
// run normally, the third returns result and the fourth runs normally again.
void FakeWaveDriver::failNext(Op op, WaveResult result, unsigned skip) {
    std::lock_guard lock(mutex_);
    injections_.push_back({op, result, skip});
}

unsigned FakeWaveDriver::callCount(Op op) const {
    std::lock_guard lock(mutex_);
    return calls_[static_cast<unsigned>(op)];
}

bool FakeWaveDriver::injected(Op op, WaveResult& result) {
    std::lock_guard lock(mutex_);
    ++calls_[static_cast<unsigned>(op)];
    for (auto it = injections_.begin(); it != injections_.end(); ++it) {
        if (it->op != op)
            continue;
        // Only the first plan for an op is looked at per call, so plans for the same op run one
        // after another: a second plan starts counting its skips once the first has been used up.
        if (it->skip > 0) {
            --it->skip;
            return false;
        }
        result = it->result;
        injections_.erase(it);
        return true;
    }
    return false;
}

// Without a topology there is no mixer: mixerCount() gives 0 and openMixer() answers
// WAVE_BAD_DEVICE_ID. A model already obtained through mixerModel() stays alive with its holder.
void FakeWaveDriver::setMixerTopology(std::optional<MixerTopology> topology) {
    std::lock_guard lock(mutex_);
    mixer_ = topology ? std::make_shared<MixerModel>(std::move(*topology)) : nullptr;
}

std::shared_ptr<MixerModel> FakeWaveDriver::mixerModel() const {
    std::lock_guard lock(mutex_);
    return mixer_;
}

bool FakeWaveDriver::outOpen() const {
    std::lock_guard lock(mutex_);
    return out_ != nullptr;
}
unsigned FakeWaveDriver::outOpenCount() const {
    std::lock_guard lock(mutex_);
    return outOpens_;
}
// Holds the format of the latest successful open and is kept after the device closes.
WaveFormat FakeWaveDriver::outFormat() const {
    std::lock_guard lock(mutex_);
    return outFormat_;
}
std::uint32_t FakeWaveDriver::outVolume() const {
    std::lock_guard lock(mutex_);
    return out_ ? out_->volume_ : 0;
}
std::vector<std::vector<char>> FakeWaveDriver::writes() const {
    std::lock_guard lock(mutex_);
    return writes_;
}
std::vector<char> FakeWaveDriver::writtenBytes() const {
    std::lock_guard lock(mutex_);
    std::vector<char> all;
    for (const auto& w : writes_)
        all.insert(all.end(), w.begin(), w.end());
    return all;
}
std::size_t FakeWaveDriver::pendingOut() const {
    std::lock_guard lock(mutex_);
    return out_ ? out_->pending_.size() : 0;
}
bool FakeWaveDriver::waitPendingOut(std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    // An open device is required even for a count of 0. False means the condition was still unmet
    // at the timeout.
    return changed_.wait_for(lock, timeout, [&] { return out_ && out_->pending_.size() >= count; });
}
std::size_t FakeWaveDriver::completeOut(std::size_t count) {
    Out* out;
    {
        // Only the pointer is read under the lock, because complete() takes the same mutex itself.
        std::lock_guard lock(mutex_);
        out = out_;
    }
    return out ? out->complete(count) : 0;
}
// Sends a message without touching the queue or header flags, so a callback can be tried with
// stray or repeated messages. A null device stands for the open one; without an open output
// nothing is sent.
void FakeWaveDriver::deliverOutMessage(WaveMessage message, WaveHeader* header, void* device) {
    Out* out;
    {
        std::lock_guard lock(mutex_);
        out = out_;
    }
    if (out)
        out->notifyAs(device ? device : out, message, header);
}

bool FakeWaveDriver::inOpen() const {
    std::lock_guard lock(mutex_);
    return in_ != nullptr;
}
bool FakeWaveDriver::inRecording() const {
    std::lock_guard lock(mutex_);
    return in_ && in_->recording_;
}
WaveFormat FakeWaveDriver::inFormat() const {
    std::lock_guard lock(mutex_);
    return inFormat_;
}
std::size_t FakeWaveDriver::queuedIn() const {
    std::lock_guard lock(mutex_);
    return in_ ? in_->queue_.size() : 0;
}
bool FakeWaveDriver::waitQueuedIn(std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return in_ && in_->queue_.size() >= count; });
}
bool FakeWaveDriver::waitRecording(bool recording, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    // Waiting for false also needs an open input: a closed device does not count as stopped.
    return changed_.wait_for(lock, timeout, [&] { return in_ && in_->recording_ == recording; });
}
std::size_t FakeWaveDriver::pushIn(const void* bytes, std::size_t length) {
    In* in;
    {
        std::lock_guard lock(mutex_);
        in = in_;
    }
    return in ? in->push(static_cast<const char*>(bytes), length) : 0;
}
bool FakeWaveDriver::completeIn() {
    In* in;
    {
        std::lock_guard lock(mutex_);
        in = in_;
    }
    return in && in->completeFront();
}

WaveResult FakeWaveDriver::openOut(WaveOut*& device, const WaveFormat& format, WaveCallback callback,
                                   std::uintptr_t instance) {
    // Nulled first, so each failing path leaves the caller with no device.
    device = nullptr;
    WaveResult result;
    if (injected(Op::OpenOut, result))
        return result;
    if (!isPcm16Mono(format))
        return WAVE_BAD_FORMAT;
    auto* out = new Out(*this, format, callback, instance);
    {
        std::lock_guard lock(mutex_);
        out_ = out;
        ++outOpens_;
        outFormat_ = format;
        changed_.notify_all();
    }
    // The device is already published, so driver queries made from the callback find it. The
    // caller's variable is still null at this point; the callback gets the device as its argument.
    out->notify(WOM_OPEN, nullptr);
    device = out;
    return WAVE_OK;
}

WaveResult FakeWaveDriver::openIn(WaveIn*& device, const WaveFormat& format, WaveCallback callback,
                                  std::uintptr_t instance) {
    device = nullptr;
    WaveResult result;
    if (injected(Op::OpenIn, result))
        return result;
    if (!isPcm16Mono(format))
        return WAVE_BAD_FORMAT;
    auto* in = new In(*this, format, callback, instance);
    {
        std::lock_guard lock(mutex_);
        in_ = in;
        inFormat_ = format;
        changed_.notify_all();
    }
    in->notify(WIM_OPEN, nullptr);
    device = in;
    return WAVE_OK;
}

std::uint32_t FakeWaveDriver::mixerCount() {
    std::lock_guard lock(mutex_);
    return mixer_ ? 1 : 0;
}

WaveResult FakeWaveDriver::openMixer(Mixer*& mixer, WaveIn* forInput) {
    mixer = nullptr;
    WaveResult result;
    if (injected(Op::OpenMixer, result))
        return result;
    if (!forInput)
        return WAVE_INVALID_HANDLE;
    // mixerModel() locks for itself, so no lock is held here. The shared pointer keeps the model
    // alive if the topology is replaced in the meantime.
    auto model = mixerModel();
    if (!model)
        return WAVE_BAD_DEVICE_ID;
    mixer = openSoftwareMixer(std::move(model));
    return WAVE_OK;
}

} // namespace DidaruzuDovodoro::Platform::WaveAudio
