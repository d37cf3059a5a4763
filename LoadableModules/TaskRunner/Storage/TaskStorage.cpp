// The task runner's package folders and last-package record.
#include "LoadableModules/TaskRunner/Storage/TaskStorage.h"

#include "LoadableModules/TaskRunner/Task/TaskLoadError.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/FileSystem.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/TextLines.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/ZipFile.h"

#include <cerrno>
#include <cstdio>
#include <cwctype>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace OSIL = DidaruzuDovodoro::OSIL;
using DidaruzuDovodoro::ZipFile;
using TaskExecution::TaskLoadError;

namespace {

const wchar_t* const TASK_VAD = L"task.vad";
const wchar_t* const RESOURCES = L"resources/";

// The text from the last '.' is ".vad", in any case.
bool hasVadExtension(const std::wstring& name) {
    const size_t dot = name.rfind(L'.');
    if (dot == std::wstring::npos || name.size() - dot != 4)
        return false;
    const wchar_t* const wanted = L".vad";
    for (size_t i = 0; i < 4; ++i)
        if (static_cast<wchar_t>(std::towlower(name[dot + i])) != wanted[i])
            return false;
    return true;
}

bool holdsLineEnd(const std::wstring& text) {
    return text.find_first_of(L"\r\n") != std::wstring::npos;
}

bool isDirectory(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Removes a folder with everything in it, or whatever else holds its name; nothing when missing.
void removeTree(const std::wstring& path) {
    if (isDirectory(OSIL::nativePath(path)))
        OSIL::deleteDirectoryContents(path, true);
    else
        OSIL::deleteFile(path);
}

// Removes what an installation leaves behind; a failure only leaves it for the next one to clear.
void removeLeftover(const std::wstring& path) noexcept {
    try {
        removeTree(path);
    } catch (const std::exception&) {
    }
}

// Writes every file and folder of the tree to the disk: the writeback of all files is started
// first, so that the syncs that follow wait for one batch rather than for one file after another.
// False when any of them fails. Links are neither followed nor synced.
bool syncTree(const std::wstring& root) {
    namespace fs = std::filesystem;
    const fs::path top(OSIL::nativePath(root));
    std::vector<std::pair<fs::path, bool>> items{{top, true}}; // path, is a folder
    std::error_code error;
    for (fs::recursive_directory_iterator it(top, error), end; !error && it != end; it.increment(error)) {
        const fs::file_status status = it->symlink_status(error);
        if (!error && (fs::is_directory(status) || fs::is_regular_file(status)))
            items.emplace_back(it->path(), fs::is_directory(status));
    }
    if (error)
        return false;
    auto openItem = [](const fs::path& path, bool folder) {
        return ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | (folder ? O_DIRECTORY : 0));
    };
    for (const auto& [path, folder] : items) {
        if (folder)
            continue;
        const int fd = openItem(path, false);
        if (fd >= 0) {
            ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
            ::close(fd);
        }
    }
    bool ok = true;
    for (const auto& [path, folder] : items) {
        const int fd = openItem(path, folder);
        if (fd < 0 || ::fsync(fd) != 0)
            ok = false;
        if (fd >= 0)
            ::close(fd);
    }
    return ok;
}

[[noreturn]] void throwSwapError(const std::wstring& from, const std::wstring& to) {
    const int code = errno;
    throw OSIL::FilesystemError("Cannot move folder " + OSIL::narrow(from) + " to " + OSIL::narrow(to) +
                                    ". Last error = " + std::to_string(code),
                                static_cast<uint32_t>(code));
}

} // namespace

TaskStorage::TaskStorage(std::wstring root)
    : m_root(std::move(root)), m_maxEntryBytes(ZipFile::DEFAULT_MAX_ENTRY_BYTES),
      m_maxTotalBytes(ZipFile::DEFAULT_MAX_TOTAL_BYTES) {
    OSIL::createDirectory(getTaskDataDirectory() + L"/");
}

std::wstring TaskStorage::getTaskDataDirectory() const {
    return m_root + L"/TaskData";
}

