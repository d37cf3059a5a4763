// Runs a call on a named thread of its own and waits for it, so that a fake calls back from
// another thread as its real service does; the call's exception is thrown again here.
#pragma once

#include "DidaruzuDovodoro/SystemInterfaceLayer/Thread.h"

#include <cstdint>
#include <exception>
#include <functional>
#include <stdexcept>
#include <string>

namespace dialoguetest {

// Throws std::runtime_error when the call has not returned within the bound.
inline void runOnThread(const std::string& name, const std::function<void()>& call,
                        uint32_t boundMs = 10000) {
    class CallThread : public DidaruzuDovodoro::OSIL::Thread {
    public:
        CallThread(const std::string& threadName, std::function<uint32_t()> body) : Thread({}, threadName) {
            setBody(std::move(body));
        }

    protected:
        uint32_t run() override { return 0; }
    };
    std::exception_ptr failure;
    CallThread thread(name, [&] {
        try {
            call();
        } catch (...) {
            failure = std::current_exception();
        }
        return 0u;
    });
    thread.resume();
    if (!thread.join(boundMs))
        throw std::runtime_error("call on thread " + name + " did not return in time");
    if (failure)
        std::rethrow_exception(failure);
}

} // namespace dialoguetest
