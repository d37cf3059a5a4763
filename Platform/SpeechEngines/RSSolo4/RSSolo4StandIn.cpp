// Stand-in "rssoloapiu.dll". Settings keys: rss_language (first language record, default
// "American English"), rss_voice, rss_voice_type ("female"), rss_reduction. The call log gets
// every parameter and the prompt text bytes in hexadecimal.
#include "Platform/SpeechEngines/Common/CodePage.h"
#include "Platform/SpeechEngines/Common/StandInSettings.h"
#include "Platform/SpeechEngines/Common/StandInSynth.h"
#include "Platform/SpeechEngines/RSSolo4/RSSolo4Engine.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <sstream>
#include <string>
#include <vector>

namespace se = DidaruzuDovodoro::Platform::SpeechEngines;

namespace {

constexpr uint32_t CLASS_CHECK = 0x5253434c;
constexpr uint32_t INSTANCE_CHECK = 0x5253494e;

struct SpeechClass {
    std::string language;
};

struct Instance {
    SpeechClass* owner = nullptr;
    void* user = nullptr;
    SSFT_OUTDEVICE device{};
    std::string text; // UTF-8 of the current prompt
    bool hasText = false;
    int charType = 2;
    int speed = 50, pitch = 50, volume = 80;
    bool stopRequested = false;
};

bool failing(const se::StandInSettings& settings, const char* entry) {
    return settings.failsCall(entry);
}

SSFT_STATUS injected(const se::StandInSettings& s) {
    return static_cast<SSFT_STATUS>(s.errorOr(SSFT_ERR_ENGINE));
}

void copyText(char16_t* destination, size_t capacity, const std::string& ascii) {
    const size_t n = std::min(capacity - 1, ascii.size());
    for (size_t i = 0; i < n; ++i)
        destination[i] = static_cast<unsigned char>(ascii[i]);
    destination[n] = 0;
}

SpeechClass* classOf(SSFT_HANDLE h) {
    return h.check == CLASS_CHECK ? static_cast<SpeechClass*>(h.data) : nullptr;
}
Instance* instanceOf(SSFT_HANDLE h) {
    return h.check == INSTANCE_CHECK ? static_cast<Instance*>(h.data) : nullptr;
}

std::string hexBytes(const unsigned char* bytes, size_t n) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < n; ++i) {
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 15];
    }
    return out;
}

#define CHECK_FAULT(name)                                                                                    \
    do {                                                                                                     \
        const se::StandInSettings s_ = se::currentSettings();                                                \
        if (failing(s_, name))                                                                               \
            return injected(s_);                                                                             \
    } while (0)

} // namespace

#define EXPORT extern "C" __attribute__((visibility("default")))

EXPORT SSFT_STATUS ssft_ttsInitialize(const char16_t* folder, SSFT_HANDLE* speechClass) {
    const se::StandInSettings settings = se::beginSession();
    if (!folder || !speechClass)
        return SSFT_ERR_ARGUMENT;
    se::logCall("ssft_ttsInitialize " + se::utf8FromUtf16(folder));
    if (settings.failInit || failing(settings, "ssft_ttsInitialize"))
        return injected(settings);
    auto* engine = new (std::nothrow) SpeechClass();
    engine->language = settings.value("rss_language", "American English");
    *speechClass = SSFT_HANDLE{engine, CLASS_CHECK};
    return SSFT_OK;
}

EXPORT SSFT_STATUS ssft_ttsUnInitialize(SSFT_HANDLE speechClass) {
    se::logCall("ssft_ttsUnInitialize");
    delete classOf(speechClass);
    return SSFT_OK;
}

EXPORT SSFT_STATUS ssft_ttsGetEngineList(SSFT_HANDLE speechClass, uint32_t, SSFT_ENGINE* list,
                                         uint16_t* count) {
    if (!classOf(speechClass) || !list || !count || *count < 1)
        return SSFT_ERR_ARGUMENT;
    CHECK_FAULT("ssft_ttsGetEngineList");
    copyText(list->name, 64, "Solo");
    *count = 1;
    return SSFT_OK;
}

EXPORT SSFT_STATUS ssft_ttsOpen(SSFT_HANDLE speechClass, const SSFT_ENGINE* engine, SSFT_HANDLE* instance,
                                void* user) {
    SpeechClass* owner = classOf(speechClass);
    if (!owner || !engine || !instance)
        return SSFT_ERR_ARGUMENT;
    CHECK_FAULT("ssft_ttsOpen");
    auto* opened = new (std::nothrow) Instance();
    opened->owner = owner;
    opened->user = user;
    *instance = SSFT_HANDLE{opened, INSTANCE_CHECK};
    return SSFT_OK;
}

