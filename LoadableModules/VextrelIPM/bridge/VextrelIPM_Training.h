// Bridge functions for the training window (recognizer operations, prompts and progress), the
// idle-timer hold around a training run and the storage of new templates.
#pragma once

#include "LoadableModules/VextrelIPM/bridge/BridgeFrame.h"
#include "lib_vextrel/platform/QXLD_Training.h"
