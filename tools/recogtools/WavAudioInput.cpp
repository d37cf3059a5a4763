// The input's thread fills 512-sample blocks from the queue over the bed, applies the gain and
// lends each block to the consumer until it comes back.
#include "tools/recogtools/WavAudioInput.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/Assert.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Time.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace recogtools {

namespace {

// Takes 64 bits so that llround results and 32-bit sums reach the clamp whole: 40000 becomes 32767
// instead of wrapping to a negative sample.
int16_t saturate(int64_t value) {
    return int16_t(std::clamp<int64_t>(value, INT16_MIN, INT16_MAX));
}

} // namespace

WavAudioInput::WavAudioInput() : WavAudioInput(Options{}) {}

WavAudioInput::WavAudioInput(Options options) : options(std::move(options)) {
    // The parameter hides the member and has been moved from, so the body reads this->options. The
    // xorshift state must not be zero, since zero would only yield zeros; seed 0 therefore counts
    // as 1.
    noiseState = this->options.noiseSeed ? this->options.noiseSeed : 1;
    gainDb = quantizeGain(this->options.initialGainDb);
    // The thread starts last, because run() reads the options and the noise state at once and
    // without the mutex.
    thread = Recognizer::RecognizerThread_create(&WavAudioInput::threadRoutine, this, "clip feeder",
                                                 Recognizer::RECOG_THREAD_PRIORITY_NORMAL);
    if (thread == nullptr)
        throw std::runtime_error("clip feeder thread did not start");
}

WavAudioInput::~WavAudioInput() {
    {
        // Set under the mutex, so a feeder about to wait either sees the flag in its test or is
        // already waiting when the notice comes.
        std::lock_guard<std::mutex> lock(mutex);
        quitting = true;
    }
    changed.notify_all();
    Recognizer::RecognizerThread_stopAndDelete(thread);
}

uint32_t WavAudioInput::threadRoutine(void* self) {
    static_cast<WavAudioInput*>(self)->run();
    return 0;
}

// The step is cut to whole samples before it is multiplied, so each frame counts the same number
// of samples. At twice SAMPLE_RATE_11025 a frame is 2 * FRAME_STEP_SIZE samples.
uint64_t WavAudioInput::framesToSamples(uint32_t frames) const {
    const uint64_t stepSamples =
        uint64_t(Recognizer::FRAME_STEP_SIZE) * options.sampleRate / Recognizer::SAMPLE_RATE_11025;
    return uint64_t(frames) * stepSamples;
}

// Called from the feeder's wait test with mutex held. The lock order is mutex first, then
// lendMutex; code holding lendMutex must not take mutex, or the two could deadlock.
bool WavAudioInput::consumerBehind() {
    std::lock_guard<std::mutex> lend(lendMutex);
    return heldBack;
}

// The time at which the next block may go out: the start of the stretch plus the duration of the
// samples already sent in it. With 512 samples sent at 11025 Hz that is about 46 ms after the
// start, at speedup 2 about 23 ms. The speedup must not be 0; run() tests that first.
std::chrono::steady_clock::time_point WavAudioInput::due(const Pace& pace, uint32_t speedup) const {
    const double seconds = double(pace.samples) / (double(options.sampleRate) * speedup);
    return pace.since + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                            std::chrono::duration<double>(seconds));
}

