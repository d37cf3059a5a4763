// Closes one file descriptor when destroyed; kept in a shared pointer, the descriptor is
// closed when its last owner lets go.
#pragma once

#include <unistd.h>

namespace DidaruzuDovodoro::OSIL {

class HandleGuard {
public:
    // Takes ownership of the descriptor (-1 for none).
    explicit HandleGuard(int descriptor) : m_descriptor(descriptor) {}
    ~HandleGuard() {
        if (m_descriptor >= 0)
            close(m_descriptor);
    }
    HandleGuard(const HandleGuard&) = delete;
    HandleGuard& operator=(const HandleGuard&) = delete;

    int get() const { return m_descriptor; }

private:
    int m_descriptor;
};

} // namespace DidaruzuDovodoro::OSIL
