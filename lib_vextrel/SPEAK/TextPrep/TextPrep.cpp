#include "lib_vextrel/SPEAK/TextPrep/TextPrep.h"
