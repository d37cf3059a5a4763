// Template send: the report calls, the "TSND main" thread with its table-driven state machine, the
// upload of one queued template at a time and the completion callback of the management service.
#include "lib_vextrel/TMPLSEND/TSND.h"
#include "lib_vextrel/TMPLSEND/TmplSendActions.h"
#include "lib_vextrel/TMPLSEND/TmplSendInternal.h"

#include "DidaruzuDovodoro/Logging/PeerText.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/FileSystem.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/OsError.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Time.h"
#include "lib_vextrel/CONFIG/CONFIG.h"
#include "lib_vextrel/EVENT/EVENT.h"
#include "lib_vextrel/FILESYS/FILESYS.h"
#include "lib_vextrel/SPEAK/SPK.h"
#include "lib_vextrel/SYSTEM/FLDBUG.h"
#include "lib_vextrel/SYSTEM/SYSTHREAD.h"
#include "lib_vextrel/SYSTEM/StartupReady.h"
#include "lib_vextrel/SYSTEM/ThreadSlot.h"
#include "lib_vextrel/SockSend/SOCKSEND.h"
#include "lib_vextrel/VUTILS/SYSMEM.h"
#include "lib_vextrel/platform/Pms.h"
#include "lib_vextrel/platform/QXLD_Mgmt.h"
#include "lib_vextrel/platform/QXLD_Properties.h"
#include "lib_vextrel/platform/QXLD_TaskRunner.h"
#include "lib_vextrel/platform/QXLD_Training.h"
#include "lib_vextrel/platform/VoiceClientMgmtServiceV1.h"
#include "lib_vextrel/recognit/models/RECOGEXT.h"

#include <strings.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

