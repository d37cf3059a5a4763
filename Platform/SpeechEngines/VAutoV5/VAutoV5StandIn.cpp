// Stand-in "vautov5.dll": reads its language and voices from the broker text (the voice module's
// .hdr files, lines "language=", "code=", "voice=<name>,<Female|Male>", "op=", "data=<stream>",
// and "mode=<tone|speech>", "espeak=<espeak-ng language>" used when the settings file names no mode),
// opens its data stream through the adapter's data interface and synthesizes through the
// stand-in core, answering buffer requests and delivering PCM through the output callback.
#include "Platform/SpeechEngines/Common/StandInSettings.h"
#include "Platform/SpeechEngines/Common/StandInSynth.h"
#include "Platform/SpeechEngines/VAutoV5/VAutoV5Engine.h"
#include "Platform/SpeechEngines/VAutoV5/VAutoV5StandInShared.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <new>
#include <sstream>
#include <string>
#include <vector>

namespace se = DidaruzuDovodoro::Platform::SpeechEngines;

namespace {

// Class and instance use different values, so passing one kind of handle where the other is
// expected is noticed by classOf or instanceOf.
constexpr uint32_t CLASS_CHECK = 0x5641434c;    // "VACL"
constexpr uint32_t INSTANCE_CHECK = 0x5641494e; // "VAIN"

// The type is empty when the broker line gives a name without a comma.
struct VoiceEntry {
    std::u16string name;
    std::u16string type;
};

// One started engine. It is built inside memory from the adapter's heap, so it is destroyed by an
// explicit destructor call followed by that heap's free, never by delete. The initial values hold
// where the broker text has no matching line.
struct SpeechClass {
    // Kept because the adapter's tables are needed again for reading data streams and for shutting
    // down.
    VAUTO_INSTALL install{};
    std::u16string language = u"American English";
    uint16_t languageCode = 10;
    std::vector<VoiceEntry> voices;
    std::u16string operatingPoint = u"bet2";
    bool speech = false;       // "mode=speech" in the broker text
    std::string espeak = "en"; // espeak-ng language of speech mode
    void* lock = nullptr;
};

// One opened voice channel with its current parameters. It keeps a plain pointer to its
// SpeechClass, which therefore has to outlive it.
struct Instance {
    SpeechClass* owner = nullptr;
    void* adapter = nullptr;
    // Meaningful once hasDevice is true; prompts are refused before that.
    VAUTO_OUTDEVICE device{};
    bool hasDevice = false;
    std::u16string voice;
    int speed = 100;
    int pitch = 50;
    int volume = 70;
    // Atomic because vauto_ttsStop may be called from another thread while a prompt is still being
    // processed on the first.
    std::atomic<bool> stopRequested{false};
};

using se::VAutoV5Family::copyText;
using se::VAutoV5Family::failing;
using se::VAutoV5Family::injectedStatus;
using se::VAutoV5Family::toU16;

SpeechClass* classOf(VAUTO_HANDLE handle) {
    return handle.check == CLASS_CHECK ? static_cast<SpeechClass*>(handle.data) : nullptr;
}

Instance* instanceOf(VAUTO_HANDLE handle) {
    return handle.check == INSTANCE_CHECK ? static_cast<Instance*>(handle.data) : nullptr;
}

// Reads "key=value" lines. A repeated key replaces the earlier value, except "voice", which adds
// an entry per line. Unknown keys are skipped, and a null text counts as an empty one.
void parseBroker(SpeechClass& engine, const char* broker) {
    std::stringstream lines(broker ? broker : "");
    std::string line;
    while (std::getline(lines, line)) {
        // getline removes the line feed but leaves the carriage return of a CRLF file, which would
        // otherwise end up in the value.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // Splits at the first equals sign, so a value may contain further ones.
        const size_t eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        const std::string key = line.substr(0, eq);
        const std::string value = line.substr(eq + 1);
        if (key == "language")
            engine.language = toU16(value);
        else if (key == "code")
            engine.languageCode = static_cast<uint16_t>(std::stoul(value));
        else if (key == "op")
            engine.operatingPoint = toU16(value);
        else if (key == "mode")
            engine.speech = value == "speech";
        else if (key == "espeak")
            engine.espeak = value;
        else if (key == "voice") {
            // "voice=Tom,Male" gives name Tom and type Male. For "voice=Tom" the position is npos,
            // so substr takes the whole value as the name.
            const size_t comma = value.find(',');
            engine.voices.push_back({toU16(value.substr(0, comma)),
                                     comma == std::string::npos ? u"" : toU16(value.substr(comma + 1))});
        }
    }
    // Keeps the voice list from being empty when the broker text names none.
    if (engine.voices.empty())
        engine.voices.push_back({u"Samantha", u"Female"});
}

// Opens and reads each "data=" stream named by the broker text; a missing stream fails start-up.
VAUTO_STATUS readDataStreams(SpeechClass& engine, const char* broker) {
    std::stringstream lines(broker ? broker : "");
    std::string line;
    while (std::getline(lines, line)) {
        // Searching backwards from position 0 can match only at the start of the line, so this is
        // a prefix test.
        if (line.rfind("data=", 0) != 0)
            continue;
        std::string name = line.substr(5);
        if (!name.empty() && name.back() == '\r')
            name.pop_back();
        // Goes through the adapter's table instead of opening files directly, which exercises the
        // adapter's own open, read and close.
        const VAUTO_DATA_INTERFACE* data = engine.install.dataInterface;
        void* handle = nullptr;
        const VAUTO_STATUS status =
            data->open(engine.install.dataClass, engine.install.heapHandle, name.c_str(), "rb", &handle);
        se::logCall("data.open " + name + " " + std::to_string(status));
        // Streams before this one are already closed, so nothing is left open when start-up is
        // abandoned.
        if (status != VAUTO_OK)
            return status;
        // At most the first 64 bytes are read. Their number is logged and the content dropped.
        char buffer[64];
        const size_t got = data->read(buffer, 1, sizeof buffer, handle);
        se::logCall("data.read " + std::to_string(got));
        data->close(handle);
    }
    return VAUTO_OK;
}

// The settings with the broker text's mode when the settings file names none.
se::StandInSettings settingsOf(const SpeechClass& engine) {
    se::StandInSettings settings = se::currentSettings();
    // A mode named in the settings file takes precedence. The broker text can switch speech on but
    // not off, and the change is made to a local copy.
    if (settings.values.count("mode") == 0 && engine.speech)
        settings.mode = se::SynthesisMode::Speech;
    return settings;
}

// The espeak-ng voice of an instance's current parameters.
se::StandInVoice voiceOf(const Instance& opened) {
    se::StandInVoice voice;
    voice.sampleRate = 22050;
    // The language comes from the broker text of the owning class, not from the voice selected on
    // the instance.
    voice.language = opened.owner->espeak;
    voice.wordsPerMinute = se::mapRange(opened.speed, 80, 400, 120, 400);
    voice.pitch = se::mapRange(opened.pitch, 40, 80, 20, 80);
    // An instance starts at volume 70, the top of the engine's range here.
    voice.volume = se::mapRange(opened.volume, 1, 70, 10, 100);
    return voice;
}

// Hands a prompt's PCM to the output callback as it is produced: requests a buffer when samples
// are waiting, delivers it once full, and the partly filled last one at the end.
class OutputStream {
public:
    // Keeps references to the instance and the settings, so both must outlive the stream. One
    // stream serves one prompt.
    OutputStream(Instance& opened, VAUTO_HANDLE instance, const se::StandInSettings& settings)
        : opened_(opened), instance_(instance), settings_(settings) {}

