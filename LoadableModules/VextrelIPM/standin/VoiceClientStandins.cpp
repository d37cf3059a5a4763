// Stand-in for the headset monitor factory.
#include "LoadableModules/VextrelIPM/standin/VoiceClientStandins.h"

#include "LoadableModules/VextrelIPM/standin/StandinLog.h"

using VextrelApplication::standin::record;

void HekkHeadsetConnectMonitor::create(const std::shared_ptr<VoiceClientUtilities>&) {
    record("HekkHeadsetConnectMonitor::create");
}
