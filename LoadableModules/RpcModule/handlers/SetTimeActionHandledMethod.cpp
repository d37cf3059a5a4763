// The scripting method "notifySetTimeHandled".
#include "LoadableModules/RpcModule/handlers/SetTimeActionHandledMethod.h"

#include "LoadableModules/RpcModule/handlers/RpcTime.h"

#include <cmath>
#include <stdexcept>

namespace RpcModule {

namespace {

// Seconds as 64-bit: a number beyond 2038 is kept whole.
int64_t secondsParam(const DidaruzuDovodoro::Scripting::Request& request, int index) {
    const double seconds = std::trunc(request.getNumberParam(index));
    // Written as a negated range so that NaN, which fails both comparisons, is rejected too. The
    // bounds lie just inside the 64-bit limits of about 9.22e18, which keeps the cast below
    // defined.
    if (!(seconds >= -9.2e18 && seconds <= 9.2e18))
        throw std::runtime_error("Time parameter out of range");
    return static_cast<int64_t>(seconds);
}

} // namespace

SetTimeActionHandledMethod::SetTimeActionHandledMethod(RpcTime* handler)
    : Method(RpcTime::SET_TIME_METHOD_NAME), m_handler(handler) {}

void SetTimeActionHandledMethod::invoke(DidaruzuDovodoro::Scripting::Request& request,
                                        DidaruzuDovodoro::Scripting::Response& response) {
    // Every parameter is read before anything is published.
    const int64_t originalUtc = secondsParam(request, 0);
    const std::string originalZone = request.getStringParam(1);
    const int64_t newUtc = secondsParam(request, 2);
    const std::string newZone = request.getStringParam(3);
    {
        // The lock is held through the whole publish, which is what makes detach wait for a
        // running call. The mutex is not recursive, so the publish function must not destroy the
        // handler on this thread.
        std::lock_guard<std::mutex> lock(m_lock);
        if (m_handler != nullptr)
            m_handler->notifySetTime(originalUtc, originalZone, newUtc, newZone);
    }
    // The result is 1 even when the handler is detached or nothing was published; only an
    // exception skips it.
    response.setResult(1);
}

void SetTimeActionHandledMethod::detach() {
    std::lock_guard<std::mutex> lock(m_lock);
    m_handler = nullptr;
}

} // namespace RpcModule