    // Takes samples; false once the prompt ends early (stop or fault).
    bool write(const int16_t* samples, size_t count) {
        const auto* bytes = reinterpret_cast<const unsigned char*>(samples);
        // Counted in bytes because the receiver states its buffers in bytes.
        size_t left = count * sizeof(int16_t);
        while (left > 0 && !ended_) {
            // A buffer is requested only when samples are waiting, so a prompt without audio
            // produces no request at all.
            if (!out_.pcm && !request())
                break;
            // With 4096-byte buffers, 3000 samples are 6000 bytes: 4096 are delivered, and 1904
            // stay in a second buffer for the next write or for finish.
            const size_t n = std::min(left, capacity_ - filled_);
            std::memcpy(static_cast<unsigned char*>(out_.pcm) + filled_, bytes, n);
            bytes += n;
            left -= n;
            filled_ += n;
            if (filled_ == capacity_)
                deliver();
        }
        return !ended_;
    }

    // Delivers the partly filled buffer and the end message unless a fault ended the prompt;
    // returns the prompt's status.
    VAUTO_STATUS finish() {
        // After a stop or a fault there is no partial buffer to hand over, as the record has been
        // cleared by then.
        if (!ended_ && out_.pcm)
            deliver();
        // A fault returns its status without an end message. A stop leaves the status at VAUTO_OK,
        // so a stopped prompt still sends the end message and reports success.
        if (status_ != VAUTO_OK)
            return status_;
        VAUTO_OUTDATA none{};
        VAUTO_CALLBACK_MESSAGE end{VAUTO_MSG_END, 0, &none};
        callback(end);
        return VAUTO_OK;
    }

private:
    VAUTO_STATUS callback(VAUTO_CALLBACK_MESSAGE& message) {
        return opened_.device.callback(instance_, opened_.device.user, &message, opened_.adapter);
    }

