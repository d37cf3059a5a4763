// Print-completion adapter: one handler per print request, so each completion reaches the callback
// of its own request with the failure flag the terminal library reads (1 failed, 0 printed).
#pragma once

#include "LoadableModules/SerialPrinter/include/PrintInterfaceServiceV1.h"
#include "LoadableModules/VextrelIPM/adapters/QxldCallbacks.h"

#include <memory>
#include <mutex>
#include <vector>

namespace VextrelApplication {

class PrintEventHandlerQXLD {
public:
    using RequestHandler = PrintInterfaceServiceV1::PrintEventHandler;

    PrintEventHandlerQXLD() = default;
    PrintEventHandlerQXLD(const PrintEventHandlerQXLD&) = delete;
    PrintEventHandlerQXLD& operator=(const PrintEventHandlerQXLD&) = delete;
    ~PrintEventHandlerQXLD();

    // The handler of one new print request, to hand (weakly) to PrintInterfaceServiceV1::print.
    // The adapter keeps it until its completion arrives; its first completion calls callback
    // (when not null) with 1 when the service's status is not 0 (the service's success), else 0.
    // Later completions of the same handler are ignored.
    std::shared_ptr<RequestHandler> pushCallback(QXLD_PrintCompleteCallback callback);

    // Drops a request whose print call failed: its callback is never called.
    void dropRequest(const std::shared_ptr<RequestHandler>& request);

    // Requests whose completion has not arrived.
    size_t pendingCount() const;

    // The terminal library's failure flag for a status of the print service.
    static int32_t failureFlag(int status) { return status == 0 ? 0 : 1; }

private:
    class Request;
    void complete(Request* request, int status);

    mutable std::mutex m_mutex; // guards m_pending
    std::vector<std::shared_ptr<Request>> m_pending;
};

} // namespace VextrelApplication
