// The task runner's package folders and last-package record.
#include "LoadableModules/TaskRunner/Storage/TaskStorage.h"

#include "LoadableModules/TaskRunner/Task/TaskLoadError.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/FileSystem.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/TextEscape.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/TextLines.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/ZipFile.h"

#include <algorithm>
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

// Why the file cannot be read as a ZIP archive, after "<path>: ".
std::string whyNoArchive(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return OSIL::osReasonText({errno, path});
    struct stat st {};
    std::string why;
    unsigned char head[4] = {};
    if (::fstat(fd, &st) != 0)
        why = OSIL::osReasonText({errno, path});
    else if (S_ISDIR(st.st_mode))
        why = path + ": a folder, not a file";
    else if (!S_ISREG(st.st_mode))
        why = path + ": not a regular file";
    else if (st.st_size == 0)
        why = path + ": the file is empty";
    else if (::pread(fd, head, sizeof head, 0) == static_cast<ssize_t>(sizeof head) && head[0] == 'P' &&
             head[1] == 'K' && head[2] < 9 && head[3] < 9)
        // A ZIP signature at the start, but no readable directory at the end.
        why = path + ": a truncated or damaged ZIP archive, no readable central directory in its " +
              std::to_string(st.st_size) + " bytes";
    else
        why = path + ": not a ZIP archive";
    ::close(fd);
    return why;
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

// The OS's reason names the rename's destination.
[[noreturn]] void throwSwapError(const std::wstring& from, const std::wstring& to) {
    const int code = errno;
    throw OSIL::FilesystemError("Cannot move folder " + OSIL::narrow(from) + " to " + OSIL::narrow(to) +
                                    ". Last error = " + std::to_string(code),
                                static_cast<uint32_t>(code), {code, OSIL::nativePath(to)});
}

// A rename within the storage, its errors thrown as the folder swap's.
void renameOrThrow(const std::wstring& from, const std::wstring& to) {
    if (::rename(OSIL::nativePath(from).c_str(), OSIL::nativePath(to).c_str()) != 0)
        throwSwapError(from, to);
}

// The renames and deletions in a folder made durable, so that a later step (in another folder)
// cannot reach the disk before them. False when the folder cannot be synced.
bool syncFolder(const std::wstring& folder) noexcept {
    const int fd = ::open(OSIL::nativePath(folder).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    return synced;
}

} // namespace

TaskStorage::TaskStorage(std::wstring root)
    : m_root(std::move(root)), m_maxEntryBytes(ZipFile::DEFAULT_MAX_ENTRY_BYTES),
      m_maxTotalBytes(ZipFile::DEFAULT_MAX_TOTAL_BYTES) {
    recoverInterruptedReplacement();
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

std::wstring TaskStorage::previousTaskDirectory() const {
    return getTaskDirectory(TaskPackage()) + L".old";
}

std::wstring TaskStorage::previousTaskDataDirectory() const {
    return getTaskDataDirectory() + L".old";
}

std::wstring TaskStorage::pendingLastTaskInfoPath() const {
    return getLastTaskInfoPath() + L".pending";
}

bool TaskStorage::holdsTaskDirectory() const {
    namespace fs = std::filesystem;
    const std::string folder = OSIL::nativePath(getTaskDirectory(TaskPackage()));
    std::error_code error;
    return isDirectory(folder) && !fs::is_empty(folder, error) && !error;
}

void TaskStorage::setSizeLimits(uint64_t maxEntryBytes, uint64_t maxTotalBytes) {
    m_maxEntryBytes = maxEntryBytes;
    m_maxTotalBytes = maxTotalBytes;
}

void TaskStorage::installTaskPackage(const TaskPackage& package) {
    if (stagePackage(package))
        commitStaging();
}

// The order of a replacement, and what a cut at each point leaves (the recovery at the next start
// finishes it; the pending record is the mark of a replacement under way):
//   1. the package unpacked into the staging folder and synced: the old task, a staging leftover;
//   2. the new record written beside the old one ("__LastTaskInfo__.pending", atomically);
//   3. the task directory moved aside and the staged one put in its place, the data folder moved
//      aside and an empty one made (for a new load), both folders synced: with the record pending,
//      the recovery puts the old folders back;
//   4. (the caller builds the task there)
//   5. commit: the pending record renamed over "__LastTaskInfo__", the one step after which the
//      new task is the stored one; what was kept aside is removed then, or by the recovery.
std::unique_ptr<TaskStorage::Replacement>
TaskStorage::replaceTaskPackage(const TaskPackage& record, bool fromCommandLine, TaskData data) {
    std::string recordBytes;
    if (!formatLastTaskInfo(record, fromCommandLine, recordBytes))
        throw TaskLoadError("task package record holds a line end");
    if (!stagePackage(record))
        return nullptr;
    const std::wstring staging = stagingDirectory();
    try {
        // Left by a committed replacement whose clean-up was cut off.
        removeTree(previousTaskDirectory());
        removeTree(previousTaskDataDirectory());
        OSIL::writeFileAtomically(pendingLastTaskInfoPath(), recordBytes);
    } catch (...) {
        removeLeftover(staging);
        throw;
    }
    // From here the replacement's end puts the old task back unless it is committed.
    std::unique_ptr<Replacement> replacement(new Replacement(*this));
    auto moveAside = [](const std::wstring& folder, const std::wstring& aside) {
        // A folder that is not there is kept aside as an empty one: the same task.
        OSIL::createDirectory(folder + L"/");
        renameOrThrow(folder, aside);
    };
    moveAside(getTaskDirectory(record), previousTaskDirectory());
    renameOrThrow(staging, getTaskDirectory(record));
    if (data == TaskData::Reset) {
        replacement->m_removedTaskData = listTaskDataFiles(getTaskDataDirectory());
        moveAside(getTaskDataDirectory(), previousTaskDataDirectory());
        OSIL::createDirectory(getTaskDataDirectory() + L"/");
    }
    if (!syncFolder(getTaskPackagesDirectory()) || !syncFolder(m_root))
        throw TaskLoadError("unable to write task package to storage");
    return replacement;
}

void TaskStorage::Replacement::commit() {
    if (m_committed)
        return;
    const std::wstring pending = m_storage.pendingLastTaskInfoPath();
    const std::wstring record = m_storage.getLastTaskInfoPath();
    if (::rename(OSIL::nativePath(pending).c_str(), OSIL::nativePath(record).c_str()) != 0) {
        const int code = errno;
        throw OSIL::FilesystemError("Cannot move file " + OSIL::narrow(pending) + " to " +
                                        OSIL::narrow(record) + ". Last error = " + std::to_string(code),
                                    static_cast<uint32_t>(code), {code, OSIL::nativePath(record)});
    }
    m_committed = true;
    syncFolder(m_storage.m_root);
    removeLeftover(m_storage.previousTaskDirectory());
    removeLeftover(m_storage.previousTaskDataDirectory());
}

TaskStorage::Replacement::~Replacement() {
    if (!m_committed)
        m_storage.restorePreviousTask();
}

void TaskStorage::restorePreviousTask() noexcept {
    try {
        const std::pair<std::wstring, std::wstring> kept[] = {
            {getTaskDirectory(TaskPackage()), previousTaskDirectory()},
            {getTaskDataDirectory(), previousTaskDataDirectory()},
        };
        for (const auto& [folder, aside] : kept) {
            if (!isDirectory(OSIL::nativePath(aside)))
                continue;
            removeTree(folder);
            renameOrThrow(aside, folder);
        }
        removeTree(stagingDirectory());
        if (!syncFolder(getTaskPackagesDirectory()) || !syncFolder(m_root))
            return;
        // Only with the old folders back for good: until then the pending record says what to finish.
        OSIL::deleteFile(pendingLastTaskInfoPath());
        syncFolder(m_root);
    } catch (const std::exception&) {
        // The pending record stays: the next storage object on this root finishes the restoring.
    }
}

void TaskStorage::recoverInterruptedReplacement() {
    const std::wstring taskDirectory = getTaskDirectory(TaskPackage());
    if (OSIL::fileExists(pendingLastTaskInfoPath())) {
        // Never committed: "__LastTaskInfo__" still names the old task, whose folders go back.
        restorePreviousTask();
        // Not finished (the pending record is still there): nothing kept aside may go yet.
        if (OSIL::fileExists(pendingLastTaskInfoPath()))
            return;
    } else if (!isDirectory(OSIL::nativePath(taskDirectory)) &&
               isDirectory(OSIL::nativePath(previousTaskDirectory()))) {
        // A folder swap without the exchange, cut between its two renames.
        if (::rename(OSIL::nativePath(previousTaskDirectory()).c_str(),
                     OSIL::nativePath(taskDirectory).c_str()) != 0)
            return;
    }
    // Committed (or never begun): what was kept aside is no task's any more.
    removeLeftover(previousTaskDirectory());
    removeLeftover(previousTaskDataDirectory());
    removeLeftover(stagingDirectory());
    // The record's and the pending record's temporary files.
    OSIL::removeAtomicWriteLeftovers(m_root);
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
        throw TaskLoadError(unopenablePackageText(package.packageFilePath));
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
                    // A folder entry: the folder alone, confined and named like a file's.
                    if (!OSIL::isSafeRelativePath(entry) || entry.find(L'\\') != std::wstring::npos ||
                        OSIL::hasControlCharacters(entry))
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

std::string TaskStorage::unopenablePackageText(const std::wstring& packageFilePath) {
    if (packageFilePath.empty())
        return "unable to open task package (no package file named)";
    return "unable to open task package (" + whyNoArchive(OSIL::nativePath(packageFilePath)) + ")";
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
        if (!OSIL::fileHoldsBytes(OSIL::nativePath(getLastTaskInfoPath()), bytes))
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
    // The record first: once it is gone for good no task is stored, whatever of its folders is left.
    OSIL::deleteFile(getLastTaskInfoPath());
    syncFolder(m_root);
    removeTree(getTaskPackagesDirectory());
    OSIL::createDirectory(getTaskPackagesDirectory() + L"/");
}

std::vector<std::wstring> TaskStorage::listTaskDataFiles(const std::wstring& taskDataFolder) {
    namespace fs = std::filesystem;
    const fs::path top(OSIL::nativePath(taskDataFolder));
    std::vector<std::wstring> files;
    std::error_code error;
    for (fs::recursive_directory_iterator it(top, error), end; !error && it != end; it.increment(error)) {
        if (!it->is_directory(error))
            files.push_back(OSIL::widen(it->path().lexically_relative(top).generic_string()));
    }
    std::sort(files.begin(), files.end());
    return files;
}

std::wstring TaskStorage::taskDataRemovalText(const std::vector<std::wstring>& files) {
    constexpr size_t NAMED = 10;
    if (files.empty())
        return L"the task data held no files";
    std::wstring text = L"removed " + std::to_wstring(files.size()) +
                        (files.size() == 1 ? L" file" : L" files") + L" from the task data: ";
    for (size_t i = 0; i < files.size() && i < NAMED; ++i)
        text += (i == 0 ? L"" : L", ") + files[i];
    if (files.size() > NAMED)
        text += L" and " + std::to_wstring(files.size() - NAMED) + L" more";
    return text;
}

void TaskStorage::resetTaskData() {
    removeTree(getTaskDataDirectory());
    OSIL::createDirectory(getTaskDataDirectory() + L"/");
}

void TaskStorage::removeTaskDirectory(const TaskPackage& package) {
    removeTree(getTaskDirectory(package));
}
