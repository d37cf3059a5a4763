// The clip feeder's thread fills 512-sample blocks from the queue over the bed, applies the gain
// and lends each block to the consumer until it comes back.
#include "lib_vextrel/recognit/testsupport/WavClipFeeder.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/Assert.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Time.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace recogtest {

namespace {

uint32_t readU32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

uint16_t readU16(const uint8_t* p) {
    return uint16_t(p[0] | p[1] << 8);
}

void putU32(std::string& out, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out.push_back(char((v >> (8 * i)) & 0xFF));
}

void putU16(std::string& out, uint16_t v) {
    out.push_back(char(v & 0xFF));
    out.push_back(char(v >> 8));
}

int16_t saturate(int64_t value) {
    return int16_t(std::clamp<int64_t>(value, INT16_MIN, INT16_MAX));
}

} // namespace

Clip parseWavClip(const uint8_t* bytes, size_t size) {
    if (bytes == nullptr || size < 12 || std::memcmp(bytes, "RIFF", 4) != 0 ||
        std::memcmp(bytes + 8, "WAVE", 4) != 0)
        throw std::runtime_error("not a RIFF WAVE file");
    Clip clip;
    bool haveFormat = false;
    size_t offset = 12;
    while (size - offset >= 8) {
        const uint8_t* chunk = bytes + offset;
        const uint32_t length = readU32(chunk + 4);
        if (length > size - offset - 8)
            throw std::runtime_error("WAVE chunk runs past the end of the file");
        const uint8_t* body = chunk + 8;
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            if (length < 16)
                throw std::runtime_error("short WAVE format chunk");
            const uint16_t format = readU16(body);
            const uint16_t channels = readU16(body + 2);
            const uint16_t bits = readU16(body + 14);
            if ((format != 1 && format != 0xFFFE) || channels != 1 || bits != 16)
                throw std::runtime_error("WAVE clip is not 16-bit PCM mono");
            clip.sampleRate = readU32(body + 4);
            haveFormat = true;
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            if (!haveFormat)
                throw std::runtime_error("WAVE data before its format");
            clip.samples.resize(length / 2);
            for (size_t i = 0; i < clip.samples.size(); ++i)
                clip.samples[i] = int16_t(readU16(body + 2 * i));
            return clip;
        }
        offset += 8 + size_t(length) + (length & 1);
        if (offset > size)
            break;
    }
    throw std::runtime_error("WAVE file without data");
}

std::vector<int16_t> toneSamples(double hz, double amplitude, uint32_t samples, uint32_t phase) {
    std::vector<int16_t> out(samples);
    for (uint32_t n = 0; n < samples; ++n) {
        const double v = amplitude * std::sin(2.0 * M_PI * hz * (n + phase) / Recognizer::SAMPLE_RATE_11025);
        out[n] = static_cast<int16_t>(std::max(-32768.0, std::min(32767.0, v)));
    }
    return out;
}

Clip toneBurstClip(double hz, double amplitude, uint32_t leadSamples, uint32_t toneLength,
                   uint32_t tailSamples) {
    Clip clip;
    clip.samples.assign(leadSamples, 0);
    const std::vector<int16_t> tone = toneSamples(hz, amplitude, toneLength);
    clip.samples.insert(clip.samples.end(), tone.begin(), tone.end());
    clip.samples.insert(clip.samples.end(), tailSamples, 0);
    return clip;
}

Clip readWavClip(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot open " + path);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return parseWavClip(bytes.data(), bytes.size());
}

void writeWavClip(const std::string& path, const Clip& clip) {
    std::string out = "RIFF";
    const uint32_t dataBytes = uint32_t(clip.samples.size() * 2);
    putU32(out, 36 + dataBytes);
    out += "WAVEfmt ";
    putU32(out, 16);
    putU16(out, 1);
    putU16(out, 1);
    putU32(out, clip.sampleRate);
    putU32(out, clip.sampleRate * 2);
    putU16(out, 2);
    putU16(out, 16);
    out += "data";
    putU32(out, dataBytes);
    for (int16_t s : clip.samples)
        putU16(out, uint16_t(s));
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(out.data(), std::streamsize(out.size()));
    if (!file)
        throw std::runtime_error("cannot write " + path);
}

