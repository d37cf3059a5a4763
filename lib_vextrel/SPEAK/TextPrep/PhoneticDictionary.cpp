#include "lib_vextrel/SPEAK/TextPrep/PhoneticDictionary.h"