void WavAudioInput::run() {
    for (;;) {
        // Generates the next block's bed before the mutex is taken, so callers are not kept
        // waiting for the noise. The addBed calls under the lock then normally find enough samples
        // ready.
        drawBed(std::min<size_t>(options.blockSamples, MAX_BLOCK_SAMPLES));
        std::unique_lock<std::mutex> lock(mutex);
        // A request for bed is served even without a callback or while stopped; blocks need a
        // callback, a started input, a consumer that is not behind, and something to send.
        changed.wait(lock, [this] {
            return quitting || bedAsked != bedDrawnFor ||
                   (running && callback != nullptr && !consumerBehind() &&
                    (!queue.empty() || options.deliverBedWhenIdle));
        });
        if (quitting)
            return;
        // The request number is copied before the lock is released. A request that arrives during
        // the draw gets a higher number, so the two still differ and the next turn serves it.
        if (bedAsked != bedDrawnFor) {
            // Drawn outside the lock, as the blocks' bed is.
            const uint64_t asked = bedAsked;
            const size_t samples = bedAskedSamples;
            lock.unlock();
            drawBed(samples);
            lock.lock();
            bedDrawnFor = asked;
            changed.notify_all();
            continue;
        }
        // Clips and idle bed are paced separately. Marking the other pace inactive makes it start
        // afresh when its kind of block comes up again, instead of counting the time spent in
        // between as lateness.
        const bool idleBlock = queue.empty();
        Pace& pace = idleBlock ? idlePace : clipPace;
        (idleBlock ? clipPace : idlePace).active = false;
        const uint32_t speedup = idleBlock ? options.idleBedSpeedup : options.clipSpeedup;
        if (speedup > 0) {
            // Paced; for idle bed a clip queued meanwhile ends the wait.
            const auto now = std::chrono::steady_clock::now();
            // A stretch starts, or a feeder held up itself does not catch up in a burst: the pace
            // starts again.
            if (!pace.active || due(pace, speedup) + std::chrono::milliseconds(50) < now) {
                pace.active = true;
                pace.since = now;
                pace.samples = 0;
            }
            const auto when = due(pace, speedup);
            if (when > now) {
                changed.wait_until(lock, when,
                                   [this, idleBlock] { return quitting || queue.empty() != idleBlock; });
                // The lock was released during the wait, so the callback, the running flag and the
                // queue may have changed: everything is tested again before a block is filled.
                continue;
            }
        } else {
            pace.active = false;
        }
        std::unique_ptr<Slot> slot = takeSpareSlot();
        bool endOfInput = false;
        if (!fillBlock(*slot, endOfInput)) {
            keepSpareSlot(std::move(slot));
            continue;
        }
        // This local record is the callback's argument and hides the member of the same name,
        // which collects the delivered samples.
        Recognizer::RecognizerAudioCallbackRecord record{};
        if (endOfInput) {
            record.kind = Recognizer::RECOGNIZER_AUDIO_END;
            keepSpareSlot(std::move(slot));
        } else {
            record.kind = Recognizer::RECOGNIZER_AUDIO_RAW;
            record.block = &slot->block;
            pace.samples += slot->block.samplesPerChannel;
            // fillBlock has already advanced deliveredSamples past this block, so the subtraction
            // gives the stream index of its first sample.
            deliveries.emplace_back(deliveredSamples - slot->block.samplesPerChannel,
                                    std::chrono::steady_clock::now());
            // Keeps the latest 4096 blocks, about 2.1 million samples at 512 each; deliveryTime
            // has no answer for samples before them.
            if (deliveries.size() > 4096)
                deliveries.pop_front();
            // The block is entered as lent before the callback runs, because the consumer may
            // return it from inside the callback. Only the owning pointer moves into the map; the
            // slot stays where it is, so record.block remains valid.
            std::lock_guard<std::mutex> lend(lendMutex);
            lentSamples += slot->block.samplesPerChannel;
            lent.emplace(&slot->block, std::move(slot));
            // The block that crosses the limit holds the feeder back, even if the consumer
            // returns some before the feeder looks again.
            if (lentSamples > framesToSamples(options.maxFramesAhead))
                heldBack = true;
        }
        // The callback is copied under the lock and called without it, so the consumer can call
        // methods that take the mutex, even unregisterAudioCallback. The delivering flag lets
        // stopDeliveries and waitUntilDelivered wait for the call to end.
        const Recognizer::RecognizerAudioCallback deliver = callback;
        void* context = callbackContext;
        delivering = true;
        lock.unlock();
        deliver(&record, context);
        lock.lock();
        delivering = false;
        changed.notify_all();
    }
}

// Reuses a returned slot, whose sample vector keeps its capacity; a new one is allocated only when
// none is spare, and then outside lendMutex.
std::unique_ptr<WavAudioInput::Slot> WavAudioInput::takeSpareSlot() {
    {
        std::lock_guard<std::mutex> lend(lendMutex);
        if (!spareSlots.empty()) {
            std::unique_ptr<Slot> slot = std::move(spareSlots.back());
            spareSlots.pop_back();
            return slot;
        }
    }
    return std::make_unique<Slot>();
}

