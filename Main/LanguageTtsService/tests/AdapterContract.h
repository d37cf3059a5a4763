// The contract every engine adapter keeps over its stand-in engine, checked once for all of them:
// one AdapterCase per adapter says how to build it and what it answers where adapters differ.
#pragma once

#include "Main/LanguageTtsService/LanguageTtsServiceImplBase.h"
#include "Main/LanguageTtsService/tests/StandInFixture.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace adaptercontract {

using DidaruzuDovodoro::Language::LanguageTtsServiceImplBase;
using DidaruzuDovodoro::Language::TTS_VOICE_PARAMS;
using Strings = std::vector<std::string>;

// What an adapter is built from.
struct Build {
    std::shared_ptr<ttstest::CapturingLogger> log;
    std::wstring folder; // the voice module folder, ending with '/'
    std::vector<unsigned char>& buffer;
};

enum class Outcome { Throws, ReturnsFalse, ReturnsTrue };

// An engine fault inside a prompt of PROMPT_CHARACTERS characters.
struct PromptFault {
    std::string settings;
    Outcome outcome;
    std::optional<size_t> buffers; // the buffers that reach the listener before the fault
    Strings markers;               // the events after the last buffer
    std::vector<std::wstring> lines;
};

// A failing start: the stand-in settings and the line the adapter logs.
struct StartFault {
    std::string settings;
    std::wstring line;
};

// getLongPauseString(text, capacity, tenths): its answer, and the text left when given.
struct PauseCase {
    unsigned capacity;
    unsigned tenths;
    int result;
    std::optional<std::wstring> text;
};

struct AdapterCase {
    std::string name;

    // The voice module folder: <stem>.so of each library from the family's stand-in folder, then
    // prepare(folder) adds the engine's data files.
    std::string family;
    Strings libraries;
    std::function<void(const std::string& folder)> prepare;
    std::function<std::unique_ptr<LanguageTtsServiceImplBase>(const Build&)> make;
    std::function<bool()> engineLoaded; // where the adapter tells whether its engine is loaded

    int samplingFrequency = 0;
    int maxSpeechRate = 9;
    bool intelligentSubstitution = false;
    std::optional<std::pair<TTS_VOICE_PARAMS, TTS_VOICE_PARAMS>> defaults; // female, male

    // A prompt: the buffers it reaches the listeners in.
    std::wstring prompt;
    unsigned promptFlags = 0;
    std::vector<uint32_t> promptBuffers;
    std::wstring speechPrompt = L"Good morning"; // spoken in the stand-in's speech mode
    // An empty prompt ends without audio and without a first buffer; a null text throws
    // std::runtime_error, or is the empty prompt.
    bool emptyPromptSilent = true;
    bool nullTextThrows = false;
    // A prompt refused for want of an engine notifies started, end and aborted, or nothing.
    bool refusedPromptNotifies = true;

    // A stop answered by the listener: what say() returns, the events after the last buffer and
    // the call that stops the engine (once, or at least once).
    bool stopReturns = true;
    Strings stopMarkers = {"end", "aborted"};
    std::string stopCall;
    bool stopCallOnce = true;

    std::vector<PromptFault> promptFaults;
    std::vector<StartFault> startFaults;

    // The library left out of the folder, as the adapter loads it.
    std::string missingLibrary;
    std::wstring missingDll;

    // terminate's count of the first library it frees, the last one loaded.
    unsigned firstFreed = 1;
    // A load that fails with libraries loaded, which its clean-up frees: the library left out of
    // the folder, or the one put there as a library without the engine's entry points. Neither
    // where a failed load leaves nothing to free.
    std::string cleanupMissing;
    std::string cleanupForeign;

    // A zero-length chunk from the engine: whether it reaches the listeners, and the line logged.
    std::optional<bool> zeroChunkDelivered;
    std::wstring zeroChunkLine;

    size_t minimumBuffer = 0; // the smallest audio buffer the adapter takes; 0: any

    std::vector<PauseCase> pauses;

    // The engine's language after initialisation: getLanguage, getLCID and the line getLCID(true)
    // logs.
    std::optional<int> language;
    std::optional<int> lcid;
    std::wstring lcidLine;
};

// Characters of the prompt that the stop and fault checks use: enough for three buffers of every
// engine.
constexpr size_t PROMPT_CHARACTERS = 120;

// Every adapter, ProtTTS with both of its variants.
const std::vector<AdapterCase>& allAdapters();

// Test names show the adapter.
inline void PrintTo(const AdapterCase& c, std::ostream* os) {
    *os << c.name;
}

// A stand-in library that has none of an engine's entry points.
constexpr const char* FOREIGN_LIBRARY = "RSSolo4/comrsrc.so";

// One adapter in a fresh voice module folder, its listener registered; terminated at the end.
// missing: a library left out; foreign: a library put there as FOREIGN_LIBRARY.
struct AdapterRig {
    explicit AdapterRig(const AdapterCase& c, const std::string& missing = {},
                        const std::string& foreign = {});
    ~AdapterRig();
    AdapterRig(const AdapterRig&) = delete;
    AdapterRig& operator=(const AdapterRig&) = delete;

    std::shared_ptr<ttstest::CapturingLogger> log = std::make_shared<ttstest::CapturingLogger>();
    std::shared_ptr<ttstest::RecordingListener> listener = std::make_shared<ttstest::RecordingListener>();
    std::vector<unsigned char> buffer = std::vector<unsigned char>(44100);
    std::string folder;
    std::unique_ptr<LanguageTtsServiceImplBase> tts;
};

} // namespace adaptercontract
