// Reading of the stand-in settings file, the busy counter and the call log.
#include "Platform/SpeechEngines/Common/StandInSettings.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <mutex>
#include <sstream>

namespace DidaruzuDovodoro::Platform::SpeechEngines {

namespace {

// Keeps one parsed copy of the settings file for the process and hands out copies of it under a
// mutex. Each public reader first calls refresh, which skips the file when its stamp proves it
// unchanged and parses again only when the path or text differs. The busy counter lives beside the
// settings and restarts with a new session or new text. Log lines go to the file the settings
// name, under a lock of their own.
std::string trim(const std::string& s) {
    const auto first = s.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return {};
    const auto last = s.find_last_not_of(" \t\r\n");
    return s.substr(first, last - first + 1);
}

// The whole text must be a number, otherwise the fallback is used: "20ms" is rejected. Base 0
// accepts prefixes, so "0x1F" is 31 and "010" is 8.
unsigned toUnsigned(const std::string& s, unsigned fallback) {
    char* end = nullptr;
    const unsigned long v = std::strtoul(s.c_str(), &end, 0);
    return (end && end != s.c_str() && *end == '\0') ? static_cast<unsigned>(v) : fallback;
}

// What identifies one version of the settings file, and when it was read.
struct FileStamp {
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};
    timespec changed{};
    // Filled in by refresh, not by stampOf, so it has meaning only in the kept stamp.
    timespec readAt{};
};

// All members are guarded by mutex. An empty path stands for an unset variable, and text is kept
// so that a reread can be compared with it.
struct State {
    std::mutex mutex;
    bool loaded = false;
    std::string path;
    std::string text;
    FileStamp stamp;
    StandInSettings settings;
    unsigned busyUsed = 0;
};

bool sameTime(const timespec& a, const timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// When stat fails the stamp keeps exists as false, which unchangedSinceRead never accepts.
FileStamp stampOf(const std::string& path) {
    FileStamp stamp;
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return stamp;
    stamp.exists = true;
    stamp.device = info.st_dev;
    stamp.inode = info.st_ino;
    stamp.size = info.st_size;
    stamp.modified = info.st_mtim;
    stamp.changed = info.st_ctim;
    return stamp;
}

// True when the file cannot have changed since it was read: same identity, size and times, and
// those times well before the read, since file times are coarse and a write in the same tick as
// the read leaves them unchanged.
bool unchangedSinceRead(const FileStamp& kept, const FileStamp& now) {
    // A missing file is therefore looked for again on every call, so one created later is noticed.
    if (!kept.exists || !now.exists)
        return false;
    if (kept.device != now.device || kept.inode != now.inode || kept.size != now.size ||
        !sameTime(kept.modified, now.modified) || !sameTime(kept.changed, now.changed))
        return false;
    // With a file last changed at second 100, a read at 102 is not yet trusted (102 < 102 is
    // false), while a read at 103 is.
    constexpr time_t MARGIN_SECONDS = 2;
    // The change time counts as well because it moves even when a program sets the modification
    // time back.
    const time_t latest = std::max(kept.modified.tv_sec, kept.changed.tv_sec);
    return latest + MARGIN_SECONDS < kept.readAt.tv_sec;
}

State& state() {
    static State s;
    return s;
}

// Reads the file again unless it is known unchanged, and parses it when its text changed. Caller
// holds the mutex.
void refresh(State& s) {
    // Works in two stages: a cheap stat comparison that avoids reading, then a text comparison
    // that avoids parsing and keeps the busy counter when the file was merely rewritten with the
    // same content.
    const char* env = std::getenv("BRONTHEIM_TTS_STANDIN");
    if (s.loaded && (env ? s.path == env : s.path.empty()) &&
        (!env || unchangedSinceRead(s.stamp, stampOf(env))))
        return;
    const std::string path = env ? env : "";
    std::string text;
    FileStamp stamp;
    if (!path.empty()) {
        // The clock is taken before the stat, and the stat before the read. A write that slips in
        // between then either alters the next stamp or falls within the margin, and the file is
        // read again.
        timespec readAt{};
        ::clock_gettime(CLOCK_REALTIME, &readAt);
        stamp = stampOf(path);
        stamp.readAt = readAt;
        // A file that cannot be opened yields empty text, which parses to the defaults.
        std::ifstream in(path);
        std::stringstream content;
        content << in.rdbuf();
        text = content.str();
    }
    // Stored even when the text proves equal, because the newer read time lets the file pass the
    // margin; otherwise a file read just after it was written would be reread on every call.
    s.stamp = stamp;
    if (s.loaded && path == s.path && text == s.text)
        return;
    s.loaded = true;
    s.path = path;
    s.text = text;
    s.settings = parseStandInSettings(text);
    s.busyUsed = 0;
}

} // namespace

// A key that is present with an empty value returns that empty text, not the fallback.
std::string StandInSettings::value(const std::string& key, const std::string& fallback) const {
    const auto it = values.find(key);
    return it == values.end() ? fallback : it->second;
}

long long StandInSettings::number(const std::string& key, long long fallback) const {
    const auto it = values.find(key);
    if (it == values.end() || it->second.empty())
        return fallback;
    char* end = nullptr;
    const long long v = std::strtoll(it->second.c_str(), &end, 0);
    // Unlike toUnsigned, trailing text is tolerated: "12ms" gives 12.
    return end == it->second.c_str() ? fallback : v;
}

bool StandInSettings::failsCall(const std::string& entry) const {
    const auto it = values.find("fail_call");
    return it != values.end() && isListed(it->second, entry);
}

bool isListed(const std::string& list, const std::string& item) {
    // The condition includes list.size() so that an empty last name is still visited; start then
    // becomes size + 1 and ends the loop.
    for (size_t start = 0; start <= list.size();) {
        // Turns "no more commas" into the end of the list. For "a, b" the names span 0 to 1 and 2
        // to 4, and the second is trimmed to "b".
        const size_t comma = std::min(list.find(',', start), list.size());
        size_t first = start, last = comma;
        while (first < last && list[first] == ' ')
            ++first;
        while (last > first && list[last - 1] == ' ')
            --last;
        // Empty names are passed over, so an empty item is never listed.
        if (last > first && list.compare(first, last - first, item) == 0)
            return true;
        start = comma + 1;
    }
    return false;
}

StandInSettings parseStandInSettings(const std::string& text) {
    StandInSettings s;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        // Cuts at the first '#' wherever it stands, so a value cannot contain that character.
        if (const auto hash = line.find('#'); hash != std::string::npos)
            line.erase(hash);
        // Splits at the first '=', so a value may contain further ones. Lines without any are
        // ignored.
        const auto eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        const std::string key = trim(line.substr(0, eq));
        const std::string value = trim(line.substr(eq + 1));
        if (key.empty())
            continue;
        // A repeated key takes its last value.
        s.values[key] = value;
        // Any text but "speech" selects the tone. A malformed tone_hz or ms_per_char keeps the
        // value held so far, while the malformed fault and busy numbers below become 0, which
        // switches them off.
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
            // Only a complete number counts; otherwise errorOr goes on returning the family's
            // default.
            if (end && end != value.c_str() && *end == '\0') {
                s.hasErrorCode = true;
                s.errorCode = v;
            }
        } else if (key == "call_log")
            s.callLog = value;
    }
    return s;
}