void WavAudioInput::keepSpareSlot(std::unique_ptr<Slot> slot) {
    std::lock_guard<std::mutex> lend(lendMutex);
    spareSlots.push_back(std::move(slot));
}

uint32_t WavAudioInput::nextRandom() {
    // xorshift32: the same bed for the same seed.
    noiseState ^= noiseState << 13;
    noiseState ^= noiseState >> 17;
    noiseState ^= noiseState << 5;
    return noiseState;
}

// The first source that is set wins: recorded bed, Gaussian noise, uniform noise, then zeros.
// generateBed chooses in the same order, and the two must agree. The recorded bed is repeated from
// its start when it runs out.
int16_t WavAudioInput::nextBedSample() {
    if (!options.noiseBed.samples.empty()) {
        const int16_t sample = options.noiseBed.samples[noiseIndex % options.noiseBed.samples.size()];
        ++noiseIndex;
        return sample;
    }
    if (options.noiseSigma > 0.0f)
        return nextGaussianSample();
    if (options.noiseAmplitude == 0)
        return 0;
    return nextUniformSample();
}

int16_t WavAudioInput::nextGaussianSample() {
    // Box-Muller over two uniform draws in (0, 1]; each pair gives two samples.
    double g = 0.0;
    if (hasSpareGaussian) {
        g = spareGaussian;
        hasSpareGaussian = false;
    } else {
        // Adding 1 keeps the logarithm's argument above zero. As the draw itself is at least 1, u1
        // is at least 2^-31 and the radius at most about 6.56, which bounds a sample to 6.56 times
        // noiseSigma before saturation.
        const double u1 = (double(nextRandom()) + 1.0) / 4294967296.0;
        const double u2 = double(nextRandom()) / 4294967296.0;
        const double radius = std::sqrt(-2.0 * std::log(u1));
        g = radius * std::cos(2.0 * M_PI * u2);
        spareGaussian = radius * std::sin(2.0 * M_PI * u2);
        hasSpareGaussian = true;
    }
    return saturate(std::llround(g * double(options.noiseSigma)));
}

int16_t WavAudioInput::nextUniformSample() {
    // The span is at most 65535: the draw's remainder in 32 bits.
    const uint32_t span = 2 * uint32_t(options.noiseAmplitude) + 1;
    return int16_t(int32_t(nextRandom() % span) - options.noiseAmplitude);
}

bool WavAudioInput::silentBed() const {
    return options.noiseBed.samples.empty() && options.noiseSigma <= 0.0f && options.noiseAmplitude == 0;
}

// Adds the next count bed samples to the values and marks them used. drawBed may move the buffer,
// so the pointer is taken after it.
void WavAudioInput::addBed(int32_t* values, size_t count) {
    if (silentBed())
        return;
    drawBed(count);
    const int32_t* bed = bedAhead.data() + bedAheadUsed;
    for (size_t i = 0; i < count; ++i)
        values[i] += bed[i];
    bedAheadUsed += count;
}

// Makes at least count unused bed samples available. The buffer and the noise state have no lock
// of their own: this runs on the feeder's thread, with or without the mutex, and must stay there.
void WavAudioInput::drawBed(size_t count) {
    if (silentBed() || bedAhead.size() - bedAheadUsed >= count)
        return;
    // Unused samples move to the front and only the shortfall is generated, so the noise sequence
    // does not depend on how it is asked for. With 512 held, 200 used and 512 wanted, 312 are kept
    // and 200 added.
    bedAhead.erase(bedAhead.begin(), bedAhead.begin() + std::ptrdiff_t(bedAheadUsed));
    bedAheadUsed = 0;
    const size_t waiting = bedAhead.size();
    bedAhead.resize(count);
    generateBed(bedAhead.data() + waiting, count - waiting);
}

