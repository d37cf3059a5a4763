// The communication manager: the thread "COMM Manager" on the node "V_COMM". It queues FTP and
// socket requests and hands them one at a time to the FTP client and the socket worker, starts and
// stops the continuous socket, runs print jobs and barcode reads, follows the power events and
// keeps the terminal state in "COMM_DM"; at power-off it starts the "COMM Term off" sequence.
#include "lib_vextrel/COMM/COMM.h"

#include "DidaruzuDovodoro/Logging/PeerText.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Time.h"
#include "lib_vextrel/COMM/CommInternal.h"
#include "lib_vextrel/COMMutils/COMMUTILS.h"
#include "lib_vextrel/COMMworkers/COMMWORKERS.h"
#include "lib_vextrel/COMMworkers/CommInterface.h"
#include "lib_vextrel/CONFIG/CONFIG.h"
#include "lib_vextrel/EVENT/EVENT.h"
#include "lib_vextrel/FILESYS/FILESYS.h"
#include "lib_vextrel/RADIO/RADIO.h"
#include "lib_vextrel/SPEAK/SPK.h"
#include "lib_vextrel/SYSTEM/FLDBUG.h"
#include "lib_vextrel/SYSTEM/SYSTHREAD.h"
#include "lib_vextrel/SYSTEM/StartupReady.h"
#include "lib_vextrel/SYSTEM/ThreadSlot.h"
#include "lib_vextrel/SharedData/SharedData.h"
#include "lib_vextrel/VUTILS/WinTypes.h"
#include "lib_vextrel/platform/Pms.h"
#include "lib_vextrel/platform/Qxld.h"

#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace {

using DidaruzuDovodoro::OSIL::getTickCount;
using DidaruzuDovodoro::OSIL::narrow;

// The size given to PMS_connect and the size of the receive buffers; keep them the same, or a
// large message would not fit its buffer.
constexpr uint16_t MAX_MESSAGE = 257;
// PMS waits are counted in tenths of a second: 300 is 30 seconds for the manager's start, and 600
// below is one minute per loop pass.
constexpr uint32_t READY_WAIT_TENTHS = 300;
constexpr uint32_t LOOP_WAIT_TENTHS = 600;
constexpr int32_t DEFAULT_SOCKET_TIMEOUT = 45;
constexpr int32_t MAX_SOCKET_TIMEOUT = 180;
// Ten hours. In milliseconds this is 36,000,000, which still fits the int32_t that
// COMM_getBarcodePowerOffDelay returns.
constexpr int32_t MAX_BARCODE_DELAY_SECONDS = 36000;

// One worker path (FTP client or socket worker): its queue and the request in progress.
struct WorkerQueue {
    // Holds the addresses of the requesters' own records. The manager neither copies nor frees
    // them, so a record must stay valid until its answer arrives.
    std::deque<const void*> pending;
    // Null while no request is with the worker. The command and requester beside it are copies,
    // used for the answer when the worker replies.
    const void* current = nullptr;
    int32_t currentCommand = -1;
    uint16_t currentRequester = PMS_INVALID_ID_NUM;
    uint16_t workerId = PMS_INVALID_ID_NUM;
    // True between EVENT_operationStarted and EVENT_operationEnded. It keeps them paired: one pair
    // covers a whole run of queued requests, not each request.
    bool eventTold = false;
    uint32_t successes = 0;
    uint32_t failures = 0;

    // Drops waiting requests without answering them, so it belongs at a start. At an end,
    // answerEverything is the one that answers them.
    void reset() {
        pending.clear();
        current = nullptr;
        currentCommand = -1;
        currentRequester = PMS_INVALID_ID_NUM;
        workerId = PMS_INVALID_ID_NUM;
        eventTold = false;
        successes = failures = 0;
    }
};

// Apart from the print and barcode parts, which have their own mutexes, these fields are worked on
// by the manager thread without a lock. Code on other threads should reach them through a PMS
// message.
struct Manager {
    uint16_t myId = PMS_INVALID_ID_NUM;
    uint16_t parentId = PMS_INVALID_ID_NUM;
    CommInterface* commInterface = nullptr;
    SDSTRUCT* dmHandle = nullptr;
    COMM_DM* dm = nullptr;
    // Set at power-off while a transfer is still running. The queue functions then start nothing
    // new and send the postponed logout or close once the worker has replied.
    bool shutdownPending = false;
    bool readySent = false;
    int32_t socketTimeout = DEFAULT_SOCKET_TIMEOUT;
    WorkerQueue ftp;
    WorkerQueue socket;

    // Print job, under printMutex (the printer's completion runs on its own thread).
    std::mutex printMutex;
    bool printActive = false;
    uint16_t printRequester = PMS_INVALID_ID_NUM;
    const void* printRequest = nullptr;
    // The printer is given a pointer into this buffer, so it must not be changed or freed until
    // the job is completed.
    std::vector<char> printData;
    bool printerPowered = false;

    // Barcode counts, under barcodeMutex (the scanner's callback runs on its own thread).
    std::mutex barcodeMutex;

    bool timerArmed = false;
    uint32_t timerStart = 0;
    // In milliseconds, with two special values: 0 cuts the scanner's power as soon as reading is
    // cancelled, and -1 leaves it on after a cancel.
    int32_t powerOffDelay = 0;
};

Manager g_manager;

// The manager's run: set while the thread runs, for COMM_stopManager.
std::mutex g_runMutex;
std::condition_variable g_runChanged;
Vextrel::System::ThreadSlot g_managerSlot; // the last "COMM Manager"
// Set by launchManagerWith before the thread exists and cleared by endRun. It refuses a second
// manager and is what COMM_stopManager waits for.
bool g_running = false;

// 0 means no power needed, 1 and 2 mean power for printing, and 2 also keeps it on while the
// terminal sleeps. Other values count as 0. It is read on each use, so a change applies to the
// next job.
int32_t printerRequiresPower() {
    int value = 0;
    CONFIG_getIntParam("PrinterRequiresPower", &value, 0);
    return value < 0 || value > 2 ? 0 : value;
}

void reportState(int32_t state) {
    QXLD_sendToDialog(state);
}

// Changes the shared record only. Telling the dialogue is a separate call to reportState, which
// termOff leaves out for some power states.
void setTerminalState(int32_t state) {
    __atomic_store_n(&g_manager.dm->terminalState, state, __ATOMIC_RELEASE);
}

// The flag is chosen by member pointer, so one function serves both transfers. Waiters are woken
// only when a flag is cleared, after the new value has been stored.
void setBusy(uint8_t COMM_DM::*flag, uint8_t value) {
    __atomic_store_n(&(g_manager.dm->*flag), value, __ATOMIC_RELEASE);
    if (value == 0)
        Vextrel::Comm::notifyBusyCleared();
}

