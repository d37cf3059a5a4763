// What the management reply parser calls outside its sources, for the fuzz programs: no PMS
// service (parking throws as it does without one, sending reports a bad id), configuration
// parameters at their defaults, and no command behind a delivery (the programs deliver nothing). The module
// archive cannot be built by the fuzzing compiler, so the programs compile the parser's sources alone.
#include "LoadableModules/VextrelIPM/Mgmt/commands/TerminalCommand.h"
#include "LoadableModules/VextrelIPM/bridge/VextrelIPM_TaskRunner.h"
#include "LoadableModules/VextrelIPM/pms/Pms.h"
#include "lib_vextrel/CONFIG/CONFIG.h"

int32_t PMS_Park(const std::any&) {
    throw std::runtime_error("PMS_Park no PmsService");
}

std::any PMS_Unpark(int32_t, bool) {
    throw std::runtime_error("PMS_Unpark no PmsService");
}

namespace Vextrel {

bool isTimeRequestCommand(const TerminalCommand*) {
    return false;
}

void markResponseDelivered(TerminalCommand*) {}

} // namespace Vextrel

extern "C" {

PMS_STATUS PMS_getIdFromName(const char*, uint16_t*) {
    return PMS_NAME_ERR;
}

PMS_STATUS PMS_send(uint16_t, uint16_t, uint16_t, const void*, uint16_t, uint16_t) {
    return PMS_BAD_ID_ERR;
}

int32_t CONFIG_getIntParam(const char*, int* value, int defaultValue) {
    if (value)
        *value = defaultValue;
    return PARAM_NOT_FOUND;
}

} // extern "C"

void QXLD_sendActionItemStatus(std::shared_ptr<Vextrel::ActionItem>) {}