void WavAudioInput::generateBed(int32_t* values, size_t count) {
    if (!options.noiseBed.samples.empty()) {
        for (size_t i = 0; i < count; ++i)
            values[i] = nextBedSample();
    } else if (options.noiseSigma > 0.0f) {
        for (size_t i = 0; i < count; ++i)
            values[i] = nextGaussianSample();
    } else if (options.noiseAmplitude != 0) {
        // nextUniformSample over a local state; the remainder by multiplication (exact for 32-bit
        // values and divisors).
        const uint32_t span = 2 * uint32_t(options.noiseAmplitude) + 1;
        // This is 2^64 / span rounded up. Its wrapping product with the state leaves the fraction
        // of state / span in 64 bits, and that fraction times span has the remainder in its upper
        // half. For state 7 and span 3 the fraction is one third, and the remainder 1.
        const uint64_t inverse = UINT64_MAX / span + 1;
        const int32_t amplitude = options.noiseAmplitude;
        uint32_t state = noiseState;
        for (size_t i = 0; i < count; ++i) {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            const uint64_t fraction = inverse * state;
            const uint32_t remainder = uint32_t((unsigned __int128)fraction * span >> 64);
            values[i] = int32_t(remainder) - amplitude;
        }
        // Stored back so that the next call continues the sequence; otherwise the same noise would
        // be produced again.
        noiseState = state;
    }
}

// Needs the mutex held. Returns false when there is nothing to send. An end marker is reported
// alone, without samples, and leaves the slot unfilled.
bool WavAudioInput::fillBlock(Slot& slot, bool& endOfInput) {
    if (!queue.empty() && queue.front().kind == Item::END) {
        queue.pop_front();
        endOfInput = true;
        changed.notify_all();
        return true;
    }
    // Bed and queued samples are summed in 32 bits (two 16-bit values), then the gain and the
    // 16-bit range are applied over the whole block.
    int32_t values[MAX_BLOCK_SAMPLES];
    // The cap keeps the writes inside the values array, whatever block size the options ask for.
    const size_t wanted = std::min<size_t>(options.blockSamples, MAX_BLOCK_SAMPLES);
    size_t filled = 0;
    while (filled < wanted) {
        if (queue.empty()) {
            // When the queue runs dry inside a block, the rest is either bed or left out. The last
            // 188 samples of a 700-sample clip, in blocks of 512, go out with 324 samples of bed
            // or as a short block.
            if (!options.deliverBedWhenIdle)
                break;
            std::fill(values + filled, values + wanted, 0);
            addBed(values + filled, wanted - filled);
            filled = wanted;
            break;
        }
        Item& item = queue.front();
        // Samples before an end marker go out first, in a block that may be short; the marker
        // stays queued and is taken by the next call.
        if (item.kind == Item::END)
            break;
        const size_t count = std::min(wanted - filled, item.samples.size() - item.position);
        const int16_t* from = item.samples.data() + item.position;
        std::copy(from, from + count, values + filled);
        // Queued silence gets the bed regardless of bedUnderClips, which governs only the clips.
        if (item.kind == Item::SILENCE || options.bedUnderClips)
            addBed(values + filled, count);
        filled += count;
        item.position += count;
        if (item.position >= item.samples.size()) {
            queue.pop_front();
            changed.notify_all();
        }
    }
    if (filled == 0)
        return false;
    slot.samples.resize(filled);
    int16_t* out = slot.samples.data();
    if (gainDb == 0.0f) {
        for (size_t i = 0; i < filled; ++i)
            out[i] = saturate(values[i]);
    } else {
        // Decibels of amplitude: 6 dB is a factor of about 1.995, so a sum of 20000 becomes 39905
        // and is saturated to 32767.
        const double factor = std::pow(10.0, double(gainDb) / 20.0);
        for (size_t i = 0; i < filled; ++i)
            out[i] = saturate(std::llround(double(values[i]) * factor));
    }
    Recognizer::RecognizerAudioBlock& block = slot.block;
    // A reused slot still carries the fields of its last block, so they are cleared first. The
    // samples pointer is set after the resize, which may move the data.
    block = Recognizer::RecognizerAudioBlock{};
    block.samples = slot.samples.data();
    block.channelCount = 1;
    block.samplesPerChannel = uint32_t(slot.samples.size());
    block.sampleRate = options.sampleRate;
    block.inputGain = gainDb;
    block.preprocess = true;
    deliveredSamples += slot.samples.size();
    if (recording)
        record.insert(record.end(), slot.samples.begin(), slot.samples.end());
    return true;
}

