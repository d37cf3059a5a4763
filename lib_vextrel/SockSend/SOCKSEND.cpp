#include "lib_vextrel/SockSend/SOCKSEND.h"
