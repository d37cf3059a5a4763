// The process's one espeak-ng: its lock, its start and its end with the process.
#include "Platform/SpeechEngines/Common/EspeakSession.h"

#include <espeak-ng/speak_lib.h>

#include <stdexcept>

namespace DidaruzuDovodoro::Platform::SpeechEngines::EspeakSession {

namespace {

int sampleRate = 0;

// Runs when the process ends (this library is never unloaded before), before espeak-ng is.
__attribute__((destructor)) void endEspeak() {
    std::lock_guard guard(lock());
    if (sampleRate <= 0)
        return;
    espeak_Terminate();
    sampleRate = 0;
}

} // namespace

std::mutex& lock() {
    static std::mutex m;
    return m;
}

int start() {
    if (sampleRate <= 0) {
        sampleRate = espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, 0, nullptr, espeakINITIALIZE_DONT_EXIT);
        if (sampleRate <= 0)
            throw std::runtime_error("espeak-ng could not be initialised");
    }
    return sampleRate;
}

} // namespace DidaruzuDovodoro::Platform::SpeechEngines::EspeakSession
