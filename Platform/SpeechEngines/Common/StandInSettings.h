// Settings, fault injection and call log shared by the stand-in speech engines.
// The environment variable BRONTHEIM_TTS_STANDIN names a settings file of "key = value" lines
// ('#' starts a comment; unknown keys are kept for the families). Keys:
//   mode         tone | speech    tone: a fixed sine whose length follows the text (default);
//                                 speech: real speech through espeak-ng
//   tone_hz      440              frequency of the tone
//   ms_per_char  20               tone length per character of the prompt text
//   fail_load    0 | 1            the family's engine-open call fails (see the family's header)
//   fail_init    0 | 1            the family's engine-initialisation call fails
//   fail_chunk   k                the k-th audio chunk of every prompt (1-based) fails
//   zero_chunk   k                the k-th audio chunk of every prompt has length 0
//   busy         n                the family's busy-answering call answers busy n times per session
//   error_code   n                status returned by injected faults (else the family's default)
//   call_log     <path>           every entry-point call appends one line "<name> <args>"
// The file is read again whenever its text changes (which also resets the busy counter);
// without the variable all faults are off.
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace DidaruzuDovodoro::Platform::SpeechEngines {

enum class SynthesisMode { Tone, Speech };

struct StandInSettings {
    SynthesisMode mode = SynthesisMode::Tone;
    unsigned toneHz = 440;
    unsigned msPerChar = 20;
    bool failLoad = false;
    bool failInit = false;
    unsigned failChunk = 0; // 0: never
    unsigned zeroChunk = 0; // 0: never
    unsigned busy = 0;
    bool hasErrorCode = false;
    int64_t errorCode = 0;
    std::string callLog;
    std::map<std::string, std::string> values; // every key as read

    // The error code to report for an injected fault.
    int64_t errorOr(int64_t familyDefault) const { return hasErrorCode ? errorCode : familyDefault; }
    // A key's text, or fallback when absent.
    std::string value(const std::string& key, const std::string& fallback = {}) const;
    // The value as a number (decimal, "0x" hex or "0" octal, read as far as it is one); fallback
    // when the key is missing or its value does not start with a number.
    long long number(const std::string& key, long long fallback) const;
    // Whether "fail_call", the entry points told to fail, names entry.
    bool failsCall(const std::string& entry) const;
};

// Parses settings text (used for the file and by tests).
StandInSettings parseStandInSettings(const std::string& text);

// Whether item is one of the comma-separated names of list (spaces around names ignored).
bool isListed(const std::string& list, const std::string& item);

// The current settings, read again from the file when it changed since the last call.
StandInSettings currentSettings();

// Starts an engine session: reads the settings again and resets the busy counter. Families call
// it from the entry point that opens their engine.
StandInSettings beginSession();

// True while the session still owes a "busy" answer; each call uses one.
bool takeBusy();

enum class ChunkFault { None, Fail, Empty };

// What happens to the chunkNumber-th (1-based) chunk of a prompt.
ChunkFault chunkFault(const StandInSettings& settings, unsigned chunkNumber);

// Appends one line to the call log when one is configured. Thread-safe.
void logCall(const std::string& line);

} // namespace DidaruzuDovodoro::Platform::SpeechEngines