// Clips are not resampled: a clip at another rate throws before anything of it is queued.
void WavAudioInput::checkRate(const Audio& clip) const {
    if (clip.sampleRate != options.sampleRate)
        throw std::runtime_error("clip rate " + std::to_string(clip.sampleRate) +
                                 " differs from the feeder's");
}

uint64_t WavAudioInput::queueClip(const Audio& clip) {
    checkRate(clip);
    return queueItem(Item::CLIP, clip.samples);
}

// All three items are queued under one lock, so no other caller's item can come between them. The
// result is the stream index of the clip's first sample, after the lead: with the queue ending at
// 5000 and a lead of 1000 it is 6000.
uint64_t WavAudioInput::queueClipInBed(const Audio& clip, uint32_t leadSamples, uint32_t tailSamples) {
    checkRate(clip);
    std::lock_guard<std::mutex> lock(mutex);
    queueItemLocked(Item::SILENCE, std::vector<int16_t>(leadSamples, 0));
    const uint64_t start = queueItemLocked(Item::CLIP, clip.samples);
    queueItemLocked(Item::SILENCE, std::vector<int16_t>(tailSamples, 0));
    return start;
}

uint64_t WavAudioInput::queueItem(Item::Kind kind, const std::vector<int16_t>& samples) {
    std::lock_guard<std::mutex> lock(mutex);
    return queueItemLocked(kind, samples);
}

uint64_t WavAudioInput::queueItemLocked(Item::Kind kind, const std::vector<int16_t>& samples) {
    // Idle bed moves deliveredSamples past the end of the queued items. If those ended at 1000 and
    // bed has gone out up to 1536, the new item starts at 1536. Empty samples queue nothing but
    // still get this position.
    const uint64_t start = std::max(queuedEnd, deliveredSamples);
    if (!samples.empty()) {
        Item item;
        item.kind = kind;
        item.samples = samples;
        queue.push_back(std::move(item));
    }
    queuedEnd = start + samples.size();
    changed.notify_all();
    return start;
}

uint64_t WavAudioInput::queueClipFile(const std::string& path) {
    return queueClip(readWavFile(path));
}

uint64_t WavAudioInput::queueSilence(uint32_t samples) {
    return queueItem(Item::SILENCE, std::vector<int16_t>(samples, 0));
}

bool WavAudioInput::drawBedAhead(size_t samples, uint32_t timeoutMs) {
    if (DidaruzuDovodoro::OSIL::getCurrentThreadId() == feederThreadId()) {
        // The consumer's callback, on the feeder's thread, which would wait for itself.
        drawBed(samples);
        return true;
    }
    std::unique_lock<std::mutex> lock(mutex);
    // Each request takes a number and is done once bedDrawnFor reaches it. After a timeout the
    // result is false, but the request stands and the feeder still serves it.
    const uint64_t asked = ++bedAsked;
    bedAskedSamples = samples;
    changed.notify_all();
    return changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                            [this, asked] { return bedDrawnFor >= asked; });
}

void WavAudioInput::queueEndOfInput() {
    std::lock_guard<std::mutex> lock(mutex);
    Item item;
    // The marker has no samples, so queuedEnd stays as it is and later items keep their positions.
    item.kind = Item::END;
    queue.push_back(std::move(item));
    changed.notify_all();
}

bool WavAudioInput::waitUntilDelivered(uint32_t timeoutMs) {
    std::unique_lock<std::mutex> lock(mutex);
    // The last item leaves the queue before its callback is made, so an empty queue alone would
    // end the wait too early. Blocks may still be lent afterwards; waitUntilReturned waits for
    // those.
    return changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                            [this] { return queue.empty() && !delivering; });
}

bool WavAudioInput::waitUntilReturned(uint32_t timeoutMs) {
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] {
        std::lock_guard<std::mutex> lend(lendMutex);
        return lent.empty();
    });
}

