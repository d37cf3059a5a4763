// The platform's side of the library tests' support: a record made current as the bridge's tests
// make it, and PMS as the module creates it.
#include "lib_vextrel/platform/testsupport/PlatformTestSupport.h"

#include "LoadableModules/VextrelIPM/bridge/tests/BridgeTestSupport.h"
#include "LoadableModules/VextrelIPM/pms/PmsServiceImpl.h"

namespace platformtest {

std::shared_ptr<DidaruzuDovodoro::PmsServiceV1> makePmsService() {
    return std::make_shared<DidaruzuDovodoro::PmsServiceImpl>(nullptr);
}

void PlatformTest::SetUp() {
    bridgetest::makeCurrentRecord(logger, fieldDebug);
}

void PlatformTest::TearDown() {
    QXLD_releaseApiInterface();
}

} // namespace platformtest