bool busy(uint8_t COMM_DM::*flag) {
    return __atomic_load_n(&(g_manager.dm->*flag), __ATOMIC_ACQUIRE) != 0;
}

// Response types by command; 0 for an unknown command.
uint16_t ftpResponseType(int32_t command) {
    // 0 to 3 are the append and put commands of sendFtpRequest, and 4 and 5 the gets. The two
    // switches must stay in step when a command is added.
    switch (command) {
    case 0:
    case 1:
    case 2:
    case 3:
        return PMS_MSG_COMM_PUT_DONE;
    case 4:
    case 5:
        return PMS_MSG_COMM_GET_DONE;
    case 6:
        return PMS_MSG_COMM_DELETE_DONE;
    case 7:
        return PMS_MSG_COMM_LIST_DONE;
    case 8:
        return PMS_MSG_COMM_RENAME_DONE;
    default:
        return 0;
    }
}

uint16_t socketResponseType(int32_t command) {
    // Socket commands continue after the FTP numbers 0 to 8, so an FTP command that ends up here
    // gives 0.
    switch (command) {
    case 9:
        return PMS_MSG_COMM_GET_DONE;
    case 10:
        return PMS_MSG_COMM_PUT_DONE;
    case 11:
        return PMS_MSG_COMM_TRANSFER_DONE;
    default:
        return 0;
    }
}

// Returns the requester's own record address with the status, so that it can match the answer to
// its request.
PMS_STATUS respond(uint16_t requester, uint16_t type, int32_t status, const void* request) {
    COMM_RESPONSE response{};
    response.status = status;
    response.request = request;
    return PMS_send(g_manager.myId, requester, type, &response, sizeof response, PMS_PRIORITY_LOW);
}

// The answer to an FTP request. A request that was waiting in the queue leaves the busy flag to
// the transfer in progress; any other answer ends the transfer.
void answerFtpRequest(int32_t status, int32_t command, uint16_t requester, const void* request, bool queued) {
    uint16_t type = ftpResponseType(command);
    if (type == 0)
        ERROR_errorMsg(5143, 0, L"Comm Error, Bad FTP Command");
    if (respond(requester, type, status, request) != PMS_SUCCESS) {
        FLDBUG_printfA("FTP: PMS send error, unable to send FTP response to caller\n");
        ERROR_errorMsg(5123, 0, L"Comm Error, PMS Send Error");
    }
    // Cleared only after the response has been handed to PMS, so a thread waiting for the flag
    // does not go on before the requester's answer is sent.
    if (!queued)
        setBusy(&COMM_DM::ftpBusy, 0);
    COMM_countTransferResult(status);
}

void sendFtpResponse(int32_t status, int32_t command, uint16_t requester, const void* request) {
    answerFtpRequest(status, command, requester, request, false);
}

// As answerFtpRequest, for socket requests.
void answerSocketRequest(int32_t status, int32_t command, uint16_t requester, const void* request,
                         bool queued) {
    uint16_t type = socketResponseType(command);
    if (type == 0)
        ERROR_errorMsg(5147, 0, L"Comm Error, Bad Socket Command");
    if (respond(requester, type, status, request) != PMS_SUCCESS) {
        FLDBUG_printfA("BSD: PMS send error, unable to send socket response to caller\n");
        ERROR_errorMsg(5123, 0, L"Comm Error, PMS Send Error");
    }
    if (!queued)
        setBusy(&COMM_DM::socketBusy, 0);
    COMM_countTransferResult(status);
}

void sendSocketResponse(int32_t status, int32_t command, uint16_t requester, const void* request) {
    answerSocketRequest(status, command, requester, request, false);
}

// The terminal is off: -101 with the command's response type (FTP or socket table).
void rejectRequest(const void* request, bool ftp) {
    uint16_t requester = PMS_INVALID_ID_NUM;
    int32_t command = -1;
    // The flag decides which record layout the address is read with, so it must match the message
    // type the request came with.
    if (ftp) {
        const auto* r = static_cast<const COMM_FTP_REQUEST*>(request);
        requester = r->requester;
        command = r->command;
    } else {
        const auto* r = static_cast<const COMM_SOCKET_REQUEST*>(request);
        requester = r->requester;
        command = r->command;
    }
    const uint16_t type = ftp ? ftpResponseType(command) : socketResponseType(command);
    if (respond(requester, type, COMM_STATUS_FAILURE, request) != PMS_SUCCESS)
        ERROR_errorMsg(5123, 0, L"Comm Error, PMS Send Error");
}

// Success means only that the worker took the command. The outcome of the transfer comes later as
// PMS_MSG_FTP_REPLY and is handled by ftpReply.
int32_t sendFtpRequest(const COMM_FTP_REQUEST& r) {
    const uint16_t to = g_manager.ftp.workerId;
    switch (r.command) {
    case 0:
        return FTPC_append(to, r.host, r.user, r.password, r.firstName, r.secondName, 1);
    case 1:
        return FTPC_put(to, r.host, r.user, r.password, r.firstName, r.secondName, 1);
    case 2:
        return FTPC_append(to, r.host, r.user, r.password, r.firstName, r.secondName, 0);
    case 3:
        return FTPC_put(to, r.host, r.user, r.password, r.firstName, r.secondName, 0);
    case 4:
        return FTPC_get(to, r.host, r.user, r.password, r.firstName, r.secondName, 1);
    case 5:
        return FTPC_get(to, r.host, r.user, r.password, r.firstName, r.secondName, 0);
    case 6:
        // Delete uses only the second name; the first is ignored.
        return FTPC_delete(to, r.host, r.user, r.password, r.secondName);
    case 7:
        return FTPC_list(to, r.host, r.user, r.password, r.firstName, r.secondName);
    case 8:
        return FTPC_rename(to, r.host, r.user, r.password, r.firstName, r.secondName);
    default:
        ERROR_errorMsg(5143, 0, L"Comm Error, Bad FTP Command");
        return -100;
    }
}

void sendFtpLogout() {
    if (FTPC_logout(g_manager.ftp.workerId) == COMM_STATUS_SUCCESS)
        FLDBUG_printfA("FTP: Logout/Close Command Sent\n");
    else
        FLDBUG_printfA("FTP: Logout Command Failed\n");
}

void sendSocketClose() {
    if (BSDSOCK_close(g_manager.socket.workerId) == COMM_STATUS_SUCCESS)
        FLDBUG_printfA("BSD: Logout/Close Command Sent\n");
    else
        FLDBUG_printfA("BSD: Logout/Close Command Failed\n");
}

