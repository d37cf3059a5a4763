// The user-data thread: the recognizer's user and adaptation events become template-send
// requests (new data and model files to upload, adaptation busy and not busy).
#include "lib_vextrel/TRAIN/TRAIN.h"

#include "lib_vextrel/FILESYS/FILESYS.h"
#include "lib_vextrel/SYSTEM/FLDBUG.h"
#include "lib_vextrel/SYSTEM/PROFILER.h"
#include "lib_vextrel/SYSTEM/SYSMSG.h"
#include "lib_vextrel/SYSTEM/SYSTHREAD.h"
#include "lib_vextrel/TMPLSEND/TSND.h"
#include "lib_vextrel/recognit/base/RECOGEVENT.h"
#include "lib_vextrel/recognit/models/RECOGEXT.h"
#include "lib_vextrel/recognit/recogapi/RECOG.h"

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

namespace {

constexpr const wchar_t* READY_EVENT = L"UserDataThreadReady";
constexpr uint32_t READY_WAIT_MS = 10000;
// Set by the thread before it signals the ready event: whether its initialization succeeded.
std::atomic<bool> g_initialized{false};

// The thread's life, for USERDATA_shutdown: threads started and not yet ended, whether they are to
// end, and the node a wake-up goes to.
std::mutex g_lifeMutex;
std::condition_variable g_lifeChanged;
int g_running = 0;
bool g_stopRequested = false;
std::atomic<uint16_t> g_node{PMS_INVALID_ID_NUM};
// Any message wakes the receive; the thread ignores all but recognizer events.
constexpr uint16_t WAKE_MESSAGE = 0;

bool stopRequested() {
    std::lock_guard<std::mutex> lock(g_lifeMutex);
    return g_stopRequested;
}

enum : int32_t {
    EV_ADAPT_WANTS_TO_RUN = 9,
    EV_USER_NEW_MODEL = 10,
    EV_ADAPT_ENDED = 11,
    EV_USER_NEW_DATA = 12,
    EV_ADAPT_BUSY = 44,
    EV_ADAPT_NOT_BUSY = 45,
};

struct UserDataState {
    uint16_t node = PMS_INVALID_ID_NUM;
    RECOG_HANDLE recog = nullptr;
    bool adaptBusyReported = false;
};

std::string fileNameOf(const unsigned char* data, uint16_t length) {
    if (length <= RECOG_EVENT_TEXT_OFFSET)
        return {};
    const char* text = reinterpret_cast<const char*>(data + RECOG_EVENT_TEXT_OFFSET);
    return std::string(text, strnlen(text, length - RECOG_EVENT_TEXT_OFFSET));
}

void reportAdaptBusy(UserDataState& state) {
    state.adaptBusyReported = TSND_reportAdaptBusy(PMS_INVALID_ID_NUM) == 0;
}

void handleNewModel(const std::string& file) {
    FLDBUG_printfA("USERDATA_handleNewModel: RECOG_EVENT_USER_NEW_MODEL: {}\n", file);
    const std::string base = file.substr(0, file.find('.'));
    const int32_t kinds = RECOGEXT_getEntryCount();
    for (int32_t kind = 0; kind + 1 < kinds; ++kind) {
        char pattern[64] = {};
        if (RECOGEXT_getListPattern(kind, pattern) != 0 || pattern[0] != '*')
            continue;
        const std::string old = base + (pattern + 1);
        if (FILESYS_fileExistsA(old.c_str(), 0) && !FILESYS_deleteFileA(old.c_str(), 0))
            FLDBUG_printfA("USERDATA_handleNewModel: Failed to delete old model file {}\n", old);
    }
    if (TSND_reportNewTemplate(file.c_str(), 0) != 0)
        FLDBUG_printfA("USERDATA_handleNewModel: Failed to report model file {} to template send.\n", file);
}

void handleEvent(UserDataState& state, const unsigned char* data, uint16_t length) {
    int32_t type = 0;
    if (length >= sizeof type)
        std::memcpy(&type, data, sizeof type);
    switch (type) {
    case EV_ADAPT_WANTS_TO_RUN:
        for (int i = 0; i < 12 && !state.adaptBusyReported; ++i) {
            reportAdaptBusy(state);
            std::this_thread::yield();
        }
        TSND_reportTrainStart(state.node);
        break;
    case EV_USER_NEW_MODEL:
        handleNewModel(fileNameOf(data, length));
        break;
    case EV_ADAPT_ENDED:
        TSND_reportTrainStop(state.node);
        break;
    case EV_USER_NEW_DATA: {
        const std::string file = fileNameOf(data, length);
        FLDBUG_printfA("USERDATA_handleNewData: RECOG_EVENT_USER_NEW_DATA: {}\n", file);
        const uint8_t deleteFlag =
            length > RECOG_EVENT_DELETE_FLAG_OFFSET ? data[RECOG_EVENT_DELETE_FLAG_OFFSET] : 0;
        if (TSND_reportNewTemplate(file.c_str(), deleteFlag) != 0)
            FLDBUG_printfA("USERDATA_handleNewData - Failed to report user data file {} to template send.\n",
                           file);
        break;
    }
    case EV_ADAPT_BUSY:
        reportAdaptBusy(state);
        break;
    case EV_ADAPT_NOT_BUSY:
        TSND_reportAdaptNotBusy(PMS_INVALID_ID_NUM);
        state.adaptBusyReported = false;
        break;
    default:
        FLDBUG_printfA("USERDATA_mainThreadMainLoop: unknown event.\n");
        break;
    }
}

int32_t initialize(UserDataState& state) {
    const PMS_STATUS connected = SYSMSG_connect("USERDATA", RECOG_EVENT_MESSAGE_SIZE, &state.node);
    if (connected != PMS_SUCCESS) {
        FLDBUG_printfA("USERDATA_mainThreadInit: ERROR: SYSMSG_connect error {}.\n", connected);
        FLDBUG_ASSERT(connected == PMS_SUCCESS);
        return -100;
    }
    g_node = state.node;
    state.recog = RECOG_getRecognizer();
    if (!state.recog) {
        FLDBUG_printfA("USERDATA_mainThreadInit: ERROR: RECOG_getFirstRecog error.\n");
        FLDBUG_ASSERT(state.recog);
        return -100;
    }
    if (RECOG_registerSysmsgEvent(state.recog, RECOG_EVENT_CLASS_USER, state.node) != 0) {
        FLDBUG_printfA("USERDATA_mainThreadInit: ERROR: RECOG_registerSysmsgEvent error (USER).\n");
        FLDBUG_ASSERT(!"RECOG_registerSysmsgEvent (USER)");
        return -100;
    }
    if (RECOG_registerSysmsgEvent(state.recog, RECOG_EVENT_CLASS_ADAPTATION, state.node) != 0) {
        FLDBUG_printfA("USERDATA_mainThreadInit: ERROR: RECOG_registerSysmsgEvent error (ADAPT).\n");
        FLDBUG_ASSERT(!"RECOG_registerSysmsgEvent (ADAPT)");
        return -100;
    }
    state.adaptBusyReported = false;
    return 0;
}

int32_t mainLoop(UserDataState& state) {
    for (;;) {
        PMS_MSG_HEADER header{};
        unsigned char data[RECOG_EVENT_MESSAGE_SIZE];
        const PMS_STATUS status = SYSMSG_receive(state.node, &header, data, PMS_WAIT_FOREVER);
        if (status == PMS_SOFTWARE_ERROR)
            return 0;
        if (status != PMS_SUCCESS)
            return -100;
        if (stopRequested())
            return 0;
        if (header.msgType == RECOG_EVENT_SYSMSG)
            handleEvent(state, data, header.dataLen);
    }
}

int32_t shutdown(UserDataState& state) {
    int32_t result = 0;
    // The thread ends when PMS does, which may be after the recognizer was destroyed: its
    // subscriptions went with it, and its handle is not used.
    if (state.recog && state.recog != RECOG_getRecognizer())
        state.recog = nullptr;
    if (state.recog && RECOG_unregisterSysmsgEvent(state.recog, RECOG_EVENT_CLASS_USER, state.node) != 0) {
        FLDBUG_printfA("USERDATA_mainThreadShutdown: ERROR: RECOG_clearSysmsgEvent error (USER).\n");
        result = -100;
    }
    if (state.recog &&
        RECOG_unregisterSysmsgEvent(state.recog, RECOG_EVENT_CLASS_ADAPTATION, state.node) != 0) {
        FLDBUG_printfA("USERDATA_mainThreadShutdown: ERROR: RECOG_clearSysmsgEvent error (ADAPT).\n");
        result = -100;
    }
    // A thread that could not take the node leaves the running one's in place.
    uint16_t own = state.node;
    g_node.compare_exchange_strong(own, PMS_INVALID_ID_NUM);
    if (state.node != PMS_INVALID_ID_NUM)
        SYSMSG_disconnect(state.node);
    state.node = PMS_INVALID_ID_NUM;
    return result;
}

uint32_t runThread();

uint32_t mainThread(void*) {
    const uint32_t result = runThread();
    std::lock_guard<std::mutex> lock(g_lifeMutex);
    --g_running;
    g_lifeChanged.notify_all();
    return result;
}

uint32_t runThread() {
    FLDBUG_printfA("USERDATA_mainThread: Started UP!\n");
    UserDataState state;
    const bool initialized = initialize(state) == 0;
    if (!initialized)
        FLDBUG_printfA("USERDATA_mainThread: USERDATA_mainThreadInit Failed.\n");
    // The starter learns of a failed initialization at once instead of at its time-out.
    g_initialized = initialized;
    SYSTEM_HANDLE ready = SYSTEM_createEvent(true, false, READY_EVENT);
    if (!SYSTEM_setEvent(ready))
        FLDBUG_printfA("USERDATA_mainThread: SYSEVENT_setEvent Failed.\n");
    SYSTEM_closeHandle(ready);
    if (!initialized) {
        shutdown(state);
        return 1;
    }
    if (mainLoop(state) != 0)
        FLDBUG_printfA("USERDATA_mainThread: USERDATA_mainThreadMainLoop Failed.\n");
    if (shutdown(state) != 0)
        FLDBUG_printfA("USERDATA_mainThread: USERDATA_mainThreadShutdown Failed.\n");
    return 0;
}

} // namespace

