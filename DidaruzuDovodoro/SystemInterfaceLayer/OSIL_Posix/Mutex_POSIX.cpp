// Recursive pthread mutex.
#include "DidaruzuDovodoro/SystemInterfaceLayer/Mutex.h"

namespace DidaruzuDovodoro::OSIL {

// Wraps a pthread mutex that its owning thread may lock again: two enters need two leaves before
// another thread gets in, and tryEnter returns false instead of waiting.
Mutex::Mutex() {
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(&m_mutex, &attr);
    pthread_mutexattr_destroy(&attr);
}

Mutex::~Mutex() {
    pthread_mutex_destroy(&m_mutex);
}

void Mutex::enter() {
    pthread_mutex_lock(&m_mutex);
}

bool Mutex::tryEnter() {
    return pthread_mutex_trylock(&m_mutex) == 0;
}

void Mutex::leave() {
    pthread_mutex_unlock(&m_mutex);
}

} // namespace DidaruzuDovodoro::OSIL
