// Stand-in of what training and the user-data thread ask of template send (the TSND_ reports)
// and of the communication manager's display calls, until those families are ported. Calls are
// recorded (standin::calls()); tests script the answers.
#pragma once

#include <stdint.h>

extern "C" {

// Template-send messages.
enum {
    PMS_MSG_TSND_NEW_TEMPLATE = 13000,
    PMS_MSG_TSND_TRAIN_START = 13001,
    PMS_MSG_TSND_TRAIN_START_ACK = 13002,
    PMS_MSG_TSND_TRAIN_STOP = 13003,
};

// 0, or -100 when template send is not running or the send failed. The stand-in acknowledges a
// train start by sending 13002 to the source node unless the script holds it back.
int32_t TSND_reportTrainStart(uint16_t sourceNode);
int32_t TSND_reportTrainStop(uint16_t sourceNode);
int32_t TSND_reportAdaptBusy(uint16_t sourceNode);
int32_t TSND_reportAdaptNotBusy(uint16_t sourceNode);
int32_t TSND_reportNewTemplate(const char* fileName, uint8_t deleteFlag);
// Template send's start-up: the script's answer (0 started).
int32_t TSND_startup(void);
// 1 when sending the trained templates to the host is flagged (the script's answer), else 0.
int32_t TSND_isTemplateSendFlagged(void);

// Bit 0: display-dialog forwarding; bit 1: the message browser is ready.
uint32_t COMM_getDisplayDialogTargets(void);
void COMM_showMessageBrowser(void);
void COMM_hideMessageBrowser(void);

} // extern "C"

namespace VextrelApplication::standin::training {

struct Script {
    bool acknowledgeTrainStart = true;
    int32_t reportResult = 0; // what every TSND_ report answers
    uint32_t displayTargets = 0;
    int32_t startupResult = 0; // what TSND_startup answers
    bool templateSendFlagged = false;
};
void setScript(const Script& script);
// Sends the held 13002 to the node that last reported a train start; the PMS status.
unsigned acknowledgeTrainStart();

} // namespace VextrelApplication::standin::training
