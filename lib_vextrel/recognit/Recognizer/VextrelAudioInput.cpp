// Audio input over SYSAUDIO: each raw packet is lent to the consumer as an audio block and goes
// back to SYSAUDIO when the block is returned; headset frames and gain notices pass through.
#include "lib_vextrel/recognit/Recognizer/VextrelHostInterfaces.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/Assert.h"
#include "lib_vextrel/SYSTEM/FLDBUG.h"

#include <new>

namespace OSIL = DidaruzuDovodoro::OSIL;

namespace Recognizer {

namespace {

// The block comes first, so a returned block pointer leads back to its packet.
struct LentBlock {
    RecognizerAudioBlock block;
    // Still belongs to SYSAUDIO; it is kept here so that returning the block can give back the
    // right packet.
    SYSAUDIO_AUDIO_RAW_DATA* packet;
};

constexpr uint32_t MAX_BUFFER_SIZE = 1024;

} // namespace

VextrelRecognizerAudioInputInterfaceImpl::VextrelRecognizerAudioInputInterfaceImpl() = default;

// SYSAUDIO holds this object as its callback context, so the registration must end before the
// object does. If nothing is registered, the call just returns false.
VextrelRecognizerAudioInputInterfaceImpl::~VextrelRecognizerAudioInputInterfaceImpl() {
    unregisterAudioCallback();
}

uint32_t VextrelRecognizerAudioInputInterfaceImpl::getSampleRate() {
    const uint32_t sampleRate = static_cast<uint32_t>(SYSAUDIO_getSampleRate());
    // Another rate is reported through the assert, but the value returned is still the one
    // SYSAUDIO gave.
    if (sampleRate != SAMPLE_RATE_11025)
        OSIL::OSIL_Assert("SAMPLE_RATE_11025 == sampleRate", __FILE__, __LINE__);
    return sampleRate;
}

uint32_t VextrelRecognizerAudioInputInterfaceImpl::getChannelCount(uint32_t) {
    return 1;
}

uint32_t VextrelRecognizerAudioInputInterfaceImpl::getBitsPerSampleFormat() {
    return 16;
}

uint32_t VextrelRecognizerAudioInputInterfaceImpl::getFrameStepSize() {
    return FRAME_STEP_SIZE;
}

float VextrelRecognizerAudioInputInterfaceImpl::getClosestHardwareGain(float gain) {
    return SYSAUDIO_calcClosestHardwareGain(gain);
}

// SYSAUDIO's gain call has no channel argument, so only channel 0 makes sense here. Its status 0
// means success.
bool VextrelRecognizerAudioInputInterfaceImpl::setInputGain(float gain, uint32_t channel) {
    if (channel != 0)
        OSIL::OSIL_Assert("channel == 0", __FILE__, __LINE__);
    return SYSAUDIO_setInputGain(gain) == 0;
}

bool VextrelRecognizerAudioInputInterfaceImpl::isGainAtMinimum() {
    return SYSAUDIO_isGainAtMin() == 1;
}

// Static so that it fits SYSAUDIO's plain function pointer; the context is the object passed in by
// registerAudioCallback. Raw packets and feature frames arrive on loan, so each is either handed
// to the consumer, who returns it later, or given back here.
void VextrelRecognizerAudioInputInterfaceImpl::onSysaudioRecord(const SYSAUDIO_CONSUMER_RECORD* record,
                                                                void* context) {
    auto* self = static_cast<VextrelRecognizerAudioInputInterfaceImpl*>(context);
    RecognizerAudioCallback callback;
    void* callbackContext;
    {
        // The lock covers only the copying of the pair. The consumer is called without it, so it
        // may call methods such as stopInput or unregisterAudioCallback from inside its callback
        // without blocking on the same mutex.
        std::lock_guard<std::mutex> lock(self->mutex);
        callback = self->callback;
        callbackContext = self->callbackContext;
    }
    if (record == nullptr)
        return;
    // With no consumer nobody else would return the buffer, so it goes straight back. The other
    // kinds of record carry nothing to return.
    if (callback == nullptr) {
        if (record->kind == SYSAUDIO_RECORD_RAW)
            SYSAUDIO_returnRawBuffer(record->u.raw);
        else if (record->kind == SYSAUDIO_RECORD_FEATURE)
            SYSAUDIO_returnFeatureBuffer(record->u.feature);
        return;
    }
    RecognizerAudioCallbackRecord out{};
    switch (record->kind) {
    case SYSAUDIO_RECORD_RAW: {
        SYSAUDIO_AUDIO_RAW_DATA* packet = record->u.raw;
        auto* lent = new (std::nothrow) LentBlock{};
        // Either pointer may be the null one. Deleting a null block does nothing, and the packet
        // goes back because the consumer will never see it.
        if (lent == nullptr || packet == nullptr) {
            delete lent;
            SYSAUDIO_returnRawBuffer(packet);
            return;
        }
        lent->packet = packet;
        RecognizerAudioBlock& block = lent->block;
        block.samples = packet->samples;
        // A count of zero or less is taken as one channel, which also keeps the division on the
        // next line from dividing by zero.
        block.channelCount = packet->channelCount > 0 ? static_cast<uint32_t>(packet->channelCount) : 1;
        // The packet counts samples over all its channels: 480 samples in 2 channels give 240 for
        // each.
        block.samplesPerChannel = static_cast<uint32_t>(packet->sampleCount) / block.channelCount;
        block.sampleRate = static_cast<uint32_t>(packet->sampleRate);
        block.chunkValue = static_cast<uint32_t>(packet->headerValue);
        block.streamId = static_cast<uint8_t>(packet->channelIndex);
        block.inputGain = packet->gain;
        block.preprocess = true;
        out.kind = RECOGNIZER_AUDIO_RAW;
        out.block = &block;
        break;
    }
    // Feature frames need no wrapper: the consumer gets SYSAUDIO's own pointer and hands it back
    // through returnInputBuffer.
    case SYSAUDIO_RECORD_FEATURE:
        out.kind = RECOGNIZER_AUDIO_LPC;
        out.lpcFrame = record->u.feature;
        break;
    case SYSAUDIO_RECORD_VALUES:
        out.kind = RECOGNIZER_AUDIO_GAIN;
        out.gains[0] = record->u.values[0];
        out.gains[1] = record->u.values[1];
        break;
    case SYSAUDIO_RECORD_PLAYED: {
        // Valid only during the call; the consumer never returns an output block.
        RecognizerAudioBlock played{};
        // A null record still reaches the consumer, as a block with no samples.
        if (record->u.played != nullptr) {
            // The cast is needed because the block type is shared with input and its sample
            // pointer is not const; the samples are only to be read.
            played.samples = const_cast<int16_t*>(record->u.played->samples);
            played.samplesPerChannel = record->u.played->sampleCount;
            played.sampleRate = static_cast<uint32_t>(record->u.played->sampleRate);
            played.outputAudioValue = record->u.played->tick;
        }
        out.kind = RECOGNIZER_AUDIO_OUTPUT;
        out.block = &played;
        // Called from inside the case because the block lives on the stack of this scope. Leaving
        // it to the call after the switch would pass a pointer to a dead object.
        callback(&out, callbackContext);
        return;
    }
    default:
        return;
    }
    callback(&out, callbackContext);
}

// Takes one consumer at a time: a null callback or a second registration is refused and leaves the
// first as it was.
bool VextrelRecognizerAudioInputInterfaceImpl::registerAudioCallback(void* context,
                                                                     RecognizerAudioCallback cb) {
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (cb == nullptr || callback != nullptr)
            return false;
        // Stored before SYSAUDIO is told, so even the first record finds its consumer. If SYSAUDIO
        // then refuses, the pair is cleared again and a later attempt can succeed.
        callback = cb;
        callbackContext = context;
    }
    if (SYSAUDIO_registerInputCallback(this, &onSysaudioRecord) != 0) {
        std::lock_guard<std::mutex> lock(mutex);
        callback = nullptr;
        callbackContext = nullptr;
        return false;
    }
    return true;
}

