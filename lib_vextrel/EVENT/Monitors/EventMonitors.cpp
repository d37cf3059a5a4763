#include "lib_vextrel/EVENT/Monitors/EventMonitors.h"
