// Stand-in for the factory of the headset monitor that the module calls; it records the call.
#pragma once

#include "LoadableModules/VextrelIPM/VoiceClient/HekkHeadsetConnectMonitor.h"

#include <memory>

class VoiceClientUtilities;
