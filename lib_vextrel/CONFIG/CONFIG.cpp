// Configuration access over the process-wide configuration manager.
#include "lib_vextrel/CONFIG/CONFIG.h"

extern "C" {

const wchar_t* CONFIG_getSourceName(int32_t source) {
    switch (source) {
    case CONFIG_SOURCE_DCM_CFG:
        return L"DCM";
    case CONFIG_SOURCE_UNIT_TMGR:
        return L"Harborstaple";
    case CONFIG_SOURCE_UNIT_CFG:
        return L"manual";
    case CONFIG_SOURCE_TASK_FILE:
    case CONFIG_SOURCE_TASK_CFG:
        return L"taskVCF";
    case CONFIG_SOURCE_OPER_FILE:
    case CONFIG_SOURCE_OPER_CFG:
        return L"operatorVCF";
    case CONFIG_SOURCE_DIAG_FILE:
        return L"cciConfig";
    case CONFIG_SOURCE_CONFIG_TEMP:
        return L"TEMP_STORAGE";
    default:
        return L"Unknown";
    }
}

} // extern "C"
