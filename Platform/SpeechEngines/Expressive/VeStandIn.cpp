// Stand-in for the Expressive engine library ("ve.dll" -> ve.so): the 17 entry points, synthesis
// through the stand-in core, output through the adapter's output function in buffers it provides.
// Settings (besides the core's keys):
//   fail_init -> ve_ttsInitialize fails; fail_load -> ve_ttsOpen fails (error_code, else 0x80000100)
//   fail_chunk / zero_chunk   ve_ttsProcessText2Speech fails at / empties that buffer
//   ve_voices = n             voices reported (default 2: "Female" then "Male")
//   ve_voice1_type, ve_voice2_type   voice types ("Female", "Male" or anything else)
//   ve_voice_model            parameter 19's text (default "bet3")
//   ve_fail_param = id        ve_ttsSetParamList fails when the list holds that id
//   ve_open_resource = name   ve_ttsInitialize opens that data resource and logs what it read
//   espeak_language           espeak-ng language of the speech mode (default "en")
#include "Platform/SpeechEngines/Common/StandInSettings.h"
#include "Platform/SpeechEngines/Common/StandInSynth.h"
#include "Platform/SpeechEngines/Expressive/VeEngine.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

namespace se = DidaruzuDovodoro::Platform::SpeechEngines;

namespace {

// The two tags differ, so a class handle passed where an instance is expected is turned away
// instead of being cast to the wrong type.
constexpr uint32_t CLASS_CHECK = 0x5645434Cu;    // "VECL"
constexpr uint32_t INSTANCE_CHECK = 0x56454953u; // "VEIS"
constexpr uint32_t ERR_INVALID = 0x80000007u;
constexpr uint32_t ERR_INJECTED = 0x80000100u;

// Allocated from the caller's heap through the install callbacks. The install pointer is borrowed;
// the mutex is created and destroyed together with this record.
struct EngineClass {
    VeInstallInfo* install;
    void* mutex;
};

// Made by allocZeroed without a constructor, so its fields must stay plain data for which all zero
// bits are a valid start. Until set, voice and voiceModel are empty strings and device.output is
// null.
struct Instance {
    EngineClass* engineClass;
    uint16_t volume;
    uint16_t rate;
    uint16_t pitch;
    char voice[128];
    char voiceModel[128];
    VeOutputDevice device;
    void* adapter; // handed back to the output function
};

// Uses the error code from the settings if there is one, otherwise ERR_INJECTED.
uint32_t injected(const se::StandInSettings& s) {
    return static_cast<uint32_t>(s.errorOr(ERR_INJECTED));
}

// Returns null for a wrong tag without touching data, and also when data itself is null, so
// callers need a single test before they answer ERR_INVALID.
Instance* instanceOf(void* data, uint32_t check) {
    return check == INSTANCE_CHECK ? static_cast<Instance*>(data) : nullptr;
}

EngineClass* classOf(void* data, uint32_t check) {
    return check == CLASS_CHECK ? static_cast<EngineClass*>(data) : nullptr;
}

// strncpy adds no terminator when the text fills the space, so the last byte is set by hand. A
// 128-byte field keeps at most 127 bytes of text. capacity must be at least 1.
void copyText(char* out, size_t capacity, const std::string& text) {
    std::strncpy(out, text.c_str(), capacity - 1);
    out[capacity - 1] = '\0';
}

// Exercises the caller's data callbacks once: open, one read, close. A failure only shows up as a
// non-zero code in the log line and does not make ve_ttsInitialize fail.
void openResource(VeInstallInfo* install, const std::string& name) {
    void* stream = nullptr;
    const uint32_t rc =
        install->dataInterface->open(install->dataClass, install->heapHandle, name.c_str(), "rb", &stream);
    uint32_t bytes = 0;
    if (rc == 0 && stream) {
        char buffer[256];
        // Item size 1 and count 256 ask for up to 256 bytes; a longer resource is read only in
        // part.
        bytes = install->dataInterface->read(buffer, 1, sizeof buffer, stream);
        install->dataInterface->close(stream);
    }
    se::logCall("resource " + name + " " + std::to_string(rc) + " " + std::to_string(bytes));
}

} // namespace

