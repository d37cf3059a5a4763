/*
 * Connects the speech engine's audio to the platform bridge (the QXLD calls) and passes what is
 * recorded and played to one registered consumer. Start-up publishes a shared state with a helper
 * thread, then hooks the bridge's input notification; shutdown undoes this. Input packets reach
 * the consumer straight from the bridge's callback, value pairs come through the helper's message
 * node, and played samples are reported after they are submitted. The consumer and output filter
 * live in the shared state, so they need a successful start-up first and are lost at shutdown.
 * Volume, gain and sidetone calls go to the bridge without needing that state.
 */
#include "lib_vextrel/SYSAUDIO/SYSAUDIO.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/Time.h"
#include "lib_vextrel/CIA/CIA.h"
#include "lib_vextrel/CONFIG/SYSPARAM.h"
#include "lib_vextrel/SYSTEM/FLDBUG.h"
#include "lib_vextrel/SYSTEM/PROFILER.h"
#include "lib_vextrel/SYSTEM/SYSMSG.h"
#include "lib_vextrel/SYSTEM/SYSTHREAD.h"
#include "lib_vextrel/VUTILS/Samples.h"
#include "lib_vextrel/platform/Qxld.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <thread>

using namespace Vextrel::Sysaudio;

namespace {

constexpr const char* HELPER_NODE = "SYSAUDIO_THREAD";
constexpr const wchar_t* INITIAL_GAIN_EVENT = L"Initial Hardware Gain";
constexpr uint32_t HELPER_STOP_WAIT_MS = 5000;
constexpr uint32_t HELPER_READY_WAIT_MS = 5000;

// What lasts from one start-up to the matching shutdown. The consumer, its context and the filter
// are atomics because audio threads read them without taking the lock.
struct SysaudioState {
    SYSTEM_HANDLE helperThread = nullptr;
    uint32_t helperThreadId = 0;
    // Stays PMS_INVALID_ID_NUM until the helper has connected, which is how start-up tells a
    // failed connect from a good one.
    std::atomic<uint16_t> helperNode{PMS_INVALID_ID_NUM};
    SYSTEM_HANDLE helperReady = nullptr; // set once the helper connected (or failed to)
    // Serialises registering and unregistering the consumer, so two registrations cannot both find
    // the slot empty.
    std::mutex lock;
    std::atomic<SYSAUDIO_INPUT_CALLBACK> consumer{nullptr};
    std::atomic<void*> consumerContext{nullptr};
    std::atomic<SYSAUDIO_OUTPUT_FILTER> filter{nullptr};
    int32_t sampleRate = 11025;
    SYSTEM_HANDLE initialGain = nullptr;
};

// Written by start-up and shutdown; read by the audio threads, each holding its own reference
// while it uses the state, so a shutdown meanwhile cannot free it under them (the speech thread may
// still be handing samples over while the module shuts the audio down).
std::atomic<std::shared_ptr<SysaudioState>> g_state;
// Held for the whole of start-up and shutdown, so neither sees the other half done.
std::mutex g_lifecycle;
float g_gainOffset = 0.0f;
// Kept outside the state: the volume can be set before start-up, and the boost survives a
// shutdown.
std::atomic<int32_t> g_boostDb{0};
// Constant initialisation means no later start-up initialiser can overwrite a check that another
// module installed early.
constinit std::atomic<SYSAUDIO_OUTPUT_ABORT_CHECK> g_outputAbortCheck{nullptr};

// The offset starts at 0, so a lookup that writes nothing leaves the gains unshifted.
void readGainOffset() {
    float offset = 0.0f;
    SYSPARAM_getFloat(SysParamFloat::GreyFalcon_Agc_InputGainOffsetAdjustment, &offset, true);
    g_gainOffset = offset;
}

// Looked up on each call rather than cached; both setting and reading the volume depend on it.
float dbShift() {
    float shift = 0.0f;
    SYSPARAM_getFloat(SysParamFloat::AUDIO_OUTPUT_DB_SHIFT, &shift, false);
    return shift;
}

// Used for value pairs and played audio. The local reference keeps the state alive through the
// consumer's call, and without a state or consumer the record is dropped.
void deliver(const SYSAUDIO_CONSUMER_RECORD& record) {
    const std::shared_ptr<SysaudioState> state = g_state.load();
    if (!state)
        return;
    if (const SYSAUDIO_INPUT_CALLBACK consumer = state->consumer.load())
        consumer(&record, state->consumerContext.load());
}

uint32_t helperThread(void* argument) {
    auto* state = static_cast<SysaudioState*>(argument);
    uint16_t node = PMS_INVALID_ID_NUM;
    // The helper owns its node, so the thread that started SYSAUDIO keeps its own.
    const PMS_STATUS connected = SYSMSG_connect(HELPER_NODE, 8, &node);
    // The node is stored before the event is set, because start-up reads it as soon as the event
    // wakes it.
    if (connected == PMS_SUCCESS)
        state->helperNode = node;
    // Set on failure too, so start-up learns of a failed connect at once instead of waiting out
    // its 5000 ms.
    SYSTEM_setEvent(state->helperReady);
    if (connected != PMS_SUCCESS)
        return 1;
    for (;;) {
        PMS_MSG_HEADER header{};
        unsigned char data[8] = {};
        if (SYSMSG_receive(node, &header, data, PMS_WAIT_FOREVER) != PMS_SUCCESS)
            break;
        // Any message other than a value pair ends the thread. SYSAUDIO_MSG_SHUTDOWN takes this
        // path as well, so the warning also appears on an ordinary shutdown.
        if (header.msgType != SYSAUDIO_MSG_VALUES) {
            FLDBUG_printfA("**** WARNING: SYSAUDIO_helperThread shutting down audio msgtyp = {}\n",
                           header.msgType);
            break;
        }
        SYSAUDIO_CONSUMER_RECORD record{};
        record.kind = SYSAUDIO_RECORD_VALUES;
        // The 8 data bytes are the two 32-bit floats of the record; copying them avoids any
        // alignment or aliasing trouble.
        std::memcpy(record.u.values, data, sizeof record.u.values);
        deliver(record);
    }
    SYSMSG_disconnect(node);
    state->helperNode = PMS_INVALID_ID_NUM;
    return 1;
}

// The deleter of the state: runs when the last reference goes.
void freeState(SysaudioState* state) {
    if (state->helperReady)
        SYSTEM_closeHandle(state->helperReady);
    // Start-up creates this event only after the helper is ready, so it is null when start-up
    // failed earlier.
    if (state->initialGain)
        SYSTEM_closeHandle(state->initialGain);
    delete state;
}

// The caller must hold g_lifecycle. It is not taken here because start-up calls this with the
// mutex already held, and std::mutex is not recursive.
int32_t shutdownLocked() {
    const std::shared_ptr<SysaudioState> state = g_state.load();
    if (!state)
        return 1;
    bool clean = true;
    if (state->helperThread) {
        const PMS_STATUS sent = SYSMSG_send(PMS_INVALID_ID_NUM, state->helperNode.load(),
                                            SYSAUDIO_MSG_SHUTDOWN, nullptr, 0, PMS_PRIORITY_HIGH);
        const uint32_t waited = SYSTEM_waitForSingleObject(state->helperThread, HELPER_STOP_WAIT_MS);
        // Clean needs both the message sent and the thread ended within 5000 ms; otherwise the
        // result is 1, though the state is still withdrawn.
        clean = sent == PMS_SUCCESS && waited == SYSTEM_WAIT_OBJECT_0;
        SYSTEM_closeHandle(state->helperThread);
        state->helperThread = nullptr;
        QXLD_SetupAudioInputNotification(nullptr);
    }
    // Only withdraws the published reference. A thread in the middle of a call keeps the state
    // until its own reference goes, and a later start-up can create a new one.
    g_state.store(nullptr);
    return clean ? 0 : 1;
}

} // namespace

