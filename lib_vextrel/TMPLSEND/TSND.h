// Template send: the "TSND main" thread (PMS node "V_TMPLSEND") that uploads the operator's new
// and adapted template files to the management service one at a time, and the calls other
// threads reach it by. Status results are 0 for success and -100 for failure.
#pragma once

#include <stdint.h>

extern "C" {

// Message numbers of template send.
enum {
    PMS_MSG_TSND_NEW_TEMPLATE = 13000,    // 258 bytes: name in 0-255, byte 256 = 0, 257 = delete flag
    PMS_MSG_TSND_TRAIN_START = 13001,     // no data
    PMS_MSG_TSND_TRAIN_START_ACK = 13002, // template send to the training thread, no data
    PMS_MSG_TSND_TRAIN_STOP = 13003,      // no data
    PMS_MSG_TSND_ADAPT_BUSY = 13004,      // no data
    PMS_MSG_TSND_ADAPT_NOT_BUSY = 13005,  // no data
    PMS_MSG_TSND_SEND_COMPLETE = 13006,   // template send to the notify node: the queue drained
    // Not the host link's PMS_MSG_HC_TEMPLATES_STORED: the same number on the management node.
    PMS_MSG_SEND_FILE_STATUS = 1008, // 4 bytes: int32 1 uploaded, -100 failed
};

enum {
    TSND_MAX_MESSAGE_LEN = 260,
    TSND_NEW_TEMPLATE_LEN = 258,
    TSND_MAX_FILENAME_LEN = 256, // characters of a reported name, terminator excluded
};

// Starts "TSND main" once the caller is a PMS node; waits (bounded) until the thread has joined
// PMS, so reports made right after the start reach it. -100 also when the thread could not join
// (its node is taken: template send runs already).
int32_t TSND_startup(void);
// The name is relative to the flash root; names that would leave it are refused.
int32_t TSND_reportNewTemplate(const char* fileName, uint8_t deleteFlag);
// sourceNode becomes the message's source; for the train start it is the node that gets 13002.
int32_t TSND_reportTrainStart(uint16_t sourceNode);
int32_t TSND_reportTrainStop(uint16_t sourceNode);
int32_t TSND_reportAdaptBusy(uint16_t sourceNode);
int32_t TSND_reportAdaptNotBusy(uint16_t sourceNode);
// The node told with 13006 when the queue next drains (once; the id is then forgotten).
void TSND_setSendCompleteNotifyId(uint16_t nodeId);
// 1 while template sending is in progress or pending, else 0.
int32_t TSND_isTemplateSendFlagged(void);
// The idle step of the thread's state machine (runs on "TSND main" only): clears the busy flag,
// ends a reported charger hold while cradled and serves a pending hibernation; 1 to go on.
int32_t TSND_enterIdle(void);
// Asks the thread to end and waits up to timeoutMs; true when no thread is left running.
bool TSND_shutdown(uint32_t timeoutMs);

} // extern "C"
