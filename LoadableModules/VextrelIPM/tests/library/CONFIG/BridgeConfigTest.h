// The configuration family's fixture on the bridge's, for library tests that drive the platform
// record themselves (its services, the environment).
#pragma once

#include "LoadableModules/VextrelIPM/bridge/tests/BridgeTestSupport.h"
#include "lib_vextrel/CONFIG/tests/ConfigTestSupport.h"

namespace configtest {

class BridgeConfigTest : public ConfigTestOn<bridgetest::BridgeTest> {};

} // namespace configtest
