// The process's one espeak-ng. espeak-ng keeps a single state per process, shared by every
// library that links it, while each stand-in library carries its own copy of the synthesis core.
// This small shared library is loaded once per process however many stand-in copies are loaded,
// so it holds the lock of every espeak-ng call and starts espeak-ng once. It ends espeak-ng, and
// with it espeak-ng's threads, when it is itself unloaded (with the last library linking it) or
// the process ends: espeak-ng is then unloaded with it, so a library loaded later starts a fresh
// espeak-ng. (espeak-ng cannot be started again while it stays loaded: its queue thread would be
// left marked busy, and the next wait for it would never end.)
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
