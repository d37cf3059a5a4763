// The recognizer's audio input from WAV clips: clips (16-bit mono at the input's rate) queued over
// a noise bed, delivered in blocks of 512 samples as fast as the consumer takes them or paced
// against the clock, with the input gain applied digitally in steps, an end-of-input record, and
// back-pressure once the consumer holds more than about 400 frames of unreturned blocks (until it
// is down to 200).
#pragma once

#include "lib_vextrel/recognit/base/HostInterfaces.h"
#include "lib_vextrel/recognit/base/RecognizerThread.h"
#include "tools/recogtools/Audio.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace recogtools {

class WavAudioInput : public Recognizer::RecognizerAudioInputInterface {
public:
    struct Options {
        uint32_t sampleRate = Recognizer::SAMPLE_RATE_11025;
        uint32_t blockSamples = 512;
        // Unreturned audio beyond this many frames (130 samples at 11025 Hz) holds the feeder back
        // until the consumer is down to half of them.
        uint32_t maxFramesAhead = 400;
        // Digital gain: multiples of the step (dB) between the two ends.
        float minGainDb = -50.0f;
        float maxGainDb = 20.0f;
        float gainStepDb = 1.5f;
        float initialGainDb = 0.0f;
        // The noise bed under the clips, the first of these given: this clip looped, seeded
        // Gaussian white noise of this standard deviation, seeded uniform white noise of this peak
        // amplitude; silence when none is.
        Audio noiseBed;
        float noiseSigma = 0.0f;
        int16_t noiseAmplitude = 0;
        uint32_t noiseSeed = 1;
        // The bed goes on under queued clips (added to them), or pauses while a clip plays (clips
        // that carry the same noise already, recorded where the bed was). Bed-only audio (queued
        // silence, the idle bed) is bed either way.
        bool bedUnderClips = true;
        // Once the queue is empty: keep delivering the bed (true) or wait for more clips.
        bool deliverBedWhenIdle = true;
        // The bed delivered while idle goes at most this many times faster than real time (0: no
        // limit). Queued clips and silence are never held back. Without a limit the front end
        // can run a whole frame ring ahead of a reader that a loaded machine holds up.
        uint32_t idleBedSpeedup = 0;
        // Queued clips and silence go at most this many times faster than real time (0: no limit,
        // 1: real time, as a microphone delivers).
        uint32_t clipSpeedup = 0;
    };

    WavAudioInput();
    explicit WavAudioInput(Options options);
    ~WavAudioInput() override;

    // Queued clips are delivered in order, each mixed over the bed; returns the absolute sample
    // index (at the feeder's rate) at which the clip will start.
    uint64_t queueClip(const Audio& clip);
    uint64_t queueClipFile(const std::string& path);
    // Bed-only audio, the clip, bed-only audio, queued at once: the blocks delivered are the same
    // whatever the feeder's thread was doing meanwhile. Returns where the clip starts.
    uint64_t queueClipInBed(const Audio& clip, uint32_t leadSamples, uint32_t tailSamples);
    // Bed-only audio of that many samples.
    uint64_t queueSilence(uint32_t samples);
    // Has the feeder's thread draw the bed ahead until that many samples wait, and waits for it
    // (false on time-out). A microphone hears the place's noise for nothing, so a caller timing
    // the recognizer draws the bed of the stretch it is about to time outside its measurement, one
    // stretch at a time: what waits drawn stays bounded by the longest stretch, however many
    // follow. The bed is the same sequence whenever it is drawn.
    bool drawBedAhead(size_t samples, uint32_t timeoutMs);
    // After what is queued: an end-of-input record (kind 3).
    void queueEndOfInput();
    // Waits until every queued clip has been handed to the consumer; false on time-out.
    bool waitUntilDelivered(uint32_t timeoutMs);
    // Waits until the consumer has returned every block; false on time-out.
    bool waitUntilReturned(uint32_t timeoutMs);

    // What has been delivered, at the feeder's rate (after gain), when recording is on.
    void setRecording(bool on);
    std::vector<int16_t> delivered() const;
    uint64_t deliveredSampleCount() const;
    float currentGainDb() const;
    // Gains set through setInputGain, in order.
    std::vector<float> gainHistory() const;
    // Returns of blocks this feeder never lent (or lent and got back already).
    uint32_t badReturns() const;
    uint32_t blocksOutstanding() const;
    std::vector<int16_t> played() const;
    // The pace of queued clips and silence from now on (Options::clipSpeedup).
    void setClipSpeedup(uint32_t speedup);
    // When the block holding that absolute sample was handed to the consumer; nothing when it has
    // not been yet (or is older than the last 4096 blocks).
    std::optional<std::chrono::steady_clock::time_point> deliveryTime(uint64_t sample) const;

