// The terminal's implementations of the engine's host interfaces: files in two folders (flash
// and RAM), the adaptation controller, audio input over SYSAUDIO, diagnostic events forwarded to
// the diagnostics link and the wired multi-microphone speech detector.
#pragma once

#include "lib_vextrel/SYSAUDIO/SYSAUDIO.h"
#include "lib_vextrel/recognit/base/HostInterfaces.h"

#include <functional>
#include <mutex>
#include <string>

namespace Recognizer {

class VextrelRecognizerConfigurationInterfaceImpl : public RecognizerConfigurationInterface {
public:
    VextrelRecognizerConfigurationInterfaceImpl(
        std::shared_ptr<RecognizerFileIOInterface> fileIO,
        std::shared_ptr<RecognizerAdaptationControllerInterface> adaptation,
        std::shared_ptr<RecognizerAudioInputInterface> audioInput,
        std::shared_ptr<RecognizerEventInterface> events,
        std::shared_ptr<MultiMicSpDetFactoryInterface> multiMicFactory);
    ~VextrelRecognizerConfigurationInterfaceImpl() override;

    // "GarbageModel.Extension" (default "gsz") and "Template.ExtSuffix" (default "t") of the
    // terminal, device type and qualifier; read at construction.
    const char* getGarbageModelExtension() override;
    const char* getTemplateExtensionSuffix() override;
    const char* getDeviceType() override;
    const char* getPlatformText() override;
    std::shared_ptr<RecognizerFileIOInterface> getFileIO() override;
    std::shared_ptr<RecognizerAdaptationControllerInterface> getAdaptationController() override;
    std::shared_ptr<RecognizerAudioInputInterface> getAudioInput() override;
    std::shared_ptr<RecognizerEventInterface> getEventInterface() override;
    std::shared_ptr<MultiMicSpDetFactoryInterface> getMultiMicSpDetFactory() override;

private:
    std::shared_ptr<RecognizerFileIOInterface> fileIO;
    std::shared_ptr<RecognizerAdaptationControllerInterface> adaptationController;
    std::shared_ptr<RecognizerAudioInputInterface> audioInput;
    std::shared_ptr<RecognizerEventInterface> eventInterface;
    std::shared_ptr<MultiMicSpDetFactoryInterface> multiMicFactory;
    std::string garbageModelExtension;
    std::string templateExtensionSuffix;
    std::string deviceType;
};

// Files of the persistent (flash) and the non-persistent (RAM) folder. A name must be a plain
// file name (encoded with encodeName): one holding '/' or '\\', a ".." component, or nothing is
// refused. Patterns of deleteMatching follow the same rule.
class VextrelRecognizerFileIOInterfaceImpl : public RecognizerFileIOInterface {
public:
    VextrelRecognizerFileIOInterfaceImpl(std::string flashFolder, std::string ramFolder);

    bool read(FILE* file, void* buffer, uint32_t bytes, uint32_t& got) override;
    bool write(FILE* file, const void* buffer, uint32_t bytes, uint32_t& written) override;
    bool close(FILE* file) override;
    bool exists(const char* name, bool persistent) override;
    bool deleteMatching(const char* pattern, bool persistent) override;
    void encodeName(char* out, const char* in, uint32_t& size) override;
    void decodeName(char* out, const char* in, uint32_t& size) override;
    bool rename(const char* oldName, const char* newName, bool persistent) override;
    bool remove(const char* name, bool persistent) override;
    FILE* open(const char* name, const char* mode, bool persistent) override;
    uint32_t getSize(const char* name, bool persistent) override;
    bool replace(const char* name, const void* bytes, uint32_t size, bool persistent) override;
    // Through the foundation's writer of arriving and recorded files.
    std::unique_ptr<RecognizerIncomingFile> createIncoming(const char* name, unsigned mode,
                                                           bool persistent) override;
    void removeDeadWritersFiles(bool persistent) override;
    FILE* openWide(const wchar_t* name, const wchar_t* mode, bool persistent);

