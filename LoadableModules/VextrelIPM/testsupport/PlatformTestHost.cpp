// The platform's side of the library tests' host: the module's test host started up to its
// services, and the module's socket-send service.
#include "lib_vextrel/platform/testsupport/PlatformTestSupport.h"

#include "LoadableModules/VextrelIPM/services/SocketSendServiceImpl.h"
#include "LoadableModules/VextrelIPM/testsupport/ModuleTestHost.h"

namespace platformtest {

std::shared_ptr<SocketSendServiceV1> makeSocketSendService(std::shared_ptr<DidaruzuDovodoro::Logger> log) {
    return std::make_shared<VextrelApplication::SocketSendServiceImpl>(std::move(log));
}

struct PlatformHost::Impl {
    VextrelTest::ModuleTestHost host;
};

PlatformHost::PlatformHost() : m_impl(std::make_unique<Impl>()) {
    m_impl->host.startUpTo(VextrelTest::ModuleTestHost::Phase::RegisterServices);
}

PlatformHost::~PlatformHost() = default;

testsupport::CapturingLogger& PlatformHost::log() {
    return *m_impl->host.log;
}

} // namespace platformtest
