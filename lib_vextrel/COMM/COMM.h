// The communication manager (thread "COMM Manager", node "V_COMM") and the COMM API: the
// terminal state in the shared data module "COMM_DM", host names and reachability, the IP
// address report, display dialogs, the network monitors and the management-server link's
// set-up and power-off sequence.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <wchar.h>

#include <netinet/in.h>

class CommInterface;

extern "C" {

// Message types of the manager besides the shared ones of COMMWORKERS.h.
enum {
    PMS_MSG_COMM_START = 1000,      // the manager to itself at start
    PMS_MSG_BARCODE_REQUEST = 1057, // data: barcode count (16 bits)
    PMS_MSG_BARCODE_CANCEL = 1058,
    PMS_MSG_BARCODE_READY = 1059, // to the barcode requester, no data
    PMS_MSG_NETLOG_STOP = 1069,
    PMS_MSG_NETLOG_SAVE = 1070,
};

// Terminal states kept in COMM_DM.
enum {
    COMM_TERMINAL_OFF = 0,
    COMM_TERMINAL_IN_CHARGER = 1,
    COMM_TERMINAL_NO_SAVED_STATE = 2, // savedTerminalState: nothing saved
    COMM_TERMINAL_ASLEEP = 3,
    COMM_TERMINAL_ON = 4,
};

// The 20-byte shared data module "COMM_DM".
typedef struct COMM_DM {
    uint8_t socketBusy;
    uint8_t ftpBusy;
    uint16_t barcodeCount;
    uint16_t barcodeRequester; // 0xFFFF when none
    uint16_t pad;
    uint32_t reserved;
    int32_t terminalState;
    int32_t savedTerminalState;
} COMM_DM;

#define COMM_DM_NAME L"COMM_DM"
#define COMM_DM_SIZE 20u

// The manager's start parameter.
typedef struct COMM_START_PARAM {
    uint16_t parentId;
    CommInterface* commInterface;
} COMM_START_PARAM;

// --- Communication manager ---------------------------------------------------------------------

// Starts "COMM Manager" with the library's CommInterface and waits up to 30 s on the caller's node
// for its ready message. 0 when it announced itself, -100 otherwise.
int32_t COMM_launchManager(void);
// The thread body (argument: COMM_START_PARAM); -100 when the node or "COMM_DM" cannot be had.
uint32_t COMM_managerThread(void* parameter);
// A scanned barcode: while reads are wanted, a non-empty text counts one and tells the requester.
void COMM_barcodeScanned(const char* text);
// The scanner's callback: passes the text on when status is 0.
void COMM_barcodeCallback(int32_t status, const char* text);
// Scanner power-off delay in ms: -1 never, 0 at once (see "BarcodePowerOffDelay").
int32_t COMM_getBarcodePowerOffDelay(void);
// The printer's completion handler of a print job (failed 1: answered -101, else 1).
void COMM_printDone(int32_t failed);
// Ends the manager thread (it disconnects its node) and waits up to timeoutMs; true when it has
// ended or never ran. For the module's shutdown; queued requests are answered -101 first.
bool COMM_stopManager(uint32_t timeoutMs);

// --- Terminal state and flags ------------------------------------------------------------------

void COMM_initApi(void);
// 0 when "COMM_DM" is not open; savedTerminalState when it is not 2, else terminalState.
int32_t COMM_getTerminalState(void);
void COMM_setDialogProcessingActionItem(uint8_t flag);
uint8_t COMM_isDialogProcessingActionItem(void);
void COMM_setActionItemFlag(void);
uint8_t COMM_isDontDeleteHcMain(void);
int32_t COMM_enableDisplayDialogForwarding(void);
void COMM_disableDisplayDialogForwarding(void);
// Bit 0 forwarding; bit 1 the message browser queue exists and is ready.
uint32_t COMM_getDisplayDialogTargets(void);
int32_t COMM_setVoiceLangChanged(int32_t flag);
bool COMM_isVoiceLangChanged(void);
bool COMM_speakTaskNameIfLangChanges(void);
// Sends "V_COMM" the continuous-socket kill; 0 or -100.
int32_t COMM_sendToComm(void);
void COMM_setHostReachableRetries(int32_t count);

// --- Host names and reachability ---------------------------------------------------------------

// IPv4 address of the name (dotted text without lookup; names cached, without case); 0 or -100.
int32_t COMM_resolveHost(const char* host, struct sockaddr_in* address);
int32_t COMM_resolveHostW(const wchar_t* host, struct sockaddr_in* address);
int32_t COMM_hostToPrintableIp(const char* host, char* buffer, uint32_t size);
int32_t COMM_hostToPrintableIpW(const wchar_t* host, wchar_t* buffer, uint32_t size);
bool COMM_isHostReachable(const char* host);
bool COMM_isHostReachableW(const wchar_t* host);
// The address in network order.
bool COMM_isAddressReachable(uint32_t address);
bool COMM_isServerReachable(const wchar_t* host);
void COMM_clearHostCache(void);
// Stores the pair in "HostInformation"; 0 or the configuration's status.
int32_t COMM_setHostAlias(const char* host, const char* address);

// --- Reports, dialogs, monitors ----------------------------------------------------------------

void COMM_CheckIPAddress(void);
// Number of display targets that took the text: the message browser queue (2), forwarding (1).
uint32_t COMM_displayDialog(const wchar_t* dialogText, uint32_t dialogType);
// What forwards a display message (type name and text in UTF-8) to the server: true when the
// management service took it. The server's display-dialog item installs it as it switches the
// forwarding on; without one nothing is forwarded.
typedef bool (*COMM_DISPLAY_DIALOG_SENDER)(const char* type, const char* text, int32_t terminalState,
                                           int replyId);
void COMM_setDisplayDialogSender(COMM_DISPLAY_DIALOG_SENDER sender);
int32_t COMM_startMessageBrowserQueue(void);
void COMM_stopMessageBrowserQueue(void);
void COMM_showMessageBrowser(void);
void COMM_hideMessageBrowser(void);
void COMM_startApMonitor(void);
void COMM_stopApMonitor(void);
void COMM_reportDhcp(void);
int32_t COMM_startNetLogMonitor(void);
int32_t COMM_stopNetLogMonitor(void);
int32_t COMM_saveNetLog(void);

// --- Management-server link --------------------------------------------------------------------

// The server URL ("DeviceToConsoleCommunications" "1" selects "HarborstapleSslUrl").
void COMM_getConsoleUrl(char* buffer, uint32_t size);
void COMM_startHttpCommunicator(void);
void COMM_startProxyCommunicator(void);
void COMM_startHcMainThread(void);
void COMM_prepareTermOff(void);
uint32_t COMM_termOffThread(void* parameter);
void COMM_waitDialogProcessingActionItem(void);
void COMM_waitDontDeleteHcMain(void);

} // extern "C"
