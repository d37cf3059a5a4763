// Module access: the directory, services and loggers of the record, the module's folders, and
// the bridge's empty functions.
#pragma once

#include "lib_vextrel/platform/QxldApi.h"

#include <memory>

namespace DidaruzuDovodoro {
class EnvironmentServiceV1;
class Logger;
class ServiceDirectoryV1;
class VoiceModuleManagerServiceV1;
} // namespace DidaruzuDovodoro
class ConfigParamSvcV1;
class VoiceClientUtilities;

// Copies of the record's references; empty without record.
QXLD_API std::weak_ptr<DidaruzuDovodoro::ServiceDirectoryV1> QXLD_getServiceDirectory();
QXLD_API std::weak_ptr<DidaruzuDovodoro::VoiceModuleManagerServiceV1> QXLD_GetVoiceModuleManagerService();
QXLD_API std::weak_ptr<DidaruzuDovodoro::EnvironmentServiceV1> QXLD_GetEnvironmentService();
QXLD_API std::weak_ptr<ConfigParamSvcV1> QXLD_GetConfigParamService();
// The engine's utilities object.
QXLD_API std::weak_ptr<VoiceClientUtilities> QXLD_getVoiceClientUtilities();
// The "FLDBUG" logger.
QXLD_API std::shared_ptr<DidaruzuDovodoro::Logger> QXLD_GetLogger();
// The module's folders (per-thread buffers keeping their last text without record).
QXLD_API const wchar_t* QXLD_GetFlashFileSysRoot();
QXLD_API const wchar_t* QXLD_GetRamFileSysRoot();
QXLD_API const wchar_t* QXLD_GetModuleDir();

QXLD_API void QXLD_GoingToSleep();
QXLD_API void QXLD_noOperation();
QXLD_API void QXLD_utilitiesNoOperation();
