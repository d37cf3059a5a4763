// Scripted stand-in of the recognizer engine's calls; see RecogEngineStandin.h.
#include "LoadableModules/VextrelIPM/standin/RecogEngineStandin.h"

#include "LoadableModules/VextrelIPM/pms/Pms.h"
#include "LoadableModules/VextrelIPM/standin/StandinLog.h"
#include "lib_vextrel/recognit/recogapi/RecogInstance.h"

#include <algorithm>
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
    std::map<int32_t, std::size_t> consumerRecords;
    int noiseThreads = 0;
    // The recognizer record setScript made; null when none (or when it is the engine's own).
    RECOG_HANDLE recognizer = nullptr;
};

EngineState& engine() {
    static EngineState state;
    return state;
}

recog::Script currentScript() {
    std::lock_guard<std::mutex> lock(engine().mutex);
    return engine().script;
}

// Handles the stand-in hands out; only their identity matters. The real records of the vocabulary
// and user are never read through them.
RECOG_VOCAB_STRUCT g_vocab{};
RECOG_USER_STRUCT g_user{};
char g_trainer;

std::wstring handleText(const void* handle) {
    return handle ? L"set" : L"null";
}

// Frees every event class of the record's hub.
void clearSubscriptions(RECOG_HANDLE recognizer) {
    RECOG_EVENT_HUB& hub = recognizer->eventHub;
    DidaruzuDovodoro::OSIL::Guard guard(hub.eventLock);
    for (uint16_t& id : hub.classQueueIds)
        id = RECOG_EVENT_NO_QUEUE;
}

void destroyRecognizer(EngineState& state) {
    if (!state.recognizer)
        return;
    // Destroyed by the engine meanwhile (the module's shutdown, a power-off): nothing left to free.
    if (state.recognizer != RECOG_getRecognizer()) {
        state.recognizer = nullptr;
        return;
    }
    RECOGDAT_destroyInstanceRecord(state.recognizer);
    state.recognizer = nullptr;
}

} // namespace

extern "C" {

RECOG_VOCAB RECOG_getCurrentVocab(RECOG_HANDLE recog) {
    record("RECOG_getCurrentVocab");
    return recog && currentScript().vocabExists ? &g_vocab : nullptr;
}

RECOG_USER RECOG_getCurrentUser(RECOG_HANDLE recog) {
    record("RECOG_getCurrentUser");
    return recog && currentScript().userExists ? &g_user : nullptr;
}

RECOG_TRAINER_HANDLE RECOG_getTrainer(RECOG_HANDLE recog) {
    record("RECOG_getTrainer");
    return recog && currentScript().trainerExists ? reinterpret_cast<RECOG_TRAINER_HANDLE>(&g_trainer)
                                                  : nullptr;
}

int32_t RECOG_trainWord(RECOG_HANDLE, uint32_t word, RECOG_TRAINER_HANDLE trainer) {
    record("RECOG_trainWord", L"word=" + std::to_wstring(word) + L" trainer=" + handleText(trainer));
    return currentScript().trainStartResult;
}

int32_t RECOG_trainAll(RECOG_HANDLE, RECOG_VOCAB vocab, RECOG_TRAINER_HANDLE trainer) {
    record("RECOG_trainAll", L"vocab=" + handleText(vocab) + L" trainer=" + handleText(trainer));
    return currentScript().trainStartResult;
}

int32_t RECOG_trainSelected(RECOG_HANDLE, RECOG_VOCAB vocab, RECOG_TRAINER_HANDLE trainer,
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
    return RECOG_SUCCESS;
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
    if (PMS_connect(NOISE_NODE, RECOG_EVENT_MESSAGE_SIZE, &node) == PMS_SUCCESS) {
        const recog::Script script = currentScript();
        int32_t result = script.noiseResult;
        if (script.noiseWaitsForRelease) {
            for (;;) {
                PMS_MSG_HEADER header{};
                unsigned char data[RECOG_EVENT_MESSAGE_SIZE];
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
    EngineState& state = engine();
    state.script = script;
    state.consumerRecords.clear();
    if (!script.recognizerExists) {
        destroyRecognizer(state);
        return;
    }
    if (state.recognizer && state.recognizer != RECOG_getRecognizer())
        state.recognizer = nullptr;
    // The record's event hub without a queue of its own: events of a class nobody holds are
    // dropped, as the engine drops them without a callback or polling.
    if (!state.recognizer)
        state.recognizer = RECOGDAT_createInstanceRecord();
    if (state.recognizer)
        clearSubscriptions(state.recognizer);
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

uint16_t eventNode(uint32_t eventClass) {
    const RECOG_HANDLE recognizer = RECOG_getRecognizer();
    if (!recognizer || eventClass >= RECOG_EVENT_CLASS_COUNT)
        return PMS_INVALID_ID_NUM;
    RECOG_EVENT_HUB& hub = recognizer->eventHub;
    DidaruzuDovodoro::OSIL::Guard guard(hub.eventLock);
    return hub.classQueueIds[eventClass];
}

unsigned sendEvent(uint32_t eventClass, uint32_t type, const void* payload, std::size_t length) {
    if (eventNode(eventClass) == PMS_INVALID_ID_NUM)
        return PMS_BAD_ID_ERR;
    std::vector<unsigned char> data(RECOG_EVENT_DATA_SIZE, 0);
    if (length)
        std::memcpy(data.data(), payload, std::min(length, data.size()));
    return RECOGEVENT_reportEvent(RECOG_getRecognizer(), type, data.data()) == RECOG_SUCCESS
               ? PMS_SUCCESS
               : PMS_SOFTWARE_ERROR;
}

std::size_t consumerRecords(int32_t kind) {
    std::lock_guard<std::mutex> lock(engine().mutex);
    const auto it = engine().consumerRecords.find(kind);
    return it == engine().consumerRecords.end() ? 0 : it->second;
}

} // namespace VextrelApplication::standin::recog
