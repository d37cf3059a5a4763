// The process-wide use count of the socket library, and the guard by which one user holds a use.
#pragma once

#include "DidaruzuDovodoro/SystemInterfaceLayer/Mutex.h"

#include <cstdint>

namespace LanguageComm {

class CSocketLibrary {
public:
    static CSocketLibrary& instance();

    // Takes one use; the first use starts the library.
    void startup();
    // Gives one use back (force: all of them); the last stops the library.
    void cleanup(bool force);
    uint32_t getUseCount();
    // How often the library was started and stopped, for tests.
    uint32_t getStartCount();
    uint32_t getStopCount();

    ~CSocketLibrary();

private:
    CSocketLibrary() = default;

    DidaruzuDovodoro::OSIL::Mutex m_lock;
    uint32_t m_users = 0;
    uint32_t m_starts = 0;
    uint32_t m_stops = 0;
};

class CSocketLibraryGuard {
public:
    CSocketLibraryGuard();
    ~CSocketLibraryGuard();
    CSocketLibraryGuard(const CSocketLibraryGuard&) = delete;
    CSocketLibraryGuard& operator=(const CSocketLibraryGuard&) = delete;

    void release();

private:
    bool m_holding = false;
};

} // namespace LanguageComm
