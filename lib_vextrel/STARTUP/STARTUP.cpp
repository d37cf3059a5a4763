#include "lib_vextrel/STARTUP/STARTUP.h"
