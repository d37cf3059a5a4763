// The process's one espeak-ng. espeak-ng keeps a single state per process, shared by every
// library that links it, while each stand-in library carries its own copy of the synthesis core.
// This small shared library is loaded once per process however many stand-in copies are loaded,
// so it holds the lock of every espeak-ng call and starts espeak-ng once. Once loaded it stays
// loaded, and with it espeak-ng, until the process ends (it is linked not to be unloaded):
// espeak-ng's queue thread waits in espeak-ng's code for as long as espeak-ng runs, and espeak-ng
// cannot be started again in a process once ended (the restarted queue would stay marked busy and
// the next wait for it would never end). At the end of the process this library ends espeak-ng,
// and with it that thread, before espeak-ng is unloaded.
#pragma once

#include <mutex>

#define BRONTHEIM_ESPEAK_SESSION_API __attribute__((visibility("default")))

namespace DidaruzuDovodoro::Platform::SpeechEngines::EspeakSession {

// Held around every espeak-ng call of the process.
BRONTHEIM_ESPEAK_SESSION_API std::mutex& lock();

// Starts espeak-ng, for synchronous synthesis, unless it runs; returns its sampling rate. Throws
// std::runtime_error when espeak-ng cannot start. Caller holds lock().
BRONTHEIM_ESPEAK_SESSION_API int start();

} // namespace DidaruzuDovodoro::Platform::SpeechEngines::EspeakSession