EXPORT SSFT_STATUS ssft_ttsClose(SSFT_HANDLE instance) {
    se::logCall("ssft_ttsClose");
    delete instanceOf(instance);
    return SSFT_OK;
}

EXPORT SSFT_STATUS ssft_ttsGetLanguageList(SSFT_HANDLE speechClass, const SSFT_ENGINE*, SSFT_LANGUAGE* list,
                                           uint16_t* count) {
    SpeechClass* owner = classOf(speechClass);
    if (!owner || !list || !count || *count < 1)
        return SSFT_ERR_ARGUMENT;
    CHECK_FAULT("ssft_ttsGetLanguageList");
    copyText(list->name, 260, owner->language);
    *count = 1;
    return SSFT_OK;
}

EXPORT SSFT_STATUS ssft_ttsGetPPList(SSFT_HANDLE speechClass, const SSFT_ENGINE*, const SSFT_LANGUAGE*,
                                     SSFT_PP* list, uint16_t* count) {
    if (!classOf(speechClass) || !list || !count || *count < 1)
        return SSFT_ERR_ARGUMENT;
    CHECK_FAULT("ssft_ttsGetPPList");
    copyText(list->name, 128, "default");
    *count = 1;
    return SSFT_OK;
}

EXPORT SSFT_STATUS ssft_ttsGetVoiceList(SSFT_HANDLE speechClass, const SSFT_ENGINE*, const SSFT_LANGUAGE*,
                                        SSFT_VOICE* list, uint16_t* count) {
    if (!classOf(speechClass) || !list || !count || *count < 1)
        return SSFT_ERR_ARGUMENT;
    CHECK_FAULT("ssft_ttsGetVoiceList");
    const se::StandInSettings settings = se::currentSettings();
    std::memset(list, 0, sizeof *list);
    copyText(list->name, 384, settings.value("rss_voice", "Zosia"));
    copyText(list->type, 128, settings.value("rss_voice_type", "female"));
    *count = 1;
    return SSFT_OK;
}

EXPORT SSFT_STATUS ssft_ttsGetSpeechDBList(SSFT_HANDLE speechClass, const SSFT_ENGINE*, const SSFT_LANGUAGE*,
                                           const SSFT_VOICE*, SSFT_SPEECHDB* list, uint16_t* count) {
    if (!classOf(speechClass) || !list || !count || *count < 1)
        return SSFT_ERR_ARGUMENT;
    CHECK_FAULT("ssft_ttsGetSpeechDBList");
    std::memset(list, 0, sizeof *list);
    copyText(list->reduction, 129, se::currentSettings().value("rss_reduction", "std"));
    *count = 1;
    return SSFT_OK;
}

EXPORT SSFT_STATUS ssft_ttsSetParamList(SSFT_HANDLE instance, const SSFT_PARAM* params, uint16_t count) {
    Instance* opened = instanceOf(instance);
    if (!opened || !params)
        return SSFT_ERR_ARGUMENT;
    CHECK_FAULT("ssft_ttsSetParamList");
    for (uint16_t i = 0; i < count; ++i) {
        const SSFT_PARAM& p = params[i];
        const bool textual =
            p.id == SSFT_PARAM_LANGUAGE || p.id == SSFT_PARAM_VOICE || p.id == SSFT_PARAM_REDUCTION;
        se::logCall("ssft_ttsSetParamList " + std::to_string(p.id) + "=" +
                    (textual ? se::utf8FromUtf16(p.value.text) : std::to_string(p.value.number)));
        switch (p.id) {
        case SSFT_PARAM_CHARTYPE:
            opened->charType = p.value.number;
            break;
        case SSFT_PARAM_SPEED:
            opened->speed = p.value.number;
            break;
        case SSFT_PARAM_PITCH:
            opened->pitch = p.value.number;
            break;
        case SSFT_PARAM_VOLUME:
            opened->volume = p.value.number;
            break;
        default:
            break;
        }
    }
    return SSFT_OK;
}

EXPORT SSFT_STATUS ssft_ttsGetParamList(SSFT_HANDLE instance, SSFT_PARAM*, uint16_t) {
    return instanceOf(instance) ? SSFT_OK : SSFT_ERR_ARGUMENT;
}

EXPORT SSFT_STATUS ssft_ttsSetOutDevice(SSFT_HANDLE instance, const SSFT_OUTDEVICE* device) {
    Instance* opened = instanceOf(instance);
    if (!opened || !device || !device->callback)
        return SSFT_ERR_ARGUMENT;
    CHECK_FAULT("ssft_ttsSetOutDevice");
    opened->device = *device;
    return SSFT_OK;
}

EXPORT SSFT_STATUS ssft_ttsSetInDevice(SSFT_HANDLE, const void*) {
    return SSFT_OK;
}

