// The exports through which the host gets the display module.
#include "LoadableModules/NuvoGui/module/NuvoGuiModule.h"

BRONTHEIM_DEFINE_MODULE_EXPORTS(NuvoGui::NuvoGuiModule);
