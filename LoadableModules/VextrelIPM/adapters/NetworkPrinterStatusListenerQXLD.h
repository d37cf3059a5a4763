// Network printer adapter: the printer status service's status number as the texts the terminal
// library's callback expects ("Printer" and "pending", "assigned" or "error").
#pragma once

#include "DidaruzuDovodoro/Logging/Logger.h"
#include "LoadableModules/CommChannelMgr/include/NetworkPrinterStatusServiceV1.h"
#include "LoadableModules/VextrelIPM/adapters/CallbackSlot.h"
#include "LoadableModules/VextrelIPM/adapters/QxldCallbacks.h"

#include <memory>
#include <mutex>

namespace VextrelApplication {

class NetworkPrinterStatusListenerQXLD : public DidaruzuDovodoro::NetworkPrinterStatusListenerV1 {
public:
    NetworkPrinterStatusListenerQXLD() = default;

    void setLogger(std::shared_ptr<DidaruzuDovodoro::Logger> logger);
    void setCallback(QXLD_NetworkPrinterCallback callback);

    // 0, 1, 2 reach the callback; any other number is logged at error level and dropped.
    void onStatusChanged(int status) override;

    // The status text of 0, 1 and 2; null for any other number.
    static const char* statusText(int status);

private:
    std::shared_ptr<DidaruzuDovodoro::Logger> logger() const;

    CallbackSlot<QXLD_NetworkPrinterCallback> m_callback;
    mutable std::mutex m_loggerMutex;
    std::shared_ptr<DidaruzuDovodoro::Logger> m_logger;
};

} // namespace VextrelApplication
