// Stand-in "lhttsapi.dll": engine instances, parameters, input and output devices, synthesis.
// A prompt fetches its text through the input device, then asks once more (the adapter answers
// 402) and speaks it at 11025 Hz through buffer requests counted in samples. The call log gets
// every parameter, each text request's answer and the prompt text bytes in hexadecimal.
#include "Platform/SpeechEngines/Common/CodePage.h"
#include "Platform/SpeechEngines/Common/StandInSynth.h"
#include "Platform/SpeechEngines/SS3000/SS3000StandInCommon.h"

#include <new>
#include <string>
#include <vector>

using namespace ss3000_standin;

namespace {

struct Instance {
    LHS_CLASS* owner = nullptr;
    void* user = nullptr;
    LHS_OUTDEVICE output{};
    LHS_INDEVICE input{};
    bool hasOutput = false, hasInput = false;
    uint16_t volume = 80, pitch = 50, speed = 50;
    bool stopRequested = false;
};

Instance* instanceOf(LHS_HANDLE h) {
    return h.check == INSTANCE_CHECK ? static_cast<Instance*>(h.data) : nullptr;
}

bool isTextParam(uint32_t id) {
    return id == LHS_PARAM_LANGUAGE || id == LHS_PARAM_VOICE || id == LHS_PARAM_PREPROCESSOR;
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

} // namespace

SS3000_EXPORT LHS_STATUS lhs_ttsOpen(LHS_HANDLE speechClass, const LHS_ENGINE* engine, LHS_HANDLE* instance,
                                     void* user) {
    LHS_CLASS* owner = classOf(speechClass);
    if (!owner || !engine || !instance)
        return LHS_ERR_ARGUMENT;
    se::logCall("lhs_ttsOpen");
    const se::StandInSettings settings = se::currentSettings();
    if (settings.failLoad || failing(settings, "lhs_ttsOpen"))
        return injected(settings);
    auto* opened = new (std::nothrow) Instance();
    if (!opened)
        return LHS_ERR_ENGINE;
    opened->owner = owner;
    opened->user = user;
    *instance = LHS_HANDLE{opened, INSTANCE_CHECK};
    return LHS_OK;
}

SS3000_EXPORT LHS_STATUS lhs_ttsClose(LHS_HANDLE instance) {
    se::logCall("lhs_ttsClose");
    Instance* opened = instanceOf(instance);
    if (!opened)
        return LHS_ERR_ARGUMENT;
    delete opened;
    return LHS_OK;
}

SS3000_EXPORT LHS_STATUS lhs_ttsGetVoiceList(LHS_HANDLE speechClass, const LHS_ENGINE*,
                                             const LHS_LANGUAGE* language, LHS_VOICE* list, uint16_t* count) {
    LHS_CLASS* owner = classOf(speechClass);
    if (!owner || !language || !list || !count || *count < 1)
        return LHS_ERR_ARGUMENT;
    SS3000_CHECK_FAULT("lhs_ttsGetVoiceList");
    std::memset(list, 0, sizeof *list);
    copyText(list->name, sizeof list->name, owner->voice);
    copyText(list->type, sizeof list->type, owner->voiceType);
    *count = 1;
    return LHS_OK;
}

SS3000_EXPORT LHS_STATUS lhs_ttsGetPPList(LHS_HANDLE speechClass, const LHS_ENGINE*,
                                          const LHS_LANGUAGE* language, LHS_PP* list, uint16_t* count) {
    if (!classOf(speechClass) || !language || !list || !count || *count < 1)
        return LHS_ERR_ARGUMENT;
    SS3000_CHECK_FAULT("lhs_ttsGetPPList");
    copyText(list->name, sizeof list->name, "sws_pp");
    *count = 1;
    return LHS_OK;
}

SS3000_EXPORT LHS_STATUS lhs_ttsSetParamList(LHS_HANDLE instance, const LHS_PARAM* params, uint16_t count) {
    Instance* opened = instanceOf(instance);
    if (!opened || !params)
        return LHS_ERR_ARGUMENT;
    SS3000_CHECK_FAULT("lhs_ttsSetParamList");
    for (uint16_t i = 0; i < count; ++i) {
        const LHS_PARAM& p = params[i];
        se::logCall("lhs_ttsSetParamList " + std::to_string(p.id) + "=" +
                    (isTextParam(p.id) ? std::string(p.value.text, strnlen(p.value.text, sizeof p.value.text))
                                       : std::to_string(p.value.number)));
        switch (p.id) {
        case LHS_PARAM_VOLUME:
            opened->volume = p.value.number;
            break;
        case LHS_PARAM_PITCH:
            opened->pitch = p.value.number;
            break;
        case LHS_PARAM_SPEED:
            opened->speed = p.value.number;
            break;
        default:
            break;
        }
    }
    return LHS_OK;
}

SS3000_EXPORT LHS_STATUS lhs_ttsGetParamList(LHS_HANDLE instance, LHS_PARAM* params, uint16_t count) {
    Instance* opened = instanceOf(instance);
    if (!opened || !params)
        return LHS_ERR_ARGUMENT;
    SS3000_CHECK_FAULT("lhs_ttsGetParamList");
    for (uint16_t i = 0; i < count; ++i) {
        switch (params[i].id) {
        case LHS_PARAM_VOLUME:
            params[i].value.number = opened->volume;
            break;
        case LHS_PARAM_PITCH:
            params[i].value.number = opened->pitch;
            break;
        case LHS_PARAM_SPEED:
            params[i].value.number = opened->speed;
            break;
        default:
            return LHS_ERR_ARGUMENT;
        }
    }
    return LHS_OK;
}

SS3000_EXPORT LHS_STATUS lhs_ttsSetOutDevice(LHS_HANDLE instance, const LHS_OUTDEVICE* device) {
    Instance* opened = instanceOf(instance);
    if (!opened || !device || !device->callback)
        return LHS_ERR_ARGUMENT;
    SS3000_CHECK_FAULT("lhs_ttsSetOutDevice");
    opened->output = *device;
    opened->hasOutput = true;
    return LHS_OK;
}

SS3000_EXPORT LHS_STATUS lhs_ttsSetInDevice(LHS_HANDLE instance, const LHS_INDEVICE* device) {
    Instance* opened = instanceOf(instance);
    if (!opened || !device || !device->callback)
        return LHS_ERR_ARGUMENT;
    SS3000_CHECK_FAULT("lhs_ttsSetInDevice");
    opened->input = *device;
    opened->hasInput = true;
    return LHS_OK;
}

SS3000_EXPORT LHS_STATUS lhs_ttsStop(LHS_HANDLE instance) {
    se::logCall("lhs_ttsStop");
    Instance* opened = instanceOf(instance);
    if (!opened)
        return LHS_ERR_ARGUMENT;
    opened->stopRequested = true;
    return LHS_OK;
}

SS3000_EXPORT LHS_STATUS lhs_ttsProcess(LHS_HANDLE instance, uint32_t) {
    Instance* opened = instanceOf(instance);
    if (!opened || !opened->hasInput || !opened->hasOutput)
        return LHS_ERR_ARGUMENT;
    const se::StandInSettings settings = se::currentSettings();
    if (failing(settings, "lhs_ttsProcess")) {
        se::logCall("lhs_ttsProcess failed");
        return injected(settings);
    }
    // The text: the first request must deliver it, the second one is refused.
    LHS_TEXT fetched{};
    LHS_MESSAGE request{LHS_MSG_TEXT_REQUEST, 0, &fetched};
    const LHS_STATUS first = opened->input.callback(instance, opened->input.record, &request, opened->user);
    se::logCall("lhs_textRequest 1 " + std::to_string(first));
    if (first != LHS_OK || !fetched.text)
        return LHS_ERR_ARGUMENT;
    std::string bytes(fetched.text, fetched.byteLength);
    LHS_TEXT again{};
    request.data = &again;
    const LHS_STATUS second = opened->input.callback(instance, opened->input.record, &request, opened->user);
    se::logCall("lhs_textRequest 2 " + std::to_string(second));
    se::logCall("lhs_ttsProcess " + std::to_string(bytes.size()) + " " +
                hexBytes(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()));
    while (!bytes.empty() && bytes.back() == 0)
        bytes.pop_back();
    const std::string utf8 = se::utf8FromCodePage(bytes, "CP1252");

    se::StandInVoice voice;
    voice.sampleRate = 11025;
    voice.language = "sv";
    voice.wordsPerMinute = se::mapRange(opened->speed, 0, 100, 100, 300);
    voice.pitch = se::clampTo(opened->pitch, 0, 100);
    voice.volume = se::mapRange(opened->volume, 0, 100, 10, 100);
    const std::vector<int16_t> pcm =
        utf8.empty() ? std::vector<int16_t>() : se::synthesize(utf8, voice, settings);
    opened->stopRequested = false;
    unsigned chunk = 0;
    for (size_t offset = 0; offset < pcm.size() && !opened->stopRequested;) {
        LHS_OUTDATA out{};
        LHS_MESSAGE message{LHS_MSG_BUFFER_REQUEST, 0, &out};
        opened->output.callback(instance, opened->output.data, &message, opened->user);
        if (!out.buffer || out.size == 0)
            return LHS_ERR_ARGUMENT;
        const se::ChunkFault fault = se::chunkFault(settings, ++chunk);
        if (fault == se::ChunkFault::Fail)
            return injected(settings);
        size_t n = std::min<size_t>(out.size, pcm.size() - offset);
        if (fault == se::ChunkFault::Empty)
            n = 0;
        std::memcpy(out.buffer, pcm.data() + offset, n * 2);
        offset += n;
        out.size = static_cast<uint32_t>(n);
        message.type = LHS_MSG_BUFFER_DONE;
        opened->output.callback(instance, opened->output.data, &message, opened->user);
    }
    return LHS_OK;
}
