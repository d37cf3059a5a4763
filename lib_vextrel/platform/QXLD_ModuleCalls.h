// Bridge functions that call the module object: the headset auto-pair setting, the configuration
// notices and the text-to-phoneme service's new lookup.
#pragma once

#include "lib_vextrel/platform/QxldApi.h"

// Whether the wireless headset pairs on its own; false without the module.
QXLD_API bool QXLD_IsOmbraAutoPairEnabled();
QXLD_API void QXLD_notifyConfigEvent();
QXLD_API void QXLD_notifyConfigParamChanged(const wchar_t* name, const wchar_t* value);
// The module looks the text-to-phoneme service up again; nothing without the module.
QXLD_API void QXLD_TtpReacquireService();