extern "C" int32_t USERDATA_startup(void) {
    SYSTEM_HANDLE ready = SYSTEM_createEvent(true, false, READY_EVENT);
    SYSTEM_resetEvent(ready);
    g_initialized = false;
    {
        std::lock_guard<std::mutex> lock(g_lifeMutex);
        g_stopRequested = false;
        ++g_running;
    }
    int32_t result = 0;
    uint32_t threadId = 0;
    SYSTEM_HANDLE thread = SYSTEM_createThread(mainThread, nullptr, 0, &threadId, "User Data", 1);
    if (!thread) {
        std::lock_guard<std::mutex> lock(g_lifeMutex);
        --g_running;
        FLDBUG_printfA("Failed to start UserData Thread.\n");
        result = -100;
    } else if (PROFILER_registerThreadId(threadId, thread, "UserData") == PROFILER_NO_MEMORY) {
        FLDBUG_printfA("USERDATA_startup - WARNING:  Failed to register UserData with thread profiler.\n");
        SYSTEM_closeHandle(thread);
        result = -100;
    } else {
        const uint32_t waited = SYSTEM_waitForSingleObject(ready, READY_WAIT_MS);
        if (waited == SYSTEM_WAIT_TIMEOUT) {
            FLDBUG_printfA("USERDATA_startup - ERROR: Timed out waiting for UserData ready.\n");
            result = -100;
        } else if (waited != SYSTEM_WAIT_OBJECT_0 || !g_initialized) {
            FLDBUG_printfA("USERDATA_startup - ERROR: UserData ready event failure\n");
            result = -100;
        }
    }
    SYSTEM_closeHandle(ready);
    return result;
}

extern "C" bool USERDATA_shutdown(uint32_t timeoutMs) {
    std::unique_lock<std::mutex> lock(g_lifeMutex);
    if (g_running == 0)
        return true;
    g_stopRequested = true;
    lock.unlock();
    const uint16_t node = g_node.load();
    if (node != PMS_INVALID_ID_NUM)
        SYSMSG_send(PMS_MY_ID_NUM, node, WAKE_MESSAGE, nullptr, 0, PMS_PRIORITY_HIGH);
    lock.lock();
    return g_lifeChanged.wait_for(lock, std::chrono::milliseconds(timeoutMs), [] { return g_running == 0; });
}