    // The full path of a name in its folder; empty when the name is refused.
    std::string fullPath(const char* name, bool persistent) const;
    static bool isPlainFileName(const char* name);

private:
    std::string flashFolder;
    std::string ramFolder;
};

class VextrelRecognizerAdaptationControllerInterfaceImpl : public RecognizerAdaptationControllerInterface {
public:
    void setResourceReserves(uint32_t, uint32_t, uint32_t) override {}
    bool isAdaptationSupported() override { return true; }
    bool mayAdaptNow() override { return true; }
    void adaptationRefused() override;
};

// Audio input over SYSAUDIO: raw packets become audio blocks for the registered callback, and
// come back to SYSAUDIO when the consumer returns the block.
class VextrelRecognizerAudioInputInterfaceImpl : public RecognizerAudioInputInterface {
public:
    VextrelRecognizerAudioInputInterfaceImpl();
    ~VextrelRecognizerAudioInputInterfaceImpl() override;

    uint32_t getSampleRate() override;
    uint32_t getChannelCount(uint32_t channel) override;
    uint32_t getBitsPerSampleFormat() override;
    uint32_t getFrameStepSize() override;
    float getClosestHardwareGain(float gain) override;
    bool setInputGain(float gain, uint32_t channel) override;
    bool isGainAtMinimum() override;
    bool registerAudioCallback(void* context, RecognizerAudioCallback callback) override;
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
    uint32_t getMaxBufferSize();

private:
    static void onSysaudioRecord(const SYSAUDIO_CONSUMER_RECORD* record, void* context);

    std::mutex mutex;
    RecognizerAudioCallback callback = nullptr;
    void* callbackContext = nullptr;
};

// The recognizer's diagnostics go to the diagnostics link: events, uploads, the captured audio,
// feature and speech frames, and the speech-detected state; each answers true when the link's call
// returned 0.
class VextrelRecognizerEventInterfaceImpl : public RecognizerEventInterface {
public:
    bool reportEvent(uint16_t eventId, const char* format, ...) override
        __attribute__((format(printf, 3, 4)));
    bool reportEventLevel(uint16_t eventId, uint32_t level, const char* format, ...) override
        __attribute__((format(printf, 4, 5)));
    bool addFileToUpload(uint32_t unused, uint8_t flag, const char* fileName) override;
    bool sendAudioFrame(const int16_t* samples, uint32_t count, uint32_t value, uint32_t sequence,
                        uint8_t streamId, uint32_t length) override;
    bool sendPreprocessedFrame(const SYSAUDIO_AUDIO_FEATURE_DATA& frame) override;
    bool sendTtsFrame(const int16_t* samples, uint32_t count, uint32_t value) override;
    bool calculateFileCrc(const char* fileName) override;
    void setSpeechDetectedState(uint8_t state, uint32_t frame);
};

// The wired headset has no speech detector of its own: everything succeeds and changes nothing.
class WiredMultiMicSpDetImpl : public MultiMicSpDetInterface {
public:
    bool reset() override { return true; }
    bool start() override { return true; }
    bool processFrame(std::vector<const int16_t*> channelPositions, uint32_t, uint32_t, uint32_t, float,
                      float, const uint8_t*, uint32_t) override;
    void setState(uint8_t, uint32_t) override {}
};

// Asks the audio interface whether it detects speech itself. Only the wired detector exists so
// far: an interface that answers yes gets none (logged); a failed question asserts "FALSE".
class VextrelMultiMicSpDetFactoryImpl : public MultiMicSpDetFactoryInterface {
public:
    using SupportQuestion = std::function<bool(bool* supported)>;
    // Empty: the terminal bridge's QXLD_GetAISupportFeatures.
    explicit VextrelMultiMicSpDetFactoryImpl(SupportQuestion question = {});
    std::shared_ptr<MultiMicSpDetInterface> create() override;

private:
    SupportQuestion question;
};

// The terminal's set: files in the terminal's flash and RAM roots, SYSAUDIO input.
std::shared_ptr<RecognizerConfigurationInterface> createVextrelHostInterfaces();

} // namespace Recognizer
