#include "lib_vextrel/DIALOG/DialogHelpers.h"
