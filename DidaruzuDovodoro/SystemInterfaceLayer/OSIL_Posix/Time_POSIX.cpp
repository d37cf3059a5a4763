// Clocks and thread ids over clock_gettime, localtime_r and gettid.
#include "DidaruzuDovodoro/SystemInterfaceLayer/Time.h"

#include <ctime>
#include <sys/syscall.h>
#include <unistd.h>

namespace DidaruzuDovodoro::OSIL {

uint64_t getTickCount64() {
    timespec ts{};
    // The monotonic clock does not jump when the wall clock is set, so differences between
    // readings stay meaningful.
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
}

uint32_t getTickCount() {
    // Keeps the low 32 bits, so the count wraps to 0 after 2^32 ms, about 49.7 days.
    return static_cast<uint32_t>(getTickCount64());
}

SystemTime getSystemLocalTime() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    tm local{};
    localtime_r(&ts.tv_sec, &local);
    // tm counts years from 1900 and months from 0, hence the two additions.
    return SystemTime{
        static_cast<uint16_t>(local.tm_year + 1900), static_cast<uint16_t>(local.tm_mon + 1),
        static_cast<uint16_t>(local.tm_wday),        static_cast<uint16_t>(local.tm_mday),
        static_cast<uint16_t>(local.tm_hour),        static_cast<uint16_t>(local.tm_min),
        static_cast<uint16_t>(local.tm_sec),         static_cast<uint16_t>(ts.tv_nsec / 1000000)};
}

uint32_t getCurrentThreadId() {
    // Cached per thread, so the system call is made once in each thread.
    thread_local const uint32_t tid = static_cast<uint32_t>(syscall(SYS_gettid));
    return tid;
}

uint32_t getCurrentProcessId() {
    return static_cast<uint32_t>(getpid());
}

void sleep(uint32_t milliseconds) {
    timespec ts{static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1000000L};
    // An interrupted nanosleep writes the remaining time back into ts, so the next pass sleeps
    // only the rest.
    while (nanosleep(&ts, &ts) != 0) {
    }
}

} // namespace DidaruzuDovodoro::OSIL
