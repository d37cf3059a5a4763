// Bridge functions that call the module object, without the module: their defaults, no lines.
#include "LoadableModules/VextrelIPM/bridge/VextrelIPM_ModuleCalls.h"

#include "LoadableModules/VextrelIPM/bridge/tests/BridgeTestSupport.h"

using ModuleCallsTest = bridgetest::BridgeTest;

TEST_F(ModuleCallsTest, WithoutTheModuleNothingHappens) {
    for (const bool withRecord : {true, false}) {
        if (!withRecord)
            releaseRecord();
        EXPECT_FALSE(QXLD_IsOmbraAutoPairEnabled());
        QXLD_notifyConfigEvent();
        QXLD_notifyConfigParamChanged(L"Name", nullptr);
        QXLD_TtpReacquireService();
        EXPECT_EQ(0u, logger->size());
    }
}
