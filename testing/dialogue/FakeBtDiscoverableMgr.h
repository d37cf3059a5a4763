// A recording fake of the Bluetooth discoverability manager.
#pragma once

#include "LoadableModules/VextrelIPM/VoiceClient/Peripherals/BtDiscoverableMgr.h"
#include "testing/dialogue/CallRecorder.h"

namespace dialoguetest {

class FakeBtDiscoverableMgr : public BtDiscoverableMgr, public CallRecorder {
public:
    void updateDiscoverable() override { record("updateDiscoverable"); }
};

} // namespace dialoguetest