    // The audio-input interface.
    uint32_t getSampleRate() override;
    uint32_t getChannelCount(uint32_t channel) override;
    uint32_t getBitsPerSampleFormat() override;
    uint32_t getFrameStepSize() override;
    float getClosestHardwareGain(float gain) override;
    bool setInputGain(float gain, uint32_t channel) override;
    bool isGainAtMinimum() override;
    bool registerAudioCallback(void* context, Recognizer::RecognizerAudioCallback callback) override;
    bool unregisterAudioCallback() override;
    bool startInput() override;
    bool stopInput() override;
    bool resetInput() override;
    int32_t returnInputBuffer(void* buffer) override;
    int32_t returnInputBufferAlt(void* buffer) override;
    uint32_t getBitsPerSample() override;
    uint32_t getBytesPerSample() override;
    int32_t getSpeechOutDelay() override;
    bool playAudio(uint32_t format, int16_t* samples, uint32_t count) override;
    bool waitForOutputIdle(uint32_t timeoutMs, uint32_t& pending) override;

private:
    struct Item {
        enum Kind { CLIP, SILENCE, END } kind = CLIP;
        std::vector<int16_t> samples;
        size_t position = 0;
    };
    // Samples of one block at most (larger blocks asked for are delivered in blocks of this size).
    static constexpr size_t MAX_BLOCK_SAMPLES = 4096;
    struct Slot {
        Recognizer::RecognizerAudioBlock block;
        std::vector<int16_t> samples;
    };

    // Queues clip or bed-only samples; returns where they start.
    uint64_t queueItem(Item::Kind kind, const std::vector<int16_t>& samples);
    // The same under the lock.
    uint64_t queueItemLocked(Item::Kind kind, const std::vector<int16_t>& samples);
    void checkRate(const Audio& clip) const;
    static uint32_t threadRoutine(void* self);
    void run();
    // The next block into slot (under the lock); false when nothing is to be delivered now.
    bool fillBlock(Slot& slot, bool& endOfInput);
    int16_t nextBedSample();
    int16_t nextGaussianSample();
    int16_t nextUniformSample();
    // Adds the next count bed samples to values.
    void addBed(int32_t* values, size_t count);
    // Whether the bed is silence (nothing to add).
    bool silentBed() const;
    // Draws the bed ahead until count samples wait: only the feeder's thread draws it, so the
    // next block's bed is drawn before the lock is taken, which the consumer's returns need.
    void drawBed(size_t count);
    // The generator's next count bed samples into values.
    void generateBed(int32_t* values, size_t count);
    // The next uniform draw of the seeded generator.
    uint32_t nextRandom();
    float quantizeGain(float gain) const;
    // A returned slot for the next block, or a new one; a slot not lent back to the spares.
    std::unique_ptr<Slot> takeSpareSlot();
    void keepSpareSlot(std::unique_ptr<Slot> slot);
    // Whether the feeder is held back.
    bool consumerBehind();
    uint64_t framesToSamples(uint32_t frames) const;
    // A stretch of delivery paced against the clock: when it began and how much of it was
    // delivered.
    struct Pace {
        bool active = false;
        std::chrono::steady_clock::time_point since{};
        uint64_t samples = 0;
    };
    // When the next block of the stretch is due at that speed-up.
    std::chrono::steady_clock::time_point due(const Pace& pace, uint32_t speedup) const;
    void stopDeliveries(std::unique_lock<std::mutex>& lock);
    uint32_t feederThreadId() const;

    Options options;
    mutable std::mutex mutex;
    std::condition_variable changed;
    // Set while a record is handed to the consumer, so stop and unregister wait for it.
    bool delivering = false;
    Recognizer::RecognizerAudioCallback callback = nullptr;
    void* callbackContext = nullptr;
    bool running = false;
    bool quitting = false;
    std::deque<Item> queue;
    uint64_t queuedEnd = 0; // absolute sample index where the queue's content ends
    uint64_t deliveredSamples = 0;
    // The current stretch of idle bed, and of queued audio.
    Pace idlePace;
    Pace clipPace;
    // The first sample of each recent block and when it was handed over.
    std::deque<std::pair<uint64_t, std::chrono::steady_clock::time_point>> deliveries;
    uint64_t noiseIndex = 0;
    uint32_t noiseState = 1;
    // The second Gaussian draw of the last pair, when it is still to be used.
    double spareGaussian = 0.0;
    bool hasSpareGaussian = false;
    // Bed drawn ahead; the first bedAheadUsed samples have been added to blocks.
    std::vector<int32_t> bedAhead;
    size_t bedAheadUsed = 0;
    // drawBedAhead's requests to the feeder's thread: the last one asked for (its number and the
    // samples to have waiting) and the number of the last one drawn.
    uint64_t bedAsked = 0;
    size_t bedAskedSamples = 0;
    uint64_t bedDrawnFor = 0;
    float gainDb = 0.0f;
    std::vector<float> gains;
    bool recording = false;
    std::vector<int16_t> record;
    // The lending records (lent, spareSlots, lentSamples, heldBack, badReturnCount) have a lock of
    // their own, taken after `mutex` when both are held: the consumer's returns take only it.
    mutable std::mutex lendMutex;
    std::map<Recognizer::RecognizerAudioBlock*, std::unique_ptr<Slot>> lent;
    // Slots returned, for the next blocks.
    std::vector<std::unique_ptr<Slot>> spareSlots;
    uint32_t lentSamples = 0;
    // Set as a lent block takes the consumer beyond maxFramesAhead, cleared by the return that
    // brings it down to half of that.
    bool heldBack = false;
    uint32_t badReturnCount = 0;
    std::vector<int16_t> playedSamples;
    Recognizer::RecognizerThread* thread = nullptr;
};

} // namespace recogtools
