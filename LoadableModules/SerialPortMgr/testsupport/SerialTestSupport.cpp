// Test helpers of the serial modules.
#include "LoadableModules/SerialPortMgr/testsupport/SerialTestSupport.h"

#include "DidaruzuDovodoro/Logging/LoggerRegistryServiceV1.h"
#include "DidaruzuDovodoro/ServiceDirectory/ServiceDirectoryV1Impl.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "testing/support/PtyPair.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <stdexcept>

namespace serialtest {

namespace {
// Builds the surroundings the serial tests run in: a service directory with a logger registry
// behind it, a pty whose master end the test reads and writes, and a module library with its
// module object. The pty end is non-blocking, so transfers alternate between trying and polling.
// Library loading and unloading follow a strict order, because the module's objects depend on code
// inside the library.
class TestLoggerRegistry : public DidaruzuDovodoro::LoggerRegistryServiceV1 {
public:
    std::shared_ptr<DidaruzuDovodoro::Logger> getLogger(const std::wstring&) override {
        return std::make_shared<RecordingLogger>();
    }
};
} // namespace

std::shared_ptr<DidaruzuDovodoro::ServiceDirectoryV1> makeServiceDirectory() {
    // One registry serves the directories of the whole test process; the static keeps it alive
    // until exit.
    static const auto registry = std::make_shared<TestLoggerRegistry>();
    auto directory = std::make_shared<DidaruzuDovodoro::ServiceDirectoryV1Impl>(
        DidaruzuDovodoro::LoggerRegistryServiceV1::REGISTRATION_NAME, registry);
    // Both permissions are granted at once, since tests register and look up services directly on
    // this directory.
    directory->allowModuleServiceRegistration();
    directory->allowModuleServiceLookup();
    return directory;
}

PtyPeer::PtyPeer() {
    const testsupport::PtyPair pty = testsupport::openPtyPair(false);
    m_master = pty.master;
    m_slavePath = pty.slavePath;
    // Non-blocking mode lets read() keep its time bound; the other status flags are preserved.
    fcntl(m_master, F_SETFL, fcntl(m_master, F_GETFL) | O_NONBLOCK);
}

PtyPeer::~PtyPeer() {
    closeMaster();
}

void PtyPeer::closeMaster() {
    if (m_master >= 0)
        ::close(m_master);
    // Makes a second call harmless: tests hang up early and the destructor calls this again.
    m_master = -1;
}

void PtyPeer::write(const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(m_master, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += size_t(n);
            continue;
        }
        // A full buffer or an interrupted call leads to a poll and another try; other errors end
        // the write.
        if (n < 0 && errno != EAGAIN && errno != EINTR)
            throw std::runtime_error("pty write failed");
        pollfd pfd{m_master, POLLOUT, 0};
        poll(&pfd, 1, 100);
    }
}

std::string PtyPeer::read(size_t count, std::chrono::milliseconds bound) {
    std::string out;
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (out.size() < count) {
        char buffer[4096];
        // Asks for no more than is still wanted, so surplus bytes stay in the pty for the next
        // read.
        const ssize_t n = ::read(m_master, buffer, std::min(sizeof buffer, count - out.size()));
        if (n > 0) {
            out.append(buffer, size_t(n));
            continue;
        }
        // The time left is recomputed per round: with a bound of 3000 ms and 1200 ms gone, the
        // poll waits at most 1800 ms.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        pollfd pfd{m_master, POLLIN, 0};
        poll(&pfd, 1, int(left.count()));
    }
    // May be shorter than count when the time ran out; the caller's comparison then fails.
    return out;
}

LoadedModule::LoadedModule(const std::string& libraryPath) {
    if (!m_library.open(DidaruzuDovodoro::OSIL::widen(libraryPath)))
        throw std::runtime_error(DidaruzuDovodoro::OSIL::narrow(m_library.errorText()));
    auto getModule = reinterpret_cast<DidaruzuDovodoro::GetModuleFunctionPtr>(
        m_library.findSymbol(DidaruzuDovodoro::GET_MODULE_EXPORT_NAME));
    if (!getModule)
        throw std::runtime_error("getModule missing");
    m_module = getModule();
}

LoadedModule::~LoadedModule() {
    // Even a weak reference holds a control block whose code may lie in the library, so it goes
    // first, then freeModule runs, and the unload comes last.
    m_module.reset();
    if (auto freeModule = reinterpret_cast<DidaruzuDovodoro::FreeModuleFunctionPtr>(
            m_library.findSymbol(DidaruzuDovodoro::FREE_MODULE_EXPORT_NAME)))
        freeModule();
    m_library.close();
}

} // namespace serialtest
