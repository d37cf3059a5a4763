// The two exports of the NUVOM_ZeDov32 library.
#include "DidaruzuDovodoro/ServiceDirectory/InProcessModule.h"
#include "LoadableModules/ZEDOV32/ZeDov32Module.h"

BRONTHEIM_DEFINE_MODULE_EXPORTS(DidaruzuDovodoro::Audio::ZeDov32Module);
