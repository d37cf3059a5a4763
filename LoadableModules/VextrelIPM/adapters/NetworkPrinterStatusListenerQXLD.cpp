#include "LoadableModules/VextrelIPM/adapters/NetworkPrinterStatusListenerQXLD.h"

#include <string>

namespace VextrelApplication {

const char* NetworkPrinterStatusListenerQXLD::statusText(int status) {
    switch (status) {
    case 0:
        return "pending";
    case 1:
        return "assigned";
    case 2:
        return "error";
    default:
        return nullptr;
    }
}

void NetworkPrinterStatusListenerQXLD::setLogger(std::shared_ptr<DidaruzuDovodoro::Logger> logger) {
    std::lock_guard<std::mutex> lock(m_loggerMutex);
    m_logger = std::move(logger);
}

std::shared_ptr<DidaruzuDovodoro::Logger> NetworkPrinterStatusListenerQXLD::logger() const {
    std::lock_guard<std::mutex> lock(m_loggerMutex);
    return m_logger;
}

void NetworkPrinterStatusListenerQXLD::setCallback(QXLD_NetworkPrinterCallback callback) {
    m_callback.set(callback);
}

void NetworkPrinterStatusListenerQXLD::onStatusChanged(int status) {
    const char* text = statusText(status);
    if (!text) {
        const auto log = logger();
        BRONTHEIM_LOG(log, error,
                      L"NetworkPrinterStatusListenerQXLD::onStatusChange - Invalid network printer status " +
                          std::to_wstring(status));
        return;
    }
    m_callback.call("Printer", text);
}

} // namespace VextrelApplication
