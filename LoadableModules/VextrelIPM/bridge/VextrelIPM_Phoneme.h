// Phoneme transcription access for the recognizer's word models built from text.
#pragma once

#include "LoadableModules/VextrelIPM/bridge/BridgeFrame.h"
#include "lib_vextrel/platform/QXLD_Phoneme.h"
