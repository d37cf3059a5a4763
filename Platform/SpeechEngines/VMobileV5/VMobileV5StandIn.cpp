// Stand-in "vmobilev5_api.dll": reads "vmobile.cfg" of its language folder (lines "language=<id>",
// "voice=<name>,<Female|Male>", "op=") and synthesizes 16000 Hz PCM through the stand-in core,
// answering buffer requests and delivering PCM through the output callback.
#include "Platform/SpeechEngines/Common/StandInSettings.h"
#include "Platform/SpeechEngines/Common/StandInSynth.h"
#include "Platform/SpeechEngines/VAutoV5/VAutoV5StandInShared.h"
#include "Platform/SpeechEngines/VMobileV5/VMobileV5Engine.h"

#include <fstream>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <new>
#include <sstream>
#include <string>
#include <vector>

namespace se = DidaruzuDovodoro::Platform::SpeechEngines;

namespace {

constexpr uint32_t CLASS_CHECK = 0x5641434c;    // "VACL"
constexpr uint32_t INSTANCE_CHECK = 0x564d494e; // "VMIN"

struct VoiceEntry {
    std::u16string name;
    std::u16string type;
};

struct SpeechClass {
    std::u16string language = u"10";
    uint16_t languageCode = 10;
    std::vector<VoiceEntry> voices;
    std::u16string operatingPoint = u"bet2";
};

struct Instance {
    SpeechClass* owner = nullptr;
    void* adapter = nullptr;
    VAUTO_OUTDEVICE device{};
    bool hasDevice = false;
    std::u16string voice;
    int speed = 100;
    int pitch = 50;
    int volume = 70;
    bool stopRequested = false;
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

void parseBroker(SpeechClass& engine, const char* broker) {
    std::stringstream lines(broker ? broker : "");
    std::string line;
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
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
        else if (key == "voice") {
            const size_t comma = value.find(',');
            engine.voices.push_back({toU16(value.substr(0, comma)),
                                     comma == std::string::npos ? u"" : toU16(value.substr(comma + 1))});
        }
    }
    if (engine.voices.empty())
        engine.voices.push_back({u"Samantha", u"Female"});
}

} // namespace

