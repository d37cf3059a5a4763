// What the terminal library's tests need of the platform they run on, declared here and implemented
// by the platform's implementation (the voice-client module's test support): a platform record
// current for one test with its loggers capturing, a PMS of the platform's own, a socket-send
// service, and the platform started as the host starts it.
#pragma once

#include "lib_vextrel/platform/Pms.h"
#include "lib_vextrel/platform/SocketSendServiceV1.h"
#include "testing/support/CapturingLogger.h"

#include <gtest/gtest.h>

#include <memory>

namespace platformtest {

// A new PMS, for a test that makes it the process's (setPmsService) and takes it away again.
std::shared_ptr<DidaruzuDovodoro::PmsServiceV1> makePmsService();

// A socket-send service logging to log (links the platform's whole implementation).
std::shared_ptr<SocketSendServiceV1> makeSocketSendService(std::shared_ptr<DidaruzuDovodoro::Logger> log);

// The platform record's two capturing loggers: the module's and the library's debug log (FLDBUG).
inline std::shared_ptr<testsupport::CapturingLogger> makeModuleLogger() {
    return std::make_shared<testsupport::CapturingLogger>(
        testsupport::CapturingLogger::Options{.name = L"VextrelIPM"});
}
inline std::shared_ptr<testsupport::CapturingLogger> makeFieldDebugLogger() {
    return std::make_shared<testsupport::CapturingLogger>(
        testsupport::CapturingLogger::Options{.name = L"VextrelIPM.FLDBUG"});
}

// A test whose platform record is current from SetUp to TearDown; the module's logger and the
// library's debug log (FLDBUG) capture their lines.
class PlatformTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    std::shared_ptr<testsupport::CapturingLogger> logger = makeModuleLogger();
    std::shared_ptr<testsupport::CapturingLogger> fieldDebug = makeFieldDebugLogger();
};

// The platform started as the host starts it, up to its services (PMS, messages and the platform
// calls work), and stopped when it goes (links the platform's whole implementation).
class PlatformHost {
public:
    PlatformHost();
    ~PlatformHost();
    PlatformHost(const PlatformHost&) = delete;
    PlatformHost& operator=(const PlatformHost&) = delete;

    // Every line the platform's loggers got.
    testsupport::CapturingLogger& log();

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace platformtest
