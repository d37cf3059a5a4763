// Stand-in of the operator's output volume, in a file of its own: an archive link takes it only
// while the engine's own OPERDAT_adjustOutputVolume is not linked.
#include "LoadableModules/VextrelIPM/standin/RecogEngineStandin.h"
#include "LoadableModules/VextrelIPM/standin/StandinLog.h"
#include "lib_vextrel/SYSAUDIO/AudioFilter.h"

#include <algorithm>
#include <mutex>
#include <string>

using VextrelApplication::standin::record;

namespace {

std::mutex volumeMutex;
int32_t currentVolume = 0;

} // namespace

extern "C" {

void OPERDAT_adjustOutputVolume(int32_t mode, int32_t* value) {
    std::lock_guard<std::mutex> lock(volumeMutex);
    int32_t volume = currentVolume;
    if (mode == 0 && value)
        volume = *value;
    else if (mode == 1)
        ++volume;
    else if (mode == 2)
        --volume;
    volume = std::clamp(volume, 1, 10);
    record("OPERDAT_adjustOutputVolume",
           L"mode=" + std::to_wstring(mode) + L" volume=" + std::to_wstring(volume));
    AUDFILT_install();
    SYSAUDIO_setVolumeLevel(volume);
    currentVolume = volume;
    if (value)
        *value = volume;
}

} // extern "C"

namespace VextrelApplication::standin::recog {

int32_t outputVolume() {
    std::lock_guard<std::mutex> lock(volumeMutex);
    return currentVolume;
}

} // namespace VextrelApplication::standin::recog