namespace Vextrel::Tsnd {

namespace {

ModuleState g_state;
std::atomic<uint32_t> g_receiveTimeout{50};

// Thread life: how many "TSND main" bodies run, whether one has joined PMS, the stop request.
std::mutex g_lifeMutex;
std::condition_variable g_lifeChanged;
int g_running = 0;
bool g_connectAnswered = false;
bool g_connected = false;
std::atomic<bool> g_stopRequested{false};
Vextrel::System::ThreadSlot g_mainSlot; // the last "TSND main", waited for by the stop

constexpr uint32_t CONNECT_WAIT_MS = 5000;
constexpr uint16_t SPEAK_TEXT_TRAINING_WAITS = 60;
constexpr int32_t STATUS_SENT = 1;
constexpr int32_t STATUS_FAILED = -100;

enum Event : int32_t {
    EV_GOT_WORD = 0,
    EV_GOT_TERM_OFF_MSG = 1,
    EV_GOT_WAKEUP_MSG = 2,
    EV_GOT_TRAIN_START_MSG = 3,
    EV_GOT_TRAIN_STOP_MSG = 4,
    EV_GOT_SEND_RSP = 5,
    EV_TIMEOUT = 6,
    EV_GOT_ADAPT_BUSY_MSG = 7,
    EV_GOT_ADAPT_NOT_BUSY_MSG = 8,
};

// Completions of the management service: only the template store is answered, by a message to
// the thread (from the service's thread, which need not be a PMS node).
class TemplateSendCallback : public VoiceClientMgmtServiceCallbackV1 {
public:
    void taskListComplete(int32_t, ResponseList) override {}
    void taskPackageComplete(int32_t) override {}
    void operTeamsComplete(int32_t, ResponseList) override {}
    void operListComplete(int32_t, ResponseList) override {}
    void getOperConfigComplete(int32_t, OperConfig, RecentOperators) override {}
    void storeOperConfigComplete(int32_t) override {}
    void templatePackageComplete(int32_t) override {}
    void storeOperTemplateComplete(int32_t status) override {
        const int32_t result = status == 0 ? STATUS_SENT : STATUS_FAILED;
        unsigned char data[4];
        std::memcpy(data, &result, sizeof data);
        PMS_send(PMS_MY_ID_NUM, g_state.tsndId.load(), PMS_MSG_SEND_FILE_STATUS, data, sizeof data,
                 PMS_PRIORITY_LOW);
    }
    void voiceModuleComplete(int32_t, std::shared_ptr<Vextrel::MemoryMappedFileWriter>) override {}
};

std::shared_ptr<TemplateSendCallback>& callbackObject() {
    static std::shared_ptr<TemplateSendCallback> callback;
    return callback;
}

void freeNode(LIST_NODE* node) {
    auto* word = reinterpret_cast<TSND_WORD_NODE*>(node);
    SYSMEM_free(word->pFilename);
    SYSMEM_free(word);
}

TSND_WORD_NODE* head() {
    return reinterpret_cast<TSND_WORD_NODE*>(LIST_getFirst(&g_state.queue));
}

void deleteNode(TSND_WORD_NODE* node) {
    if (g_state.current == node)
        g_state.current = nullptr;
    LIST_delete(&g_state.queue, &node->links);
}

// --- Actions -------------------------------------------------------------------------------

int32_t acknowledgeTrainStart() {
    g_state.busy = true;
    g_state.training = true;
    FLDBUG_ASSERT(g_state.trainId != PMS_INVALID_ID_NUM);
    if (PMS_send(g_state.tsndId.load(), g_state.trainId, PMS_MSG_TSND_TRAIN_START_ACK, nullptr, 0,
                 PMS_PRIORITY_LOW) != PMS_SUCCESS)
        FLDBUG_printfA("Unable to send PMS_MSG_TSND_TRAIN_START_ACK to Train!\n");
    g_state.state = STATE_TRAINING;
    return RESULT_CONTINUE;
}

int32_t adaptBusy() {
    g_state.adapting = true;
    return RESULT_CONTINUE;
}

int32_t adaptEnded() {
    g_state.adapting = false;
    return g_state.termOffPending ? checkFlagsAndSend() : RESULT_CONTINUE;
}

int32_t trainingStopped() {
    g_state.training = false;
    return checkFlagsAndSend();
}

int32_t adaptEndedDuringTraining() {
    g_state.adapting = false;
    return checkFlagsAndSend();
}

int32_t trainStartDuringUpload() {
    g_state.training = true;
    if (!g_state.adapting)
        SPK_VSpeakTxtID(SPEAK_TEXT_TRAINING_WAITS, 1);
    return RESULT_CONTINUE;
}

int32_t trainStopDuringUpload() {
    g_state.training = false;
    return RESULT_CONTINUE;
}

int32_t termOffDuringUpload() {
    g_state.termOffPending = true;
    return RESULT_CONTINUE;
}

int32_t timeoutWhileIdle() {
    return TSND_enterIdle();
}

int32_t addTemplate() {
    FLDBUG_printfA("Trying to add word\n");
    char* name = reinterpret_cast<char*>(g_state.buffer);
    name[TSND_MAX_FILENAME_LEN] = '\0';
    const uint8_t deleteFlag = g_state.buffer[TSND_NEW_TEMPLATE_LEN - 1];
    if (isQueued(name)) {
        FLDBUG_printfA("Word is already in queue.  Discarding...\n");
    } else {
        bool fatal = false;
        if (!appendTemplate(name, deleteFlag, &fatal))
            return fatal ? RESULT_SOFTWARE_ERROR : RESULT_CONTINUE;
    }
    // A failed upload waits for its time-out; a word arriving meanwhile waits with it.
    if (g_state.training || g_state.state == STATE_SENDING || g_state.state == STATE_WAITING_TO_RETRY)
        return RESULT_CONTINUE;
    return checkFlagsAndSend();
}

int32_t sendResponse() {
    int32_t status = 0;
    std::memcpy(&status, g_state.buffer, sizeof status);
    QXLD_unregisterMgmtSvcCallback(callbackObject());
    TSND_WORD_NODE* node = g_state.current ? g_state.current : head();
    if (!FLDBUG_ASSERT(node != NULL))
        return checkFlagsAndSend();
    const char* name = node->pFilename;
    if (status != STATUS_SENT) {
        FLDBUG_printfA("File {} could not be sent to the Harbor Staple!",
                       DidaruzuDovodoro::loggablePeerTextUtf8(name));
        SOCKSEND_printfA(SOCKSEND_CUSTOMER_WRENLET, "Wrenlet",
                         "{}: File {} could not be sent to the Harbor Staple!\n",
                         DidaruzuDovodoro::OSIL::getTickCount(), name);
        if (QXLD_GetMediaConnectStatus() && (status == -103 || status == -118 || status == -119)) {
            FLDBUG_printfA("TMPLSEND: Unable to send template {} to server, fatal error, will not retry!\n",
                           DidaruzuDovodoro::loggablePeerTextUtf8(name));
            deleteNode(node);
        } else {
            FLDBUG_printfA("TMPLSEND: Unable to send template {} to server, will retry!\n",
                           DidaruzuDovodoro::loggablePeerTextUtf8(name));
            g_state.retryPending = true;
        }
        return checkFlagsAndSend();
    }
    FLDBUG_printfA("File {} was successfully sent to Harbor Staple!",
                   DidaruzuDovodoro::loggablePeerTextUtf8(name));
    SOCKSEND_printfA(SOCKSEND_CUSTOMER_WRENLET, "Wrenlet",
                     "{}: File {} was successfully sent to Harbor Staple!\n",
                     DidaruzuDovodoro::OSIL::getTickCount(), name);
    FLDBUG_printfA("File {} has flag set to {}", DidaruzuDovodoro::loggablePeerTextUtf8(name),
                   static_cast<int>(node->deleteFlag));
    if (node->deleteFlag && !FILESYS_deleteFileA(name, FILESYS_LOCATION_FLASH)) {
        if (DidaruzuDovodoro::OSIL::getLastError() == 2)
            FLDBUG_printfA("TMPLSEND: File {} could not be deleted from memory (FILE NOT FOUND ERROR)!",
                           DidaruzuDovodoro::loggablePeerTextUtf8(name));
        else
            FLDBUG_printfA("TMPLSEND: File {} could not be deleted from memory!",
                           DidaruzuDovodoro::loggablePeerTextUtf8(name));
    }
    deleteNode(node);
    return checkFlagsAndSend();
}

using Action = int32_t (*)();

struct Transition {
    uint32_t state;
    int32_t event;
    Action action;
};

// States by row; an event without a row in a state is ignored there.
const Transition TRANSITIONS[] = {
    {STATE_IDLE, EV_GOT_WORD, addTemplate},
    {STATE_IDLE, EV_GOT_TERM_OFF_MSG, hibernate},
    {STATE_IDLE, EV_GOT_WAKEUP_MSG, restore},
    {STATE_IDLE, EV_GOT_TRAIN_START_MSG, acknowledgeTrainStart},
    {STATE_IDLE, EV_TIMEOUT, timeoutWhileIdle},
    {STATE_IDLE, EV_GOT_ADAPT_BUSY_MSG, adaptBusy},
    {STATE_IDLE, EV_GOT_ADAPT_NOT_BUSY_MSG, adaptEnded},

    {STATE_TRAINING, EV_GOT_WORD, addTemplate},
    {STATE_TRAINING, EV_GOT_TERM_OFF_MSG, hibernate},
    {STATE_TRAINING, EV_GOT_TRAIN_STOP_MSG, trainingStopped},
    {STATE_TRAINING, EV_GOT_ADAPT_BUSY_MSG, adaptBusy},
    {STATE_TRAINING, EV_GOT_ADAPT_NOT_BUSY_MSG, adaptEndedDuringTraining},

    // A word reported while a retry waits is queued, not dropped.
    {STATE_WAITING_TO_RETRY, EV_GOT_WORD, addTemplate},
    {STATE_WAITING_TO_RETRY, EV_GOT_TERM_OFF_MSG, hibernate},
    {STATE_WAITING_TO_RETRY, EV_GOT_TRAIN_START_MSG, acknowledgeTrainStart},
    {STATE_WAITING_TO_RETRY, EV_TIMEOUT, checkFlagsAndSend},
    {STATE_WAITING_TO_RETRY, EV_GOT_ADAPT_BUSY_MSG, adaptBusy},
    {STATE_WAITING_TO_RETRY, EV_GOT_ADAPT_NOT_BUSY_MSG, adaptEnded},

    {STATE_SENDING, EV_GOT_WORD, addTemplate},
    {STATE_SENDING, EV_GOT_TERM_OFF_MSG, termOffDuringUpload},
    {STATE_SENDING, EV_GOT_TRAIN_START_MSG, trainStartDuringUpload},
    {STATE_SENDING, EV_GOT_TRAIN_STOP_MSG, trainStopDuringUpload},
    {STATE_SENDING, EV_GOT_SEND_RSP, sendResponse},
    {STATE_SENDING, EV_GOT_ADAPT_BUSY_MSG, adaptBusy},
    {STATE_SENDING, EV_GOT_ADAPT_NOT_BUSY_MSG, adaptEnded},
};

const struct {
    uint16_t type;
    int32_t event;
    const char* text;
} MESSAGE_EVENTS[] = {
    {PMS_MSG_TSND_NEW_TEMPLATE, EV_GOT_WORD, "TSND_EV_GOT_WORD!\n"},
    {PMS_EVENT_PREPARE_TERM_OFF, EV_GOT_TERM_OFF_MSG, "TSND_EV_GOT_TERM_OFF_MSG!\n"},
    {PMS_STARTUP_WAKEUP, EV_GOT_WAKEUP_MSG, "TSND_EV_GOT_WAKEUP_MSG!\n"},
    {PMS_MSG_TSND_TRAIN_START, EV_GOT_TRAIN_START_MSG, "TSND_EV_GOT_TRAIN_START_MSG!\n"},
    {PMS_MSG_TSND_TRAIN_STOP, EV_GOT_TRAIN_STOP_MSG, "TSND_EV_GOT_TRAIN_STOP_MSG!\n"},
    {PMS_MSG_SEND_FILE_STATUS, EV_GOT_SEND_RSP, "TSND_EV_GOT_SEND_RSP (PMS_MSG_SEND_FILE_STATUS)!\n"},
    {PMS_MSG_TSND_ADAPT_BUSY, EV_GOT_ADAPT_BUSY_MSG, "TSND_EV_GOT_ADAPT_BUSY_MSG!\n"},
    {PMS_MSG_TSND_ADAPT_NOT_BUSY, EV_GOT_ADAPT_NOT_BUSY_MSG, "TSND_EV_GOT_ADAPT_NOT_BUSY_MSG!\n"},
};

void noteTrainStart(uint16_t source) {
    g_state.trainId = source;
    char* name = currentOperator();
    FLDBUG_ASSERT(name != (char*)NULL);
    if (name)
        setOperator(name);
}

// The message loop; its result ends the thread (2 a software error, 0 a stop request or the end of
// the message service).
int32_t eventLoop() {
    for (;;) {
        PMS_MSG_HEADER header{};
        const PMS_STATUS status =
            PMS_receive(g_state.tsndId.load(), &header, g_state.buffer, receiveTimeout());
        if (g_stopRequested.load())
            return 0;
        int32_t event = EV_TIMEOUT;
        if (status == PMS_NO_MESSAGE) {
            event = EV_TIMEOUT;
        } else if (status == PMS_SOFTWARE_ERROR) {
            // The message service has ended (the terminal's shutdown ends it once the power-off
            // is complete, with this thread waiting in "ready for terminal off"): nothing can
            // arrive any more, and that is the thread's normal end, not a fault.
            g_state.tsndId = NO_NODE;
            return 0;
        } else if (status != PMS_SUCCESS) {
            FLDBUG_printfA("TSND: PMS_receive error: {}\n", status);
            PMS_disconnect(g_state.tsndId.load());
            g_state.tsndId = NO_NODE;
            return RESULT_SOFTWARE_ERROR;
        } else {
            bool known = false;
            for (const auto& entry : MESSAGE_EVENTS) {
                if (entry.type != header.msgType)
                    continue;
                FLDBUG_printfA("{}", entry.text);
                event = entry.event;
                known = true;
            }
            if (!known) {
                wchar_t sender[PMS_MAX_NAME_LEN + 1] = {};
                PMS_getNameFromId(header.srcPmsId, sender);
                FLDBUG_printfA("TSND: TMPLSAVE rcvd. unk. PMS msg. ID={} from {}\n", header.msgType,
                               DidaruzuDovodoro::OSIL::narrow(sender));
                continue;
            }
            if (event == EV_GOT_WORD && header.dataLen < TSND_NEW_TEMPLATE_LEN)
                std::memset(g_state.buffer + header.dataLen, 0, TSND_NEW_TEMPLATE_LEN - header.dataLen);
            if (event == EV_GOT_SEND_RSP && header.dataLen < 4)
                std::memset(g_state.buffer + header.dataLen, 0, 4 - header.dataLen);
            if (event == EV_GOT_TRAIN_START_MSG)
                noteTrainStart(header.srcPmsId);
        }
        const Transition* found = nullptr;
        for (const auto& transition : TRANSITIONS)
            if (transition.state == g_state.state && transition.event == event)
                found = &transition;
        if (!found) {
            if (event != EV_TIMEOUT)
                FLDBUG_printfA("TSND: Ignoring event {} in state {}!\n", event, g_state.state);
            continue;
        }
        const int32_t result = found->action();
        if (result != RESULT_CONTINUE)
            return result;
    }
}

void announceConnect(bool running) {
    std::lock_guard<std::mutex> lock(g_lifeMutex);
    g_connectAnswered = true;
    g_connected = running;
    if (!running)
        --g_running;
    g_lifeChanged.notify_all();
}

uint32_t mainThread(void*) {
    uint16_t id = NO_NODE;
    const PMS_STATUS connected = PMS_connect("V_TMPLSEND", TSND_MAX_MESSAGE_LEN, &id);
    if (connected != PMS_SUCCESS) {
        FLDBUG_printfA("TSND ERROR: PMS_connect error: {}\n", connected);
        announceConnect(false);
        return 0;
    }
    resetModuleState();
    g_state.tsndId = id;
    announceConnect(true);

    restore();
    FLDBUG_printfA("TSND: Running TMPLSEND state machine...\n");
    if (eventLoop() == RESULT_SOFTWARE_ERROR)
        FLDBUG_printfA("TSND: SOFTWARE ERROR OCCURRED IN TMPLSEND STATE MACHINE!\n");

    releaseModuleState();
    if (g_state.tsndId.load() != NO_NODE)
        PMS_disconnect(id);
    g_state.tsndId = NO_NODE;
    std::lock_guard<std::mutex> lock(g_lifeMutex);
    --g_running;
    g_lifeChanged.notify_all();
    return 0;
}

int32_t report(uint16_t source, uint16_t type, const void* data, uint16_t length, const char* function) {
    const uint16_t target = g_state.tsndId.load();
    if (target == NO_NODE) {
        FLDBUG_printfA("{} - ERROR: Template Send Not Running\n", function);
        return -100;
    }
    const PMS_STATUS status = PMS_send(source, target, type, data, length, PMS_PRIORITY_LOW);
    if (status != PMS_SUCCESS) {
        FLDBUG_printfA("{} - ERROR: PMS_send failed: {}\n", function, status);
        return -100;
    }
    return 0;
}

} // namespace

ModuleState& moduleState() {
    return g_state;
}

void resetModuleState() {
    releaseModuleState();
    g_state.trainId = NO_NODE;
    g_state.state = STATE_IDLE;
    g_state.busy = true;
    g_state.training = g_state.adapting = g_state.termOffPending = false;
    g_state.retryPending = g_state.chargerHold = g_state.sendAll = false;
    g_state.current = nullptr;
    g_state.pathName[0] = '\0';
    LIST_init(&g_state.queue, freeNode);
}

void releaseModuleState() {
    if (g_state.queue.freeFunction)
        LIST_deleteAll(&g_state.queue);
    g_state.current = nullptr;
    SYSMEM_free(g_state.operName);
    g_state.operName = nullptr;
}

void setReceiveTimeout(uint32_t tenths) {
    g_receiveTimeout = tenths;
}

uint32_t receiveTimeout() {
    return g_receiveTimeout.load();
}

bool isQueued(const char* name) {
    for (LIST_NODE* node = LIST_getFirst(&g_state.queue); node; node = LIST_getNext(node))
        if (strcasecmp(reinterpret_cast<TSND_WORD_NODE*>(node)->pFilename, name) == 0)
            return true;
    return false;
}

bool isAcceptableName(const char* name) {
    // A line break would split the name's line in the hibernation file.
    return name && std::strlen(name) <= TSND_MAX_FILENAME_LEN && !std::strpbrk(name, "\r\n") &&
           DidaruzuDovodoro::OSIL::isSafeRelativePath(std::string_view(name));
}

bool appendTemplate(const char* name, uint8_t deleteFlag, bool* fatal) {
    *fatal = false;
    if (!isAcceptableName(name)) {
        FLDBUG_printfA("TSND: Refusing template '{}': not a name inside the flash root\n",
                       DidaruzuDovodoro::loggablePeerTextUtf8(name ? name : ""));
        return false;
    }
    auto* node = static_cast<TSND_WORD_NODE*>(SYSMEM_malloc(sizeof(TSND_WORD_NODE)));
    if (!node) {
        FLDBUG_printfA("Unable to SYSMEM_malloc a TSND_WORD_NODE!\n");
        *fatal = true;
        return false;
    }
    std::memset(node, 0, sizeof *node);
    const std::size_t length = std::strlen(name) + 1;
    node->pFilename = static_cast<char*>(SYSMEM_malloc(length));
    if (!node->pFilename) {
        SYSMEM_free(node);
        FLDBUG_printfA("Unable to SYSMEM_malloc mem for a TSND_WORD_NODE string!\n");
        *fatal = true;
        return false;
    }
    std::memcpy(node->pFilename, name, length);
    node->deleteFlag = deleteFlag;
    if (LIST_insertBefore(&g_state.queue, &node->links, nullptr) != 0) {
        FLDBUG_printfA("TSND: The template queue is full, '{}' is not queued\n",
                       DidaruzuDovodoro::loggablePeerTextUtf8(name));
        freeNode(&node->links);
        return false;
    }
    FLDBUG_printfA("TSND: Queued '{}' (delete {})\n", DidaruzuDovodoro::loggablePeerTextUtf8(name),
                   static_cast<int>(deleteFlag));
    if (!g_state.sendAll)
        storeSendAll(true);
    return true;
}

// --- Shared with the hibernation source --------------------------------------------------------

char* currentOperator() {
    char* name = nullptr;
    OPER_getOperFolder(&name);
    // The folder name becomes a path component: a name that would leave "vextrel/oper" is none.
    if (name && (!*name || std::strpbrk(name, "/\\\r\n") ||
                 !DidaruzuDovodoro::OSIL::isSafeRelativePath(std::string_view(name)))) {
        if (*name)
            FLDBUG_printfA("TSND: Operator folder '{}' is not a plain folder name\n",
                           DidaruzuDovodoro::loggablePeerTextUtf8(name));
        SYSMEM_free(name);
        name = nullptr;
    }
    return name;
}

bool setOperator(char* name) {
    SYSMEM_free(g_state.operName);
    g_state.operName = name;
    g_state.pathName[0] = '\0';
    if (!name)
        return false;
    std::string path;
    try {
        path =
            DidaruzuDovodoro::OSIL::joinConfined(std::string("vextrel/oper"), std::string_view(name)) + "/";
    } catch (const std::invalid_argument&) {
        return false;
    }
    if (path.size() >= PATH_NAME_SIZE || std::strlen(name) > OPER_NAME_MAX) {
        FLDBUG_printfA("TSND: Operator name too long for the path name: {}\n",
                       DidaruzuDovodoro::loggablePeerTextUtf8(name));
        return false;
    }
    std::memcpy(g_state.pathName, path.c_str(), path.size() + 1);
    return true;
}

void storeSendAll(bool on) {
    CONFIG_setParamValues(CONFIG_SOURCE_UNIT_CFG,
                          on ? "SendAllTemplatesToHost=1" : "SendAllTemplatesToHost=0");
    CONFIG_saveConfiguration();
    g_state.sendAll = on;
}

void endChargerHold(bool logFailure) {
    if (EVENT_getTerminalPowerState() != TermInCharger || !g_state.chargerHold)
        return;
    if (EVENT_maintenanceHoldEnd() == PMS_SUCCESS)
        g_state.chargerHold = false;
    else if (logFailure)
        FLDBUG_printfA("Unabled to report end of cradled activity.\n");
}

int32_t checkFlagsAndSend() {
    for (;;) {
        if (g_state.termOffPending)
            return hibernate();
        if (g_state.training) {
            g_state.retryPending = false;
            return acknowledgeTrainStart();
        }
        if (LIST_getCount(&g_state.queue) == 0) {
            // The marker and the busy flag are settled before the notify node hears of the end.
            storeSendAll(false);
            const int32_t result = TSND_enterIdle();
            const uint16_t notify = g_state.notifyId.exchange(NO_NODE);
            if (notify != NO_NODE) {
                const PMS_STATUS status = PMS_send(g_state.tsndId.load(), notify, PMS_MSG_TSND_SEND_COMPLETE,
                                                   nullptr, 0, PMS_PRIORITY_LOW);
                if (status != PMS_SUCCESS)
                    FLDBUG_printfA("TSND_checkFlagsAndSend - ERROR: PMS_send failed: {}\n", status);
            }
            return result;
        }
        if (g_state.retryPending) {
            g_state.retryPending = false;
            g_state.state = STATE_WAITING_TO_RETRY;
            return RESULT_CONTINUE;
        }
        g_state.current = head();
        FLDBUG_ASSERT(g_state.current != NULL);
        FLDBUG_printfA("TSND: Sending Template to VoiceClient Management Service");
        std::unique_ptr<char, decltype(&SYSMEM_free)> oper(currentOperator(), &SYSMEM_free);
        if (!oper) {
            FLDBUG_printfA("TSND: Can't send/receive template file, unknown Operator Pk");
            g_state.state = STATE_WAITING_TO_RETRY;
            return RESULT_CONTINUE;
        }
        char suffix[RECOGEXT_BUFFER_SIZE] = {};
        if (RECOGEXT_queryLast(suffix, nullptr) != RECOG_SUCCESS || suffix[0] == '\0') {
            FLDBUG_printfA("TSND: Error Can't find model version");
            g_state.state = STATE_WAITING_TO_RETRY;
            return RESULT_CONTINUE;
        }
        char full[FILESYS_MAX_PATH] = {};
        const bool named =
            FILESYS_buildPathA(full, g_state.current->pFilename, FILESYS_LOCATION_FLASH) != nullptr;
        if (named && FILESYS_fileExistsA(g_state.current->pFilename, FILESYS_LOCATION_FLASH) &&
            FILESYS_getFileSizeA(g_state.current->pFilename, FILESYS_LOCATION_FLASH) != 0) {
            QXLD_registerMgmtSvcCallback(callbackObject());
            using DidaruzuDovodoro::OSIL::widen;
            if (QXLD_storeOperTemplate(widen(oper.get()), widen(full), widen(suffix + 1))) {
                g_state.state = STATE_SENDING;
                return RESULT_CONTINUE;
            }
            // No completion follows a request the bridge could not hand over: a failed upload.
            QXLD_unregisterMgmtSvcCallback(callbackObject());
            FLDBUG_printfA("TMPLSEND: Unable to send template {} to server, will retry!\n",
                           DidaruzuDovodoro::loggablePeerTextUtf8(g_state.current->pFilename));
            g_state.retryPending = true;
            continue;
        }
        FLDBUG_printfA("TMPLSEND: Unable to send template {} to server, fatal error, will not retry!\n",
                       DidaruzuDovodoro::loggablePeerTextUtf8(g_state.current->pFilename));
        deleteNode(g_state.current);
    }
}

} // namespace Vextrel::Tsnd