WavClipFeeder::WavClipFeeder() : WavClipFeeder(Options{}) {}

WavClipFeeder::WavClipFeeder(Options options) : options(std::move(options)) {
    noiseState = this->options.noiseSeed ? this->options.noiseSeed : 1;
    gainDb = quantizeGain(this->options.initialGainDb);
    thread = Recognizer::RecognizerThread_create(&WavClipFeeder::threadRoutine, this, "clip feeder",
                                                 Recognizer::RECOG_THREAD_PRIORITY_NORMAL);
    if (thread == nullptr)
        throw std::runtime_error("clip feeder thread did not start");
}

WavClipFeeder::~WavClipFeeder() {
    {
        std::lock_guard<std::mutex> lock(mutex);
        quitting = true;
    }
    changed.notify_all();
    Recognizer::RecognizerThread_stopAndDelete(thread);
}

uint32_t WavClipFeeder::threadRoutine(void* self) {
    static_cast<WavClipFeeder*>(self)->run();
    return 0;
}

bool WavClipFeeder::consumerBehind() const {
    const uint64_t stepSamples =
        uint64_t(Recognizer::FRAME_STEP_SIZE) * options.sampleRate / Recognizer::SAMPLE_RATE_11025;
    return lentSamples > uint64_t(options.maxFramesAhead) * stepSamples;
}

std::chrono::steady_clock::time_point WavClipFeeder::idleBedDue() const {
    const double seconds = double(idleSamples) / (double(options.sampleRate) * options.idleBedSpeedup);
    return idleSince + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                           std::chrono::duration<double>(seconds));
}