void WavAudioInput::setRecording(bool on) {
    std::lock_guard<std::mutex> lock(mutex);
    recording = on;
}

std::vector<int16_t> WavAudioInput::delivered() const {
    std::lock_guard<std::mutex> lock(mutex);
    return record;
}

uint64_t WavAudioInput::deliveredSampleCount() const {
    std::lock_guard<std::mutex> lock(mutex);
    return deliveredSamples;
}

float WavAudioInput::currentGainDb() const {
    std::lock_guard<std::mutex> lock(mutex);
    return gainDb;
}

std::vector<float> WavAudioInput::gainHistory() const {
    std::lock_guard<std::mutex> lock(mutex);
    return gains;
}

uint32_t WavAudioInput::badReturns() const {
    std::lock_guard<std::mutex> lend(lendMutex);
    return badReturnCount;
}

uint32_t WavAudioInput::blocksOutstanding() const {
    std::lock_guard<std::mutex> lend(lendMutex);
    return uint32_t(lent.size());
}

std::vector<int16_t> WavAudioInput::played() const {
    std::lock_guard<std::mutex> lock(mutex);
    return playedSamples;
}

void WavAudioInput::setClipSpeedup(uint32_t speedup) {
    std::lock_guard<std::mutex> lock(mutex);
    options.clipSpeedup = speedup;
    // Restarts the stretch, since due() would otherwise apply the new speed to samples already
    // sent at the old one.
    clipPace.active = false;
    changed.notify_all();
}

std::optional<std::chrono::steady_clock::time_point> WavAudioInput::deliveryTime(uint64_t sample) const {
    std::lock_guard<std::mutex> lock(mutex);
    // No time for samples not yet delivered or older than the kept blocks. These tests also ensure
    // that the search below does not end at the first entry, so std::prev is valid.
    if (sample >= deliveredSamples || deliveries.empty() || sample < deliveries.front().first)
        return std::nullopt;
    // Finds the first block that starts after the sample; the one before it holds the sample. With
    // starts 0, 512 and 1024, sample 600 finds 1024 and steps back to 512.
    const auto after = std::upper_bound(deliveries.begin(), deliveries.end(), sample,
                                        [](uint64_t s, const auto& d) { return s < d.first; });
    return std::prev(after)->second;
}

uint32_t WavAudioInput::getSampleRate() {
    return options.sampleRate;
}

uint32_t WavAudioInput::getChannelCount(uint32_t) {
    return 1;
}

uint32_t WavAudioInput::getBitsPerSampleFormat() {
    return 16;
}

uint32_t WavAudioInput::getFrameStepSize() {
    return Recognizer::FRAME_STEP_SIZE;
}

float WavAudioInput::quantizeGain(float gain) const {
    // Steps of the grid through 0 dB, so 0 dB passes the samples unchanged.
    const float stepped = std::round(gain / options.gainStepDb) * options.gainStepDb;
    return std::clamp(stepped, options.minGainDb, options.maxGainDb);
}

float WavAudioInput::getClosestHardwareGain(float gain) {
    return quantizeGain(gain);
}

bool WavAudioInput::setInputGain(float gain, uint32_t channel) {
    if (channel != 0)
        DidaruzuDovodoro::OSIL::OSIL_Assert("channel == 0", __FILE__, __LINE__);
    std::lock_guard<std::mutex> lock(mutex);
    // Applies from the next block filled; each block has one gain throughout and reports it in
    // inputGain. The history lists the gains set here, after quantizing, and not the initial one.
    gainDb = quantizeGain(gain);
    gains.push_back(gainDb);
    return true;
}

bool WavAudioInput::isGainAtMinimum() {
    std::lock_guard<std::mutex> lock(mutex);
    // The small margin absorbs float rounding in the stepped gain.
    return gainDb <= options.minGainDb + 1e-3f;
}

// One callback at a time: a second registration fails until the first is removed. Deliveries begin
// only with startInput.
bool WavAudioInput::registerAudioCallback(void* context, Recognizer::RecognizerAudioCallback cb) {
    std::lock_guard<std::mutex> lock(mutex);
    if (cb == nullptr || callback != nullptr)
        return false;
    callback = cb;
    callbackContext = context;
    changed.notify_all();
    return true;
}