bool VextrelRecognizerAudioInputInterfaceImpl::unregisterAudioCallback() {
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (callback == nullptr)
            return false;
        // Cleared before SYSAUDIO is told, so records that come in between are returned at once
        // instead of reaching a consumer that is leaving.
        callback = nullptr;
        callbackContext = nullptr;
    }
    SYSAUDIO_unregisterInputCallback();
    return true;
}

// Input starts only with a consumer registered. The mutex is released before the SYSAUDIO call,
// since onSysaudioRecord takes it too.
bool VextrelRecognizerAudioInputInterfaceImpl::startInput() {
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (callback == nullptr)
            return false;
    }
    return SYSAUDIO_startInput() == 0;
}

bool VextrelRecognizerAudioInputInterfaceImpl::stopInput() {
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (callback == nullptr)
            return false;
    }
    SYSAUDIO_stopInput();
    return true;
}

bool VextrelRecognizerAudioInputInterfaceImpl::resetInput() {
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (callback == nullptr)
            return false;
    }
    SYSAUDIO_resetInput();
    return true;
}

// For feature frames only; raw blocks go through returnInputBufferAlt, which has to unwrap them
// first. A null buffer gives 2 without reaching SYSAUDIO.
int32_t VextrelRecognizerAudioInputInterfaceImpl::returnInputBuffer(void* buffer) {
    if (buffer == nullptr)
        return 2;
    return SYSAUDIO_returnFeatureBuffer(static_cast<SYSAUDIO_AUDIO_FEATURE_DATA*>(buffer));
}

