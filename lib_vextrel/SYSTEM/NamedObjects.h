// The process-local named mutexes and events of the terminal library ("PARAM_MUTEX",
// "KILL_SPEECH_MUTEX", "SpeakThreadReady", ...): one object per name for the whole process, gone
// when its last handle is.
#pragma once

#include "lib_vextrel/SYSTEM/SYSTHREAD.h"

#ifdef __cplusplus
extern "C" {
#endif

// The process's mutex of that name; initialOwner makes the calling thread the owner of a mutex
// this call creates (an existing one is only opened). A null or empty name makes an unnamed one.
SYSTEM_HANDLE SYSTEM_createMutex(bool initialOwner, const wchar_t* name);
// Releases one hold of the calling thread; false when the thread does not own it.
bool SYSTEM_releaseMutex(SYSTEM_HANDLE mutex);

#ifdef __cplusplus
} // extern "C"

#include "DidaruzuDovodoro/SystemInterfaceLayer/KernelObject.h"

#include <memory>
#include <string>

namespace Vextrel::System {

// A recursive mutex with an owner thread and a hold count; waiting on it takes it.
class NamedMutex : public DidaruzuDovodoro::OSIL::KernelObject {
public:
    virtual bool release() = 0;
    // Waits up to timeoutMs and takes the mutex; true when taken.
    bool lock(uint32_t timeoutMs = DidaruzuDovodoro::OSIL::INFINITE_WAIT) { return waitFor(timeoutMs); }
};

// The process's event of that name, created with the flags when no one holds it (the flags of an
// existing one stand). Case matters in names, as on Windows.
std::shared_ptr<DidaruzuDovodoro::OSIL::EventObject> namedEvent(const std::wstring& name, bool manualReset,
                                                                bool initialState);
// The process's mutex of that name, created unowned when no one holds it (created then says so);
// empty name: a new one.
std::shared_ptr<NamedMutex> namedMutex(const std::wstring& name, bool* created = nullptr);

// Takes the mutex for the scope (waiting without limit).
class NamedMutexLock {
public:
    explicit NamedMutexLock(std::shared_ptr<NamedMutex> mutex) : m_mutex(std::move(mutex)) {
        m_locked = m_mutex && m_mutex->lock();
    }
    ~NamedMutexLock() {
        if (m_locked)
            m_mutex->release();
    }
    NamedMutexLock(const NamedMutexLock&) = delete;
    NamedMutexLock& operator=(const NamedMutexLock&) = delete;

private:
    std::shared_ptr<NamedMutex> m_mutex;
    bool m_locked = false;
};

} // namespace Vextrel::System
#endif
