// Language strings, recognizer file names and Bluetooth properties.
#pragma once

#include "lib_vextrel/platform/QxldApi.h"

#include <cstdint>

// The language string of the id, copied into this thread's buffer (a voice-module change may
// reload the strings); empty when there is none.
QXLD_API const wchar_t* QXLD_GetSystring(int id);
// "t" and "gsz" for the wireless headset and the sound card, else the environment's extensions.
QXLD_API const wchar_t* QXLD_GetTemplateExtensionSuffix();
QXLD_API const wchar_t* QXLD_GetGarbageModelExtension();
// Property 0..10 as "true"/"false" (or the environment's text) into the caller's buffer; size in
// bytes.
QXLD_API bool QXLD_GetBluetoothProperty(int property, wchar_t* value, uint32_t valueSize);
QXLD_API bool QXLD_IsBluetoothSupported();
QXLD_API bool QXLD_IsDravoSupported();
QXLD_API bool QXLD_IsBluetoothEnabled();
QXLD_API bool QXLD_IsBluetoothSupportedAndEnabled();
// Bluetooth on and no maintenance mode.
QXLD_API bool QXLD_IsBluetoothPanAllowed();
// False only when "IgnoreFocusLoss" is "0".
QXLD_API bool QXLD_IsFocusLossIgnored();

// The names other callers use.
QXLD_API const wchar_t* QXLD_getTemplateExtSuffix();
QXLD_API const wchar_t* QXLD_getGarbageModelExtension();
QXLD_API bool QXLD_isFocusLossIgnored();
