// What the task-runner event tests share: the bound of every wait and the calling thread's name.
#pragma once

#include <pthread.h>

#include <chrono>
#include <string>

namespace eventstest {

constexpr std::chrono::seconds BOUND{5};

// As the kernel keeps it: the first 15 bytes.
inline std::string currentThreadName() {
    char name[32] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    return name;
}

// The kernel's form of a thread name given in full.
inline std::string kernelThreadName(const std::string& name) {
    return name.substr(0, 15);
}

} // namespace eventstest