extern "C" {

int32_t SYSAUDIO_startup(void) {
    std::lock_guard<std::mutex> guard(g_lifecycle);
    if (g_state.load())
        return 1;
    SysaudioState* const created = new (std::nothrow) SysaudioState;
    if (!created)
        return 3;
    const std::shared_ptr<SysaudioState> state(created, freeState);
    // Must exist before the thread does, since the helper signals it.
    state->helperReady = SYSTEM_createEvent(true, false, nullptr);
    state->helperThread =
        SYSTEM_createThread(helperThread, created, 0, &state->helperThreadId, "SYSAUDIO helper", 1);
    // Three things must hold: the thread was created, it reported within the time limit, and it
    // has a node. The last one catches a helper that reported a failed connect.
    bool ok = state->helperThread &&
              SYSTEM_waitForSingleObject(state->helperReady, HELPER_READY_WAIT_MS) == SYSTEM_WAIT_OBJECT_0 &&
              state->helperNode.load() != PMS_INVALID_ID_NUM;
    if (ok) {
        state->initialGain = SYSTEM_createEvent(true, false, INITIAL_GAIN_EVENT);
        ok = state->initialGain != nullptr;
    }
    // Published even when start-up failed, because shutdownLocked finds what it has to stop
    // through g_state.
    g_state.store(state);
    if (!ok) {
        shutdownLocked();
        // The gain functions work without a state, so the offset is read on the failure path too.
        readGainOffset();
        return 1;
    }
    // The profiler closes the handle it is given; shutdown waits on the state's own.
    SYSTEM_HANDLE profiled = Vextrel::System::duplicateHandle(state->helperThread);
    // With PROFILER_NO_MEMORY the duplicate is still this function's to close.
    if (profiled &&
        PROFILER_registerThreadId(state->helperThreadId, profiled, "SysAudio helper") == PROFILER_NO_MEMORY)
        SYSTEM_closeHandle(profiled);
    SYSAUDIO_applyMicMonitorSetting();
    // Hooked after the state is published, so arriving packets can find it. Until a consumer
    // registers, they go straight back to the bridge.
    QXLD_SetupAudioInputNotification(SYSAUDIO_audioInputCallBack);
    readGainOffset();
    return 0;
}

int32_t SYSAUDIO_shutdown(void) {
    std::lock_guard<std::mutex> guard(g_lifecycle);
    return shutdownLocked();
}

// A null callback is reported before a missing state: without start-up, null gives 2 and a real
// callback gives 5. A second consumer is refused with 6 and does not replace the first.
int32_t SYSAUDIO_registerInputCallback(void* context, SYSAUDIO_INPUT_CALLBACK callback) {
    const std::shared_ptr<SysaudioState> state = g_state.load();
    if (!callback)
        return 2;
    if (!state)
        return 5;
    std::lock_guard<std::mutex> guard(state->lock);
    if (state->consumer.load())
        return 6;
    // The context goes in before the callback, so a thread that sees the new callback also finds
    // its context.
    state->consumerContext = context;
    state->consumer = callback;
    return 0;
}

int32_t SYSAUDIO_unregisterInputCallback(void) {
    const std::shared_ptr<SysaudioState> state = g_state.load();
    if (!state || !state->consumer.load())
        return 5;
    std::lock_guard<std::mutex> guard(state->lock);
    state->consumer = nullptr;
    state->consumerContext = nullptr;
    return 0;
}

static bool hasConsumer() {
    const std::shared_ptr<SysaudioState> state = g_state.load();
    return state && state->consumer.load();
}

// Input needs a consumer, since without one each packet would only be handed back.
int32_t SYSAUDIO_startInput(void) {
    if (!hasConsumer())
        return 5;
    return QXLD_AudioInputStart() ? 0 : 1;
}

int32_t SYSAUDIO_stopInput(void) {
    if (!hasConsumer())
        return 5;
    QXLD_AudioInputStop();
    return 0;
}

int32_t SYSAUDIO_resetInput(void) {
    if (!hasConsumer())
        return 5;
    // The bridge resets its input streams by stopping and starting them.
    QXLD_AudioInputStop();
    // The result of the restart is not passed on; 0 here means only that a consumer was
    // registered.
    QXLD_AudioInputStart();
    return 0;
}

int32_t SYSAUDIO_returnRawBuffer(SYSAUDIO_AUDIO_RAW_DATA* buffer) {
    if (!buffer)
        return 2;
    // The format passed along must match the buffer's kind, as it is all the bridge is told about
    // the packet.
    QXLD_ReturnInputBuffer(buffer, SYSAUDIO_RECORD_RAW);
    return 0;
}

int32_t SYSAUDIO_returnFeatureBuffer(SYSAUDIO_AUDIO_FEATURE_DATA* buffer) {
    if (!buffer)
        return 2;
    QXLD_ReturnInputBuffer(buffer, SYSAUDIO_RECORD_FEATURE);
    return 0;
}

int32_t SYSAUDIO_getSampleRate(void) {
    return 11025;
}

// Runs on the bridge's thread. Each packet is either handed to the consumer, which then has to
// return it, or returned here, never both. An unknown format leaves lengthOk false and so is
// returned.
void SYSAUDIO_audioInputCallBack(void* data, uint32_t length, uint32_t format, uint32_t packetWord) {
    (void)packetWord;
    SYSAUDIO_CONSUMER_RECORD record{};
    bool lengthOk = false;
    if (format == SYSAUDIO_RECORD_RAW) {
        lengthOk = FLDBUG_ASSERT(length == sizeof(SYSAUDIO_AUDIO_RAW_DATA));
        record.kind = SYSAUDIO_RECORD_RAW;
        record.u.raw = static_cast<SYSAUDIO_AUDIO_RAW_DATA*>(data);
    } else if (format == SYSAUDIO_RECORD_FEATURE) {
        lengthOk = FLDBUG_ASSERT(length == sizeof(SYSAUDIO_AUDIO_FEATURE_DATA));
        record.kind = SYSAUDIO_RECORD_FEATURE;
        record.u.feature = static_cast<SYSAUDIO_AUDIO_FEATURE_DATA*>(data);
    }
    // A packet that is not the record its format names would be read past its end: it goes back.
    const std::shared_ptr<SysaudioState> state = g_state.load();
    const SYSAUDIO_INPUT_CALLBACK consumer = state ? state->consumer.load() : nullptr;
    if (!lengthOk || !consumer) {
        QXLD_ReturnInputBuffer(data, static_cast<int>(format));
        return;
    }
    consumer(&record, state->consumerContext.load());
}

void SYSAUDIO_setOutputAbortCheck(SYSAUDIO_OUTPUT_ABORT_CHECK check) {
    g_outputAbortCheck = check;
}

int32_t SYSAUDIO_isAudioAvailable(void) {
    return 1;
}

// The order matters: abort check, filter, boost, submit, report. The filter therefore works on
// unboosted samples, and the consumer gets exactly what was submitted. An aborted buffer returns 0
// like a played one, so the caller cannot tell them apart. Without a started SYSAUDIO the samples
// still play, unfiltered and unreported.
int32_t SYSAUDIO_playSamples(int32_t format, int16_t* samples, uint32_t count) {
    if (format != 0) {
        FLDBUG_printfA("SYSAUDIO got illegal data format = {}", format);
        return 2;
    }
    if (const SYSAUDIO_OUTPUT_ABORT_CHECK aborted = g_outputAbortCheck.load(); aborted && aborted())
        return 0;
    const std::shared_ptr<SysaudioState> state = g_state.load();
    const int32_t rate = QXLD_AudioOutputGetSampleRate();
    if (state) {
        if (const SYSAUDIO_OUTPUT_FILTER filter = state->filter.load())
            filter(samples, static_cast<int32_t>(count), rate);
    }
    if (const int32_t boost = g_boostDb.load())
        SYSAUDIO_boostSamples(samples, count, boost);
    // The length is in bytes: 100 samples of 16 bits are submitted as 200.
    QXLD_AudioOutputSubmitBuffer(samples, static_cast<unsigned long>(count) * 2);
    if (state && state->consumer.load()) {
        // Lives on this stack frame and points at the caller's samples, so the consumer must copy
        // whatever it wants to keep.
        SYSAUDIO_PLAYED_AUDIO played{samples, 1,       count,
                                     rate,    nullptr, DidaruzuDovodoro::OSIL::getTickCount()};
        SYSAUDIO_CONSUMER_RECORD record{};
        record.kind = SYSAUDIO_RECORD_PLAYED;
        record.u.played = &played;
        deliver(record);
    }
    return 0;
}

// There is one filter slot. Registering replaces an earlier filter without an error, and
// unregistering stores null whether or not one was set.
static int32_t setFilter(SYSAUDIO_OUTPUT_FILTER filter) {
    const std::shared_ptr<SysaudioState> state = g_state.load();
    if (!state) {
        FLDBUG_printfA("SYSAUDIO_registerOutputFilter Failure: no valid audio device avaliable\n");
        return 2;
    }
    state->filter = filter;
    return 0;
}

int32_t SYSAUDIO_registerOutputFilter(SYSAUDIO_OUTPUT_FILTER filter) {
    return setFilter(filter);
}
int32_t SYSAUDIO_unregisterOutputFilter(void) {
    return setFilter(nullptr);
}

int32_t SYSAUDIO_resetOutput(void) {
    return QXLD_AudioOutputReset() ? 0 : 1;
}

// A timeout of 0 polls once without sleeping. Otherwise it polls about every 10 ms and checks the
// time after each sleep: with 25 ms the polls fall near 0, 10 and 20 ms, and the wait ends near 30
// ms with the count of the last poll.
int32_t SYSAUDIO_waitOutputDone(uint32_t timeoutMs, int32_t* pending) {
    const auto start = std::chrono::steady_clock::now();
    int32_t count = 0;
    for (;;) {
        count = QXLD_AudioOutputIsPending();
        if (count == 0 || timeoutMs == 0)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (std::chrono::steady_clock::now() - start >= std::chrono::milliseconds(timeoutMs))
            break;
    }
    if (pending)
        *pending = count;
    return count != 0 ? 10 : 0;
}

int32_t SYSAUDIO_getSpeechOutDelay(void) {
    const int32_t delay = QXLD_GetSpeechOutDelay();
    FLDBUG_printfA("SYSAUDIO_getSpeechOutDelay ={}\n", delay);
    return delay;
}

// The hardware takes part of the total and the software boost the rest, which playSamples applies
// to later buffers. The level goes only into the event; db alone decides the loudness.
int32_t SYSAUDIO_setVolumeDb(int32_t level, float db) {
    const double total = double(dbShift()) + db;
    const Boost boost = boostFor(total);
    g_boostDb = boost.boostDb;
    CIA_ReportEvent(CIA_EVENT_VOLUME, level, double(db), boost.hardwareDb, boost.boostDb);
    QXLD_SetOutputVolume(dbToUnits(QXLD_GetMinUsableVolume(), QXLD_GetMaxUsableVolume(), boost.hardwareDb));
    return 0;
}

int32_t SYSAUDIO_setVolumeLevel(int32_t level) {
    return SYSAUDIO_setVolumeDb(level, float(levelToDb(level)));
}

// Reverses setVolumeDb. With a shift of 2, a request for 102 makes a total of 104; if that is
// split into 98 for the hardware and 6 of boost, reading gives 98 - 2 + 6 = 102, apart from
// rounding to hardware units.
float SYSAUDIO_getVolumeDb(void) {
    return float(unitsToDb(QXLD_GetOutputVolume()) - dbShift() + g_boostDb.load());
}

int32_t SYSAUDIO_getVolumeLevel(void) {
    return dbToLevel(SYSAUDIO_getVolumeDb());
}

float SYSAUDIO_getInputGain(void) {
    float gain = 0.0f;
    if (!QXLD_GetInputGain(&gain)) {
        FLDBUG_printfA("SYSAUDIO_getInputGain Failure: QXLD_GetInputGain failed\n");
        return 0.0f;
    }
    // Callers see gains without the offset: with an offset of 3, setting 10 sends 13 to the
    // platform and reading 13 gives 10 again.
    return gain - g_gainOffset;
}

float SYSAUDIO_getMinGain(void) {
    float gain = 0.0f;
    if (!QXLD_GetMinInputGain(&gain))
        FLDBUG_printfA("SYSAUDIO_getMinGain Failure: QXLD_GetMinInputGain failed\n");
    return gain - g_gainOffset;
}

float SYSAUDIO_getMaxGain(void) {
    float gain = 0.0f;
    if (!QXLD_GetMaxInputGain(&gain))
        FLDBUG_printfA("SYSAUDIO_getMaxGain Failure: QXLD_GetMaxInputGain failed\n");
    return gain - g_gainOffset;
}

int32_t SYSAUDIO_setInputGain(float gain) {
    float platformGain = gain + g_gainOffset;
    if (!QXLD_SetInputGain(&platformGain)) {
        FLDBUG_printfA("SYSAUDIO_setInputGain Failure: QXLD_SetInputGain failed\n");
        return 1;
    }
    // Signalled only after the platform accepted a gain; this is what waitForInitialHardwareGain
    // waits for.
    if (const std::shared_ptr<SysaudioState> state = g_state.load())
        SYSTEM_setEvent(state->initialGain);
    return 0;
}

float SYSAUDIO_calcClosestHardwareGain(float gain) {
    float platformGain = gain + g_gainOffset;
    if (!QXLD_CalcClosestGain(&platformGain)) {
        FLDBUG_printfA("SYSAUDIO_calcClosestHardwareGain Failure: QXLD_CalcClosestGain failed\n");
        return 0.0f;
    }
    return platformGain - g_gainOffset;
}

int32_t SYSAUDIO_isGainAtMin(void) {
    float minimum = 0.0f;
    if (!QXLD_getMinInputGain(&minimum)) {
        FLDBUG_printfA("SYSAUDIO_isGainAtMin Failure Failure: QXLD_getMinInputGain failed\n");
        return 0;
    }
    // Both sides have the same offset taken off, so the exact comparison can match.
    return SYSAUDIO_getInputGain() == minimum - g_gainOffset ? 1 : 0;
}

// Each failure returns 0, which is also the lowest level, so only the log tells them apart.
int32_t SYSAUDIO_readSidetoneValue(void) {
    float maxGain = 0, minGain = 0, current = 0;
    if (!QXLD_GetMaxSidetoneGain(&maxGain)) {
        FLDBUG_printfA("SYSAUDIO_readSidetoneValue Failure: QXLD_GetMaxSidetoneGain failed\n");
        return 0;
    }
    if (!QXLD_GetMinSidetoneGain(&minGain)) {
        FLDBUG_printfA("SYSAUDIO_readSidetoneValue Failure: QXLD_GetMinSidetoneGain failed\n");
        return 0;
    }
    if (!QXLD_GetSidetoneGain(&current)) {
        FLDBUG_printfA("SYSAUDIO_readSidetoneValue Failure: QXLD_GetSidetoneGain failed\n");
        return 0;
    }
    // Equal bounds leave no range to place the current gain in, and sidetoneLevel requires them to
    // differ.
    if (maxGain == minGain) {
        FLDBUG_printfA("SYSAUDIO_readSidetoneValue Failure: MaxGain = MinGain\n");
        return 0;
    }
    return sidetoneLevel(maxGain, minGain, current);
}

// If either bound cannot be read, the sidetone stays as it was.
void SYSAUDIO_enableSidetone(int32_t level) {
    float maxGain = 0, minGain = 0;
    if (!QXLD_GetMaxSidetoneGain(&maxGain)) {
        FLDBUG_printfA("SYSAUDIO_enableSidetone Failure: QXLD_GetMaxSidetoneGain failed\n");
        return;
    }
    if (!QXLD_GetMinSidetoneGain(&minGain)) {
        FLDBUG_printfA("SYSAUDIO_enableSidetone Failure: QXLD_GetMinSidetoneGain failed\n");
        return;
    }
    float gain = sidetoneGain(maxGain, minGain, level);
    QXLD_SetSidetoneGain(&gain);
}

int32_t SYSAUDIO_isMicMonitorEnabled(void) {
    return QXLD_IsMicMonitorEnabled() ? 1 : 0;
}

void SYSAUDIO_applyMicMonitorSetting(void) {
    int enabled = 0;
    const uint32_t status = SYSPARAM_getBool(SysParamBool::AUDIO_MIC_MONITOR_ENABLED, &enabled, true);
    // When the setting cannot be read, the monitor is wanted on. The bridge is then called only if
    // its present state differs.
    const bool wanted = enabled != 0 || status == SYSPARAM_FAILURE;
    const bool on = QXLD_IsMicMonitorEnabled();
    if (wanted && !on)
        QXLD_EnableMicMonitor();
    else if (!wanted && on)
        QXLD_DisableMicMonitor();
}

} // extern "C"

namespace Vextrel::Sysaudio {

// Opens the event by the name start-up uses, so the caller needs no access to the shared state;
// the handle is its own and is closed on both outcomes.
bool waitForInitialHardwareGain(std::chrono::milliseconds timeout) {
    SYSTEM_HANDLE event = SYSTEM_createEvent(true, false, INITIAL_GAIN_EVENT);
    const bool set =
        SYSTEM_waitForSingleObject(event, static_cast<uint32_t>(timeout.count())) == SYSTEM_WAIT_OBJECT_0;
    SYSTEM_closeHandle(event);
    return set;
}

} // namespace Vextrel::Sysaudio
