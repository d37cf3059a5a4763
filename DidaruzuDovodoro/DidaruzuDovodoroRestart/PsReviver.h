// PsReviver: stops the running host, starts it again and waits for its start-up report; the
// restart request read from the command line, the wait windows and the failure message text.
#pragma once

#include "DidaruzuDovodoro/Language/SystringFileReader.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/ProcessControl.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace DidaruzuDovodoro::Restart {

// Language-text ids of the message text.
enum : int32_t {
    TEXT_BAD_COMMAND_LINE = 1012,
    TEXT_STOP_FAILED = 1013,
    TEXT_START_FAILED = 1014,
    TEXT_TITLE = 1015,
    TEXT_EXCEPTION = 1016,
    TEXT_UNKNOWN_EXCEPTION = 1017,
};

struct RestartRequest {
    std::wstring programPath; // the host program to start
    std::wstring commandLine; // its command line, split into its argument vector at the start
    uint32_t processId = 0;   // the running host; 0 names none
};

// Fills the request from exactly the six words "-PsExePath" P "-PsCmdLine" C "-PsProcId" N,
// the pairs in any order, the switches matched exactly. False for any other word list.
bool parseRestartRequest(const std::vector<std::wstring>& words, RestartRequest& request);

// The leading decimal digits of the text; no digits read as 0, and a value beyond 32 bits as
// 0xFFFFFFFF (both name no process). A sign is no digit: "-1" is 0.
uint32_t parseProcessId(const std::wstring& text);

// The windows of a restart, in milliseconds.
struct RestartTimings {
    OSIL::ProcessControlTimeouts process; // stop window, wait after the kill, start-up window
    uint32_t folderLockWaitMs = 5000;     // wait for the program folder's lock
    uint32_t settleMs = 1000;             // pause between the stop and the start
};

// The shipped windows, each replaced by its environment variable when that holds a decimal
// number: BRONTHEIM_REVIVER_STOP_WINDOW_MS, BRONTHEIM_REVIVER_KILL_WAIT_MS,
// BRONTHEIM_REVIVER_START_WINDOW_MS, BRONTHEIM_REVIVER_LOCK_WAIT_MS, BRONTHEIM_REVIVER_SETTLE_MS.
RestartTimings restartTimingsFromEnvironment();

// The lock file standing for the program folder's mutex: one per folder (hashed name) in the
// folder of the single-instance locks.
std::string folderLockPath(const std::wstring& programPath);

enum class FolderLockResult { Obtained, TimedOut, Skipped };
// Takes the folder's lock within the time and lets it go again at once: a process holding it
// (an installation or another restart in progress) is waited for. Skipped when the lock file
// cannot be made or locked.
FolderLockResult passFolderLock(const std::wstring& programPath, uint32_t timeoutMs);

// The text of an id; "***" without a reader or when the id has no text.
std::wstring lookUpText(const std::shared_ptr<SystringFileReader>& texts, int32_t id);

// The language texts of the installation; null when the file cannot be read.
std::shared_ptr<SystringFileReader> loadInstalledTexts();

class PsReviver {
public:
    PsReviver(std::shared_ptr<SystringFileReader> texts, const RestartTimings& timings);

    // One restart from the program's arguments (without the program name). True when the host
    // was restarted; otherwise the message text says why. Never throws.
    bool run(const std::vector<std::string>& arguments);

    // Text 1015 and the lines appended so far, each ended by "\r\n".
    const std::wstring& getMessageText() const { return m_messageText; }
    std::wstring getTitle() const { return lookUpText(m_texts, TEXT_TITLE); }

private:
    bool restart(const std::vector<std::wstring>& words);
    void appendLine(int32_t id, const std::wstring& extra = std::wstring());

    std::shared_ptr<SystringFileReader> m_texts;
    RestartTimings m_timings;
    std::wstring m_messageText;
};

} // namespace DidaruzuDovodoro::Restart