// Requests still queued at power-off get their answer at once: FTP -106, socket -101.
void cancelQueued(WorkerQueue& queue, bool ftp) {
    // Each request is taken out before it is answered, so it cannot be answered twice. The last
    // argument, true, leaves the busy flag to a transfer that may still be running.
    while (!queue.pending.empty()) {
        const void* request = queue.pending.front();
        queue.pending.pop_front();
        if (ftp) {
            const auto* r = static_cast<const COMM_FTP_REQUEST*>(request);
            answerFtpRequest(COMM_STATUS_CANCELLED, r->command, r->requester, request, true);
        } else {
            const auto* r = static_cast<const COMM_SOCKET_REQUEST*>(request);
            answerSocketRequest(COMM_STATUS_FAILURE, r->command, r->requester, request, true);
        }
    }
}

// Goes through the queue until one request is with the worker, then returns with the busy flag
// set. Requests that fail on the way are answered at once and the next one is tried. ftpReply
// calls it again when the worker is done.
void processFtpQueue() {
    WorkerQueue& q = g_manager.ftp;
    while (!g_manager.shutdownPending) {
        if (q.pending.empty())
            break;
        const auto* r = static_cast<const COMM_FTP_REQUEST*>(q.pending.front());
        q.pending.pop_front();
        // Checked on the manager's own thread. If the check has to ping, the manager handles no
        // other message until it is answered or the attempts are used up.
        if (!COMM_isHostReachableW(r->host)) {
            FLDBUG_printfA("FTP: Host {} not reachable\n", r->host ? narrow(r->host) : std::string());
            sendFtpResponse(COMM_STATUS_UNREACHABLE, r->command, r->requester, r);
            continue;
        }
        setBusy(&COMM_DM::ftpBusy, 1);
        // Kept for ftpReply, which gets only a status from the worker and must know whom to answer
        // and for which command.
        q.current = r;
        q.currentCommand = r->command;
        q.currentRequester = r->requester;
        const int32_t result = sendFtpRequest(*r);
        if (result != COMM_STATUS_SUCCESS) {
            FLDBUG_printfA("FTP: Error, command could not be sent to FTP process\n");
            // Forgotten before the answer is sent, so that neither a late reply nor
            // answerEverything answers this request a second time.
            q.current = nullptr;
            sendFtpResponse(result, r->command, r->requester, r);
            continue;
        }
        return;
    }
    // Reached after the last transfer of a terminal that is going off: this is the logout that
    // termOff put off while the worker was busy.
    if (g_manager.shutdownPending) {
        cancelQueued(q, true);
        sendFtpLogout();
    }
    // The queue has run empty or was cancelled, so the operation reported by queueRequest ends
    // here.
    if (q.eventTold) {
        EVENT_operationEnded(1);
        q.eventTold = false;
    }
}

// Works like processFtpQueue, but makes no reachability check of its own: an unreachable host
// shows up later as a status in socketReply.
void processSocketQueue() {
    WorkerQueue& q = g_manager.socket;
    while (!g_manager.shutdownPending) {
        if (q.pending.empty())
            break;
        const auto* r = static_cast<const COMM_SOCKET_REQUEST*>(q.pending.front());
        q.pending.pop_front();
        setBusy(&COMM_DM::socketBusy, 1);
        q.current = r;
        q.currentCommand = r->command;
        q.currentRequester = r->requester;
        // A request without its own timeout (0 or less) gets the configured one, 45 seconds by
        // default. A request with 20 keeps 20.
        const int32_t timeout = r->timeoutSeconds < 1 ? g_manager.socketTimeout : r->timeoutSeconds;
        const int32_t result =
            BSDSOCK_sendCommand(q.workerId, r->host, r->port, r->sendFile, r->receiveFile, timeout, 0);
        if (result != COMM_STATUS_SUCCESS) {
            FLDBUG_printfA("BSD: Error, command could not be sent to BSD Thread\n");
            q.current = nullptr;
            sendSocketResponse(result, r->command, r->requester, r);
            continue;
        }
        return;
    }
    if (g_manager.shutdownPending) {
        cancelQueued(q, false);
        sendSocketClose();
    }
    if (q.eventTold) {
        EVENT_operationEnded(1);
        q.eventTold = false;
    }
}

void queueRequest(WorkerQueue& q, const void* request, bool ftp) {
    // The start is told for the first request only. Later ones that arrive while it is still open
    // join the same operation.
    if (!q.eventTold) {
        EVENT_operationStarted(1);
        q.eventTold = true;
    }
    q.pending.push_back(request);
    // If the worker is busy, the request just waits; the reply to the running one moves the queue
    // on. Only an idle path has to be started here.
    if (ftp) {
        if (!busy(&COMM_DM::ftpBusy))
            processFtpQueue();
    } else if (!busy(&COMM_DM::socketBusy)) {
        processSocketQueue();
    }
}

int32_t replyStatus(const unsigned char* data, uint16_t length) {
    // A message too short to hold a status counts as a failure. The copy avoids reading an int32_t
    // from a byte buffer that may not be aligned for it.
    int32_t status = COMM_STATUS_FAILURE;
    if (length >= sizeof status)
        std::memcpy(&status, data, sizeof status);
    return status;
}

// Closes the running request and starts the next. A reply that comes while no request is current
// is counted but answered to nobody.
void ftpReply(int32_t status) {
    WorkerQueue& q = g_manager.ftp;
    status == COMM_STATUS_SUCCESS ? ++q.successes : ++q.failures;
    if (q.current)
        sendFtpResponse(status, q.currentCommand, q.currentRequester, q.current);
    // Cleared before the queue moves on, because processFtpQueue may store the next request here.
    q.current = nullptr;
    processFtpQueue();
}

void socketReply(int32_t status) {
    WorkerQueue& q = g_manager.socket;
    if (status == COMM_STATUS_SUCCESS) {
        ++q.successes;
        FLDBUG_printfA("BSD: Command Successful [Total Successful = {},  Total Failures = {}]\n", q.successes,
                       q.failures);
    } else {
        ++q.failures;
        const char* what = status == COMM_STATUS_UNREACHABLE       ? "HOST NOT REACHABLE"
                           : status == COMM_STATUS_CONFIRMATION    ? "CONFIRMATION ERROR"
                           : status == COMM_STATUS_LOGIN_FAILED    ? "CONNECTION ERROR"
                           : status == COMM_STATUS_CONNECTION_LOST ? "LOST CONNECTION ERROR"
                                                                   : "FAILED";
        FLDBUG_printfA("BSD: {} [Total Failures = {},  Total Successful = {}]\n", what, q.failures,
                       q.successes);
    }
    // The same sequence as in ftpReply: answer, which also clears the busy flag, then forget the
    // request, then start the next one.
    if (q.current)
        sendSocketResponse(status, q.currentCommand, q.currentRequester, q.current);
    q.current = nullptr;
    processSocketQueue();
}

// --- Print jobs ---------------------------------------------------------------------------------

