#include "LoadableModules/VextrelIPM/adapters/PrintEventHandlerQXLD.h"

#include <algorithm>
#include <atomic>

namespace VextrelApplication {

class PrintEventHandlerQXLD::Request final : public PrintInterfaceServiceV1::PrintEventHandler {
public:
    Request(PrintEventHandlerQXLD& owner, QXLD_PrintCompleteCallback callback)
        : m_owner(owner), m_callback(callback) {}
    void onPrintComplete(int status) override { m_owner.complete(this, status); }
    QXLD_PrintCompleteCallback callback() const { return m_callback; }

private:
    PrintEventHandlerQXLD& m_owner;
    const QXLD_PrintCompleteCallback m_callback;
};

PrintEventHandlerQXLD::~PrintEventHandlerQXLD() = default;

std::shared_ptr<PrintEventHandlerQXLD::RequestHandler>
PrintEventHandlerQXLD::pushCallback(QXLD_PrintCompleteCallback callback) {
    auto request = std::make_shared<Request>(*this, callback);
    std::lock_guard<std::mutex> lock(m_mutex);
    m_pending.push_back(request);
    return request;
}

void PrintEventHandlerQXLD::dropRequest(const std::shared_ptr<RequestHandler>& request) {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::erase_if(m_pending,
                  [&](const std::shared_ptr<Request>& pending) { return pending.get() == request.get(); });
}

size_t PrintEventHandlerQXLD::pendingCount() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_pending.size();
}

void PrintEventHandlerQXLD::complete(Request* request, int status) {
    // The service holds the request weakly and locked it for this call, so it outlives the erase.
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto found =
            std::find_if(m_pending.begin(), m_pending.end(),
                         [&](const std::shared_ptr<Request>& pending) { return pending.get() == request; });
        if (found == m_pending.end())
            return;
        m_pending.erase(found);
    }
    if (const QXLD_PrintCompleteCallback callback = request->callback())
        callback(failureFlag(status));
}

} // namespace VextrelApplication