EXPORT SSFT_STATUS ssft_ttsLoadDictionary(SSFT_HANDLE instance, uint32_t, const char16_t* path, uint32_t,
                                          SSFT_HANDLE* dictionary) {
    if (!instanceOf(instance) || !path || !dictionary)
        return SSFT_ERR_ARGUMENT;
    se::logCall("ssft_ttsLoadDictionary " + se::utf8FromUtf16(path));
    CHECK_FAULT("ssft_ttsLoadDictionary");
    *dictionary = SSFT_HANDLE{nullptr, 0x44494354};
    return SSFT_OK;
}

EXPORT SSFT_STATUS ssft_ttsUnloadDictionary(SSFT_HANDLE, SSFT_HANDLE) {
    se::logCall("ssft_ttsUnloadDictionary");
    return SSFT_OK;
}

EXPORT SSFT_STATUS ssft_ttsSetText(SSFT_HANDLE instance, const SSFT_TEXT* text) {
    Instance* opened = instanceOf(instance);
    if (!opened || !text || !text->text)
        return SSFT_ERR_ARGUMENT;
    const auto* bytes = static_cast<const unsigned char*>(text->text);
    se::logCall("ssft_ttsSetText " + std::to_string(text->byteLength) + " " +
                hexBytes(bytes, text->byteLength));
    CHECK_FAULT("ssft_ttsSetText");
    if (opened->charType == 0) {
        std::string raw(reinterpret_cast<const char*>(bytes), text->byteLength);
        while (!raw.empty() && raw.back() == 0)
            raw.pop_back();
        const std::string& lang = opened->owner->language;
        opened->text = se::utf8FromCodePage(raw, lang == "Russian" ? "CP1251" : "CP1250");
    } else {
        std::u16string wide(reinterpret_cast<const char16_t*>(bytes), text->byteLength / 2);
        while (!wide.empty() && wide.back() == 0)
            wide.pop_back();
        opened->text = se::utf8FromUtf16(wide);
    }
    opened->hasText = true;
    return SSFT_OK;
}

EXPORT SSFT_STATUS ssft_ttsStop(SSFT_HANDLE instance) {
    se::logCall("ssft_ttsStop");
    if (Instance* opened = instanceOf(instance))
        opened->stopRequested = true;
    return SSFT_OK;
}

EXPORT SSFT_STATUS ssft_ttsProcess(SSFT_HANDLE instance, uint32_t) {
    Instance* opened = instanceOf(instance);
    if (!opened || !opened->hasText || !opened->device.callback)
        return SSFT_ERR_ARGUMENT;
    const se::StandInSettings settings = se::currentSettings();
    se::logCall("ssft_ttsProcess " + opened->text);
    if (failing(settings, "ssft_ttsProcess"))
        return injected(settings);
    se::StandInVoice voice;
    voice.sampleRate = 11025;
    voice.wordsPerMinute = se::mapRange(opened->speed, 1, 80, 100, 300);
    voice.pitch = se::mapRange(opened->pitch, 10, 90, 10, 90);
    voice.volume = se::mapRange(opened->volume, 1, 80, 10, 100);
    const std::vector<int16_t> pcm =
        opened->text.empty() ? std::vector<int16_t>() : se::synthesize(opened->text, voice, settings);
    const auto* bytes = reinterpret_cast<const unsigned char*>(pcm.data());
    const size_t total = pcm.size() * 2;
    opened->stopRequested = false;
    unsigned chunk = 0;
    for (size_t offset = 0; offset < total && !opened->stopRequested;) {
        SSFT_OUTDATA out{};
        SSFT_MESSAGE message{SSFT_MSG_BUFFER_REQUEST, 0, &out};
        opened->device.callback(instance, opened->device.data, &message, opened->user);
        if (!out.buffer || out.size < 2)
            return SSFT_ERR_ARGUMENT;
        const se::ChunkFault fault = se::chunkFault(settings, ++chunk);
        if (fault == se::ChunkFault::Fail)
            return injected(settings);
        size_t n = std::min<size_t>(out.size & ~1u, total - offset);
        if (fault == se::ChunkFault::Empty)
            n = 0;
        std::memcpy(out.buffer, bytes + offset, n);
        offset += n;
        out.size = static_cast<uint32_t>(n);
        message.type = SSFT_MSG_BUFFER_DONE;
        opened->device.callback(instance, opened->device.data, &message, opened->user);
    }
    SSFT_OUTDATA none{};
    SSFT_MESSAGE end{SSFT_MSG_END, 0, &none};
    opened->device.callback(instance, opened->device.data, &end, opened->user);
    opened->hasText = false;
    return SSFT_OK;
}