void endPrintJob(int32_t status) {
    // Ends the job from the manager thread or, through COMM_printDone, from the printer's thread.
    // The job is copied and cleared under the lock and the answer sent after it, so the requester
    // can send its next job at once.
    uint16_t requester = PMS_INVALID_ID_NUM;
    const void* request = nullptr;
    {
        std::lock_guard<std::mutex> lock(g_manager.printMutex);
        requester = g_manager.printRequester;
        request = g_manager.printRequest;
        g_manager.printActive = false;
        g_manager.printRequest = nullptr;
        // Invalidates the pointer given to QXLD_PrintData, so this may run only when the printer
        // no longer reads the data.
        g_manager.printData.clear();
    }
    if (respond(requester, PMS_MSG_COMM_PUT_DONE, status, request) != PMS_SUCCESS)
        FLDBUG_printfA("PRINTER: unable to send the print result to the requester\n");
}

void printJob(const COMM_PRINT_REQUEST* request) {
    const int32_t needsPower = printerRequiresPower();
    // Brings the printer's power in line with the setting before each job. Once on, it stays on
    // between jobs until a power event or a changed setting turns it off.
    if (g_manager.printerPowered && needsPower == 0) {
        QXLD_DisableSerialPrinterPower();
        g_manager.printerPowered = false;
    } else if (!g_manager.printerPowered && needsPower != 0) {
        QXLD_EnableSerialPrinterPower();
        g_manager.printerPowered = true;
    }
    {
        std::lock_guard<std::mutex> lock(g_manager.printMutex);
        // One job at a time: a second request is refused at once with a failure, and the running
        // job is not touched.
        if (g_manager.printActive) {
            FLDBUG_printfA("Failing print job, as one is still going\n");
            if (respond(request->requester, PMS_MSG_COMM_PUT_DONE, COMM_STATUS_FAILURE, request) !=
                PMS_SUCCESS)
                FLDBUG_printfA("PRINTER: unable to send the print result to the requester\n");
            return;
        }
        FLDBUG_printfA("Beginning new print job\n");
        g_manager.printActive = true;
        g_manager.printRequester = request->requester;
        g_manager.printRequest = request;
    }
    // From here on the job is marked active, so each way out must end in endPrintJob. A return
    // without it would leave printActive set and make every later job fail.
    if (!request->fileName || !request->fileName[0]) {
        FLDBUG_printfA("Filename not provided, not printing\n");
        endPrintJob(COMM_STATUS_FAILURE);
        return;
    }
    HANDLE file = FILESYS_openFile(request->fileName, GENERIC_READ, OPEN_EXISTING, 0, FILESYS_LOCATION_RAM);
    if (file == INVALID_HANDLE_VALUE) {
        FLDBUG_printfA("BSD: Unable to open source file\n");
        endPrintJob(COMM_STATUS_FAILURE);
        return;
    }
    // The file name as the log lines show it.
    const std::string name = DidaruzuDovodoro::loggablePeerTextUtf8(request->fileName);
    FLDBUG_printfA("PRINTER: sending data to the printer, from file {}", name);
    uint64_t size = 0;
    // The read below takes a 32-bit count, so a file of 4 GB or more is refused instead of being
    // cut by the cast.
    if (!FILESYS_getHandleSize(file, &size) || size >= 0xFFFFFFFFu) {
        FLDBUG_printfA("PRINTER: Unable to determine size of file {}, Error = {}", name, errno);
        FILESYS_close(file);
        endPrintJob(COMM_STATUS_FAILURE);
        return;
    }
    // One byte more than the file, filled with zero. QXLD_PrintData gets no length, so the text
    // has to end with that zero.
    std::vector<char> data(static_cast<size_t>(size) + 1, '\0');
    uint32_t read = 0;
    // An empty file is a failure, not an empty print. A read shorter than the file is accepted;
    // the rest of the buffer stays zero.
    if (size == 0 || !FILESYS_read(file, data.data(), static_cast<uint32_t>(size), &read) || read == 0) {
        FLDBUG_printfA("Failed to read data from the file\n");
        FILESYS_close(file);
        endPrintJob(COMM_STATUS_FAILURE);
        return;
    }
    FILESYS_close(file);
    COMM_print_ODR_LUT_Data(data.data(), read, "PRINTER: Data Sent", 0);
    const char* bytes = nullptr;
    {
        std::lock_guard<std::mutex> lock(g_manager.printMutex);
        // The pointer is taken from the job's own buffer after the move, since the local vector no
        // longer owns the data.
        g_manager.printData = std::move(data);
        bytes = g_manager.printData.data();
    }
    // The data stays with the job until its completion. A job the printer service never took gets
    // no completion: it is answered here, so that later jobs are not refused for good.
    if (!QXLD_PrintData(bytes, COMM_printDone)) {
        FLDBUG_printfA("PRINTER: the print job was not taken by a printer\n");
        endPrintJob(COMM_STATUS_FAILURE);
    }
}

// --- Continuous socket --------------------------------------------------------------------------

bool csocketNodeExists() {
    uint16_t id = PMS_INVALID_ID_NUM;
    return PMS_getIdFromName("ContinuousSocket", &id) == PMS_SUCCESS;
}

void continuousSocketFailure(const COMM_CSOCKET_REQUEST* request) {
    FLDBUG_printfA("CSOCKET: COMM Continuous Socket Session Failure");
    // Puts and gets have their own answer types. A LUT request, and also an unknown command, is
    // answered with the transfer type, so the requester hears of the failure in each case.
    uint16_t type = PMS_MSG_COMM_TRANSFER_DONE;
    switch (request->command) {
    case CSOCKET_KIND_ODR:
        type = PMS_MSG_COMM_PUT_DONE;
        break;
    case CSOCKET_KIND_LUT_RECEIVE:
        type = PMS_MSG_COMM_GET_DONE;
        break;
    case CSOCKET_KIND_LUT_REQUEST:
        break;
    default:
        FLDBUG_printfA("CSOCKET: Bad Continuous socket command, command = {}", request->command);
    }
    COMM_RESPONSE response{COMM_STATUS_FAILURE, request};
    if (PMS_send(PMS_MY_ID_NUM, request->requester, type, &response, sizeof response, PMS_PRIORITY_LOW) !=
        PMS_SUCCESS)
        FLDBUG_printfA("COMM: unable to send continuous socket failure to file manager");
}