    // Obtains the next buffer; an injected empty chunk is delivered at once and another requested.
    bool request() {
        for (;;) {
            // The stop flag is looked at here, so a stop request takes effect at the next buffer
            // request; a buffer already being filled is still delivered.
            if (opened_.stopRequested) {
                ended_ = true;
                return false;
            }
            // Cleared first so that a receiver which fills in nothing is seen as having supplied
            // no buffer.
            out_ = VAUTO_OUTDATA{};
            VAUTO_CALLBACK_MESSAGE message{VAUTO_MSG_BUFFER_REQUEST, 0, &out_};
            if (callback(message) == VAUTO_STOP) {
                out_ = VAUTO_OUTDATA{};
                ended_ = true;
                return false;
            }
            se::logCall("request " + std::to_string(out_.byteLength));
            // Two bytes is the smallest buffer that holds a 16-bit sample.
            if (!out_.pcm || out_.byteLength < 2)
                return fault(VAUTO_ERR_ARGUMENT);
            // Numbered from 1, one number for each buffer accepted, including those sent back
            // empty.
            const se::ChunkFault chunkFault = se::chunkFault(settings_, ++chunk_);
            if (chunkFault == se::ChunkFault::Fail)
                return fault(static_cast<VAUTO_STATUS>(settings_.errorOr(VAUTO_ERR_ENGINE)));
            // Rounds down to an even size so that no sample is split between buffers: 1025 becomes
            // 1024.
            capacity_ = out_.byteLength & ~1u;
            filled_ = 0;
            if (chunkFault != se::ChunkFault::Empty)
                return true;
            // Nothing has been filled yet, so this reports zero bytes. The loop then asks for
            // another buffer for the samples still waiting.
            deliver();
            if (ended_)
                return false;
        }
    }

    // Changes byteLength from the capacity offered to the bytes filled, then forgets the buffer.
    // With pcm null again, the next write has to request a new one, so a delivered buffer is not
    // written to afterwards.
    void deliver() {
        out_.byteLength = static_cast<uint32_t>(filled_);
        VAUTO_CALLBACK_MESSAGE message{VAUTO_MSG_BUFFER_DONE, 0, &out_};
        const bool stop = callback(message) == VAUTO_STOP;
        out_ = VAUTO_OUTDATA{};
        filled_ = 0;
        if (stop)
            ended_ = true;
    }

    // Returns false so that request can record the fault and leave in one statement.
    bool fault(VAUTO_STATUS status) {
        status_ = status;
        out_ = VAUTO_OUTDATA{};
        ended_ = true;
        return false;
    }

    Instance& opened_;
    VAUTO_HANDLE instance_;
    const se::StandInSettings& settings_;
    // A non-null pcm means a buffer is currently held.
    VAUTO_OUTDATA out_{};
    size_t capacity_ = 0;
    size_t filled_ = 0;
    unsigned chunk_ = 0;
    bool ended_ = false;
    VAUTO_STATUS status_ = VAUTO_OK;
};

} // namespace

