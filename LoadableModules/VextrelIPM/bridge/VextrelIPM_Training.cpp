// Training window, idle-timer hold and template storage.
#include "LoadableModules/VextrelIPM/bridge/VextrelIPM_Training.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "LoadableModules/NuvoGui/include/TrainingServiceV1.h"
#include "LoadableModules/VextrelIPM/bridge/VextrelIPM_CommPorts.h"
#include "LoadableModules/VextrelIPM/bridge/VextrelIPM_System.h"
#include "LoadableModules/VextrelIPM/outside/BacklightServiceV1.h"
#include "LoadableModules/VextrelIPM/outside/TrainingServiceV2.h"
#include "lib_vextrel/platform/VoiceClientMgmtServiceV1.h"

using namespace VextrelApplication::Bridge;

namespace {

// Drives the training window, holds the backlight's idle timer and passes new templates to the
// management service. QXLD_Training_Intialize sets a flag in the shared record and shows the
// window; QXLD_Training_Reset takes the flag back and hides it, so a reset without an earlier
// start has no effect. Both allocate the communication ports when the second training service asks
// for it; without that service the answer is no. Each function locks its services for the one
// call.
bool requiresCommPortAllocation(const std::shared_ptr<DidaruzuDovodoro::TrainingServiceV2>& v2) {
    return v2 && v2->requiresCommPortAllocation();
}

// True when the management service took the template; it reports the outcome later.
bool storeTemplate(const char* function, const std::wstring& operatorKey, const std::wstring& templatePath,
                   const std::string& modelVersion) {
    return bridgeCall(function, false, [&](ApiInterface& api, bool& handedOver) {
        const auto mgmt = api.mgmtService.lock();
        if (!mgmt)
            return;
        mgmt->storeOperTemplate(operatorKey, templatePath, modelVersion);
        // Set after the call, so an exception in storeOperTemplate cannot mark the template as
        // taken.
        handedOver = true;
    });
}

} // namespace

QXLD_API void QXLD_DisplayRecogOperationPrompt(const wchar_t* prompt) {
    bridgeCall("QXLD_DisplayRecogOperationPrompt", [prompt](ApiInterface& api) {
        // A null prompt is passed on as an empty text; the window is still called.
        if (const auto training = api.trainingService.lock())
            training->showPrompt(prompt ? prompt : L"");
    });
}

QXLD_API void QXLD_SetRecogOperationPercentage(const wchar_t* operation, int percentage) {
    bridgeCall("QXLD_SetRecogOperationPercentage", [operation, percentage](ApiInterface& api) {
        if (const auto training = api.trainingServiceV2.lock())
            training->setOperationPercentage(operation ? operation : L"", percentage);
    });
}

QXLD_API bool QXLD_IsTrainingDisplayVisible() {
    return bridgeCall("QXLD_IsTrainingDisplayVisible", false, [](ApiInterface& api, bool& visible) {
        if (const auto training = api.trainingService.lock())
            visible = training->isVisible();
    });
}

QXLD_API void QXLD_Training_Intialize(const wchar_t* name) {
    bridgeCall("QXLD_Training_Intialize", [name](ApiInterface& api) {
        std::wstring text = L"Starting Recog Operation";
        // The name follows without a space, in angle brackets; with a null name the text stays as
        // it is.
        if (name)
            text += std::wstring(L"<") + name + L">";
        log(api, LogLevel::Debug, text);
        // Set before the window service is tested, so the matching reset is accepted even if there
        // was no window to show.
        api.trainingStarted = true;
        const auto training = api.trainingService.lock();
        const auto trainingV2 = api.trainingServiceV2.lock();
        if (!training)
            return;
        // The ports come first, then the window is reset and only then shown, so it does not
        // appear with old content.
        if (requiresCommPortAllocation(trainingV2))
            QXLD_AllocateCommPorts();
        training->resetDisplay();
        training->show();
    });
}

// The argument has no influence; only the flag decides whether anything happens.
QXLD_API void QXLD_Training_Reset(int) {
    bridgeCall("QXLD_Training_Reset", [](ApiInterface& api) {
        // exchange reads and clears the flag in one step, so of two resets after one start only
        // the first goes on, even from different threads.
        if (!api.trainingStarted.exchange(false))
            return;
        const auto training = api.trainingService.lock();
        const auto trainingV2 = api.trainingServiceV2.lock();
        log(api, LogLevel::Info, L"QXLD_Training_Reset");
        if (!training)
            return;
        training->hide();
        // Once a shutdown has been requested the window is still hidden, but the ports are left
        // alone.
        if (!isPlatformShutdownRequested() && requiresCommPortAllocation(trainingV2))
            QXLD_AllocateCommPorts();
    });
}

QXLD_API void QXLD_StopIdleTimer() {
    bridgeCall("QXLD_StopIdleTimer", [](ApiInterface& api) {
        if (const auto backlight = api.backlightService.lock())
            backlight->stopIdleTimer();
    });
}

QXLD_API void QXLD_EnableIdleTimer() {
    bridgeCall("QXLD_EnableIdleTimer", [](ApiInterface& api) {
        if (const auto backlight = api.backlightService.lock())
            backlight->enableIdleTimer();
    });
}

// Holds the idle timer only; the window belongs to QXLD_Training_Intialize.
QXLD_API void QXLD_StartTraining() {
    QXLD_StopIdleTimer();
}

QXLD_API void QXLD_EndTraining() {
    QXLD_EnableIdleTimer();
}

// Differs from QXLD_storeOperTemplate in one capital letter and the string type. Key and path are
// widened here, while the model version is already narrow, as the service call takes it.
QXLD_API bool QXLD_StoreOperTemplate(const std::string& operatorKey, const std::string& templatePath,
                                     const std::string& modelVersion) {
    using DidaruzuDovodoro::OSIL::widen;
    return storeTemplate("QXLD_StoreOperTemplate", widen(operatorKey), widen(templatePath), modelVersion);
}

// Only the model version needs converting here.
QXLD_API bool QXLD_storeOperTemplate(const std::wstring& operatorKey, const std::wstring& templatePath,
                                     const std::wstring& modelVersion) {
    return storeTemplate("QXLD_storeOperTemplate", operatorKey, templatePath,
                         DidaruzuDovodoro::OSIL::narrow(modelVersion));
}
