// The task runner's files on disk: the unpacked package the current task runs from, the task's data
// folder and the record of the last package, "__LastTaskInfo__".
#pragma once

#include "LoadableModules/TaskRunner/include/TaskPackage.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// Paths are the root followed by a fixed suffix joined with '/'. Not safe for two threads at once:
// installations, loads (with their replacements) and the clean operations must not overlap.
class TaskStorage {
public:
    // Finishes what a replacement cut off left (the old task back, or the new one kept), then
    // creates the task data folder with its missing parents; the foundation's folder errors leave.
    explicit TaskStorage(std::wstring root);

    // root + "/TaskData"
    std::wstring getTaskDataDirectory() const;
    // root + "/TaskPackages"
    std::wstring getTaskPackagesDirectory() const;
    // root + "/TaskPackages/TaskDirectory", whatever the record: every package goes there.
    std::wstring getTaskDirectory(const TaskPackage& package) const;
    // root + "/__LastTaskInfo__"
    std::wstring getLastTaskInfoPath() const;

    // Unpacks the record's package file into the task directory: every entry by its file name
    // alone, the last ".vad" entry (any case) as "task.vad", and the entries of "task.vad" whose
    // name holds "resources/" by their path inside it. The package is unpacked into a staging
    // folder first and replaces the task directory only once complete: a package that fails leaves
    // the old one as it was. A missing package file does nothing. Throws
    // TaskExecution::TaskLoadError ("unable to open task package" with its cause, see
    // unopenablePackageText; "unable to unzip task package",
    // "unable to open task vad file", "error extracting resource file"); the ZIP reader's and the
    // foundation's errors pass through (an entry name that would leave the folder is one).
    void installTaskPackage(const TaskPackage& package);

    // One replacement of the stored task, begun by replaceTaskPackage. While it lasts, the new
    // package is in the task directory (and, for a new load, an empty task data folder in place of
    // the old one), the old folders are kept aside, and "__LastTaskInfo__" still names the old
    // package: the new task is built there. commit then makes the new record the stored one in one
    // step. A replacement that ends without its commit (destroyed, or the process cut off) puts the
    // old task back: at once, or when the next storage object is made on the same root.
    class Replacement {
    public:
        // Puts the old task back unless committed; never throws.
        ~Replacement();
        Replacement(const Replacement&) = delete;
        Replacement& operator=(const Replacement&) = delete;

        // The pending record renamed over "__LastTaskInfo__" (the one step that makes the new task
        // the stored one), then the old folders removed. The foundation's FilesystemError when the
        // rename fails: the replacement is then still uncommitted.
        void commit();
        // The files the old task's data folder held when a new load emptied it (listTaskDataFiles);
        // empty when it held none or was kept.
        const std::vector<std::wstring>& removedTaskData() const { return m_removedTaskData; }

    private:
        friend class TaskStorage;
        explicit Replacement(TaskStorage& storage) : m_storage(storage) {}

        TaskStorage& m_storage;
        bool m_committed = false;
        std::vector<std::wstring> m_removedTaskData;
    };

    // What a replacement does with the old task's data folder.
    enum class TaskData { Keep, Reset };

    // What a new load does in place of resetTaskPackages, resetTaskData, installTaskPackage and
    // writeLastTaskInfo, in an order that a cut at any moment leaves either the old task (record,
    // folder and data) or the new one: the package is unpacked and checked in the staging folder
    // with nothing stored changed, the record (with the flag) waits beside "__LastTaskInfo__",
    // and the folders trade places. Empty, with nothing changed, when the package file does not
    // exist; errors as installTaskPackage, with nothing changed, and TaskExecution::TaskLoadError
    // "task package record holds a line end" when the record cannot be stored.
    std::unique_ptr<Replacement> replaceTaskPackage(const TaskPackage& record, bool fromCommandLine,
                                                    TaskData data);

    // Whether the task directory holds an unpacked package (a folder with anything in it).
    bool holdsTaskDirectory() const;

    // Bounds on the sizes that the entries of a package and of its archive claim, as the ZIP
    // reader takes them (0 lifts one); the reader's defaults until set.
    void setSizeLimits(uint64_t maxEntryBytes, uint64_t maxTotalBytes);

    // "unable to open task package (<path>: <why>)": why the file cannot be opened as a ZIP
    // archive (the OS's reason, a folder, an empty file, not a ZIP archive, a truncated one).
    static std::string unopenablePackageText(const std::wstring& packageFilePath);

    // The first entry name (archive order) whose text from its last '.' is ".vad" in any case;
    // empty when the archive cannot be opened or holds none.
    std::wstring findVadEntryName(const std::wstring& packageFilePath) const;

    // Replaces "__LastTaskInfo__" atomically: six CRLF lines in UTF-8 (primaryKey, spokenName, name,
    // packageFilePath, the flag as 1 or 0, taskFileName). False, the file left as it was, when a
    // field holds a CR or LF or the file cannot be written; never throws.
    bool writeLastTaskInfo(const TaskPackage& package, bool fromCommandLine);
    // The record stored in "__LastTaskInfo__"; the default record when there is none. Never throws.
    void readLastTaskInfo(TaskPackage& package) const;

    // Deletes "__LastTaskInfo__" (first, and for good before anything else goes) and everything in
    // "TaskPackages", leaving that folder empty.
    void resetTaskPackages();
    // Deletes everything in the task data folder, leaving it empty.
    void resetTaskData();

    // The files below a task data folder (its folders are not named), relative to it with '/',
    // sorted; empty when it holds none or cannot be read.
    static std::vector<std::wstring> listTaskDataFiles(const std::wstring& taskDataFolder);
    // What emptying a task data folder that held the files removed, for a log line or a tool:
    // "removed 2 files from the task data: picks.txt, shift/log.txt", at most 10 names and then
    // "and N more"; "the task data held no files". Names in log lines go through
    // loggablePeerText where they are logged.
    static std::wstring taskDataRemovalText(const std::vector<std::wstring>& files);
    // Deletes the task directory with everything in it.
    void removeTaskDirectory(const TaskPackage& package);

    // The bytes of "__LastTaskInfo__" for a record, false when a field holds a CR or LF; and the
    // record those bytes hold (missing lines leave their fields empty).
    static bool formatLastTaskInfo(const TaskPackage& package, bool fromCommandLine, std::string& bytes);
    static TaskPackage parseLastTaskInfo(const std::string& bytes);

private:
    std::wstring stagingDirectory() const;
    // Where a replacement keeps the old task directory and the old data folder.
    std::wstring previousTaskDirectory() const;
    std::wstring previousTaskDataDirectory() const;
    // The record of a replacement under way, renamed over "__LastTaskInfo__" by its commit.
    std::wstring pendingLastTaskInfoPath() const;
    // Unpacks the package into the (fresh) staging folder; false when the file does not exist.
    bool stagePackage(const TaskPackage& package);
    // Puts the staging folder in place of the task directory and removes what was there.
    void commitStaging();
    // Finishes what a replacement cut off left: with its record still pending the old task goes
    // back, else what was kept aside goes.
    void recoverInterruptedReplacement();
    // The old task directory and data folder back in place, the pending record last; a failure
    // leaves the record pending for the next storage object to finish. Never throws.
    void restorePreviousTask() noexcept;

    std::wstring m_root;
    uint64_t m_maxEntryBytes;
    uint64_t m_maxTotalBytes;
};