extern "C" {

// Validates the install record, builds the class in adapter memory, reads the broker text and then
// the data streams. The handle is written only once all of that has succeeded, so a failed start
// leaves the caller's variable unchanged.
__attribute__((visibility("default"))) VAUTO_STATUS vauto_ttsInitialize(const VAUTO_INSTALL* install,
                                                                        VAUTO_HANDLE* speechClass) {
    const se::StandInSettings settings = se::beginSession();
    se::logCall("vauto_ttsInitialize");
    if (!install || !speechClass || install->formatVersion != VAUTO_INSTALL_VERSION ||
        !install->heapInterface || !install->critsecInterface || !install->dataInterface ||
        !install->logInterface)
        return VAUTO_ERR_ARGUMENT;
    if (settings.failInit || failing(settings, "vauto_ttsInitialize"))
        return injectedStatus(settings);
    void* memory = install->heapInterface->allocateZeroed(install->heapHandle, 1, sizeof(SpeechClass));
    if (!memory)
        return VAUTO_ERR_NO_MEMORY;
    // Zeroed memory alone is not a valid object, as the strings and the vector need their
    // constructors run.
    auto* engine = new (memory) SpeechClass();
    engine->install = *install;
    parseBroker(*engine, install->brokerInfo);
    const VAUTO_STATUS status = readDataStreams(*engine, install->brokerInfo);
    if (status != VAUTO_OK) {
        // Undoes construction and allocation by hand. The critical section is created further
        // down, so there is none to destroy yet.
        engine->~SpeechClass();
        install->heapInterface->free(install->heapHandle, memory);
        return status;
    }
    install->critsecInterface->create(nullptr, &engine->lock);
    install->logInterface->diagnostic(install->logHandle, 1, "stand-in engine started");
    *speechClass = VAUTO_HANDLE{engine, CLASS_CHECK};
    return VAUTO_OK;
}

// Instances hold a pointer to this class, so they should be closed first.
__attribute__((visibility("default"))) VAUTO_STATUS vauto_ttsUnInitialize(VAUTO_HANDLE speechClass) {
    se::logCall("vauto_ttsUnInitialize");
    SpeechClass* engine = classOf(speechClass);
    if (!engine)
        return VAUTO_ERR_NULL_CLASS;
    // Copied out because the destructor ends the life of the record inside the engine, while its
    // heap table is still needed to free the memory.
    const VAUTO_INSTALL install = engine->install;
    install.critsecInterface->destroy(engine->lock);
    engine->~SpeechClass();
    install.heapInterface->free(install.heapHandle, engine);
    return VAUTO_OK;
}

__attribute__((visibility("default"))) VAUTO_STATUS vauto_ttsOpen(VAUTO_HANDLE speechClass, void* heapHandle,
                                                                  void* logHandle, VAUTO_HANDLE* instance,
                                                                  void* adapter) {
    (void)heapHandle;
    (void)logHandle;
    se::logCall("vauto_ttsOpen");
    SpeechClass* engine = classOf(speechClass);
    if (!engine || !instance)
        return VAUTO_ERR_ARGUMENT;
    if (failing(se::currentSettings(), "vauto_ttsOpen"))
        return injectedStatus(se::currentSettings());
    // Allocated with plain new rather than from the heap handle passed in, which is why
    // vauto_ttsClose can use delete.
    auto* opened = new (std::nothrow) Instance();
    if (!opened)
        return VAUTO_ERR_NO_MEMORY;
    opened->owner = engine;
    opened->adapter = adapter;
    if (settingsOf(*engine).mode == se::SynthesisMode::Speech) {
        // The voice loads now rather than at the first prompt; a failure shows at that prompt.
        try {
            se::prepareSpeech(voiceOf(*opened));
        } catch (const std::exception&) {
        }
    }
    *instance = VAUTO_HANDLE{opened, INSTANCE_CHECK};
    return VAUTO_OK;
}

// A handle that does not carry the instance check gives a null pointer, for which delete does
// nothing; the result is VAUTO_OK either way.
__attribute__((visibility("default"))) VAUTO_STATUS vauto_ttsClose(VAUTO_HANDLE instance) {
    se::logCall("vauto_ttsClose");
    delete instanceOf(instance);
    return VAUTO_OK;
}

__attribute__((visibility("default"))) VAUTO_STATUS vauto_ttsSetOutDevice(VAUTO_HANDLE instance,
                                                                          const VAUTO_OUTDEVICE* device) {
    Instance* opened = instanceOf(instance);
    // The callback is required here because OutputStream calls it without testing it.
    if (!opened || !device || !device->callback)
        return VAUTO_ERR_ARGUMENT;
    if (failing(se::currentSettings(), "vauto_ttsSetOutDevice"))
        return injectedStatus(se::currentSettings());
    opened->device = *device;
    opened->hasDevice = true;
    return VAUTO_OK;
}

// Works synchronously: the buffers and the end message are passed to the callback before this
// returns, and the result is the prompt's final status.
__attribute__((visibility("default"))) VAUTO_STATUS vauto_ttsProcessText2Speech(VAUTO_HANDLE instance,
                                                                                const VAUTO_INTEXT* text) {
    Instance* opened = instanceOf(instance);
    if (!opened || !text || !text->text || !opened->hasDevice)
        return VAUTO_ERR_ARGUMENT;
    const se::StandInSettings settings = settingsOf(*opened->owner);
    // byteSize may include the terminator. For "Hi" it is 6, giving 3 code units, and the loop
    // below strips the trailing zero to leave 2.
    std::u16string prompt(text->text, text->byteSize / 2);
    while (!prompt.empty() && prompt.back() == 0)
        prompt.pop_back();
    const std::string utf8 = se::utf8FromUtf16(prompt);
    se::logCall("vauto_ttsProcessText2Speech " + utf8);
    if (failing(settings, "vauto_ttsProcessText2Speech"))
        return injectedStatus(settings);

    const se::StandInVoice voice = voiceOf(*opened);
    // Cleared at the start of each prompt, so a stop that arrives between prompts does not cancel
    // the next one.
    opened->stopRequested = false;
    OutputStream output(*opened, instance, settings);
    // An empty prompt skips synthesis and goes straight to finish, which sends just the end
    // message.
    if (!utf8.empty())
        se::synthesizeStreaming(utf8, voice, settings, [&output](const int16_t* pcm, size_t count) {
            // A false result tells the synthesizer that no more samples are wanted.
            return output.write(pcm, count);
        });
    return output.finish();
}

// Sets the flag and returns without waiting; the prompt ends inside its own
// vauto_ttsProcessText2Speech call. An unknown handle is ignored and still answered with VAUTO_OK.
__attribute__((visibility("default"))) VAUTO_STATUS vauto_ttsStop(VAUTO_HANDLE instance) {
    if (Instance* opened = instanceOf(instance))
        opened->stopRequested = true;
    return VAUTO_OK;
}

// Accepted without effect, as is vauto_ttsResume: output is paced by how quickly the callback
// returns.
__attribute__((visibility("default"))) VAUTO_STATUS vauto_ttsPause(VAUTO_HANDLE) {
    return VAUTO_OK;
}
__attribute__((visibility("default"))) VAUTO_STATUS vauto_ttsResume(VAUTO_HANDLE) {
    return VAUTO_OK;
}

__attribute__((visibility("default"))) VAUTO_STATUS
vauto_ttsSetParamList(VAUTO_HANDLE instance, const VAUTO_PARAM* params, uint16_t count) {
    // The work is done by code shared with the engine family. It receives the entry point's name
    // and a null instance when the handle is not one.
    return se::VAutoV5Family::setParamList("vauto_ttsSetParamList", instanceOf(instance), params, count);
}

__attribute__((visibility("default"))) VAUTO_STATUS
vauto_ttsGetParamList(VAUTO_HANDLE instance, VAUTO_PARAM* params, uint16_t count) {
    return se::VAutoV5Family::getParamList("vauto_ttsGetParamList", instanceOf(instance), params, count, 22);
}

// Refused outright, and the caller's resource handle is not written.
__attribute__((visibility("default"))) VAUTO_STATUS vauto_ttsResourceLoad(VAUTO_HANDLE, const char*, uint32_t,
                                                                          const void*, VAUTO_HANDLE*) {
    return VAUTO_ERR_ARGUMENT;
}
__attribute__((visibility("default"))) VAUTO_STATUS vauto_ttsResourceUnload(VAUTO_HANDLE, VAUTO_HANDLE) {
    return VAUTO_ERR_ARGUMENT;
}

__attribute__((visibility("default"))) VAUTO_STATUS
vauto_ttsGetLanguageList(VAUTO_HANDLE speechClass, VAUTO_LANGUAGE* list, uint16_t* count) {
    return se::VAutoV5Family::getLanguageList("vauto_ttsGetLanguageList", classOf(speechClass), list, count);
}

__attribute__((visibility("default"))) VAUTO_STATUS vauto_ttsGetVoiceList(VAUTO_HANDLE speechClass,
                                                                          const char16_t* language, uint32_t,
                                                                          VAUTO_VOICE* list,
                                                                          uint16_t* count) {
    return se::VAutoV5Family::getVoiceList("vauto_ttsGetVoiceList", classOf(speechClass), language, list,
                                           count);
}

__attribute__((visibility("default"))) VAUTO_STATUS
vauto_ttsGetSpeechDBList(VAUTO_HANDLE speechClass, const char16_t* language, uint32_t languageCode,
                         const char16_t* voice, VAUTO_SPEECHDB* list, uint16_t* count) {
    return se::VAutoV5Family::getSpeechDbList("vauto_ttsGetSpeechDBList", classOf(speechClass), language,
                                              languageCode, voice, list, count, 22);
}

// Reports success with an empty list; a null count is tolerated.
__attribute__((visibility("default"))) VAUTO_STATUS vauto_ttsGetFileList(VAUTO_HANDLE, void*,
                                                                         uint16_t* count) {
    if (count)
        *count = 0;
    return VAUTO_OK;
}
__attribute__((visibility("default"))) VAUTO_STATUS vauto_ttsGetLipSyncInfo(VAUTO_HANDLE, void*) {
    return VAUTO_ERR_ARGUMENT;
}

} // extern "C"
