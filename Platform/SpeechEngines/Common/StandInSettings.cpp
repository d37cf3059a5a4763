// Reading of the stand-in settings file, the busy counter and the call log.
#include "Platform/SpeechEngines/Common/StandInSettings.h"

#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>

namespace DidaruzuDovodoro::Platform::SpeechEngines {

namespace {

std::string trim(const std::string& s) {
    const auto first = s.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return {};
    const auto last = s.find_last_not_of(" \t\r\n");
    return s.substr(first, last - first + 1);
}

unsigned toUnsigned(const std::string& s, unsigned fallback) {
    char* end = nullptr;
    const unsigned long v = std::strtoul(s.c_str(), &end, 0);
    return (end && end != s.c_str() && *end == '\0') ? static_cast<unsigned>(v) : fallback;
}

struct State {
    std::mutex mutex;
    bool loaded = false;
    std::string path;
    std::string text;
    StandInSettings settings;
    unsigned busyUsed = 0;
};

State& state() {
    static State s;
    return s;
}

// Reads the file again (it is small) and parses it when its text changed. Caller holds the mutex.
void refresh(State& s) {
    const char* env = std::getenv("BRONTHEIM_TTS_STANDIN");
    const std::string path = env ? env : "";
    std::string text;
    if (!path.empty()) {
        std::ifstream in(path);
        std::stringstream content;
        content << in.rdbuf();
        text = content.str();
    }
    if (s.loaded && path == s.path && text == s.text)
        return;
    s.loaded = true;
    s.path = path;
    s.text = text;
    s.settings = parseStandInSettings(text);
    s.busyUsed = 0;
}

} // namespace

std::string StandInSettings::value(const std::string& key, const std::string& fallback) const {
    const auto it = values.find(key);
    return it == values.end() ? fallback : it->second;
}

StandInSettings parseStandInSettings(const std::string& text) {
    StandInSettings s;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        if (const auto hash = line.find('#'); hash != std::string::npos)
            line.erase(hash);
        const auto eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        const std::string key = trim(line.substr(0, eq));
        const std::string value = trim(line.substr(eq + 1));
        if (key.empty())
            continue;
        s.values[key] = value;
        if (key == "mode")
            s.mode = value == "speech" ? SynthesisMode::Speech : SynthesisMode::Tone;
        else if (key == "tone_hz")
            s.toneHz = toUnsigned(value, s.toneHz);
        else if (key == "ms_per_char")
            s.msPerChar = toUnsigned(value, s.msPerChar);
        else if (key == "fail_load")
            s.failLoad = toUnsigned(value, 0) != 0;
        else if (key == "fail_init")
            s.failInit = toUnsigned(value, 0) != 0;
        else if (key == "fail_chunk")
            s.failChunk = toUnsigned(value, 0);
        else if (key == "zero_chunk")
            s.zeroChunk = toUnsigned(value, 0);
        else if (key == "busy")
            s.busy = toUnsigned(value, 0);
        else if (key == "error_code") {
            char* end = nullptr;
            const long long v = std::strtoll(value.c_str(), &end, 0);
            if (end && end != value.c_str() && *end == '\0') {
                s.hasErrorCode = true;
                s.errorCode = v;
            }
        } else if (key == "call_log")
            s.callLog = value;
    }
    return s;
}

StandInSettings currentSettings() {
    State& s = state();
    std::lock_guard lock(s.mutex);
    refresh(s);
    return s.settings;
}

StandInSettings beginSession() {
    State& s = state();
    std::lock_guard lock(s.mutex);
    refresh(s);
    s.busyUsed = 0;
    return s.settings;
}

bool takeBusy() {
    State& s = state();
    std::lock_guard lock(s.mutex);
    refresh(s);
    if (s.busyUsed >= s.settings.busy)
        return false;
    ++s.busyUsed;
    return true;
}

ChunkFault chunkFault(const StandInSettings& settings, unsigned chunkNumber) {
    if (settings.failChunk != 0 && chunkNumber == settings.failChunk)
        return ChunkFault::Fail;
    if (settings.zeroChunk != 0 && chunkNumber == settings.zeroChunk)
        return ChunkFault::Empty;
    return ChunkFault::None;
}

void logCall(const std::string& line) {
    const StandInSettings s = currentSettings();
    if (s.callLog.empty())
        return;
    static std::mutex logMutex;
    std::lock_guard lock(logMutex);
    std::ofstream out(s.callLog, std::ios::app);
    out << line << '\n';
}

} // namespace DidaruzuDovodoro::Platform::SpeechEngines
