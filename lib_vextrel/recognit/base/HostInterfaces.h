// The host interfaces through which the engine reaches the terminal: configuration, file I/O,
// adaptation control, audio input, diagnostic events and the multi-microphone speech detectors.
// Every interface object is held by shared reference; the engine obtains all of them from the
// configuration interface given to RECOG_createInstance.
#pragma once

#include "DidaruzuDovodoro/Audio/AudioPacket.h"

#include <stdint.h>
#include <stdio.h>

#include <memory>
#include <vector>

namespace Recognizer {

inline constexpr uint32_t SAMPLE_RATE_11025 = 11025;
inline constexpr uint32_t SAMPLE_RATE_16000 = 16000;
inline constexpr uint32_t SAMPLE_RATE_22050 = 22050;
// Samples per frame step at 11025 Hz.
inline constexpr uint32_t FRAME_STEP_SIZE = 130;

// One block of input audio (the record behind the front end's raw-audio message). The audio input
// owns it; the consumer hands it back with returnInputBufferAlt once it has used the samples.
struct RecognizerAudioBlock {
    int16_t* samples = nullptr; // channel after channel
    uint32_t channelCount = 1;
    uint32_t samplesPerChannel = 0;
    uint32_t sampleRate = SAMPLE_RATE_11025; // 11025, 16000 or 22050
    uint32_t chunkValue = 0;                 // passed on with diagnostics chunks
    bool sendLastChunkOnly = false;          // diagnostics link: only the block's last chunk
    uint8_t streamId = 0;
    float inputGain = 0.0f;        // dB, the gain the block was captured with
    bool preprocess = true;        // run the pre-processor on this block
    uint32_t outputAudioValue = 0; // output-audio blocks only, passed on unread
};

// What the audio callback receives; the record is valid only during the call.
enum RecognizerAudioRecordKind : uint32_t {
    RECOGNIZER_AUDIO_RAW = 0,    // block: raw input audio
    RECOGNIZER_AUDIO_LPC = 1,    // lpcFrame: a frame computed by the headset
    RECOGNIZER_AUDIO_GAIN = 2,   // gains: old and new input gain (dB)
    RECOGNIZER_AUDIO_END = 3,    // end of input (file input)
    RECOGNIZER_AUDIO_OUTPUT = 4, // block: speech played to the operator
};
struct RecognizerAudioCallbackRecord {
    uint32_t kind;
    union {
        RecognizerAudioBlock* block;
        SYSAUDIO_AUDIO_FEATURE_DATA* lpcFrame;
        float gains[2];
    };
};
// Called on the audio input's thread; must not block.
typedef void (*RecognizerAudioCallback)(const RecognizerAudioCallbackRecord* record, void* context);

class RecognizerFileIOInterface;
class RecognizerAdaptationControllerInterface;
class RecognizerAudioInputInterface;
class RecognizerEventInterface;
class MultiMicSpDetFactoryInterface;
class MultiMicSpDetInterface;

class RecognizerConfigurationInterface {
public:
    virtual ~RecognizerConfigurationInterface() = default;
    // UTF-8 texts that stay valid after the call.
    virtual const char* getGarbageModelExtension() = 0;
    virtual const char* getTemplateExtensionSuffix() = 0;
    // Null when the terminal gives no device type.
    virtual const char* getDeviceType() = 0;
    virtual const char* getPlatformText() = 0;
    virtual std::shared_ptr<RecognizerFileIOInterface> getFileIO() = 0;
    virtual std::shared_ptr<RecognizerAdaptationControllerInterface> getAdaptationController() = 0;
    virtual std::shared_ptr<RecognizerAudioInputInterface> getAudioInput() = 0;
    virtual std::shared_ptr<RecognizerEventInterface> getEventInterface() = 0;
    virtual std::shared_ptr<MultiMicSpDetFactoryInterface> getMultiMicSpDetFactory() = 0;
};

// A recorded file (an utterance) being written: it takes its name only at commit, so that a kill
// or a write that fails never leaves part of it there; dropped before, it is abandoned and an
// earlier file of that name stays as it was.
class RecognizerIncomingFile {
public:
    virtual ~RecognizerIncomingFile() = default;
    // Appends all of the bytes; false when that fails.
    virtual bool write(const void* buffer, uint32_t bytes) = 0;
    // The whole file takes its name, replacing an earlier file of it; false when that fails (the
    // earlier file then stays). Nothing more is written either way.
    virtual bool commit() = 0;
};

// Files of two locations: persistent true is flash, false is RAM. Names are relative to the
// location's folder and must be encoded (encodeName); a name holding "/" or a ".." component is
// refused.
class RecognizerFileIOInterface {
public:
    // Two operations without function in the terminal implementation.
    virtual void reservedOperation1(void*) {}
    virtual void reservedOperation2(void*) {}
    // True when all bytes were read (got: how many were).
    virtual bool read(FILE* file, void* buffer, uint32_t bytes, uint32_t& got) = 0;
    virtual bool write(FILE* file, const void* buffer, uint32_t bytes, uint32_t& written) = 0;
    virtual bool close(FILE* file) = 0;
    virtual bool exists(const char* name, bool persistent) = 0;
    // Deletes every file of the location matching the wildcard pattern; true when all went.
    virtual bool deleteMatching(const char* pattern, bool persistent) = 0;
    // Word text to file-name text and back (UTF-8). With a null or too small out only size is
    // set (bytes needed, terminator included).
    virtual void encodeName(char* out, const char* in, uint32_t& size) = 0;
    virtual void decodeName(char* out, const char* in, uint32_t& size) = 0;
    virtual bool rename(const char* oldName, const char* newName, bool persistent) = 0;
    virtual bool remove(const char* name, bool persistent) = 0;
    // Standard modes ("rb", "wb", ...); null when it cannot be opened or the name is refused.
    virtual FILE* open(const char* name, const char* mode, bool persistent) = 0;
    // 0 when missing.
    virtual uint32_t getSize(const char* name, bool persistent) = 0;
    // Replaces the file's content as a whole, so that a crash leaves the old or the new content;
    // false when the name is refused or the write fails (here: not supported).
    virtual bool replace(const char*, const void*, uint32_t, bool) { return false; }
    // A recorded file to write under the name, with the permission bits mode; null when the name
    // is refused or the file cannot be created (here: not supported).
    virtual std::unique_ptr<RecognizerIncomingFile> createIncoming(const char*, unsigned, bool) {
        return nullptr;
    }
    // Removes what replace and createIncoming left in the location when a kill ended their writer
    // (here: nothing is).
    virtual void removeDeadWritersFiles(bool) {}
    virtual ~RecognizerFileIOInterface() = default;
};

class RecognizerAdaptationControllerInterface {
public:
    virtual ~RecognizerAdaptationControllerInterface() = default;
    virtual void setResourceReserves(uint32_t collectFileSystemReserve, uint32_t collectHeapReserve,
                                     uint32_t trainHeapReserve) = 0;
    virtual bool isAdaptationSupported() = 0;
    virtual bool mayAdaptNow() = 0;
    virtual void adaptationRefused() = 0;
};

class RecognizerAudioInputInterface {
public:
    virtual ~RecognizerAudioInputInterface() = default;
    virtual uint32_t getSampleRate() = 0;
    virtual uint32_t getChannelCount(uint32_t channel) = 0;
    virtual uint32_t getBitsPerSampleFormat() = 0;
    // Not supported by the terminal: raises the assertion "false".
    virtual void reservedOperation1(uint32_t value);
    virtual uint32_t getFrameStepSize() = 0;
    // Not supported by the terminal: raises the assertion "false".
    virtual void reservedOperation2(uint32_t value);
    virtual float getClosestHardwareGain(float gain) = 0;
    virtual bool setInputGain(float gain, uint32_t channel) = 0;
    virtual bool isGainAtMinimum() = 0;
    // Fails for a null callback or when one is registered already.
    virtual bool registerAudioCallback(void* context, RecognizerAudioCallback callback) = 0;
    virtual bool unregisterAudioCallback() = 0;
    virtual bool startInput() = 0;
    virtual bool stopInput() = 0;
    virtual bool resetInput() = 0;
    // Hand back a record the callback delivered: an LPC frame (returnInputBuffer) or a raw block
    // (returnInputBufferAlt). 2 for null, else 0.
    virtual int32_t returnInputBuffer(void* buffer) = 0;
    virtual int32_t returnInputBufferAlt(void* buffer) = 0;
    virtual uint32_t getBitsPerSample() = 0;
    virtual uint32_t getBytesPerSample() = 0;
    virtual int32_t getSpeechOutDelay() = 0;
    // Format 0 only (16-bit PCM).
    virtual bool playAudio(uint32_t format, int16_t* samples, uint32_t count) = 0;
    // True when nothing is pending within the time-out; pending gets the last count.
    virtual bool waitForOutputIdle(uint32_t timeoutMs, uint32_t& pending) = 0;
};

// Diagnostic events: each id has its format and level in the reporting code's table; the
// arguments follow the format (printf style).
class RecognizerEventInterface {
public:
    virtual bool reportEvent(uint16_t eventId, const char* format, ...)
        __attribute__((format(printf, 3, 4))) = 0;
    virtual bool reportEventLevel(uint16_t eventId, uint32_t level, const char* format, ...)
        __attribute__((format(printf, 4, 5))) = 0;
    // False when the diagnostics link has no uploader.
    virtual bool addFileToUpload(uint32_t unused, uint8_t flag, const char* fileName) = 0;
    virtual bool sendAudioFrame(const int16_t* samples, uint32_t count, uint32_t value, uint32_t sequence,
                                uint8_t streamId, uint32_t length) = 0;
    virtual bool sendPreprocessedFrame(const SYSAUDIO_AUDIO_FEATURE_DATA& frame) = 0;
    virtual bool sendTtsFrame(const int16_t* samples, uint32_t count, uint32_t value) = 0;
    virtual bool calculateFileCrc(const char* fileName) = 0;
    virtual ~RecognizerEventInterface() = default;
};

// The speech detector of a multi-microphone headset (or the wired stand-in that does nothing).
class MultiMicSpDetInterface {
public:
    virtual ~MultiMicSpDetInterface() = default;
    virtual bool reset() = 0;
    virtual bool start() = 0;
    // channelPositions: each channel's read position in the current block.
    virtual bool processFrame(std::vector<const int16_t*> channelPositions, uint32_t frameSize,
                              uint32_t frameStep, uint32_t frameNumber, float backgroundEnergy,
                              float inputGain, const uint8_t* detectorData, uint32_t sampleRate) = 0;
    virtual void setState(uint8_t state, uint32_t frame) = 0;
};

class MultiMicSpDetFactoryInterface {
public:
    virtual ~MultiMicSpDetFactoryInterface() = default;
    // Empty when the audio interface could not be asked.
    virtual std::shared_ptr<MultiMicSpDetInterface> create() = 0;
};

} // namespace Recognizer