void WavClipFeeder::run() {
    for (;;) {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [this] {
            return quitting || (running && callback != nullptr && !consumerBehind() &&
                                (!queue.empty() || options.deliverBedWhenIdle));
        });
        if (quitting)
            return;
        const bool idleBlock = queue.empty();
        if (idleBlock && options.idleBedSpeedup > 0) {
            // Idle bed, paced; a clip queued meanwhile ends the wait.
            if (!idleStretch) {
                idleStretch = true;
                idleSince = std::chrono::steady_clock::now();
                idleSamples = 0;
            }
            const auto now = std::chrono::steady_clock::now();
            // A feeder held up itself does not catch up in a burst: the pace starts again.
            if (idleBedDue() + std::chrono::milliseconds(50) < now) {
                idleSince = now;
                idleSamples = 0;
            }
            const auto due = idleBedDue();
            if (due > now) {
                changed.wait_until(lock, due, [this] { return quitting || !queue.empty(); });
                continue;
            }
        } else {
            idleStretch = false;
        }
        auto slot = std::make_unique<Slot>();
        bool endOfInput = false;
        if (!fillBlock(*slot, endOfInput))
            continue;
        Recognizer::RecognizerAudioCallbackRecord record{};
        if (endOfInput) {
            record.kind = Recognizer::RECOGNIZER_AUDIO_END;
        } else {
            record.kind = Recognizer::RECOGNIZER_AUDIO_RAW;
            record.block = &slot->block;
            lentSamples += slot->block.samplesPerChannel;
            if (idleBlock)
                idleSamples += slot->block.samplesPerChannel;
            lent.emplace(&slot->block, std::move(slot));
        }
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

int16_t WavClipFeeder::nextBedSample() {
    if (!options.noiseBed.samples.empty()) {
        const int16_t sample = options.noiseBed.samples[noiseIndex % options.noiseBed.samples.size()];
        ++noiseIndex;
        return sample;
    }
    if (options.noiseAmplitude == 0)
        return 0;
    // xorshift32: the same bed for the same seed.
    noiseState ^= noiseState << 13;
    noiseState ^= noiseState >> 17;
    noiseState ^= noiseState << 5;
    const int64_t span = 2 * int64_t(options.noiseAmplitude) + 1;
    return int16_t(int64_t(noiseState % uint64_t(span)) - options.noiseAmplitude);
}

bool WavClipFeeder::fillBlock(Slot& slot, bool& endOfInput) {
    if (!queue.empty() && queue.front().kind == Item::END) {
        queue.pop_front();
        endOfInput = true;
        changed.notify_all();
        return true;
    }
    slot.samples.clear();
    slot.samples.reserve(options.blockSamples);
    const bool unity = gainDb == 0.0f;
    const double factor = std::pow(10.0, double(gainDb) / 20.0);
    while (slot.samples.size() < options.blockSamples) {
        if (!queue.empty() && queue.front().kind == Item::END)
            break;
        int64_t value = nextBedSample();
        if (!queue.empty()) {
            Item& item = queue.front();
            value += item.samples[item.position++];
            if (item.position >= item.samples.size()) {
                queue.pop_front();
                changed.notify_all();
            }
        } else if (!options.deliverBedWhenIdle) {
            break;
        }
        slot.samples.push_back(unity ? saturate(value) : saturate(std::llround(double(value) * factor)));
    }
    if (slot.samples.empty())
        return false;
    Recognizer::RecognizerAudioBlock& block = slot.block;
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

uint64_t WavClipFeeder::queueClip(const Clip& clip) {
    if (clip.sampleRate != options.sampleRate)
        throw std::runtime_error("clip rate " + std::to_string(clip.sampleRate) +
                                 " differs from the feeder's");
    std::lock_guard<std::mutex> lock(mutex);
    const uint64_t start = std::max(queuedEnd, deliveredSamples);
    if (!clip.samples.empty()) {
        Item item;
        item.samples = clip.samples;
        queue.push_back(std::move(item));
    }
    queuedEnd = start + clip.samples.size();
    changed.notify_all();
    return start;
}

uint64_t WavClipFeeder::queueClipFile(const std::string& path) {
    return queueClip(readWavClip(path));
}

uint64_t WavClipFeeder::queueSilence(uint32_t samples) {
    Clip silence;
    silence.sampleRate = options.sampleRate;
    silence.samples.assign(samples, 0);
    return queueClip(silence);
}

void WavClipFeeder::queueEndOfInput() {
    std::lock_guard<std::mutex> lock(mutex);
    Item item;
    item.kind = Item::END;
    queue.push_back(std::move(item));
    changed.notify_all();
}

bool WavClipFeeder::waitUntilDelivered(uint32_t timeoutMs) {
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                            [this] { return queue.empty() && !delivering; });
}

bool WavClipFeeder::waitUntilReturned(uint32_t timeoutMs) {
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return lent.empty(); });
}

void WavClipFeeder::setRecording(bool on) {
    std::lock_guard<std::mutex> lock(mutex);
    recording = on;
}

std::vector<int16_t> WavClipFeeder::delivered() const {
    std::lock_guard<std::mutex> lock(mutex);
    return record;
}

uint64_t WavClipFeeder::deliveredSampleCount() const {
    std::lock_guard<std::mutex> lock(mutex);
    return deliveredSamples;
}

float WavClipFeeder::currentGainDb() const {
    std::lock_guard<std::mutex> lock(mutex);
    return gainDb;
}

std::vector<float> WavClipFeeder::gainHistory() const {
    std::lock_guard<std::mutex> lock(mutex);
    return gains;
}

uint32_t WavClipFeeder::badReturns() const {
    std::lock_guard<std::mutex> lock(mutex);
    return badReturnCount;
}

uint32_t WavClipFeeder::blocksOutstanding() const {
    std::lock_guard<std::mutex> lock(mutex);
    return uint32_t(lent.size());
}

std::vector<int16_t> WavClipFeeder::played() const {
    std::lock_guard<std::mutex> lock(mutex);
    return playedSamples;
}

uint32_t WavClipFeeder::getSampleRate() {
    return options.sampleRate;
}

uint32_t WavClipFeeder::getChannelCount(uint32_t) {
    return 1;
}

uint32_t WavClipFeeder::getBitsPerSampleFormat() {
    return 16;
}

uint32_t WavClipFeeder::getFrameStepSize() {
    return Recognizer::FRAME_STEP_SIZE;
}

