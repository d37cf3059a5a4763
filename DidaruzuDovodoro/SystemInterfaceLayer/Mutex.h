// The common lock of the system: a recursive mutex and its scoped guard.
#pragma once

#include <pthread.h>

namespace DidaruzuDovodoro::OSIL {

class GuardableInterface {
public:
    virtual ~GuardableInterface() = default;
    virtual void lock() = 0;
    virtual void unlock() = 0;
};

class MutexInterface : public GuardableInterface {
public:
    void lock() override { enter(); }
    void unlock() override { leave(); }
    virtual void enter() = 0;
    virtual bool tryEnter() = 0;
    virtual void leave() = 0;
};

// Recursive for the owning thread: each enter needs its leave. Also usable with std::lock_guard.
class Mutex : public MutexInterface {
public:
    Mutex();
    ~Mutex() override;
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    void enter() override;
    bool tryEnter() override;
    void leave() override;
    bool try_lock() { return tryEnter(); }

private:
    pthread_mutex_t m_mutex;
};

class Guard {
public:
    explicit Guard(GuardableInterface& lockable) : m_lockable(lockable) { m_lockable.lock(); }
    ~Guard() { m_lockable.unlock(); }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;

private:
    GuardableInterface& m_lockable;
};

} // namespace DidaruzuDovodoro::OSIL
