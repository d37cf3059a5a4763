/* The PMS header compiles as C: the 10-byte layout and the C names. */
#include "lib_vextrel/platform/Pms.h"

#include <stddef.h>

_Static_assert(offsetof(PMS_MSG_HEADER, srcPmsId) == 0, "srcPmsId at 0");
_Static_assert(offsetof(PMS_MSG_HEADER, destPmsId) == 2, "destPmsId at 2");
_Static_assert(offsetof(PMS_MSG_HEADER, msgType) == 4, "msgType at 4");
_Static_assert(offsetof(PMS_MSG_HEADER, priority) == 6, "priority at 6");
_Static_assert(offsetof(PMS_MSG_HEADER, dataLen) == 8, "dataLen at 8");

/* Connects, sends to itself and receives through the C names; answers the first failing status
   or the message type received. */
unsigned pmsHeaderCheckRoundTrip(void) {
    uint16_t id = PMS_INVALID_ID_NUM;
    PMS_STATUS status = PMS_connect("C_CALLER", 8, &id);
    if (status != PMS_SUCCESS)
        return 1000 + status;
    status = PMS_send(PMS_MY_ID_NUM, PMS_MY_ID_NUM, 77, "abc", 3, PMS_PRIORITY_HIGH);
    if (status != PMS_SUCCESS)
        return 2000 + status;
    PMS_MSG_HEADER header;
    char data[8];
    status = PMS_receiveRaw(PMS_MY_ID_NUM, &header, data, 0);
    if (status != PMS_SUCCESS)
        return 3000 + status;
    PMS_disconnect(id);
    return header.msgType;
}
