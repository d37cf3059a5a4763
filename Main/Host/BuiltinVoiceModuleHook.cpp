// The process-wide holder of the built-in voice module, which owns the text-to-speech facade.
#include "Main/Host/BuiltinVoiceModuleHook.h"

#include "Main/LanguageTtsService/InProcessVoiceModule.h"

#include <mutex>

namespace DidaruzuDovodoro {

namespace {

std::mutex g_holderMutex;
std::shared_ptr<InProcessVoiceModule> g_voiceModule;
std::shared_ptr<ServiceDirectoryV1> g_voiceModuleDirectory;

std::shared_ptr<InProcessVoiceModule> heldModule() {
    std::lock_guard<std::mutex> lock(g_holderMutex);
    return g_voiceModule;
}

} // namespace

void createBuiltinVoiceModule(std::shared_ptr<Logger> logger, std::shared_ptr<ServiceDirectoryV1> directory) {
    auto module = std::make_shared<InProcessVoiceModule>(std::move(logger), directory);
    std::lock_guard<std::mutex> lock(g_holderMutex);
    g_voiceModule = std::move(module);
    g_voiceModuleDirectory = std::move(directory);
}

void releaseBuiltinVoiceModuleTts() {
    if (const std::shared_ptr<InProcessVoiceModule> module = heldModule())
        module->releaseTts();
}

void releaseBuiltinVoiceModule() {
    std::shared_ptr<InProcessVoiceModule> module;
    {
        std::lock_guard<std::mutex> lock(g_holderMutex);
        module = std::move(g_voiceModule);
        g_voiceModuleDirectory.reset();
    }
    // Destroyed here, outside the holder's lock: the facade unloads its engine.
}

bool hasBuiltinVoiceModule() {
    return heldModule() != nullptr;
}

std::shared_ptr<InProcessVoiceModule> getBuiltinVoiceModule() {
    return heldModule();
}

std::shared_ptr<ServiceDirectoryV1> getBuiltinVoiceModuleDirectory() {
    std::lock_guard<std::mutex> lock(g_holderMutex);
    return g_voiceModuleDirectory;
}

BuiltinModuleFactory builtinVoiceModuleFactory() {
    // Every voice module row binds the one held object; the loader's release keeps it, since a
    // voice-module swap configures the same object again.
    return BuiltinModuleFactory{[] { return std::weak_ptr<InProcessModule>(heldModule()); }, [] {}};
}

} // namespace DidaruzuDovodoro
