// The terminal platform bridge: every QXLD_ function family, for the terminal library, the
// recognizer and the voice-client engine.
#pragma once

#include "LoadableModules/VextrelIPM/bridge/BridgeFrame.h"

#include "LoadableModules/VextrelIPM/bridge/VextrelIPM_AudioControls.h"
#include "LoadableModules/VextrelIPM/bridge/VextrelIPM_AudioInput.h"
#include "LoadableModules/VextrelIPM/bridge/VextrelIPM_AudioInterface.h"
#include "LoadableModules/VextrelIPM/bridge/VextrelIPM_AudioOutput.h"
#include "LoadableModules/VextrelIPM/bridge/VextrelIPM_Battery.h"
#include "LoadableModules/VextrelIPM/bridge/VextrelIPM_BtControl.h"
#include "LoadableModules/VextrelIPM/bridge/VextrelIPM_BtPairing.h"
#include "LoadableModules/VextrelIPM/bridge/VextrelIPM_CommClients.h"
#include "LoadableModules/VextrelIPM/bridge/VextrelIPM_CommPorts.h"
#include "LoadableModules/VextrelIPM/bridge/VextrelIPM_Headset.h"
#include "LoadableModules/VextrelIPM/bridge/VextrelIPM_Logging.h"
#include "LoadableModules/VextrelIPM/bridge/VextrelIPM_Maintenance.h"
#include "LoadableModules/VextrelIPM/bridge/VextrelIPM_Mgmt.h"
#include "LoadableModules/VextrelIPM/bridge/VextrelIPM_ModuleAccess.h"
#include "LoadableModules/VextrelIPM/bridge/VextrelIPM_NetPairing.h"
#include "LoadableModules/VextrelIPM/bridge/VextrelIPM_Phoneme.h"
#include "LoadableModules/VextrelIPM/bridge/VextrelIPM_Printers.h"
#include "LoadableModules/VextrelIPM/bridge/VextrelIPM_Properties.h"
#include "LoadableModules/VextrelIPM/bridge/VextrelIPM_Restart.h"
#include "LoadableModules/VextrelIPM/bridge/VextrelIPM_Scripting.h"
#include "LoadableModules/VextrelIPM/bridge/VextrelIPM_TaskRunner.h"
#include "LoadableModules/VextrelIPM/bridge/VextrelIPM_Tts.h"
