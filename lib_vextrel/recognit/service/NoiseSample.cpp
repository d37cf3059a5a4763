// The entry points of the recognizer's noise sampling: start its "Noise sample" thread, and ask it
// to stop.
#include "lib_vextrel/recognit/service/NOISESAMPPROMPT.h"

#include "lib_vextrel/SYSAUDIO/NodeWait.h"
#include "lib_vextrel/SYSAUDIO/SYSAUDIO.h"
#include "lib_vextrel/SYSTEM/FLDBUG.h"
#include "lib_vextrel/SYSTEM/PROFILER.h"
#include "lib_vextrel/SYSTEM/SYSMSG.h"
#include "lib_vextrel/SYSTEM/SYSTHREAD.h"

#include <atomic>

namespace {

constexpr const char* NOISE_NODE = NOISESAMP_PROMPT_NODE_NAME;
std::atomic<std::chrono::milliseconds::rep> g_abortBoundMs{10000};

} // namespace

extern "C" {

int32_t RCG_VsSampleNoise(uint16_t replyNode) {
    uint16_t id = PMS_INVALID_ID_NUM;
    if (SYSMSG_getIdFromName(NOISE_NODE, &id) == PMS_SUCCESS) {
        FLDBUG_printfA("NoiseSample still running..returning V_BUSY.\n");
        return -95;
    }
    if (replyNode == PMS_MY_ID_NUM && PMS_getMyId(&replyNode) != PMS_SUCCESS)
        return -100;
    void* argument = reinterpret_cast<void*>(static_cast<uintptr_t>(replyNode));
    uint32_t threadId = 0;
    SYSTEM_HANDLE thread =
        SYSTEM_createThread(NOISESAMP_promptThreadMain, argument, 0, &threadId, "Noise sample", 1);
    if (!thread) {
        FLDBUG_printfA("Failed to start GetNoise Thread.\n");
        return -100;
    }
    // A registered handle belongs to the profiler, which closes it when the thread has ended.
    if (PROFILER_registerThreadId(threadId, thread, "Noise Sample_") == PROFILER_NO_MEMORY &&
        !SYSTEM_closeHandle(thread))
        FLDBUG_printfA("WARNING: Failed to close GetNoiseMain thread handle.\n");
    return 0;
}

int32_t RCG_VsSampleNoiseAbort(void) {
    uint16_t id = PMS_INVALID_ID_NUM;
    PMS_STATUS status = Vextrel::Sysaudio::findNode(NOISE_NODE, &id, 5);
    if (status != PMS_SUCCESS) {
        FLDBUG_printfA("RCG_VsSampleNoiseAbort: Error {} from PMS_getIdFromName for {}\n", status,
                       NOISE_NODE);
        return 0;
    }
    status = SYSMSG_send(PMS_MY_ID_NUM, id, PMS_RECOG_NOISE_SAMPLE_ABORT, nullptr, 0, PMS_PRIORITY_MEDIUM);
    if (status != PMS_SUCCESS) {
        FLDBUG_printfA("RCG_VsSampleNoiseAbort: Error {} from PMS_send to {}\n", status, NOISE_NODE);
        return -100;
    }
    const std::chrono::milliseconds bound(g_abortBoundMs.load());
    if (!Vextrel::Sysaudio::waitForNodeToGo(
            NOISE_NODE, bound, [] { FLDBUG_printfA("GetNoise process not gone yet -- waiting...\n"); })) {
        FLDBUG_printfA("RCG_VsSampleNoiseAbort: GetNoise process still running after {} ms, giving up\n",
                       bound.count());
        return -99;
    }
    return 0;
}

} // extern "C"

namespace Vextrel::Sysaudio {

void setNoiseAbortBound(std::chrono::milliseconds bound) {
    g_abortBoundMs = bound.count();
}

} // namespace Vextrel::Sysaudio
