// Printers: print jobs with a completion per request, printer power, network printer status.
#include "LoadableModules/VextrelIPM/bridge/VextrelIPM_Printers.h"

#include "LoadableModules/SerialPrinter/include/PrintInterfaceServiceV1.h"
#include "LoadableModules/VextrelIPM/VextrelInProcessModule.h"
#include "LoadableModules/VextrelIPM/adapters/NetworkPrinterStatusListenerQXLD.h"
#include "LoadableModules/VextrelIPM/adapters/PrintEventHandlerQXLD.h"

using namespace VextrelApplication;
using namespace VextrelApplication::Bridge;

namespace {

constexpr int UTF8_CODE_PAGE = 65001;

// The default printer's power, on or off.
void switchPrinterPower(const char* function, bool on) {
    bridgeCall(function, [on](ApiInterface& api) {
        const auto printer = api.printInterfaceService.lock();
        if (!printer) {
            log(api, LogLevel::Info, L"Attempt to ", on ? L"enable" : L"disable",
                L" serial print power failed -- No printer service is available");
            return;
        }
        if (on)
            printer->enablePower(L"");
        else
            printer->disablePower(L"");
    });
}

} // namespace

QXLD_API bool QXLD_PrintData(const char* data, QXLD_PrintCompleteCallback callback) {
    return bridgeCall("QXLD_PrintData", false, [&](ApiInterface& api) {
        if (!data) {
            log(api, LogLevel::Info, L"QXLD_PrintData: Got NULL outputBuffer, doing nothing");
            return false;
        }
        const auto printer = api.printInterfaceService.lock();
        const auto events = api.printEventHandler.lock();
        if (!printer || !events) {
            log(api, LogLevel::Info,
                L"Attempt to print failed -- No printer service is available or print event-handler isn't "
                L"available");
            return false;
        }
        int codePage = UTF8_CODE_PAGE;
        if (currentModule())
            VextrelInProcessModule::getModuleConfigInt(L"PrintCharSet", codePage, moduleLogger(api));
        const auto request = events->pushCallback(callback);
        try {
            printer->print(std::string(data), codePage, request, L"");
        } catch (...) {
            events->dropRequest(request);
            throw;
        }
        return true;
    });
}

QXLD_API void QXLD_EnableSerialPrinterPower() {
    switchPrinterPower("QXLD_EnableSerialPrinterPower", true);
}

QXLD_API void QXLD_DisableSerialPrinterPower() {
    switchPrinterPower("QXLD_DisableSerialPrinterPower", false);
}

QXLD_API void QXLD_SetupNetworkPairingNotification(QXLD_NetworkPrinterCallback callback) {
    bridgeCall("QXLD_SetupNetworkPairingNotification", [&](ApiInterface& api) {
        const auto listener = lockEntry(api, api.networkPrinterStatusListener, LogLevel::Warn,
                                        L"Can not register for network printer status notifications; network "
                                        L"printer status listener not available.");
        if (!listener)
            return;
        log(api, LogLevel::Debug,
            L"Registering Vextrel printer status event handler with QXLD bluetooth listener");
        listener->setCallback(callback);
    });
}
