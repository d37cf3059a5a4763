// Scripted stand-in of the recognizer engine's calls; see RecogEngineStandin.h.
#include "LoadableModules/VextrelIPM/standin/RecogEngineStandin.h"

#include "LoadableModules/VextrelIPM/pms/Pms.h"
#include "LoadableModules/VextrelIPM/standin/StandinLog.h"
#include "lib_vextrel/SYSAUDIO/AudioFilter.h"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

using VextrelApplication::standin::record;
namespace recog = VextrelApplication::standin::recog;

namespace {

// Tells a held noise sample to end with its scripted result.
constexpr uint16_t NOISE_RELEASE = 15002;
constexpr const char* NOISE_NODE = "V_NOISE_SAMPLE";

struct EngineState {
    std::mutex mutex;
    std::condition_variable changed;
    recog::Script script;
    std::array<uint16_t, RECOG_EVENT_CLASS_COUNT> eventNodes{};
    std::map<int32_t, std::size_t> consumerRecords;
    int noiseThreads = 0;
    EngineState() { eventNodes.fill(PMS_INVALID_ID_NUM); }
};

EngineState& engine() {
    static EngineState state;
    return state;
}

recog::Script currentScript() {
    std::lock_guard<std::mutex> lock(engine().mutex);
    return engine().script;
}

// Handles the stand-in hands out; only their identity matters.
int g_recognizer, g_vocab, g_user, g_trainer;

std::wstring handleText(const void* handle) {
    return handle ? L"set" : L"null";
}

// Sets the class's node to holder when it is free or held by node; heldElsewhere otherwise.
int32_t changeRegistration(const char* function, RECOG_HANDLE recog, int32_t eventClass, uint16_t node,
                           uint16_t holder, int32_t heldElsewhere) {
    record(function, L"class=" + std::to_wstring(eventClass) + L" node=" + std::to_wstring(node));
    if (!recog)
        return RECOG_ERROR;
    if (eventClass < 0 || eventClass >= RECOG_EVENT_CLASS_COUNT)
        return RECOG_BAD_PARAMETER;
    std::lock_guard<std::mutex> lock(engine().mutex);
    uint16_t& current = engine().eventNodes[eventClass];
    if (current != PMS_INVALID_ID_NUM && current != node)
        return heldElsewhere;
    current = holder;
    return RECOG_OK;
}

} // namespace

