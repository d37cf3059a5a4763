// A named foundation thread running one function for a test; the destructor joins it.
#pragma once

#include "DidaruzuDovodoro/SystemInterfaceLayer/Thread.h"

#include <functional>
#include <string>
#include <utility>

namespace testsupport {

class TestThread : public DidaruzuDovodoro::OSIL::Thread {
public:
    TestThread(const std::string& name, std::function<void()> body) : Thread(nullptr, name) {
        setBody([body = std::move(body)] {
            body();
            return 0u;
        });
        resume();
    }
    ~TestThread() override { join(); }

protected:
    uint32_t run() override { return 0; }
};

} // namespace testsupport
