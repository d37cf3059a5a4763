// A handle that can be waited on, and the wait for the first of several handles.
#pragma once

#include "DidaruzuDovodoro/SystemInterfaceLayer/HandleObject.h"

#include <vector>

namespace DidaruzuDovodoro::OSIL {

// The most handles one wait may name.
constexpr size_t MAXIMUM_WAIT_OBJECTS = 64;

class WaitableObject : public HandleObject {
public:
    WaitableObject() = default;
    explicit WaitableObject(OSHandle handle) : HandleObject(std::move(handle)) {}
    WaitableObject(const WaitableObject&) = delete;
    WaitableObject& operator=(const WaitableObject&) = delete;
    ~WaitableObject() override = default;

    // Waits until one of the handles is signalled: true with index = the first signalled one in
    // list order (only that one is consumed), false on time-out with index untouched.
    // Throws std::invalid_argument for an empty list, std::runtime_error for a failed wait
    // (more than MAXIMUM_WAIT_OBJECTS handles, a null handle, a failed poll).
    static bool waitForMultipleObjects(const std::vector<OSHandle>& handles, unsigned& index,
                                       uint32_t timeoutMs);
    // index = 0, then waits without a time limit.
    static bool waitForMultipleObjects(const std::vector<OSHandle>& handles, unsigned& index);
};

} // namespace DidaruzuDovodoro::OSIL