int32_t VextrelRecognizerAudioInputInterfaceImpl::returnInputBufferAlt(void* buffer) {
    if (buffer == nullptr)
        return 2;
    // Valid only for a block lent from a raw record. The block is the first member, so its address
    // is also that of the LentBlock around it. An output block has no such wrapper and must not
    // come here.
    auto* lent = reinterpret_cast<LentBlock*>(static_cast<RecognizerAudioBlock*>(buffer));
    // Read before the delete, as the wrapper holds the only link to the packet.
    SYSAUDIO_AUDIO_RAW_DATA* packet = lent->packet;
    delete lent;
    return SYSAUDIO_returnRawBuffer(packet);
}

uint32_t VextrelRecognizerAudioInputInterfaceImpl::getBitsPerSample() {
    return 16;
}

uint32_t VextrelRecognizerAudioInputInterfaceImpl::getBytesPerSample() {
    return 2;
}

int32_t VextrelRecognizerAudioInputInterfaceImpl::getSpeechOutDelay() {
    const int32_t delay = SYSAUDIO_getSpeechOutDelay();
    FLDBUG_printfA("SYSAUDIO_getSpeechOutDelay ={}\n", delay);
    return delay;
}

bool VextrelRecognizerAudioInputInterfaceImpl::playAudio(uint32_t format, int16_t* samples, uint32_t count) {
    return SYSAUDIO_playSamples(static_cast<int32_t>(format), samples, count) == 0;
}

bool VextrelRecognizerAudioInputInterfaceImpl::waitForOutputIdle(uint32_t timeoutMs, uint32_t& pending) {
    int32_t left = 0;
    const int32_t status = SYSAUDIO_waitOutputDone(timeoutMs, &left);
    // A negative count becomes 0; cast directly, -1 would turn into 4294967295. The value is
    // written even when the wait fails, so the caller can see what is still queued.
    pending = left < 0 ? 0u : static_cast<uint32_t>(left);
    return status == 0;
}

uint32_t VextrelRecognizerAudioInputInterfaceImpl::getMaxBufferSize() {
    return MAX_BUFFER_SIZE;
}

} // namespace Recognizer
