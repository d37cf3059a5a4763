// Stand-in of the communication manager's display calls that training uses, until that family is
// ported. Calls are recorded (standin::calls()); tests script the answers. Template send itself is
// lib_vextrel/TMPLSEND, whose calls this header brings along for its users.
#pragma once

#include "lib_vextrel/TMPLSEND/TSND.h"

#include <stdint.h>

extern "C" {

// Bit 0: display-dialog forwarding; bit 1: the message browser is ready.
uint32_t COMM_getDisplayDialogTargets(void);
void COMM_showMessageBrowser(void);
void COMM_hideMessageBrowser(void);

} // extern "C"

namespace VextrelApplication::standin::training {

struct Script {
    uint32_t displayTargets = 0;
};
void setScript(const Script& script);

} // namespace VextrelApplication::standin::training
