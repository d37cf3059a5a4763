// Test helpers for the engine adapters over their stand-in engines: a voice module folder with
// the family's stand-in libraries, the stand-in settings file and its call log, event checks.
#pragma once

#include "Main/LanguageTtsService/tests/TtsTestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace ttstest {

// The settings file of the stand-in engines for this process; BRONTHEIM_TTS_STANDIN names it.
inline const std::string& standInSettingsPath() {
    static const std::string path = [] {
        const std::string p = dataRoot() + "standin.conf";
        writeFile(p, "");
        ::setenv("BRONTHEIM_TTS_STANDIN", p.c_str(), 1);
        return p;
    }();
    return path;
}

inline std::string callLogPath() {
    return dataRoot() + "calls.log";
}

// Replaces the stand-in settings (tone mode, call log on) and empties the call log.
inline void setStandIn(const std::string& extra = {}) {
    std::filesystem::remove(callLogPath());
    writeFile(standInSettingsPath(),
              "mode = tone\nms_per_char = 20\ncall_log = " + callLogPath() + "\n" + extra);
}

inline std::vector<std::string> callLog() {
    std::vector<std::string> lines;
    std::istringstream in(readFile(callLogPath()));
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

inline size_t callCount(const std::string& line) {
    const auto lines = callLog();
    return static_cast<size_t>(std::count(lines.begin(), lines.end(), line));
}

inline bool calledWithPrefix(const std::string& prefix) {
    for (const auto& line : callLog())
        if (line.rfind(prefix, 0) == 0)
            return true;
    return false;
}

// A voice module folder (0755, trailing '/') holding copies of the named stand-in files of the
// family, each copied as target name.
inline std::string makeVoiceFolder(const std::string& name, const std::string& engineDir,
                                   const std::vector<std::pair<std::string, std::string>>& files) {
    const std::string folder = makeFolder(name);
    ::chmod(folder.c_str(), 0755);
    for (const auto& [source, target] : files)
        std::filesystem::copy_file(engineDir + "/" + source, folder + target,
                                   std::filesystem::copy_options::overwrite_existing);
    return folder;
}

inline std::wstring wide(const std::string& text) {
    return std::wstring(text.begin(), text.end());
}

inline size_t countEvent(const std::vector<std::string>& events, const std::string& event) {
    return static_cast<size_t>(std::count(events.begin(), events.end(), event));
}

// Every prompt ends with exactly one end marker followed by one completion or abort, and nothing
// after it.
inline void expectOneEnd(const std::vector<std::string>& events, const std::string& last) {
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(countEvent(events, "end"), 1u);
    EXPECT_EQ(countEvent(events, "aborted") + countEvent(events, "completed"), 1u);
    EXPECT_EQ(events[events.size() - 2], "end");
    EXPECT_EQ(events.back(), last);
}

// The buffers of a prompt, as "buffer:<bytes>:<rate>" events.
inline std::vector<std::string> buffers(const std::vector<std::string>& events) {
    std::vector<std::string> result;
    for (const auto& e : events)
        if (e.rfind("buffer:", 0) == 0)
            result.push_back(e);
    return result;
}

} // namespace ttstest
