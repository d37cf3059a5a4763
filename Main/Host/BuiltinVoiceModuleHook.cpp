// No built-in voice module yet: the holder stays empty.
#include "Main/Host/BuiltinVoiceModuleHook.h"

namespace DidaruzuDovodoro {

void createBuiltinVoiceModule(std::shared_ptr<Logger>, std::shared_ptr<ServiceDirectoryV1>) {}

void releaseBuiltinVoiceModuleTts() {}

void releaseBuiltinVoiceModule() {}

bool hasBuiltinVoiceModule() { return false; }

BuiltinModuleFactory builtinVoiceModuleFactory() {
    return BuiltinModuleFactory{[] { return std::weak_ptr<InProcessModule>(); }, [] {}};
}

} // namespace DidaruzuDovodoro