extern "C" {

__attribute__((visibility("default"))) VAUTO_STATUS vmobile_ttsInitialize(const VMOBILE_INSTALL* install,
                                                                          VAUTO_HANDLE* speechClass) {
    const se::StandInSettings settings = se::beginSession();
    if (!install || !speechClass || install->version != VMOBILE_INSTALL_VERSION || !install->commonPath ||
        !install->languagePaths || !install->languagePaths[0])
        return VAUTO_ERR_ARGUMENT;
    const std::string languageFolder = se::utf8FromUtf16(install->languagePaths[0]);
    se::logCall("vmobile_ttsInitialize " + languageFolder + " " + se::utf8FromUtf16(install->commonPath));
    if (settings.failInit || failing(settings, "vmobile_ttsInitialize"))
        return injectedStatus(settings);
    std::ifstream config(languageFolder + "/vmobile.cfg");
    if (!config)
        return VAUTO_ERR_OPEN;
    const std::string text{std::istreambuf_iterator<char>(config), std::istreambuf_iterator<char>()};
    auto* engine = new (std::nothrow) SpeechClass();
    if (!engine)
        return VAUTO_ERR_NO_MEMORY;
    parseBroker(*engine, text.c_str());
    *speechClass = VAUTO_HANDLE{engine, CLASS_CHECK};
    return VAUTO_OK;
}

__attribute__((visibility("default"))) VAUTO_STATUS vmobile_ttsUnInitialize(VAUTO_HANDLE speechClass) {
    se::logCall("vmobile_ttsUnInitialize");
    delete classOf(speechClass);
    return VAUTO_OK;
}

__attribute__((visibility("default"))) VAUTO_STATUS vmobile_ttsOpen(VAUTO_HANDLE speechClass,
                                                                    VAUTO_HANDLE* instance, void* adapter) {
    se::logCall("vmobile_ttsOpen");
    SpeechClass* engine = classOf(speechClass);
    if (!engine || !instance)
        return VAUTO_ERR_ARGUMENT;
    if (failing(se::currentSettings(), "vmobile_ttsOpen"))
        return injectedStatus(se::currentSettings());
    auto* opened = new (std::nothrow) Instance();
    if (!opened)
        return VAUTO_ERR_NO_MEMORY;
    opened->owner = engine;
    opened->adapter = adapter;
    *instance = VAUTO_HANDLE{opened, INSTANCE_CHECK};
    return VAUTO_OK;
}

__attribute__((visibility("default"))) VAUTO_STATUS vmobile_ttsClose(VAUTO_HANDLE instance) {
    se::logCall("vmobile_ttsClose");
    delete instanceOf(instance);
    return VAUTO_OK;
}

__attribute__((visibility("default"))) VAUTO_STATUS vmobile_ttsSetOutDevice(VAUTO_HANDLE instance,
                                                                            const VAUTO_OUTDEVICE* device) {
    Instance* opened = instanceOf(instance);
    if (!opened || !device || !device->callback)
        return VAUTO_ERR_ARGUMENT;
    if (failing(se::currentSettings(), "vmobile_ttsSetOutDevice"))
        return injectedStatus(se::currentSettings());
    opened->device = *device;
    opened->hasDevice = true;
    return VAUTO_OK;
}

__attribute__((visibility("default"))) VAUTO_STATUS vmobile_ttsProcessText2Speech(VAUTO_HANDLE instance,
                                                                                  const VAUTO_INTEXT* text) {
    Instance* opened = instanceOf(instance);
    if (!opened || !text || !text->text || !opened->hasDevice)
        return VAUTO_ERR_ARGUMENT;
    const se::StandInSettings settings = se::currentSettings();
    std::u16string prompt(text->text, text->byteSize / 2);
    while (!prompt.empty() && prompt.back() == 0)
        prompt.pop_back();
    const std::string utf8 = se::utf8FromUtf16(prompt);
    se::logCall("vmobile_ttsProcessText2Speech " + utf8);
    if (failing(settings, "vmobile_ttsProcessText2Speech"))
        return injectedStatus(settings);

    se::StandInVoice voice;
    voice.sampleRate = 16000;
    voice.wordsPerMinute = se::mapRange(opened->speed, 80, 155, 120, 300);
    voice.pitch = se::mapRange(opened->pitch, 10, 90, 10, 90);
    voice.volume = se::mapRange(opened->volume, 1, 80, 10, 100);
    const std::vector<int16_t> pcm =
        utf8.empty() ? std::vector<int16_t>() : se::synthesize(utf8, voice, settings);

    const auto* bytes = reinterpret_cast<const unsigned char*>(pcm.data());
    const size_t total = pcm.size() * sizeof(int16_t);
    opened->stopRequested = false;
    unsigned chunk = 0;
    for (size_t offset = 0; offset < total && !opened->stopRequested;) {
        VAUTO_OUTDATA out{};
        VAUTO_CALLBACK_MESSAGE message{VAUTO_MSG_BUFFER_REQUEST, 0, &out};
        if (opened->device.callback(instance, opened->device.user, &message, opened->adapter) == VAUTO_STOP)
            break;
        se::logCall("request " + std::to_string(out.byteLength));
        if (!out.pcm || out.byteLength < 2)
            return VAUTO_ERR_ARGUMENT;
        const se::ChunkFault fault = se::chunkFault(settings, ++chunk);
        if (fault == se::ChunkFault::Fail)
            return injectedStatus(settings);
        size_t n = std::min<size_t>(out.byteLength & ~1u, total - offset);
        if (fault == se::ChunkFault::Empty)
            n = 0;
        std::memcpy(out.pcm, bytes + offset, n);
        offset += n;
        out.byteLength = static_cast<uint32_t>(n);
        message.kind = VAUTO_MSG_BUFFER_DONE;
        if (opened->device.callback(instance, opened->device.user, &message, opened->adapter) == VAUTO_STOP)
            break;
    }
    VAUTO_OUTDATA none{};
    VAUTO_CALLBACK_MESSAGE end{VAUTO_MSG_END, 0, &none};
    opened->device.callback(instance, opened->device.user, &end, opened->adapter);
    return VAUTO_OK;
}

__attribute__((visibility("default"))) VAUTO_STATUS vmobile_ttsStop(VAUTO_HANDLE instance) {
    if (Instance* opened = instanceOf(instance))
        opened->stopRequested = true;
    return VAUTO_OK;
}

__attribute__((visibility("default"))) VAUTO_STATUS vmobile_ttsPause(VAUTO_HANDLE) {
    return VAUTO_OK;
}
__attribute__((visibility("default"))) VAUTO_STATUS vmobile_ttsResume(VAUTO_HANDLE) {
    return VAUTO_OK;
}

__attribute__((visibility("default"))) VAUTO_STATUS
vmobile_ttsSetParamList(VAUTO_HANDLE instance, const VAUTO_PARAM* params, uint16_t count) {
    return se::VAutoV5Family::setParamList("vmobile_ttsSetParamList", instanceOf(instance), params, count);
}

__attribute__((visibility("default"))) VAUTO_STATUS
vmobile_ttsGetParamList(VAUTO_HANDLE instance, VAUTO_PARAM* params, uint16_t count) {
    return se::VAutoV5Family::getParamList("vmobile_ttsGetParamList", instanceOf(instance), params, count,
                                           16);
}

__attribute__((visibility("default"))) VAUTO_STATUS
vmobile_ttsGetLanguageList(VAUTO_HANDLE speechClass, VAUTO_LANGUAGE* list, uint16_t* count) {
    return se::VAutoV5Family::getLanguageList("vmobile_ttsGetLanguageList", classOf(speechClass), list,
                                              count);
}

__attribute__((visibility("default"))) VAUTO_STATUS vmobile_ttsGetVoiceList(VAUTO_HANDLE speechClass,
                                                                            const char16_t* language,
                                                                            uint32_t, VAUTO_VOICE* list,
                                                                            uint16_t* count) {
    return se::VAutoV5Family::getVoiceList("vmobile_ttsGetVoiceList", classOf(speechClass), language, list,
                                           count);
}

__attribute__((visibility("default"))) VAUTO_STATUS
vmobile_ttsGetSpeechDBList(VAUTO_HANDLE speechClass, const char16_t* language, uint32_t languageCode,
                           const char16_t* voice, VAUTO_SPEECHDB* list, uint16_t* count) {
    return se::VAutoV5Family::getSpeechDbList("vmobile_ttsGetSpeechDBList", classOf(speechClass), language,
                                              languageCode, voice, list, count, 16);
}

__attribute__((visibility("default"))) VAUTO_STATUS vmobile_ttsGetFileList(VAUTO_HANDLE, void*,
                                                                           uint16_t* count) {
    if (count)
        *count = 0;
    return VAUTO_OK;
}
__attribute__((visibility("default"))) VAUTO_STATUS vmobile_ttsGetLipSyncInfo(VAUTO_HANDLE, void*) {
    return VAUTO_ERR_ARGUMENT;
}

} // extern "C"
