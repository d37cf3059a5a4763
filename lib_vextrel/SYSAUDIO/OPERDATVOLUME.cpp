// The speech output volume: a change is reported, the output filter installed, the gain set and
// the volume stored.
#include "lib_vextrel/SYSAUDIO/OPERDATVOLUME.h"

#include "lib_vextrel/recognit/OperAPI/OPERDAT.h"

#include "lib_vextrel/SYSAUDIO/AudioFilter.h"
#include "lib_vextrel/SYSAUDIO/SYSAUDIO.h"
#include "lib_vextrel/recognit/base/HostInterfaces.h"
#include "lib_vextrel/recognit/base/RecogInstance.h"

namespace {

constexpr int32_t DEFAULT_VOLUME = 6;
constexpr uint16_t VOLUME_EVENT = 2310;

// The diagnostic event of a volume change, through the instance's event interface when there is
// an instance (the terminal sets the volume before the recognizer exists too).
void reportVolumeChange(int32_t current, int32_t volume) {
    RECOG_HANDLE recog = RECOG_getRecognizer();
    if (recog == nullptr || !recog->hostInterfaces)
        return;
    auto events = recog->hostInterfaces->getEventInterface();
    if (events)
        events->reportEvent(VOLUME_EVENT, "%d %d", int(current), int(volume));
}

} // namespace

extern "C" {

void OPERDAT_adjustOutputVolume(int32_t mode, int32_t* volume) {
    int8_t stored = DEFAULT_VOLUME;
    OPERDAT_getOutputVolume(&stored);
    const int32_t current = stored;
    const int32_t amount = volume != nullptr ? *volume : 0;
    const int32_t next = OPERDAT_nextVolume(current, mode, amount);
    reportVolumeChange(current, next);
    AUDFILT_install();
    SYSAUDIO_setVolumeDb(next, OPERDAT_volumeGainDb(next));
    OPERDAT_setOutputVolume(int8_t(next));
    if (volume != nullptr)
        *volume = next;
}

} // extern "C"
