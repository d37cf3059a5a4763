// Device, software and radio properties read from the environment service.
#pragma once

#include "lib_vextrel/platform/QxldApi.h"

#include <cstdint>
#include <string>

QXLD_API const wchar_t* QXLD_GetSerialNum();
QXLD_API const wchar_t* QXLD_GetDeviceType();
QXLD_API std::wstring QXLD_GetDeviceSubtype();
QXLD_API const wchar_t* QXLD_GetDeviceTypeQualifier();
QXLD_API const wchar_t* QXLD_GetSoftwareVersion();
QXLD_API const wchar_t* QXLD_GetApplicationType();
QXLD_API const wchar_t* QXLD_GetApplicationVersion();
QXLD_API const wchar_t* QXLD_GetFrameworkType();
QXLD_API const wchar_t* QXLD_GetFrameworkVersion();
QXLD_API const wchar_t* QXLD_GetLangID();
QXLD_API const wchar_t* QXLD_GetRadioType();
QXLD_API const wchar_t* QXLD_GetRadioDriverVersion();
QXLD_API const wchar_t* QXLD_GetRadioFirmwareVersion();
QXLD_API const wchar_t* QXLD_GetMacAddress();
// Waits up to maxWaitMs (in one-second steps) while the address reads "0.0.0.0".
QXLD_API const wchar_t* QXLD_GetIPAddress(uint32_t maxWaitMs);
QXLD_API bool QXLD_GetMediaConnectStatus();
// Empty (after an ERROR line) when the id does not fit its 65-character buffer.
QXLD_API const wchar_t* QXLD_GetBssId();
// selector 0..9; valueSize in bytes.
QXLD_API bool QXLD_GetPlatformProperty(int selector, wchar_t* value, uint32_t valueSize);
QXLD_API bool QXLD_HasSmartBatteryDataService();
