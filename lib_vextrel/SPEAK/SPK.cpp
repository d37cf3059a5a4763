#include "lib_vextrel/SPEAK/SPK.h"