int32_t startContinuousSocket(const COMM_CSOCKET_REQUEST* request) {
    // Looks twice, one second apart, whether an earlier thread is closing or still has its node.
    // If it is still there the second time, the start fails with -100.
    for (int attempt = 0;; ++attempt) {
        int32_t running = 0, closing = 0;
        CSOCKET_readFlags(&running, &closing);
        if (closing != 1 && !csocketNodeExists())
            break;
        if (attempt == 1) {
            FLDBUG_printfA("COMM: Unable to start CSOCKET thread, flags indicate thread already executing");
            return -100;
        }
        // The running thread's own handle is not signalled while it runs, so this wait always
        // times out and serves as a one-second pause.
        SYSTEM_waitForSingleObject(SYSTEM_CURRENT_THREAD, 1000);
    }
    // continuousSocketRequest goes by this flag to choose between starting a thread and sending to
    // it, so it has to be taken back when the start fails.
    CSOCKET_setRunning(1);
    char parameter[64] = {};
    CSOCKET_formatParameter(request, parameter, sizeof parameter);
    if (CSOCKET_startThread(parameter) != 0) {
        CSOCKET_setRunning(0);
        FLDBUG_printfA("COMM: Continuous Socket Thread failed to Start");
        return -100;
    }
    // Waits up to 20 times 250 ms, 5 seconds, for the new thread's node, because the next request
    // finds the thread by that name. The start counts as successful even if the node is not there
    // yet.
    for (int i = 0; i < 20 && !csocketNodeExists(); ++i)
        SYSTEM_waitForSingleObject(SYSTEM_CURRENT_THREAD, 250);
    return 0;
}

void continuousSocketRequest(const COMM_CSOCKET_REQUEST* request) {
    int32_t running = 0, closing = 0;
    CSOCKET_readFlags(&running, &closing);
    // The first request goes to the new thread in its start parameter. While the thread runs,
    // later ones are sent to its node as messages.
    if (!running) {
        if (startContinuousSocket(request) == -100)
            continuousSocketFailure(request);
        return;
    }
    uint16_t id = PMS_INVALID_ID_NUM;
    // The message carries the address of the record, not its contents, so the size sent is that of
    // a pointer and the record must stay valid.
    const void* address = request;
    if (PMS_getIdFromName("ContinuousSocket", &id) != PMS_SUCCESS ||
        PMS_send(g_manager.myId, id, PMS_MSG_CSOCKET_REQUEST, &address, sizeof address, PMS_PRIORITY_LOW) !=
            PMS_SUCCESS)
        continuousSocketFailure(request);
}

void killContinuousSocket() {
    int32_t running = 0, closing = 0;
    CSOCKET_readFlags(&running, &closing);
    // Nothing to do if no thread runs or one has already been told to close, so repeated calls
    // send one kill message.
    if (running != 1 || closing != 0)
        return;
    FLDBUG_printfA("COMM: Killing continuous socket thread");
    uint16_t id = PMS_INVALID_ID_NUM;
    if (PMS_getIdFromName("ContinuousSocket", &id) != PMS_SUCCESS) {
        FLDBUG_printfA("COMM: Unable to kill continuous socket thread, no PMS ID");
        return;
    }
    // Set before the message goes out, so startContinuousSocket sees that the old thread is on its
    // way out and waits for it.
    CSOCKET_setClosing(1);
    if (PMS_send(g_manager.myId, id, PMS_MSG_CSOCKET_KILL, nullptr, 0, PMS_PRIORITY_MEDIUM) != PMS_SUCCESS)
        FLDBUG_printfA("COMM: Unable to kill continuous socket thread, PMS_SEND failed");
}

// --- Barcodes and power -------------------------------------------------------------------------

void barcodeRequest(uint16_t sender, const unsigned char* data, uint16_t length) {
    FLDBUG_printfA("COMM got BARCODE Request.\n");
    QXLD_EnableScannerPower();
    // A power-off timer left from an earlier cancel would otherwise cut the scanner's power in the
    // middle of this read.
    g_manager.timerArmed = false;
    uint16_t count = 0;
    // A message too short for a count leaves it at 0, and COMM_barcodeScanned then ignores every
    // scan.
    if (length >= sizeof count)
        std::memcpy(&count, data, sizeof count);
    {
        std::lock_guard<std::mutex> lock(g_manager.barcodeMutex);
        // A new request replaces the previous one: scans from now on count for this sender only.
        g_manager.dm->barcodeRequester = sender;
        g_manager.dm->barcodeCount = count;
    }
    // Started last, so that a scan arriving at once already finds the requester and the count.
    QXLD_StartScan();
}

// The requester is cleared first, so a scan that comes in while the scanner is being stopped is
// not reported any more.
void barcodeCancel() {
    {
        std::lock_guard<std::mutex> lock(g_manager.barcodeMutex);
        g_manager.dm->barcodeRequester = PMS_INVALID_ID_NUM;
        g_manager.dm->barcodeCount = 0;
    }
    QXLD_StopScan();
    // 0 cuts the power now, a positive delay arms the timer that the manager's loop watches, and
    // -1 does neither.
    if (g_manager.powerOffDelay == 0) {
        QXLD_DisableScannerPower();
    } else if (g_manager.powerOffDelay != -1) {
        g_manager.timerArmed = true;
        g_manager.timerStart = getTickCount();
    }
}

void printerPowerOff() {
    if (g_manager.printerPowered) {
        QXLD_DisableSerialPrinterPower();
        g_manager.printerPowered = false;
    }
}

void termOff() {
    FLDBUG_printfA("COMM got EVENT GOING PREP TERM OFF\n");
    const int32_t power = EVENT_getTerminalPowerState();
    // In these three power states the current state is saved and nothing is reported, so
    // COMM_getTerminalState goes on giving the state from before. In other states "off" is
    // reported.
    if (power == 7 || power == 8 || power == 9)
        __atomic_store_n(&g_manager.dm->savedTerminalState, g_manager.dm->terminalState, __ATOMIC_RELEASE);
    else
        reportState(COMM_TERMINAL_OFF);
    // Must come after the save above, which would otherwise store "off". From here on dispatch
    // rejects new FTP and socket requests.
    setTerminalState(COMM_TERMINAL_OFF);
    killContinuousSocket();
    printerPowerOff();
    g_manager.shutdownPending = false;
    // Each path is handled on its own. With FTP busy and the socket idle, the socket is closed now
    // and the FTP logout follows when the running transfer has replied.
    if (busy(&COMM_DM::ftpBusy))
        g_manager.shutdownPending = true;
    else
        sendFtpLogout();
    if (busy(&COMM_DM::socketBusy))
        g_manager.shutdownPending = true;
    else
        sendSocketClose();
    // Nothing queued waits for the transfer in progress: those requests are answered now.
    if (g_manager.shutdownPending) {
        cancelQueued(g_manager.ftp, true);
        cancelQueued(g_manager.socket, false);
    }
    // Starts the power-off sequence last, when the state is set, idle workers have their logout
    // and waiting requests are answered.
    COMM_prepareTermOff();
}

