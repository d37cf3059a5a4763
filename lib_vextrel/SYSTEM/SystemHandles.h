// Inside the family: what a SYSTEM_HANDLE holds.
#pragma once

#include "DidaruzuDovodoro/SystemInterfaceLayer/Thread.h"
#include "lib_vextrel/SYSTEM/SYSTHREAD.h"

#include <atomic>
#include <functional>
#include <memory>
#include <string>

namespace Vextrel::System {

// A library thread: the thread object, held until its handle is closed and it has ended.
struct ThreadRecord {
    class Body : public DidaruzuDovodoro::OSIL::Thread {
    public:
        Body(const std::string& name, std::function<uint32_t()> body);

    protected:
        uint32_t run() override { return 0; } // the body set in the constructor runs instead
    };

    ThreadRecord(const std::string& name, std::function<uint32_t()> body);
    ~ThreadRecord();

    std::unique_ptr<Body> thread;
    std::atomic<bool> resumed{false};
};

std::shared_ptr<ThreadRecord> threadRecord(SYSTEM_HANDLE handle);

} // namespace Vextrel::System

struct SYSTEM_HANDLE_OBJECT {
    DidaruzuDovodoro::OSIL::OSHandle object;               // what a wait waits for (a thread: its end)
    std::shared_ptr<Vextrel::System::ThreadRecord> thread; // threads only
};
