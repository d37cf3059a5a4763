// Text-to-speech access: prompts, voice parameters, engine facts and the speech callbacks.
#pragma once

#include "LoadableModules/VextrelIPM/adapters/QxldCallbacks.h"
#include "LoadableModules/VextrelIPM/bridge/BridgeFrame.h"
#include "lib_vextrel/platform/QXLD_Tts.h"