// Request messages hold only the address of the request record. The copy avoids alignment trouble
// in the byte buffer, and a message too short for a pointer gives null, which the callers check.
template <class T> const T* requestAddress(const unsigned char* data, uint16_t length) {
    const T* request = nullptr;
    if (length >= sizeof request)
        std::memcpy(&request, data, sizeof request);
    return request;
}

// One message; false when the manager is to end.
bool dispatch(const PMS_MSG_HEADER& header, const unsigned char* data) {
    Manager& m = g_manager;
    switch (header.msgType) {
    case PMS_MSG_COMM_START: {
        FLDBUG_printfA("COMM got PMS COMM START Message\n");
        const int32_t power = EVENT_getTerminalPowerState();
        // The manager sends the matching power event to its own node, so that the state at start
        // goes through the same steps as a real change. In other power states it stays "off" until
        // an event arrives.
        if (power == TermSleep) {
            setTerminalState(COMM_TERMINAL_ASLEEP);
            PMS_send(m.myId, m.myId, PMS_EVENT_GO_TO_SLEEP, nullptr, 0, PMS_PRIORITY_MEDIUM);
        } else if (power == TermInCharger) {
            setTerminalState(COMM_TERMINAL_IN_CHARGER);
            PMS_send(m.myId, m.myId, PMS_EVENT_CRADLED, nullptr, 0, PMS_PRIORITY_MEDIUM);
        }
        reportState(m.dm->terminalState);
        break;
    }
    case PMS_MSG_COMM_FTP_REQUEST:
    case PMS_MSG_COMM_SOCKET_REQUEST: {
        const bool ftp = header.msgType == PMS_MSG_COMM_FTP_REQUEST;
        const void* request =
            ftp ? static_cast<const void*>(requestAddress<COMM_FTP_REQUEST>(data, header.dataLen))
                : requestAddress<COMM_SOCKET_REQUEST>(data, header.dataLen);
        // Without a record there is no requester to answer, so the message can only be logged.
        if (!request) {
            FLDBUG_printfA("COMM MGR: request message {} without a request record\n", header.msgType);
            break;
        }
        if (m.dm->terminalState == COMM_TERMINAL_OFF)
            rejectRequest(request, ftp);
        else
            queueRequest(ftp ? m.ftp : m.socket, request, ftp);
        break;
    }
    case PMS_MSG_FTP_REPLY:
        ftpReply(replyStatus(data, header.dataLen));
        break;
    case PMS_MSG_FTP_START_REPLY:
    case PMS_MSG_SOCKET_START_REPLY: {
        // Starts as a failure and copies no more than the message holds, so a short message cannot
        // be taken for a started worker.
        COMM_WORKER_REPLY reply{COMM_STATUS_FAILURE, PMS_INVALID_ID_NUM, 0};
        std::memcpy(&reply, data, std::min<size_t>(header.dataLen, sizeof reply));
        if (reply.status == COMM_STATUS_SUCCESS) {
            // The worker's id is learned only here; requests and logouts are sent to it.
            const bool ftp = header.msgType == PMS_MSG_FTP_START_REPLY;
            (ftp ? m.ftp : m.socket).workerId = reply.workerId;
            if (ftp)
                FLDBUG_printfA("FTP: Main Thread Started\n");
            else
                FLDBUG_printfA("BSD: Main Thread Started\n");
        }
        break;
    }
    case PMS_MSG_SOCKET_REPLY:
        socketReply(replyStatus(data, header.dataLen));
        break;
    case PMS_MSG_BARCODE_REQUEST:
        barcodeRequest(header.srcPmsId, data, header.dataLen);
        break;
    case PMS_MSG_BARCODE_CANCEL:
        barcodeCancel();
        break;
    case PMS_MSG_PRINT_REQUEST:
        if (const auto* request = requestAddress<COMM_PRINT_REQUEST>(data, header.dataLen))
            printJob(request);
        break;
    case PMS_MSG_CSOCKET_REQUEST:
        if (const auto* request = requestAddress<COMM_CSOCKET_REQUEST>(data, header.dataLen))
            continuousSocketRequest(request);
        break;
    case PMS_MSG_CSOCKET_KILL:
        killContinuousSocket();
        break;
    case PMS_EVENT_CRADLED:
        // Drops a postponed shutdown. If a transfer was still running, its reply now moves the
        // queue on instead of sending a logout.
        m.shutdownPending = false;
        setTerminalState(COMM_TERMINAL_IN_CHARGER);
        reportState(COMM_TERMINAL_IN_CHARGER);
        printerPowerOff();
        break;
    case PMS_EVENT_TURN_ON:
        FLDBUG_printfA("COMM got EVENT GOING TERM ON\n");
        m.shutdownPending = false;
        setTerminalState(COMM_TERMINAL_ON);
        reportState(COMM_TERMINAL_ON);
        QXLD_WakingUp();
        // Read again at each turn-on, so a changed setting applies without restarting the manager.
        // For -1 the scanner is powered right away and not just for a read.
        m.powerOffDelay = COMM_getBarcodePowerOffDelay();
        if (m.powerOffDelay == -1)
            QXLD_EnableScannerPower();
        break;
    case PMS_EVENT_GO_TO_SLEEP:
        FLDBUG_printfA("COMM got EVENT GOING TERM SLEEP\n");
        m.shutdownPending = false;
        setTerminalState(COMM_TERMINAL_ASLEEP);
        reportState(COMM_TERMINAL_ASLEEP);
        // Setting 2 keeps the printer powered through sleep; with 0 or 1 it is turned off.
        if (m.printerPowered && printerRequiresPower() != 2)
            printerPowerOff();
        QXLD_DisableScannerPower();
        // The scanner's power is already off, so a running timer has nothing left to do.
        m.timerArmed = false;
        break;
    case PMS_EVENT_PREPARE_TERM_OFF:
        termOff();
        break;
    case PMS_STARTUP_WAKEUP:
        break;
    case Vextrel::Comm::COMM_STOP_MESSAGE:
        // The stop counts only with the invalid sender id that COMM_stopManager uses. The same
        // number from a real node is handled as an unknown message.
        if (header.srcPmsId == PMS_INVALID_ID_NUM)
            return false;
        [[fallthrough]];
    default:
        FLDBUG_printfA("COMM MGR: Unrecognized PMS message Received = {}", header.msgType);
        ERROR_errorMsg(5137, 0, L"Comm Error, Unrecognized PMS message");
    }
    return true;
}

// At the manager's end every request it holds is answered, so that no requester waits.
void answerEverything() {
    Manager& m = g_manager;
    // Waiting requests are answered before the running one. The manager must still be connected to
    // PMS here, because the answers are sent from its own node.
    cancelQueued(m.ftp, true);
    cancelQueued(m.socket, false);
    if (m.ftp.current)
        sendFtpResponse(COMM_STATUS_FAILURE, m.ftp.currentCommand, m.ftp.currentRequester, m.ftp.current);
    if (m.socket.current)
        sendSocketResponse(COMM_STATUS_FAILURE, m.socket.currentCommand, m.socket.currentRequester,
                           m.socket.current);
    m.ftp.current = m.socket.current = nullptr;
}