using namespace Vextrel::Tsnd;

extern "C" {

int32_t TSND_startup(void) {
    FLDBUG_printfA("Attempting to spawn TPLS thread\n");
    uint16_t caller = NO_NODE;
    if (PMS_getMyId(&caller) != PMS_SUCCESS)
        return -100;
    if (!callbackObject())
        callbackObject() = std::make_shared<TemplateSendCallback>();
    {
        std::lock_guard<std::mutex> lock(g_lifeMutex);
        g_stopRequested = false;
        g_connectAnswered = false;
        ++g_running;
    }
    SYSTEM_HANDLE thread = SYSTEM_createThread(mainThread, nullptr, 0, nullptr, "TSND main", 1);
    if (!thread) {
        FLDBUG_printfA("Error: Failure starting TPLS thread\n");
        std::lock_guard<std::mutex> lock(g_lifeMutex);
        --g_running;
        return -100;
    }
    g_mainSlot.keep(thread);
    // A thread that cannot join PMS (its node name is taken) ends at once: a failed start.
    std::unique_lock<std::mutex> lock(g_lifeMutex);
    g_lifeChanged.wait_for(lock, std::chrono::milliseconds(CONNECT_WAIT_MS),
                           [] { return g_connectAnswered; });
    if (g_connectAnswered && !g_connected) {
        FLDBUG_printfA("Error: Failure starting TPLS thread\n");
        return -100;
    }
    return 0;
}

int32_t TSND_reportNewTemplate(const char* fileName, uint8_t deleteFlag) {
    FLDBUG_printfA("TSND_reportNewTemplate - {}\n",
                   DidaruzuDovodoro::loggablePeerTextUtf8(fileName ? fileName : ""));
    if (!fileName || std::strlen(fileName) > TSND_MAX_FILENAME_LEN) {
        FLDBUG_printfA("TSND_reportNewTemplate - ERROR: Filename Too Long\n");
        return -100;
    }
    if (!isAcceptableName(fileName)) {
        FLDBUG_printfA("TSND_reportNewTemplate - ERROR: Filename outside the flash root\n");
        return -100;
    }
    unsigned char data[TSND_NEW_TEMPLATE_LEN] = {};
    std::memcpy(data, fileName, std::strlen(fileName));
    data[TSND_NEW_TEMPLATE_LEN - 1] = deleteFlag;
    return report(PMS_MY_ID_NUM, PMS_MSG_TSND_NEW_TEMPLATE, data, sizeof data, "TSND_reportNewTemplate");
}

int32_t TSND_reportTrainStart(uint16_t sourceNode) {
    return report(sourceNode, PMS_MSG_TSND_TRAIN_START, nullptr, 0, "TSND_reportTrainStart");
}

int32_t TSND_reportTrainStop(uint16_t sourceNode) {
    FLDBUG_printfA("TSND_reportTrainStop\n");
    return report(sourceNode, PMS_MSG_TSND_TRAIN_STOP, nullptr, 0, "TSND_reportTrainStop");
}

int32_t TSND_reportAdaptBusy(uint16_t sourceNode) {
    return report(sourceNode, PMS_MSG_TSND_ADAPT_BUSY, nullptr, 0, "TSND_reportAdaptBusy");
}

int32_t TSND_reportAdaptNotBusy(uint16_t sourceNode) {
    return report(sourceNode, PMS_MSG_TSND_ADAPT_NOT_BUSY, nullptr, 0, "TSND_reportAdaptNotBusy");
}

void TSND_setSendCompleteNotifyId(uint16_t nodeId) {
    g_state.notifyId = nodeId;
}

int32_t TSND_isTemplateSendFlagged(void) {
    return g_state.busy.load() ? 1 : 0;
}

int32_t TSND_enterIdle(void) {
    g_state.busy = false;
    g_state.state = STATE_IDLE;
    endChargerHold(false);
    if (g_state.termOffPending)
        return hibernate();
    return RESULT_CONTINUE;
}

bool TSND_shutdown(uint32_t timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    std::unique_lock<std::mutex> lock(g_lifeMutex);
    if (g_running == 0) {
        lock.unlock();
        return g_mainSlot.waitEnded(deadline); // none, or one that ended on its own
    }
    g_stopRequested = true;
    const uint16_t node = g_state.tsndId.load();
    lock.unlock();
    // Any message wakes the receive; the thread never gets 13006 otherwise.
    if (node != NO_NODE)
        PMS_send(PMS_MY_ID_NUM, node, PMS_MSG_TSND_SEND_COMPLETE, nullptr, 0, PMS_PRIORITY_HIGH);
    lock.lock();
    if (!g_lifeChanged.wait_until(lock, deadline, [] { return g_running == 0; }))
        return false;
    lock.unlock();
    return g_mainSlot.waitEnded(deadline);
}

} // extern "C"
