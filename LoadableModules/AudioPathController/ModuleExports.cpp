// The exports getModule and freeModule of NUVOM_AudioPathController.so.
#include "LoadableModules/AudioPathController/AudioPathControllerModule.h"

BRONTHEIM_DEFINE_MODULE_EXPORTS(DidaruzuDovodoro::Audio::AudioPathControllerModule);