void storeTerminalFacts() {
    char version[129] = {};
    CONFIG_getSoftwareVersion(version, sizeof version);
    CONFIG_setParamValueA(CONFIG_SOURCE_DIAG_FILE, "CodeName", version);
    const wchar_t* device = QXLD_GetDeviceType();
    // A missing or empty device type is replaced by a fixed name, so the entry is not left blank.
    CONFIG_setParamValueW(CONFIG_SOURCE_DIAG_FILE, L"TerminalType",
                          device && device[0] ? device : L"Vextrel 3DU");
    char adapter[RADIO_DEVICE_NAME_CHARS] = {};
    std::string radio = "Unknown";
    if (RADIO_getAdapterName(adapter, sizeof adapter) == 1)
        radio = std::strcmp(adapter, "PRISM1") == 0 ? "BRONTHEIM WI-FI" : adapter;
    CONFIG_setParamValueA(CONFIG_SOURCE_DIAG_FILE, "RadioType", radio.c_str());
}

void endRun() {
    // The stopper sees the end under g_runMutex, so the busy waiters are woken first and the end is
    // notified under the lock: once the stopper returns, this thread touches none of our globals.
    Vextrel::Comm::notifyBusyCleared();
    std::lock_guard<std::mutex> lock(g_runMutex);
    g_running = false;
    g_runChanged.notify_all();
}

} // namespace

namespace Vextrel::Comm {

int32_t launchManagerWith(CommInterface* commInterface) {
    uint16_t myId = PMS_INVALID_ID_NUM;
    // The caller needs its own PMS node, because the manager sends its ready message there.
    if (PMS_getMyId(&myId) != PMS_SUCCESS)
        return -100;
    // Belongs to the new thread, which deletes it after reading. It is deleted here only when no
    // thread was created.
    auto* parameter = new COMM_START_PARAM{myId, commInterface};
    {
        std::lock_guard<std::mutex> lock(g_runMutex);
        if (g_running) {
            delete parameter;
            return -100;
        }
        g_running = true;
    }
    uint32_t threadId = 0;
    SYSTEM_HANDLE thread =
        SYSTEM_createThread(COMM_managerThread, parameter, 0, &threadId, "COMM Manager", 1);
    if (!thread) {
        delete parameter;
        // Takes back g_running; otherwise no manager could be launched again and COMM_stopManager
        // would wait for one that does not exist.
        endRun();
        return -100;
    }
    PMS_MSG_HEADER header{};
    unsigned char data[MAX_MESSAGE];
    int32_t result = -100;
    // Waits up to 30 seconds and looks at one message only. If a different message arrives first,
    // the result is -100 although the manager may be running.
    const PMS_STATUS status = PMS_receive(myId, &header, data, READY_WAIT_TENTHS);
    if (status != PMS_SUCCESS)
        FLDBUG_printfA("PMS ERROR waiting for COMM ready: {}", status);
    else if (header.msgType != PMS_STARTUP_READY)
        FLDBUG_printfA("COMM: Message received not COMM Ready");
    else
        result = 0;
    // Kept even when the ready message did not come, so that COMM_stopManager can still wait for
    // the thread's end.
    g_managerSlot.keep(thread);
    return result;
}

} // namespace Vextrel::Comm

