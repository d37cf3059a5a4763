// Language strings, recognizer file names and Bluetooth properties.
#pragma once

#include "LoadableModules/VextrelIPM/bridge/BridgeFrame.h"
#include "lib_vextrel/platform/QXLD_Language.h"
