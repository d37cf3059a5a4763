// The compiled-in system parameter tables: per index the configuration name, the default and, for
// numbers, the code-defined range (advisory: a value outside it is logged and used).
#pragma once

#include "lib_vextrel/CONFIG/SYSPARAM.h"

#include <stdint.h>

struct SYSPARAM_BOOL_ENTRY {
    const char* name;
    int32_t defaultValue;
};

struct SYSPARAM_INT_ENTRY {
    const char* name;
    int32_t defaultValue;
    int32_t minimum;
    int32_t maximum;
};

struct SYSPARAM_FLOAT_ENTRY {
    const char* name;
    float defaultValue;
    float minimum;
    float maximum;
};

struct SYSPARAM_STRING_ENTRY {
    const char* name;
    const char* defaultValue;
};

namespace Vextrel::SysParam {

extern const SYSPARAM_BOOL_ENTRY g_boolParams[SysParamBool::COUNT];
extern const SYSPARAM_INT_ENTRY g_intParams[SysParamInt::COUNT];
extern const SYSPARAM_FLOAT_ENTRY g_floatParams[SysParamFloat::COUNT];
extern const SYSPARAM_STRING_ENTRY g_stringParams[SysParamString::COUNT];

} // namespace Vextrel::SysParam
