// The socket library's use count. POSIX sockets need no start: the count is kept so that users
// pair their uses as they would on a platform that needs one.
#include "LoadableModules/ScriptingInterface/server/SocketLibrary.h"

#include <mutex>

namespace LanguageComm {

CSocketLibrary& CSocketLibrary::instance() {
    static CSocketLibrary library;
    return library;
}

CSocketLibrary::~CSocketLibrary() {
    cleanup(true);
}

void CSocketLibrary::startup() {
    std::lock_guard<DidaruzuDovodoro::OSIL::Mutex> lock(m_lock);
    if (m_users == 0)
        ++m_starts;
    ++m_users;
}

void CSocketLibrary::cleanup(bool force) {
    std::lock_guard<DidaruzuDovodoro::OSIL::Mutex> lock(m_lock);
    if (m_users == 0)
        return;
    if (force)
        m_users = 1;
    if (m_users == 1)
        ++m_stops;
    --m_users;
}

uint32_t CSocketLibrary::getUseCount() {
    std::lock_guard<DidaruzuDovodoro::OSIL::Mutex> lock(m_lock);
    return m_users;
}

uint32_t CSocketLibrary::getStartCount() {
    std::lock_guard<DidaruzuDovodoro::OSIL::Mutex> lock(m_lock);
    return m_starts;
}

uint32_t CSocketLibrary::getStopCount() {
    std::lock_guard<DidaruzuDovodoro::OSIL::Mutex> lock(m_lock);
    return m_stops;
}

CSocketLibraryGuard::CSocketLibraryGuard() {
    CSocketLibrary::instance().startup();
    m_holding = true;
}

CSocketLibraryGuard::~CSocketLibraryGuard() {
    release();
}

void CSocketLibraryGuard::release() {
    if (!m_holding)
        return;
    m_holding = false;
    CSocketLibrary::instance().cleanup(false);
}

} // namespace LanguageComm