std::wstring TaskStorage::getTaskPackagesDirectory() const {
    return m_root + L"/TaskPackages";
}

std::wstring TaskStorage::getTaskDirectory(const TaskPackage&) const {
    return getTaskPackagesDirectory() + L"/TaskDirectory";
}

std::wstring TaskStorage::getLastTaskInfoPath() const {
    return m_root + L"/__LastTaskInfo__";
}

std::wstring TaskStorage::stagingDirectory() const {
    return getTaskPackagesDirectory() + L"/TaskDirectory.staging";
}

void TaskStorage::setSizeLimits(uint64_t maxEntryBytes, uint64_t maxTotalBytes) {
    m_maxEntryBytes = maxEntryBytes;
    m_maxTotalBytes = maxTotalBytes;
}

void TaskStorage::installTaskPackage(const TaskPackage& package) {
    if (stagePackage(package))
        commitStaging();
}

bool TaskStorage::replaceTaskPackage(const TaskPackage& package) {
    if (!stagePackage(package))
        return false;
    OSIL::deleteFile(getLastTaskInfoPath());
    commitStaging();
    resetTaskData();
    return true;
}

bool TaskStorage::stagePackage(const TaskPackage& package) {
    if (package.packageFilePath.empty() || !OSIL::fileExists(package.packageFilePath))
        return false;
    const std::wstring staging = stagingDirectory();
    removeTree(staging);
    ZipFile zip(OSIL::nativePath(package.packageFilePath), OSIL::CODE_PAGE_UTF8);
    zip.setSizeLimits(m_maxEntryBytes, m_maxTotalBytes);
    // The staging tree is synced once when complete, before it replaces the task directory.
    zip.setSyncEachEntry(false);
    if (zip.open() != 0)
        throw TaskLoadError("unable to open task package");
    try {
        OSIL::createDirectory(staging + L"/");
        if (zip.unzip(staging, true) != 0)
            throw TaskLoadError("unable to unzip task package");

        // Every ".vad" entry was written by its file name alone; the last one in archive order
        // becomes "task.vad" and the others go.
        std::vector<std::wstring> vadFiles;
        for (const std::wstring& entry : zip.getFileList()) {
            if (!hasVadExtension(entry))
                continue;
            const std::wstring file = OSIL::getFileName(entry);
            std::erase(vadFiles, file);
            vadFiles.push_back(file);
        }
        zip.close();
        const std::wstring taskVad = staging + L"/" + TASK_VAD;
        for (size_t i = 0; i + 1 < vadFiles.size(); ++i)
            if (vadFiles[i] != TASK_VAD)
                OSIL::deleteFile(staging + L"/" + vadFiles[i]);
        if (!vadFiles.empty())
            OSIL::moveFile(staging + L"/" + vadFiles.back(), taskVad);

        if (OSIL::fileExists(taskVad)) {
            ZipFile vad(OSIL::nativePath(taskVad), OSIL::CODE_PAGE_UTF8);
            vad.setSizeLimits(m_maxEntryBytes, m_maxTotalBytes);
            vad.setSyncEachEntry(false);
            if (vad.open() != 0)
                throw TaskLoadError("unable to open task vad file");
            const std::vector<std::wstring> entries = vad.getFileList();
            for (const std::wstring& entry : entries) {
                if (entry.find(RESOURCES) == std::wstring::npos)
                    continue;
                if (entry.back() == L'/') {
                    // A folder entry: the folder alone, confined like a file's.
                    if (!OSIL::isSafeRelativePath(entry) || entry.find(L'\\') != std::wstring::npos)
                        throw TaskLoadError("error extracting resource file");
                    OSIL::createDirectory(OSIL::joinConfined(staging, entry) + L"/");
                } else if (vad.extractFile(entry, staging) != 0) {
                    throw TaskLoadError("error extracting resource file");
                }
            }
            vad.close();
        }
        if (!syncTree(staging))
            throw TaskLoadError("unable to write task package to storage");
    } catch (...) {
        zip.close();
        removeLeftover(staging);
        throw;
    }
    return true;
}