extern "C" {

int32_t COMM_launchManager(void) {
    return Vextrel::Comm::launchManagerWith(&CommInterface::instance());
}

uint32_t COMM_managerThread(void* argument) {
    const auto failed = static_cast<uint32_t>(-100);
    auto* parameter = static_cast<COMM_START_PARAM*>(argument);
    Manager& m = g_manager;
    const uint16_t parentId = parameter ? parameter->parentId : PMS_INVALID_ID_NUM;
    CommInterface* commInterface = parameter ? parameter->commInterface : nullptr;
    delete parameter;
    // The early exits from here on call endRun, because launchManagerWith has already marked the
    // manager as running.
    if (PMS_connect("V_COMM", MAX_MESSAGE, &m.myId) != PMS_SUCCESS) {
        m.myId = PMS_INVALID_ID_NUM;
        endRun();
        return failed;
    }
    m.parentId = parentId;
    m.commInterface = commInterface;
    void* block = nullptr;
    if (PLOX_VsOpenSharedData(COMM_DM_NAME, COMM_DM_SIZE, &m.dmHandle, &block) != V_SUCCESS) {
        PMS_disconnect(m.myId);
        m.myId = PMS_INVALID_ID_NUM;
        endRun();
        return failed;
    }
    m.dm = static_cast<COMM_DM*>(block);
    // The shared block can hold values from an earlier run. A busy flag left at 1, for instance,
    // would make queueRequest wait for a reply that never comes.
    m.dm->socketBusy = 0;
    m.dm->ftpBusy = 0;
    m.dm->barcodeCount = 0;
    m.dm->barcodeRequester = PMS_INVALID_ID_NUM;
    m.dm->reserved = 0;
    m.readySent = false;
    m.printActive = false;
    m.printerPowered = false;
    m.timerArmed = false;
    CSOCKET_setRunning(0);
    CSOCKET_setClosing(0);

    COMM_initApi();
    COMM_startMessageBrowserQueue();
    // Sent to itself, the message stays in the queue until the loop below begins, so the start is
    // handled after all the set-up.
    if (PMS_send(m.myId, m.myId, PMS_MSG_COMM_START, nullptr, 0, PMS_PRIORITY_MEDIUM) != PMS_SUCCESS)
        ERROR_errorMsg(5123, 0, L"Comm Error, PMS Send Error");

    int timeout = DEFAULT_SOCKET_TIMEOUT;
    CONFIG_getIntParam("SocketTimeout", &timeout, DEFAULT_SOCKET_TIMEOUT);
    // Limits the configured value to 180 seconds: 200 becomes 180, 45 stays 45.
    m.socketTimeout = timeout > MAX_SOCKET_TIMEOUT ? MAX_SOCKET_TIMEOUT : timeout;
    m.shutdownPending = false;
    // Requests are rejected in this state until a power event or the start message changes it.
    setTerminalState(COMM_TERMINAL_OFF);
    __atomic_store_n(&m.dm->savedTerminalState, COMM_TERMINAL_NO_SAVED_STATE, __ATOMIC_RELEASE);

    m.ftp.reset();
    m.socket.reset();
    if (commInterface) {
        // Hands over the functions that clear the two queue records, before the reset calls that
        // follow. They capture nothing, because g_manager is global.
        commInterface->setBookkeepingResets([] { g_manager.ftp.reset(); }, [] { g_manager.socket.reset(); });
        commInterface->resetFtpBookkeeping();
        commInterface->startFtpThread();
        commInterface->resetSocketBookkeeping();
        commInterface->startSocketThread();
    }
    storeTerminalFacts();

    m.powerOffDelay = COMM_getBarcodePowerOffDelay();
    QXLD_DisableScannerPower();
    if (!m.readySent) {
        // Sent after the set-up, since launchManagerWith returns to its caller on this message.
        PMS_send(m.myId, m.parentId, PMS_STARTUP_READY, nullptr, 0, PMS_PRIORITY_LOW);
        m.readySent = true;
    }

    uint32_t exitCode = 0;
    for (;;) {
        uint32_t wait = LOOP_WAIT_TENTHS;
        if (m.timerArmed) {
            // Unsigned subtraction keeps the elapsed time right when the tick counter wraps around
            // to 0.
            const uint32_t elapsed = getTickCount() - m.timerStart;
            const auto delay = static_cast<uint32_t>(m.powerOffDelay);
            // Turns the milliseconds left into tenths of a second: with a delay of 5000 and 1200
            // elapsed, 3800 / 100 gives 38. Less than 100 ms left gives 0, so the timer can end
            // slightly early.
            wait = elapsed >= delay ? 0 : (delay - elapsed) / 100;
        }
        PMS_MSG_HEADER header{};
        unsigned char data[MAX_MESSAGE];
        const PMS_STATUS status = PMS_receive(m.myId, &header, data, wait);
        if (status == PMS_SUCCESS) {
            if (!dispatch(header, data))
                break;
        } else if (status == PMS_NO_MESSAGE) {
            // A receive without a message means, while the timer is armed, that the delay is over.
            // Messages that arrive before do not lengthen it, as the wait is worked out anew on
            // each pass.
            if (m.timerArmed) {
                m.timerArmed = false;
                QXLD_DisableScannerPower();
            }
        } else if (status == PMS_SOFTWARE_ERROR) {
            exitCode = failed;
            break;
        } else {
            ERROR_errorMsg(5122, 0, L"Comm Error, PMS Receive Error");
            FLDBUG_printfA("COMM Checking PMS Queue, Error = {}\n", status);
            // With a bad id each further receive would fail too, so the thread ends. Other errors
            // are reported and the loop goes on.
            if (status == PMS_BAD_ID_ERR) {
                exitCode = failed;
                break;
            }
        }
    }
    // The order matters: answers need the PMS connection, and endRun comes last because
    // COMM_stopManager may return as soon as it has run.
    answerEverything();
    PMS_disconnect(m.myId);
    m.myId = PMS_INVALID_ID_NUM;
    endRun();
    return exitCode;
}

bool COMM_stopManager(uint32_t timeoutMs) {
    uint16_t id = PMS_INVALID_ID_NUM;
    // One deadline for the whole stop; each step gets only what the earlier ones left.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    bool running = false;
    {
        std::lock_guard<std::mutex> lock(g_runMutex);
        running = g_running;
    }
    // A manager that ended on its own (the terminal's power-off) leaves its workers to be stopped
    // all the same.
    if (running) {
        if (PMS_getIdFromName("V_COMM", &id) == PMS_SUCCESS)
            PMS_send(PMS_INVALID_ID_NUM, id, Vextrel::Comm::COMM_STOP_MESSAGE, nullptr, 0, PMS_PRIORITY_HIGH);
        std::unique_lock<std::mutex> lock(g_runMutex);
        // If the manager does not end in time, the function returns here and the workers are not
        // stopped.
        if (!g_runChanged.wait_until(lock, deadline, [] { return !g_running; }))
            return false;
    }
    const auto left = [&] {
        const auto ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
                .count();
        // Never negative: a passed deadline gives 0, where a cast of the negative value would give
        // a huge wait.
        return ms > 0 ? static_cast<uint32_t>(ms) : 0u;
    };
    bool ended = g_managerSlot.waitEnded(deadline);
    // The call stands before "&& ended", here and below, so each worker is still told to stop when
    // an earlier one did not end in time.
    ended = Vextrel::Comm::waitTermOffEnded(left()) && ended;
    // The workers the manager started end with it (each stop is bounded).
    ended = CSOCKET_stopThread(left()) && ended;
    ended = FTPC_stopThread(left()) && ended;
    ended = BSDSOCK_stopThread(left()) && ended;
    return ended;
}

void COMM_barcodeScanned(const char* text) {
    Manager& m = g_manager;
    if (!m.dm || !text)
        return;
    std::lock_guard<std::mutex> lock(m.barcodeMutex);
    // Without an open request, or with an empty text, nothing is counted. This also keeps the
    // unsigned count from going below 0.
    if (m.dm->barcodeCount == 0 || !text[0])
        return;
    // A request for 3 barcodes gets three ready messages and a fourth scan is ignored. The message
    // carries no text; it only says that a barcode was read.
    --m.dm->barcodeCount;
    if (m.dm->barcodeRequester != PMS_INVALID_ID_NUM &&
        PMS_send(m.myId, m.dm->barcodeRequester, PMS_MSG_BARCODE_READY, nullptr, 0, PMS_PRIORITY_LOW) !=
            PMS_SUCCESS)
        FLDBUG_printfA("PMS send error in Bar Code Scanner\n");
}

void COMM_barcodeCallback(int32_t status, const char* text) {
    if (status == 0)
        COMM_barcodeScanned(text);
}

// Gives milliseconds, 0 for "at once" or -1 for "leave the power on". 30 gives 30000, while -5 or
// 40000 is out of range and gives -1.
int32_t COMM_getBarcodePowerOffDelay(void) {
    int seconds = 0;
    const int32_t status = CONFIG_getIntParam("BarcodePowerOffDelay", &seconds, 0);
    if (status == PARAM_NOT_FOUND) {
        // Without a delay setting, "BarcodePowerOnTaskNode" decides: 0 gives -1, any other value
        // or a missing one gives 0.
        int onTaskNode = 1;
        if (CONFIG_getIntParam("BarcodePowerOnTaskNode", &onTaskNode, 1) >= 0)
            return onTaskNode != 0 ? 0 : -1;
        return 0;
    }
    if (status < 0)
        return 0;
    if (seconds < 0 || seconds > MAX_BARCODE_DELAY_SECONDS)
        return -1;
    return seconds * 1000;
}

void COMM_printDone(int32_t failed) {
    // Only the value 1 means failure; any other value is answered as success.
    endPrintJob(failed == 1 ? COMM_STATUS_FAILURE : COMM_STATUS_SUCCESS);
}

} // extern "C"