float WavClipFeeder::quantizeGain(float gain) const {
    // Steps of the grid through 0 dB, so 0 dB passes the samples unchanged.
    const float stepped = std::round(gain / options.gainStepDb) * options.gainStepDb;
    return std::clamp(stepped, options.minGainDb, options.maxGainDb);
}

float WavClipFeeder::getClosestHardwareGain(float gain) {
    return quantizeGain(gain);
}

bool WavClipFeeder::setInputGain(float gain, uint32_t channel) {
    if (channel != 0)
        DidaruzuDovodoro::OSIL::OSIL_Assert("channel == 0", __FILE__, __LINE__);
    std::lock_guard<std::mutex> lock(mutex);
    gainDb = quantizeGain(gain);
    gains.push_back(gainDb);
    return true;
}

bool WavClipFeeder::isGainAtMinimum() {
    std::lock_guard<std::mutex> lock(mutex);
    return gainDb <= options.minGainDb + 1e-3f;
}

bool WavClipFeeder::registerAudioCallback(void* context, Recognizer::RecognizerAudioCallback cb) {
    std::lock_guard<std::mutex> lock(mutex);
    if (cb == nullptr || callback != nullptr)
        return false;
    callback = cb;
    callbackContext = context;
    changed.notify_all();
    return true;
}

void WavClipFeeder::stopDeliveries(std::unique_lock<std::mutex>& lock) {
    running = false;
    // A delivery under way finishes before the caller goes on (unless the caller is that delivery).
    if (DidaruzuDovodoro::OSIL::getCurrentThreadId() != feederThreadId())
        changed.wait(lock, [this] { return !delivering; });
}

uint32_t WavClipFeeder::feederThreadId() const {
    return thread ? thread->getId() : 0;
}

bool WavClipFeeder::unregisterAudioCallback() {
    std::unique_lock<std::mutex> lock(mutex);
    if (callback == nullptr)
        return false;
    stopDeliveries(lock);
    callback = nullptr;
    callbackContext = nullptr;
    return true;
}

bool WavClipFeeder::startInput() {
    std::lock_guard<std::mutex> lock(mutex);
    if (callback == nullptr)
        return false;
    running = true;
    changed.notify_all();
    return true;
}

bool WavClipFeeder::stopInput() {
    std::unique_lock<std::mutex> lock(mutex);
    if (callback == nullptr)
        return false;
    stopDeliveries(lock);
    return true;
}

bool WavClipFeeder::resetInput() {
    std::lock_guard<std::mutex> lock(mutex);
    return callback != nullptr;
}

int32_t WavClipFeeder::returnInputBuffer(void* buffer) {
    if (buffer == nullptr)
        return 2;
    // This feeder lends no headset frames.
    std::lock_guard<std::mutex> lock(mutex);
    ++badReturnCount;
    return 2;
}

int32_t WavClipFeeder::returnInputBufferAlt(void* buffer) {
    if (buffer == nullptr)
        return 2;
    std::lock_guard<std::mutex> lock(mutex);
    const auto it = lent.find(static_cast<Recognizer::RecognizerAudioBlock*>(buffer));
    if (it == lent.end()) {
        ++badReturnCount;
        return 2;
    }
    lentSamples -= it->second->block.samplesPerChannel;
    lent.erase(it);
    changed.notify_all();
    return 0;
}

uint32_t WavClipFeeder::getBitsPerSample() {
    return 16;
}

uint32_t WavClipFeeder::getBytesPerSample() {
    return 2;
}

int32_t WavClipFeeder::getSpeechOutDelay() {
    return 0;
}

bool WavClipFeeder::playAudio(uint32_t format, int16_t* samples, uint32_t count) {
    if (format != 0 || (samples == nullptr && count != 0))
        return false;
    std::lock_guard<std::mutex> lock(mutex);
    playedSamples.insert(playedSamples.end(), samples, samples + count);
    return true;
}

bool WavClipFeeder::waitForOutputIdle(uint32_t, uint32_t& pending) {
    pending = 0;
    return true;
}

} // namespace recogtest