extern "C" {

// The handle is written as the last step, so classOut is untouched on each error return. The
// interface pointers are checked before the first callback is used.
__attribute__((visibility("default"))) uint32_t ve_ttsInitialize(VeInstallInfo* install,
                                                                 VeEngineHandle* classOut) {
    // This call opens the session; the later entry points get their settings through
    // currentSettings.
    const auto s = se::beginSession();
    se::logCall("ve_ttsInitialize");
    if (!install || !classOut || install->formatVersion != VE_INSTALL_FORMAT_VERSION ||
        !install->heapInterface || !install->critsecInterface || !install->logInterface ||
        !install->dataInterface)
        return ERR_INVALID;
    if (s.failInit)
        return injected(s);
    auto* engineClass = static_cast<EngineClass*>(
        install->heapInterface->allocZeroed(install->heapHandle, 1, sizeof(EngineClass)));
    if (!engineClass)
        return 0x8000000Au;
    // From here on the class depends on the caller's record, because the callbacks are fetched
    // through this pointer each time.
    engineClass->install = install;
    install->critsecInterface->create(nullptr, nullptr, &engineClass->mutex);
    const char* keys[] = {"component"};
    const char* values[] = {"standin"};
    install->logInterface->message(install->logHandle, 1, 1, keys, values);
    if (const std::string resource = s.value("ve_open_resource"); !resource.empty())
        openResource(install, resource);
    classOut->data = engineClass;
    classOut->check = CLASS_CHECK;
    return 0;
}

__attribute__((visibility("default"))) uint32_t ve_ttsUnInitialize(void* classData, uint32_t classCheck) {
    se::logCall("ve_ttsUnInitialize");
    EngineClass* engineClass = classOf(classData, classCheck);
    if (!engineClass)
        return ERR_INVALID;
    VeInstallInfo* install = engineClass->install;
    // The mutex handle is stored in the record, so it has to be destroyed before the record is
    // freed.
    install->critsecInterface->destroy(engineClass->mutex);
    install->heapInterface->free(install->heapHandle, engineClass);
    return 0;
}

// The new instance points back to its class, so the class must outlive it. The adapter pointer is
// not interpreted, only stored for the output function.
__attribute__((visibility("default"))) uint32_t ve_ttsOpen(void* classData, uint32_t classCheck, void* heap,
                                                           void* log, VeEngineHandle* instanceOut,
                                                           void* adapter) {
    (void)log;
    se::logCall("ve_ttsOpen");
    const auto s = se::currentSettings();
    EngineClass* engineClass = classOf(classData, classCheck);
    if (!engineClass || !instanceOut)
        return ERR_INVALID;
    if (s.failLoad)
        return injected(s);
    auto* instance =
        static_cast<Instance*>(engineClass->install->heapInterface->allocZeroed(heap, 1, sizeof(Instance)));
    if (!instance)
        return 0x8000000Au;
    instance->engineClass = engineClass;
    // These defaults come out as neutral values in ve_ttsProcessText2Speech: volume 70 becomes
    // 100, rate 100 becomes 175 words per minute and pitch 100 becomes 50.
    instance->volume = 70;
    instance->rate = 100;
    instance->pitch = 100;
    instance->adapter = adapter;
    instanceOut->data = instance;
    instanceOut->check = INSTANCE_CHECK;
    return 0;
}

__attribute__((visibility("default"))) uint32_t ve_ttsClose(void* instData, uint32_t instCheck) {
    se::logCall("ve_ttsClose");
    Instance* instance = instanceOf(instData, instCheck);
    if (!instance)
        return ERR_INVALID;
    // The heap callbacks are reached through the class, which is why instances must be closed
    // before ve_ttsUnInitialize.
    VeInstallInfo* install = instance->engineClass->install;
    install->heapInterface->free(install->heapHandle, instance);
    return 0;
}

__attribute__((visibility("default"))) uint32_t ve_ttsSetOutDevice(void* instData, uint32_t instCheck,
                                                                   VeOutputDevice* device) {
    se::logCall("ve_ttsSetOutDevice");
    Instance* instance = instanceOf(instData, instCheck);
    if (!instance || !device || !device->output)
        return ERR_INVALID;
    // Copies the two pointers, so the caller's VeOutputDevice may go out of scope after this call.
    // A later call replaces the device.
    instance->device = *device;
    return 0;
}

// Works synchronously: synthesis finishes first, then the output function is called from this same
// thread, and the call returns after the last message. ve_ttsSetOutDevice must have been called
// before, otherwise the answer is ERR_INVALID.
__attribute__((visibility("default"))) uint32_t ve_ttsProcessText2Speech(void* instData, uint32_t instCheck,
                                                                         VeTextInput* input) {
    const auto s = se::currentSettings();
    Instance* instance = instanceOf(instData, instCheck);
    if (!instance || !input || !input->text || !instance->device.output)
        return ERR_INVALID;
    // Removes the terminator from the count: 12 bytes give 12 / 2 - 1 = 5 units. Sizes below 2 are
    // treated as empty text, since the unsigned subtraction would otherwise wrap to a huge length.
    const size_t units = input->sizeBytes >= 2 ? input->sizeBytes / 2 - 1 : 0;
    const std::string text = se::utf8FromUtf16(std::u16string(input->text, units));
    se::logCall("ve_ttsProcessText2Speech " + text);

    se::StandInVoice voice;
    voice.sampleRate = 22050;
    voice.language = s.value("espeak_language", "en");
    // Only the exact name "Ivan" selects the male voice. Any other name, and an instance whose
    // voice was never set, speaks as female.
    voice.gender = std::string(instance->voice) == "Ivan" ? se::VoiceGender::Male : se::VoiceGender::Female;
    // Integer arithmetic maps the engine's scales to the core's: rate 150 gives 150 * 175 / 100 =
    // 262, pitch 80 gives 40, and volume 35 gives 50. Volumes above 70 exceed 100; for example,
    // 100 gives 142.
    voice.wordsPerMinute = instance->rate * 175 / 100;
    voice.pitch = instance->pitch / 2;
    voice.volume = instance->volume * 100 / 70;
    const std::vector<int16_t> pcm = se::synthesize(text, voice, s);

    VeEngineHandle handle{instData, instCheck};
    VeOutputContext* context = instance->device.context;
    const auto* bytes = reinterpret_cast<const unsigned char*>(pcm.data());
    const size_t total = pcm.size() * sizeof(int16_t);
    size_t offset = 0;
    // chunk starts at 1 and counts buffers, not bytes, because chunkFault selects a fault by that
    // number. With no audio the loop is skipped and only the end-of-prompt message is sent.
    for (unsigned chunk = 1; offset < total; ++chunk) {
        // A fresh zeroed block for each round means that a receiver which supplies no buffer
        // leaves data null and is caught below. The result of the request call itself is not
        // looked at.
        VeBufferBlock block{};
        VeOutputMessage request{VE_MSG_BUFFER_REQUEST, 0, &block};
        instance->device.output(handle.data, handle.check, context, &request, instance->adapter);
        if (!block.data || block.byteCount < 2)
            return ERR_INVALID;
        const se::ChunkFault fault = se::chunkFault(s, chunk);
        // The injected error comes after the request, so the receiver has supplied a buffer for
        // which no done message arrives.
        if (fault == se::ChunkFault::Fail)
            return injected(s);
        // Clearing the lowest bit keeps 16-bit samples whole: a capacity of 4097 is used as 4096.
        // With 10000 bytes in all and 8192 already sent, the last buffer gets 1808.
        size_t n = std::min<size_t>(block.byteCount & ~1u, total - offset);
        // The done message then reports 0 bytes and offset stays put, so the audio meant for this
        // buffer moves on to the next one and nothing is lost.
        if (fault == se::ChunkFault::Empty)
            n = 0;
        std::memcpy(block.data, bytes + offset, n);
        offset += n;
        block.byteCount = static_cast<uint32_t>(n);
        VeOutputMessage done{VE_MSG_BUFFER_DONE, 0, &block};
        // Only this exact value stops the prompt; other results, error codes included, let it go
        // on. A stop counts as success and skips the end-of-prompt message.
        if (instance->device.output(handle.data, handle.check, context, &done, instance->adapter) ==
            VE_OUTPUT_STOP) {
            se::logCall("stopped");
            return 0;
        }
    }
    VeOutputMessage end{VE_MSG_END_OF_PROMPT, 0, nullptr};
    instance->device.output(handle.data, handle.check, context, &end, instance->adapter);
    return 0;
}

// Stop, pause and resume accept any handle and change nothing. A running prompt ends early only
// when the output function returns VE_OUTPUT_STOP or an error exit is taken.
__attribute__((visibility("default"))) uint32_t ve_ttsStop(void*, uint32_t) {
    return 0;
}
__attribute__((visibility("default"))) uint32_t ve_ttsPause(void*, uint32_t) {
    return 0;
}
__attribute__((visibility("default"))) uint32_t ve_ttsResume(void*, uint32_t) {
    return 0;
}

// Entries are applied in list order. If the injected failure hits a later entry, the earlier ones
// stay in force, and no log line appears because it is written only after the loop.
__attribute__((visibility("default"))) uint32_t ve_ttsSetParamList(void* instData, uint32_t instCheck,
                                                                   VeParam* params, uint32_t count) {
    const auto s = se::currentSettings();
    Instance* instance = instanceOf(instData, instCheck);
    if (!instance || !params)
        return ERR_INVALID;
    const unsigned failId = static_cast<unsigned>(s.number("ve_fail_param", 0));
    std::string line = "ve_ttsSetParamList";
    for (uint32_t i = 0; i < count; ++i) {
        const VeParam& p = params[i];
        if (failId != 0 && p.id == failId)
            return injected(s);
        const bool isText =
            p.id == VE_PARAM_LANGUAGE || p.id == VE_PARAM_VOICE || p.id == VE_PARAM_VOICE_MODEL;
        // Builds a line such as "ve_ttsSetParamList 3=120 8=Ivan". strnlen limits the logged text
        // to the 128 bytes of the field, even without a terminator.
        line += " " + std::to_string(p.id) + "=" +
                (isText ? std::string(p.value.text, strnlen(p.value.text, sizeof p.value.text))
                        : std::to_string(p.value.number));
        switch (p.id) {
        case VE_PARAM_VOLUME:
            instance->volume = p.value.number;
            break;
        case VE_PARAM_RATE:
            instance->rate = p.value.number;
            break;
        case VE_PARAM_PITCH:
            instance->pitch = p.value.number;
            break;
        case VE_PARAM_VOICE:
            copyText(instance->voice, sizeof instance->voice, p.value.text);
            break;
        case VE_PARAM_VOICE_MODEL:
            copyText(instance->voiceModel, sizeof instance->voiceModel, p.value.text);
            break;
        // Frequency, language and unknown ids are accepted and logged but not stored. The audio is
        // 22050 Hz whatever frequency is asked for.
        default:
            break;
        }
    }
    se::logCall(line);
    return 0;
}

// Fills in the value for each id the caller has put in the list. Unlike the setter it rejects ids
// it does not handle, VE_PARAM_VOICE among them, and entries before the rejected one are already
// filled in.
__attribute__((visibility("default"))) uint32_t ve_ttsGetParamList(void* instData, uint32_t instCheck,
                                                                   VeParam* params, uint32_t count) {
    Instance* instance = instanceOf(instData, instCheck);
    if (!instance || !params)
        return ERR_INVALID;
    for (uint32_t i = 0; i < count; ++i) {
        VeParam& p = params[i];
        switch (p.id) {
        case VE_PARAM_VOLUME:
            p.value.number = instance->volume;
            break;
        case VE_PARAM_RATE:
            p.value.number = instance->rate;
            break;
        case VE_PARAM_PITCH:
            p.value.number = instance->pitch;
            break;
        case VE_PARAM_VOICE_MODEL:
            // The text is empty until the model has been set; ve_voice_model does not feed this
            // value.
            copyText(p.value.text, sizeof p.value.text, instance->voiceModel);
            break;
        default:
            return ERR_INVALID;
        }
    }
    return 0;
}

// Resources are refused whatever the arguments, and resourceOut is not written.
__attribute__((visibility("default"))) uint32_t ve_ttsResourceLoad(void*, uint32_t, const char*, uint32_t,
                                                                   const void*, void*) {
    return ERR_INVALID;
}
__attribute__((visibility("default"))) uint32_t ve_ttsResourceUnload(void*, uint32_t, void*) {
    return ERR_INVALID;
}

__attribute__((visibility("default"))) uint32_t
ve_ttsGetLanguageList(void* classData, uint32_t classCheck, VeLanguageInfo* languages, uint32_t* count) {
    se::logCall("ve_ttsGetLanguageList");
    // *count is the capacity on entry and must be at least 1; on success it becomes the number of
    // entries.
    if (!classOf(classData, classCheck) || !languages || !count || *count == 0)
        return ERR_INVALID;
    std::memset(languages, 0, sizeof(VeLanguageInfo));
    copyText(languages[0].name, sizeof languages[0].name, "Bulgarian");
    languages[0].value = 7;
    *count = 1;
    return 0;
}

__attribute__((visibility("default"))) uint32_t ve_ttsGetVoiceList(void* classData, uint32_t classCheck,
                                                                   const char* language, uint32_t zero,
                                                                   VeVoiceInfo* voices, uint16_t* count) {
    (void)zero;
    const auto s = se::currentSettings();
    se::logCall(std::string("ve_ttsGetVoiceList ") + (language ? language : "(null)"));
    if (!classOf(classData, classCheck) || !voices || !count || !language)
        return ERR_INVALID;
    const int wanted = s.number("ve_voices", 2);
    // The clamp turns a negative setting into 0 and keeps the number within the caller's capacity:
    // ve_voices = 2 with room for 1 reports 1.
    const uint16_t n = static_cast<uint16_t>(std::clamp(wanted, 0, static_cast<int>(*count)));
    // "Ivan" must match the name tested in ve_ttsProcessText2Speech. The types below are only
    // reported: changing ve_voice2_type does not change how Ivan sounds.
    const char* names[] = {"Kalina", "Ivan", "Third"};
    const std::string types[] = {s.value("ve_voice1_type", "Female"), s.value("ve_voice2_type", "Male"),
                                 "Female"};
    for (uint16_t i = 0; i < n && i < 3; ++i) {
        std::memset(&voices[i], 0, sizeof(VeVoiceInfo));
        copyText(voices[i].language, sizeof voices[i].language, language);
        copyText(voices[i].name, sizeof voices[i].name, names[i]);
        copyText(voices[i].type, sizeof voices[i].type, types[i]);
    }
    *count = n;
    return 0;
}

// Gives the same single entry for any language and voice; both must be non-null but are not
// matched against the lists. value is only logged.
__attribute__((visibility("default"))) uint32_t ve_ttsGetSpeechDBList(void* classData, uint32_t classCheck,
                                                                      const char* language, uint32_t value,
                                                                      const char* voice, VeSpeechDbInfo* dbs,
                                                                      uint32_t* count) {
    const auto s = se::currentSettings();
    se::logCall(std::string("ve_ttsGetSpeechDBList ") + (voice ? voice : "(null)") + " " +
                std::to_string(value));
    if (!classOf(classData, classCheck) || !language || !voice || !dbs || !count || *count == 0)
        return ERR_INVALID;
    std::memset(dbs, 0, sizeof(VeSpeechDbInfo));
    copyText(dbs[0].voiceModel, sizeof dbs[0].voiceModel, s.value("ve_voice_model", "bet3"));
    *count = 1;
    return 0;
}

__attribute__((visibility("default"))) uint32_t ve_ttsGetLipSyncInfo(void*, uint32_t, void*) {
    return ERR_INVALID;
}

} // extern "C"
