// A library carrying its own copy of the stand-ins' synthesis core, as each stand-in engine does.
#include "Platform/SpeechEngines/Common/StandInSynth.h"

namespace se = DidaruzuDovodoro::Platform::SpeechEngines;

// Speaks the text through espeak-ng; returns the number of samples.
extern "C" __attribute__((visibility("default"))) size_t speech_probe_speak(const char* text) {
    return se::synthesizeSpeech(text, se::StandInVoice{}).size();
}
