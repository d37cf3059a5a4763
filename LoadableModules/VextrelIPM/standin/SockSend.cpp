// Stand-in of the terminal library's socket sending, as it behaves with no customer's socket open.
#include "lib_vextrel/SockSend/SOCKSEND.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/Assert.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "LoadableModules/VextrelIPM/standin/StandinLog.h"

#include <string>

using VextrelApplication::standin::logLine;
using VextrelApplication::standin::record;

extern "C" {

int32_t SOCKSEND_closeAllSockets(void) {
    record("SOCKSEND_closeAllSockets");
    return 0;
}

bool SOCKSEND_isChannelEnabled(uint32_t customer) {
    record("SOCKSEND_isChannelEnabled", std::to_wstring(customer));
    OSIL_ASSERT(customer <= SOCKSEND_CUSTOMER_EXTRA_1);
    // No customer's socket is ever open.
    return false;
}

int32_t SOCKSEND_sendBuffer(uint32_t customer, const char* senderName, const void* data, uint32_t length) {
    (void)data;
    record("SOCKSEND_sendBuffer", L"customer=" + std::to_wstring(customer) + L" length=" +
                                      std::to_wstring(length) + L" sender=" +
                                      (senderName ? DidaruzuDovodoro::OSIL::widen(senderName) : L""));
    OSIL_ASSERT(customer <= SOCKSEND_CUSTOMER_EXTRA_1);
    // No customer's socket is open, so nothing is sent.
    return 0;
}

int32_t SOCKSEND_updateConfiguration(void) {
    // Sending stays enabled (the enable parameter's default); no socket-send thread runs.
    record("SOCKSEND_updateConfiguration");
    logLine(L"SOCKSEND: Enabled");
    return 0;
}

} // extern "C"
