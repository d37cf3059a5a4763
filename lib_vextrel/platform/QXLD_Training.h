// Bridge functions for the training window (recognizer operations, prompts and progress), the
// idle-timer hold around a training run and the storage of new templates.
#pragma once

#include "lib_vextrel/platform/QxldApi.h"

#include <string>

QXLD_API void QXLD_DisplayRecogOperationPrompt(const wchar_t* prompt);
QXLD_API void QXLD_SetRecogOperationPercentage(const wchar_t* operation, int percentage);
QXLD_API bool QXLD_IsTrainingDisplayVisible();
// Opens a recognizer operation: resets and shows the window (name may be null).
QXLD_API void QXLD_Training_Intialize(const wchar_t* name);
// Closes the operation opened by QXLD_Training_Intialize; nothing without one.
QXLD_API void QXLD_Training_Reset(int unused);
QXLD_API void QXLD_StopIdleTimer();
QXLD_API void QXLD_EnableIdleTimer();
// Hands a template to the management service (UTF-8 texts); true when the service took it, the
// outcome follows through the service's completion callback.
QXLD_API bool QXLD_StoreOperTemplate(const std::string& operatorKey, const std::string& templatePath,
                                     const std::string& modelVersion);

// Names other callers use: the notices around a training run, and the wide form of the store.
QXLD_API void QXLD_StartTraining();
QXLD_API void QXLD_EndTraining();
QXLD_API bool QXLD_storeOperTemplate(const std::wstring& operatorKey, const std::wstring& templatePath,
                                     const std::wstring& modelVersion);