// The caller passes its lock on the mutex. The wait releases it, which the feeder needs in order
// to clear the delivering flag.
void WavAudioInput::stopDeliveries(std::unique_lock<std::mutex>& lock) {
    running = false;
    // A delivery under way finishes before the caller goes on (unless the caller is that delivery).
    if (DidaruzuDovodoro::OSIL::getCurrentThreadId() != feederThreadId())
        changed.wait(lock, [this] { return !delivering; });
}

uint32_t WavAudioInput::feederThreadId() const {
    return thread ? thread->getId() : 0;
}

bool WavAudioInput::unregisterAudioCallback() {
    std::unique_lock<std::mutex> lock(mutex);
    if (callback == nullptr)
        return false;
    stopDeliveries(lock);
    callback = nullptr;
    callbackContext = nullptr;
    return true;
}

bool WavAudioInput::startInput() {
    std::lock_guard<std::mutex> lock(mutex);
    if (callback == nullptr)
        return false;
    running = true;
    changed.notify_all();
    return true;
}

bool WavAudioInput::stopInput() {
    std::unique_lock<std::mutex> lock(mutex);
    if (callback == nullptr)
        return false;
    stopDeliveries(lock);
    return true;
}

bool WavAudioInput::resetInput() {
    // There is no device state to reset; the result only tells whether a callback is registered.
    std::lock_guard<std::mutex> lock(mutex);
    return callback != nullptr;
}

int32_t WavAudioInput::returnInputBuffer(void* buffer) {
    if (buffer == nullptr)
        return 2;
    // This feeder lends no headset frames.
    std::lock_guard<std::mutex> lend(lendMutex);
    ++badReturnCount;
    return 2;
}

int32_t WavAudioInput::returnInputBufferAlt(void* buffer) {
    if (buffer == nullptr)
        return 2;
    bool wake = false;
    {
        // Only the lending records: a return does not wait while the feeder fills the next block.
        std::lock_guard<std::mutex> lend(lendMutex);
        // Blocks are known by address. One that was never lent, or has been returned already, is
        // not in the map: it is counted as a bad return and refused with 2.
        const auto it = lent.find(static_cast<Recognizer::RecognizerAudioBlock*>(buffer));
        if (it == lent.end()) {
            ++badReturnCount;
            return 2;
        }
        // The size is read before the slot moves to the spares, where the feeder may take it for a
        // new block once lendMutex is free.
        lentSamples -= it->second->block.samplesPerChannel;
        spareSlots.push_back(std::move(it->second));
        lent.erase(it);
        // Held back, the feeder goes on once the consumer is down to half of its limit, and is
        // woken once for that, not for every block returned; waitUntilReturned waits for none lent.
        const bool resume = heldBack && lentSamples <= framesToSamples(options.maxFramesAhead / 2);
        if (resume)
            heldBack = false;
        wake = resume || lent.empty();
    }
    if (wake) {
        // A waiter tests its condition under the feeder's lock: passing through it orders this
        // return before the waiter's next test or after its wait began, so the notice is not lost.
        { std::lock_guard<std::mutex> lock(mutex); }
        changed.notify_all();
    }
    return 0;
}

uint32_t WavAudioInput::getBitsPerSample() {
    return 16;
}

uint32_t WavAudioInput::getBytesPerSample() {
    return 2;
}

int32_t WavAudioInput::getSpeechOutDelay() {
    return 0;
}

bool WavAudioInput::playAudio(uint32_t format, int16_t* samples, uint32_t count) {
    // Only format 0 is accepted, and a null pointer only together with a count of 0. The samples
    // are appended to what played() returns.
    if (format != 0 || (samples == nullptr && count != 0))
        return false;
    std::lock_guard<std::mutex> lock(mutex);
    playedSamples.insert(playedSamples.end(), samples, samples + count);
    return true;
}

bool WavAudioInput::waitForOutputIdle(uint32_t, uint32_t& pending) {
    // playAudio just stores its samples, so no output is ever pending and the wait ends at once.
    pending = 0;
    return true;
}

} // namespace recogtools
