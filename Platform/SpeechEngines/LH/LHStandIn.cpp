// Stand-in "ttsfmgr.dll": one engine with the voices of the settings, 11025 Hz PCM in chunks of
// the capacity asked for. Settings keys: lh_language (voice information, default "American
// English"), lh_gender (current voice's code, 1), lh_voices (genders TtsSelectVoice accepts,
// "1,2"), lh_engines (engines reported, 1), busy (TtsSetSpeechMode answers -29 that many times),
// fail_call (comma list of entry points that answer error_code, default -5), fail_chunk k (the
// k-th chunk call fails).
#include "Platform/SpeechEngines/Common/StandInSettings.h"
#include "Platform/SpeechEngines/Common/StandInSynth.h"
#include "Platform/SpeechEngines/LH/LHEngine.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

namespace se = DidaruzuDovodoro::Platform::SpeechEngines;

namespace {

struct Instance {
    int32_t mode[6] = {80, 1, 50, 50, 0, 0}; // volume, -, speed, pitch, -, -
    int32_t gender = 1;
    std::vector<int16_t> pcm;
    size_t offset = 0;
    unsigned chunk = 0;
};

std::mutex g_mutex;
std::map<LH_INSTANCE, Instance> g_instances;
LH_INSTANCE g_next = 1;

bool listed(const std::string& list, const std::string& item) {
    return se::isListed(list, item);
}

int32_t injected(const se::StandInSettings& s) {
    return static_cast<int32_t>(s.errorOr(LH_ERR_ENGINE));
}

int intValue(const se::StandInSettings& s, const char* key, int fallback) {
    return static_cast<int>(s.number(key, fallback));
}

Instance* find(LH_INSTANCE instance) {
    auto it = g_instances.find(instance);
    return it == g_instances.end() ? nullptr : &it->second;
}

#define LH_FAULT(name)                                                                                       \
    do {                                                                                                     \
        const se::StandInSettings s_ = se::currentSettings();                                                \
        if (listed(s_.value("fail_call"), name))                                                             \
            return injected(s_);                                                                             \
    } while (0)

int32_t nextChunk(Instance& in, int32_t capacity, void* output, int32_t* byteCount) {
    const se::StandInSettings settings = se::currentSettings();
    *byteCount = 0;
    if (se::chunkFault(settings, ++in.chunk) == se::ChunkFault::Fail)
        return injected(settings);
    if (in.offset >= in.pcm.size())
        return LH_TEXT_DONE;
    const size_t n = std::min<size_t>(static_cast<size_t>(capacity) / 2, in.pcm.size() - in.offset);
    std::memcpy(output, in.pcm.data() + in.offset, n * 2);
    in.offset += n;
    *byteCount = static_cast<int32_t>(n * 2);
    return LH_OK;
}

} // namespace

#define EXPORT extern "C" __attribute__((visibility("default")))

EXPORT int32_t TtsInitGetSysInfo(LH_SYSINFO* info) {
    const se::StandInSettings settings = se::beginSession();
    se::logCall("TtsInitGetSysInfo");
    if (!info)
        return LH_ERR_ARGUMENT;
    std::memset(info, 0, sizeof *info);
    info->engineCount = intValue(settings, "lh_engines", 1);
    info->engineId = 0x4c48;
    return LH_OK;
}

EXPORT int32_t TtsInitialize(LH_INSTANCE* instance, int32_t, LH_SYSINFO* info) {
    se::logCall("TtsInitialize");
    if (!instance || !info)
        return LH_ERR_ARGUMENT;
    const se::StandInSettings settings = se::currentSettings();
    if (settings.failInit || listed(settings.value("fail_call"), "TtsInitialize"))
        return injected(settings);
    std::lock_guard lock(g_mutex);
    *instance = g_next++;
    g_instances[*instance].gender = intValue(settings, "lh_gender", 1);
    return LH_OK;
}

EXPORT int32_t TtsSelectEngine(LH_INSTANCE instance, int32_t engineId, int32_t mode, const char16_t* name) {
    se::logCall("TtsSelectEngine " + std::to_string(engineId) + " " + std::to_string(mode) + " " +
                (name ? se::utf8FromUtf16(name) : std::string()));
    LH_FAULT("TtsSelectEngine");
    std::lock_guard lock(g_mutex);
    return find(instance) && engineId == 0x4c48 ? LH_OK : LH_ERR_ARGUMENT;
}

EXPORT int32_t TtsUninitialize(LH_INSTANCE instance) {
    se::logCall("TtsUninitialize");
    std::lock_guard lock(g_mutex);
    return g_instances.erase(instance) ? LH_OK : LH_ERR_ARGUMENT;
}

EXPORT int32_t TtsGetCurrentVoiceInfo(LH_INSTANCE instance, LH_CURVOICE* info) {
    LH_FAULT("TtsGetCurrentVoiceInfo");
    std::lock_guard lock(g_mutex);
    Instance* in = find(instance);
    if (!in || !info)
        return LH_ERR_ARGUMENT;
    std::memset(info, 0, sizeof *info);
    info->gender = in->gender;
    return LH_OK;
}

