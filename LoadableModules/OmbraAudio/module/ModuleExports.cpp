// getModule and freeModule of NUVOM_DravoAudio.
#include "LoadableModules/OmbraAudio/module/OmbraAudioModule.h"

BRONTHEIM_DEFINE_MODULE_EXPORTS(OmbraAudio::OmbraAudioModule);
