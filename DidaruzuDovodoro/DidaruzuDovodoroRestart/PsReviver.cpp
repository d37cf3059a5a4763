// The restart: command-line check, stopping the old host, the program folder's lock, starting
// the new host; and the message text that reports a failure.
#include "DidaruzuDovodoro/DidaruzuDovodoroRestart/PsReviver.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/CommandLine.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/FileSystem.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Md5.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/PlatformDirectories.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/ProcessImage.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/RuntimeFolder.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/SingleInstanceGuard.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/TextEscape.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Time.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <stdexcept>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace DidaruzuDovodoro::Restart {

namespace {

const wchar_t MISSING_TEXT[] = L"***";
const wchar_t LINE_END[] = L"\r\n";
const uint32_t LOCK_POLL_MS = 20;

// A decimal environment value, or the fallback when the variable is unset or no number.
uint32_t windowFromEnvironment(const char* name, uint32_t fallback) {
    const char* value = getenv(name);
    if (value == nullptr || *value == '\0')
        return fallback;
    uint64_t result = 0;
    for (const char* p = value; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9')
            return fallback;
        result = result * 10 + static_cast<uint64_t>(*p - '0');
        // Kept below the "no limit" value: every wait of a restart stays bounded.
        if (result >= OSIL::INFINITE_WAIT)
            result = OSIL::INFINITE_WAIT - 1;
    }
    return static_cast<uint32_t>(result);
}

// The program path cut before its last separator; the whole path when it has none.
std::wstring programFolder(const std::wstring& programPath) {
    const size_t cut = programPath.find_last_of(L"/\\");
    return cut == std::wstring::npos ? programPath : programPath.substr(0, cut);
}

bool isStartableProgram(const std::string& program) {
    struct stat info {};
    return ::stat(program.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
           ::access(program.c_str(), X_OK) == 0;
}

// The host program of this installation: the one beside this program.
std::string installedHostProgram() {
    try {
        return OSIL::nativePath(OSIL::getExeDirectory() + OSIL::getApplicationName());
    } catch (const std::exception&) {
        return std::string();
    }
}

// Stops the process only when it runs the host program (the one to start or this
// installation's); a process that runs another program is no host and is left alone. False
// when the host did not end, or when the process's program cannot be seen.
bool stopOldHost(uint32_t processId, const std::string& program) {
    // Ids of 0 and above INT32_MAX name no process: as pids they would mean process groups
    // (kill(0), kill(-1)), so nothing is stopped or signalled for them.
    if (processId == 0 || processId > static_cast<uint32_t>(INT32_MAX))
        return true;
    const OSIL::OSHandle process = OSIL::openProcess(processId);
    if (!process)
        return true;
    OSIL::ProcessImageMatch match = OSIL::matchProcessImage(process, program);
    if (match == OSIL::ProcessImageMatch::OtherProgram) {
        const std::string installed = installedHostProgram();
        if (!installed.empty())
            match = OSIL::matchProcessImage(process, installed);
    }
    switch (match) {
    case OSIL::ProcessImageMatch::Program:
        return OSIL::stopProcess(process);
    case OSIL::ProcessImageMatch::OtherProgram:
    case OSIL::ProcessImageMatch::Gone:
        return true;
    case OSIL::ProcessImageMatch::Unreadable:
        break;
    }
    return false;
}

std::wstring joinCommandLine(const std::vector<std::wstring>& words) {
    std::wstring line;
    for (const std::wstring& word : words) {
        if (!line.empty())
            line += L' ';
        line += OSIL::quoteCommandLineArgument(word);
    }
    return line;
}

} // namespace

bool parseRestartRequest(const std::vector<std::wstring>& words, RestartRequest& request) {
    if (words.size() != 6)
        return false;
    bool havePath = false;
    bool haveCommandLine = false;
    bool haveProcessId = false;
    RestartRequest parsed;
    for (size_t i = 0; i < words.size(); i += 2) {
        const std::wstring& name = words[i];
        const std::wstring& value = words[i + 1];
        if (name == L"-PsExePath" && !havePath) {
            parsed.programPath = value;
            havePath = true;
        } else if (name == L"-PsCmdLine" && !haveCommandLine) {
            parsed.commandLine = value;
            haveCommandLine = true;
        } else if (name == L"-PsProcId" && !haveProcessId) {
            parsed.processId = parseProcessId(value);
            haveProcessId = true;
        } else {
            return false;
        }
    }
    request = parsed;
    return true;
}

uint32_t parseProcessId(const std::wstring& text) {
    uint64_t value = 0;
    for (wchar_t c : text) {
        if (c < L'0' || c > L'9')
            break;
        value = value * 10 + static_cast<uint64_t>(c - L'0');
        if (value > UINT32_MAX)
            return UINT32_MAX;
    }
    return static_cast<uint32_t>(value);
}

RestartTimings restartTimingsFromEnvironment() {
    RestartTimings timings;
    timings.process.shutdownWindowMs =
        windowFromEnvironment("BRONTHEIM_REVIVER_STOP_WINDOW_MS", timings.process.shutdownWindowMs);
    timings.process.terminateWaitMs =
        windowFromEnvironment("BRONTHEIM_REVIVER_KILL_WAIT_MS", timings.process.terminateWaitMs);
    timings.process.startupWindowMs =
        windowFromEnvironment("BRONTHEIM_REVIVER_START_WINDOW_MS", timings.process.startupWindowMs);
    timings.folderLockWaitMs =
        windowFromEnvironment("BRONTHEIM_REVIVER_LOCK_WAIT_MS", timings.folderLockWaitMs);
    timings.settleMs = windowFromEnvironment("BRONTHEIM_REVIVER_SETTLE_MS", timings.settleMs);
    return timings;
}

std::string folderLockPath(const std::wstring& programPath) {
    // One spelling per folder, whichever separators the caller used.
    std::string folder = OSIL::narrow(programFolder(programPath));
    for (char& c : folder) {
        if (c == '\\')
            c = '/';
    }
    unsigned char digest[16];
    OSIL::md5Digest(folder.data(), folder.size(), digest);
    std::wstring name = L"PsReviver-";
    static const wchar_t hex[] = L"0123456789abcdef";
    for (unsigned char byte : digest) {
        name += hex[byte >> 4];
        name += hex[byte & 0xF];
    }
    return SingleInstanceGuard::lockFilePath(name);
}

FolderLockResult passFolderLock(const std::wstring& programPath, uint32_t timeoutMs) {
    const std::string path = folderLockPath(programPath);
    const OSIL::RuntimeFolder folder = OSIL::RuntimeFolder::open(true);
    if (!folder)
        return FolderLockResult::Skipped;
    const int fd = openat(folder.descriptor(), path.substr(path.rfind('/') + 1).c_str(),
                          O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return FolderLockResult::Skipped;
    const uint64_t start = OSIL::getTickCount64();
    FolderLockResult result;
    for (;;) {
        if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
            flock(fd, LOCK_UN);
            result = FolderLockResult::Obtained;
            break;
        }
        if (errno == EINTR)
            continue;
        if (errno != EWOULDBLOCK) {
            result = FolderLockResult::Skipped;
            break;
        }
        const uint64_t elapsed = OSIL::getTickCount64() - start;
        if (elapsed >= timeoutMs) {
            result = FolderLockResult::TimedOut;
            break;
        }
        const uint64_t left = timeoutMs - elapsed;
        OSIL::sleep(static_cast<uint32_t>(left < LOCK_POLL_MS ? left : LOCK_POLL_MS));
    }
    close(fd);
    return result;
}

std::wstring lookUpText(const std::shared_ptr<SystringFileReader>& texts, int32_t id) {
    if (!texts)
        return MISSING_TEXT;
    try {
        return texts->getSystring(id);
    } catch (const std::exception&) {
        return MISSING_TEXT;
    }
}

std::shared_ptr<SystringFileReader> loadInstalledTexts() {
    try {
        return std::make_shared<SystringFileReader>(OSIL::getSystringFilePath());
    } catch (const std::exception&) {
        return nullptr;
    }
}

PsReviver::PsReviver(std::shared_ptr<SystringFileReader> texts, const RestartTimings& timings)
    : m_texts(std::move(texts)), m_timings(timings) {
    appendLine(TEXT_TITLE);
}

void PsReviver::appendLine(int32_t id, const std::wstring& extra) {
    m_messageText += lookUpText(m_texts, id);
    m_messageText += extra;
    m_messageText += LINE_END;
}

bool PsReviver::run(const std::vector<std::string>& arguments) {
    try {
        std::vector<std::wstring> words;
        for (const std::string& argument : arguments)
            words.push_back(OSIL::widen(argument));
        return restart(words);
    } catch (const std::exception& e) {
        appendLine(TEXT_EXCEPTION, OSIL::escapeControlCharacters(OSIL::widen(e.what())));
    } catch (...) {
        appendLine(TEXT_UNKNOWN_EXCEPTION);
    }
    return false;
}

bool PsReviver::restart(const std::vector<std::wstring>& words) {
    RestartRequest request;
    if (!parseRestartRequest(words, request)) {
        appendLine(TEXT_BAD_COMMAND_LINE, OSIL::escapeControlCharacters(joinCommandLine(words)));
        return false;
    }
    OSIL::setProcessControlTimeouts(m_timings.process);

    // Nothing is stopped for a host that could not be started again.
    const std::string program = OSIL::nativePath(request.programPath);
    if (!isStartableProgram(program)) {
        appendLine(TEXT_START_FAILED);
        return false;
    }
    // The host and this program meet through the events of the run-time folder; a host could
    // neither be stopped nor started in one that is refused.
    if (const OSIL::RuntimeFolder folder = OSIL::RuntimeFolder::open(true); !folder)
        throw std::runtime_error(folder.failure());
    if (!stopOldHost(request.processId, program)) {
        appendLine(TEXT_STOP_FAILED);
        return false;
    }

    passFolderLock(request.programPath, m_timings.folderLockWaitMs);
    OSIL::sleep(m_timings.settleMs);

    uint32_t newProcessId = 0;
    if (!OSIL::startProcess(request.programPath, request.commandLine, newProcessId)) {
        appendLine(TEXT_START_FAILED);
        return false;
    }
    return true;
}

} // namespace DidaruzuDovodoro::Restart