// Returns a copy, so a caller sees the same settings throughout its work without holding the
// mutex.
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
    // Needed because refresh resets the counter only when the path or text changed.
    s.busyUsed = 0;
    return s.settings;
}

// Testing and counting happen under one lock, so concurrent callers cannot take more answers than
// configured. With busy = 2 the calls give true, true, then false.
bool takeBusy() {
    State& s = state();
    std::lock_guard lock(s.mutex);
    refresh(s);
    if (s.busyUsed >= s.settings.busy)
        return false;
    ++s.busyUsed;
    return true;
}

// Failure wins when both settings name the same chunk.
ChunkFault chunkFault(const StandInSettings& settings, unsigned chunkNumber) {
    if (settings.failChunk != 0 && chunkNumber == settings.failChunk)
        return ChunkFault::Fail;
    if (settings.zeroChunk != 0 && chunkNumber == settings.zeroChunk)
        return ChunkFault::Empty;
    return ChunkFault::None;
}

void logCall(const std::string& line) {
    std::string callLog;
    {
        // Only the path is copied under the settings mutex; it is released before any writing, so
        // slow file access does not hold up other readers of the settings.
        State& s = state();
        std::lock_guard lock(s.mutex);
        refresh(s);
        callLog = s.settings.callLog;
    }
    if (callLog.empty())
        return;
    // Keeps lines from different threads from mixing.
    static std::mutex logMutex;
    std::lock_guard lock(logMutex);
    // Opened anew for each line and closed on return, so each line is flushed by then and a
    // changed call_log path takes effect at the next call.
    std::ofstream out(callLog, std::ios::app);
    out << line << '\n';
}

} // namespace DidaruzuDovodoro::Platform::SpeechEngines
