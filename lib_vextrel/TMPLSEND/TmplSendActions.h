// The state machine's actions that the thread's two sources share (all run on "TSND main").
#pragma once

#include <cstdint>

namespace Vextrel::Tsnd {

// Saves the VQ files and the queue for a terminal-off (or leaves it pending while training or
// adaptation runs), then reports ready; 1, or 2 on a software error.
int32_t hibernate();
// Restores the VQ files and the queue saved by hibernate, or re-queues every template file when
// the last run ended with unsent templates and no saved list.
int32_t restore();
// Sends the queue's head, or settles: pending terminal-off, training, empty queue, retry.
int32_t checkFlagsAndSend();

// The current operator's folder name (SYSMEM_malloc, the caller frees), null when unknown or not a
// plain folder name.
char* currentOperator();
// Takes ownership of name as the operator name and formats the path name from it; false (path
// name empty) when there is no name or it does not fit.
bool setOperator(char* name);
// Writes "SendAllTemplatesToHost" to source 2, saves the configuration and mirrors it.
void storeSendAll(bool on);
// Ends a reported charger hold when the terminal stands in its charger.
void endChargerHold(bool logFailure);

} // namespace Vextrel::Tsnd