void TaskStorage::commitStaging() {
    const std::wstring staging = stagingDirectory();
    const std::wstring target = getTaskDirectory(TaskPackage());
    const std::string from = OSIL::nativePath(staging);
    const std::string to = OSIL::nativePath(target);
    // One step when the task directory exists: the two folders trade places.
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_EXCHANGE) == 0) {
        removeLeftover(staging);
        return;
    }
    if (errno == ENOENT) {
        if (::rename(from.c_str(), to.c_str()) != 0)
            throwSwapError(staging, target);
        return;
    }
    if (errno != EINVAL && errno != ENOSYS)
        throwSwapError(staging, target);
    // A file system without the exchange: the old folder is moved aside first.
    const std::wstring aside = target + L".old";
    const std::string asideNative = OSIL::nativePath(aside);
    removeTree(aside);
    if (::rename(to.c_str(), asideNative.c_str()) != 0)
        throwSwapError(target, aside);
    if (::rename(from.c_str(), to.c_str()) != 0) {
        ::rename(asideNative.c_str(), to.c_str());
        throwSwapError(staging, target);
    }
    removeLeftover(aside);
}

std::wstring TaskStorage::findVadEntryName(const std::wstring& packageFilePath) const {
    ZipFile zip(OSIL::nativePath(packageFilePath), OSIL::CODE_PAGE_UTF8);
    if (packageFilePath.empty() || zip.open() != 0)
        return std::wstring();
    for (const std::wstring& entry : zip.getFileList())
        if (hasVadExtension(entry))
            return entry;
    return std::wstring();
}

bool TaskStorage::formatLastTaskInfo(const TaskPackage& package, bool fromCommandLine, std::string& bytes) {
    const std::wstring* const fields[] = {
        &package.primaryKey,  &package.spokenName, &package.name, &package.packageFilePath, nullptr,
        &package.taskFileName};
    bytes.clear();
    for (const std::wstring* field : fields) {
        if (field == nullptr) {
            bytes += fromCommandLine ? "1" : "0";
        } else {
            if (holdsLineEnd(*field))
                return false;
            bytes += OSIL::narrow(*field);
        }
        bytes += "\r\n";
    }
    return true;
}

TaskPackage TaskStorage::parseLastTaskInfo(const std::string& bytes) {
    std::vector<std::string> lines = OSIL::splitLines(bytes, 6);
    lines.resize(6);
    TaskPackage package;
    package.primaryKey = OSIL::widen(lines[0]);
    package.spokenName = OSIL::widen(lines[1]);
    package.name = OSIL::widen(lines[2]);
    package.packageFilePath = OSIL::widen(lines[3]);
    package.fromCommandLine = lines[4] == "1";
    package.taskFileName = OSIL::widen(lines[5]);
    return package;
}

bool TaskStorage::writeLastTaskInfo(const TaskPackage& package, bool fromCommandLine) {
    std::string bytes;
    if (!formatLastTaskInfo(package, fromCommandLine, bytes))
        return false;
    try {
        OSIL::writeFileAtomically(getLastTaskInfoPath(), bytes);
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

void TaskStorage::readLastTaskInfo(TaskPackage& package) const {
    package = TaskPackage();
    std::string bytes;
    if (OSIL::readWholeFile(OSIL::nativePath(getLastTaskInfoPath()), bytes) == OSIL::FileReadResult::Ok)
        package = parseLastTaskInfo(bytes);
}

void TaskStorage::resetTaskPackages() {
    OSIL::deleteFile(getLastTaskInfoPath());
    removeTree(getTaskPackagesDirectory());
    OSIL::createDirectory(getTaskPackagesDirectory() + L"/");
}

void TaskStorage::resetTaskData() {
    removeTree(getTaskDataDirectory());
    OSIL::createDirectory(getTaskDataDirectory() + L"/");
}

void TaskStorage::removeTaskDirectory(const TaskPackage& package) {
    removeTree(getTaskDirectory(package));
}