extern "C" {

RECOG_HANDLE RECOG_getFirstRecog(void) {
    record("RECOG_getFirstRecog");
    return currentScript().recognizerExists ? &g_recognizer : nullptr;
}

RECOG_VOCAB_HANDLE RECOG_getCurrentVocab(RECOG_HANDLE recog) {
    record("RECOG_getCurrentVocab");
    return recog && currentScript().vocabExists ? &g_vocab : nullptr;
}

RECOG_USER_HANDLE RECOG_getCurrentUser(RECOG_HANDLE recog) {
    record("RECOG_getCurrentUser");
    return recog && currentScript().userExists ? &g_user : nullptr;
}

RECOG_TRAINER_HANDLE RECOG_getTrainer(RECOG_HANDLE recog) {
    record("RECOG_getTrainer");
    return recog && currentScript().trainerExists ? &g_trainer : nullptr;
}

int32_t RECOG_registerSysmsgEvent(RECOG_HANDLE recog, int32_t eventClass, uint16_t node) {
    return changeRegistration("RECOG_registerSysmsgEvent", recog, eventClass, node, node, RECOG_CLASS_TAKEN);
}

int32_t RECOG_clearSysmsgEvent(RECOG_HANDLE recog, int32_t eventClass, uint16_t node) {
    return changeRegistration("RECOG_clearSysmsgEvent", recog, eventClass, node, PMS_INVALID_ID_NUM,
                              RECOG_CLASS_NOT_OWNED);
}

int32_t RECOG_trainWord(RECOG_HANDLE, RECOG_WORD_HANDLE word, RECOG_TRAINER_HANDLE trainer) {
    record("RECOG_trainWord", L"word=" + std::to_wstring(word) + L" trainer=" + handleText(trainer));
    return currentScript().trainStartResult;
}

int32_t RECOG_trainAll(RECOG_HANDLE, RECOG_VOCAB_HANDLE vocab, RECOG_TRAINER_HANDLE trainer) {
    record("RECOG_trainAll", L"vocab=" + handleText(vocab) + L" trainer=" + handleText(trainer));
    return currentScript().trainStartResult;
}

int32_t RECOG_trainSelected(RECOG_HANDLE, RECOG_VOCAB_HANDLE vocab, RECOG_TRAINER_HANDLE trainer,
                            bool (*select)(int32_t index, const char* word), bool oneShot) {
    // The stand-in's vocabulary: the selection decides what would be trained.
    static const char* const WORDS[] = {"alpha", "one", "2", "."};
    int selected = 0;
    for (int32_t i = 0; select && i < 4; ++i)
        selected += select(i, WORDS[i]) ? 1 : 0;
    record("RECOG_trainSelected", L"vocab=" + handleText(vocab) + L" trainer=" + handleText(trainer) +
                                      L" oneShot=" + std::to_wstring(oneShot) + L" selected=" +
                                      std::to_wstring(selected));
    return currentScript().trainStartResult;
}

int32_t RECOG_trainPromptDone(RECOG_HANDLE) {
    record("RECOG_trainPromptDone");
    return currentScript().promptDoneResult;
}

int32_t RECOG_abortTrain(RECOG_HANDLE) {
    record("RECOG_abortTrain");
    return currentScript().abortTrainResult;
}

int32_t RECOG_trainCommit(RECOG_HANDLE) {
    record("RECOG_trainCommit");
    return RECOG_OK;
}

uint32_t RECOG_noiseSampleMain(void* argument) {
    const auto replyNode = static_cast<uint16_t>(reinterpret_cast<uintptr_t>(argument));
    record("RECOG_noiseSampleMain", L"reply=" + std::to_wstring(replyNode));
    EngineState& state = engine();
    {
        std::lock_guard<std::mutex> lock(state.mutex);
        ++state.noiseThreads;
    }
    uint16_t node = PMS_INVALID_ID_NUM;
    if (PMS_connect(NOISE_NODE, RECOG_NODE_MESSAGE_LENGTH, &node) == PMS_SUCCESS) {
        const recog::Script script = currentScript();
        int32_t result = script.noiseResult;
        if (script.noiseWaitsForRelease) {
            for (;;) {
                PMS_MSG_HEADER header{};
                unsigned char data[RECOG_NODE_MESSAGE_LENGTH];
                if (PMS_receiveRaw(node, &header, data, PMS_WAIT_FOREVER) != PMS_SUCCESS) {
                    result = NOISE_SAMPLE_FAILED;
                    break;
                }
                if (header.msgType == NOISE_RELEASE)
                    break;
                if (header.msgType == PMS_RECOG_NOISE_SAMPLE_ABORT && !script.noiseIgnoresAbort) {
                    result = NOISE_SAMPLE_INTERRUPTED;
                    break;
                }
            }
        }
        if (replyNode != PMS_INVALID_ID_NUM)
            PMS_send(node, replyNode, PMS_RECOG_NOISE_SAMPLE_DONE, &result, sizeof result, PMS_PRIORITY_LOW);
        PMS_disconnect(node);
    }
    {
        std::lock_guard<std::mutex> lock(state.mutex);
        --state.noiseThreads;
    }
    state.changed.notify_all();
    return 0;
}

void RECOG_audioConsumer(const SYSAUDIO_CONSUMER_RECORD* consumerRecord, void*) {
    if (!consumerRecord)
        return;
    {
        std::lock_guard<std::mutex> lock(engine().mutex);
        ++engine().consumerRecords[consumerRecord->kind];
    }
    if (consumerRecord->kind == SYSAUDIO_RECORD_RAW)
        SYSAUDIO_returnRawBuffer(consumerRecord->u.raw);
    else if (consumerRecord->kind == SYSAUDIO_RECORD_FEATURE)
        SYSAUDIO_returnFeatureBuffer(consumerRecord->u.feature);
}

} // extern "C"

namespace VextrelApplication::standin::recog {

void setScript(const Script& script) {
    std::lock_guard<std::mutex> lock(engine().mutex);
    engine().script = script;
    engine().eventNodes.fill(PMS_INVALID_ID_NUM);
    engine().consumerRecords.clear();
}

Script script() {
    return currentScript();
}

void releaseNoiseSample() {
    uint16_t node = PMS_INVALID_ID_NUM;
    if (PMS_getIdFromName(NOISE_NODE, &node) == PMS_SUCCESS)
        PMS_send(PMS_INVALID_ID_NUM, node, NOISE_RELEASE, nullptr, 0, PMS_PRIORITY_HIGH);
}

bool waitForNoiseSampleEnd(std::chrono::milliseconds bound) {
    std::unique_lock<std::mutex> lock(engine().mutex);
    return engine().changed.wait_for(lock, bound, [] { return engine().noiseThreads == 0; });
}

uint16_t eventNode(int32_t eventClass) {
    if (eventClass < 0 || eventClass >= RECOG_EVENT_CLASS_COUNT)
        return PMS_INVALID_ID_NUM;
    std::lock_guard<std::mutex> lock(engine().mutex);
    return engine().eventNodes[eventClass];
}

unsigned sendEvent(int32_t eventClass, int32_t type, const void* payload, std::size_t length) {
    const uint16_t node = eventNode(eventClass);
    if (node == PMS_INVALID_ID_NUM)
        return PMS_BAD_ID_ERR;
    std::vector<unsigned char> data(sizeof type + length);
    std::memcpy(data.data(), &type, sizeof type);
    if (length)
        std::memcpy(data.data() + sizeof type, payload, length);
    return PMS_send(PMS_INVALID_ID_NUM, node, PMS_RECOG_EVENT, data.data(),
                    static_cast<uint16_t>(data.size()), PMS_PRIORITY_LOW);
}

std::size_t consumerRecords(int32_t kind) {
    std::lock_guard<std::mutex> lock(engine().mutex);
    const auto it = engine().consumerRecords.find(kind);
    return it == engine().consumerRecords.end() ? 0 : it->second;
}

} // namespace VextrelApplication::standin::recog