EXPORT int32_t TtsSelectVoice(LH_INSTANCE instance, int32_t gender) {
    se::logCall("TtsSelectVoice " + std::to_string(gender));
    const se::StandInSettings settings = se::currentSettings();
    if (!listed(settings.value("lh_voices", "1,2"), std::to_string(gender)))
        return LH_ERR_ENGINE;
    std::lock_guard lock(g_mutex);
    Instance* in = find(instance);
    if (!in)
        return LH_ERR_ARGUMENT;
    in->gender = gender;
    return LH_OK;
}

EXPORT int32_t TtsGetVoiceInfo(LH_INSTANCE instance, LH_VOICEINFO* info) {
    se::logCall("TtsGetVoiceInfo");
    LH_FAULT("TtsGetVoiceInfo");
    std::lock_guard lock(g_mutex);
    if (!find(instance) || !info)
        return LH_ERR_ARGUMENT;
    std::memset(info, 0, sizeof *info);
    const std::string name = se::currentSettings().value("lh_language", "American English");
    for (size_t i = 0; i < name.size() && i < 63; ++i)
        info->language[i] = static_cast<unsigned char>(name[i]);
    return LH_OK;
}

EXPORT int32_t TtsGetSpeechMode(LH_INSTANCE instance, int32_t* m1, int32_t* m2, int32_t* m3, int32_t* m4,
                                int32_t* m5, int32_t* m6) {
    LH_FAULT("TtsGetSpeechMode");
    std::lock_guard lock(g_mutex);
    Instance* in = find(instance);
    if (!in || !m1 || !m2 || !m3 || !m4 || !m5 || !m6)
        return LH_ERR_ARGUMENT;
    int32_t* out[6] = {m1, m2, m3, m4, m5, m6};
    for (int i = 0; i < 6; ++i)
        *out[i] = in->mode[i];
    return LH_OK;
}

EXPORT int32_t TtsSetSpeechMode(LH_INSTANCE instance, int32_t, int32_t m1, int32_t m2, int32_t m3, int32_t m4,
                                int32_t m5, int32_t m6) {
    se::logCall("TtsSetSpeechMode " + std::to_string(m1) + "," + std::to_string(m2) + "," +
                std::to_string(m3) + "," + std::to_string(m4) + "," + std::to_string(m5) + "," +
                std::to_string(m6));
    if (se::takeBusy())
        return LH_BUSY;
    LH_FAULT("TtsSetSpeechMode");
    std::lock_guard lock(g_mutex);
    Instance* in = find(instance);
    if (!in)
        return LH_ERR_ARGUMENT;
    const int32_t values[6] = {m1, m2, m3, m4, m5, m6};
    std::copy(values, values + 6, in->mode);
    return LH_OK;
}

EXPORT int32_t TtsGenPcmBuf(LH_INSTANCE instance, const char16_t* text, int32_t textBytes, int32_t, int32_t,
                            int32_t capacity, void* output, int32_t* byteCount, int32_t* extra) {
    if (!text || textBytes < 0 || capacity < 2 || !output || !byteCount || !extra)
        return LH_ERR_ARGUMENT;
    const std::string utf8 = se::utf8FromUtf16(std::u16string(text, static_cast<size_t>(textBytes) / 2));
    se::logCall("TtsGenPcmBuf " + std::to_string(textBytes) + " " + utf8);
    LH_FAULT("TtsGenPcmBuf");
    const se::StandInSettings settings = se::currentSettings();
    std::lock_guard lock(g_mutex);
    Instance* in = find(instance);
    if (!in)
        return LH_ERR_ARGUMENT;
    se::StandInVoice voice;
    voice.sampleRate = 11025;
    voice.gender = in->gender == 2 ? se::VoiceGender::Male : se::VoiceGender::Female;
    voice.volume = se::clampTo(in->mode[0], 0, 200);
    voice.wordsPerMinute = se::mapRange(in->mode[2], 0, 100, 80, 450);
    voice.pitch = se::clampTo(in->mode[3], 0, 100);
    in->pcm = utf8.empty() ? std::vector<int16_t>() : se::synthesize(utf8, voice, settings);
    in->offset = 0;
    in->chunk = 0;
    *extra = 0;
    return nextChunk(*in, capacity, output, byteCount);
}

EXPORT int32_t TtsGenNextPcmBuf(LH_INSTANCE instance, int32_t capacity, void* output, int32_t,
                                int32_t* byteCount, int32_t* extra) {
    if (capacity < 2 || !output || !byteCount || !extra)
        return LH_ERR_ARGUMENT;
    std::lock_guard lock(g_mutex);
    Instance* in = find(instance);
    if (!in)
        return LH_ERR_ARGUMENT;
    *extra = 0;
    return nextChunk(*in, capacity, output, byteCount);
}

EXPORT int32_t TtsStopSpeech(LH_INSTANCE instance, int32_t mode) {
    se::logCall("TtsStopSpeech " + std::to_string(mode));
    std::lock_guard lock(g_mutex);
    Instance* in = find(instance);
    if (!in)
        return LH_ERR_ARGUMENT;
    in->offset = in->pcm.size();
    return LH_OK;
}
