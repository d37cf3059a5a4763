// A named OSIL thread running a function; the function keeps what it uses alive, so the thread
// may outlive its owner when a join bound passes.
#pragma once

#include "DidaruzuDovodoro/SystemInterfaceLayer/Thread.h"

#include <functional>
#include <string>

namespace DidaruzuDovodoro::Platform::Bluetooth {

class BluezWorker : public OSIL::Thread {
public:
    BluezWorker(const std::string& name, std::function<uint32_t()> body) : Thread(nullptr, name) {
        setBody(std::move(body));
    }

protected:
    uint32_t run() override { return 0; }
};

} // namespace DidaruzuDovodoro::Platform::Bluetooth
