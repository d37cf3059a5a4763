// The task runner's files on disk: the unpacked package the current task runs from, the task's data
// folder and the record of the last package, "__LastTaskInfo__".
#pragma once

#include "LoadableModules/TaskRunner/TaskPackage.h"

#include <cstdint>
#include <string>

// Paths are the root followed by a fixed suffix joined with '/'. Not safe for two threads at once:
// installations, loads and the clean operations must not overlap.
class TaskStorage {
public:
    // Creates the task data folder with its missing parents; the foundation's folder errors leave.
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
    // TaskExecution::TaskLoadError ("unable to open task package", "unable to unzip task package",
    // "unable to open task vad file", "error extracting resource file"); the ZIP reader's and the
    // foundation's errors pass through (an entry name that would leave the folder is one).
    void installTaskPackage(const TaskPackage& package);

    // What a new load does in place of resetTaskPackages, resetTaskData and installTaskPackage:
    // the package is unpacked and checked in the staging folder, and only then are
    // "__LastTaskInfo__", the task data and the old package replaced. False, with nothing changed,
    // when the package file does not exist; errors as installTaskPackage, with nothing changed.
    bool replaceTaskPackage(const TaskPackage& package);

    // Bounds on the sizes that the entries of a package and of its archive claim, as the ZIP
    // reader takes them (0 lifts one); the reader's defaults until set.
    void setSizeLimits(uint64_t maxEntryBytes, uint64_t maxTotalBytes);

    // The first entry name (archive order) whose text from its last '.' is ".vad" in any case;
    // empty when the archive cannot be opened or holds none.
    std::wstring findVadEntryName(const std::wstring& packageFilePath) const;

    // Replaces "__LastTaskInfo__" atomically: six CRLF lines in UTF-8 (primaryKey, spokenName, name,
    // packageFilePath, the flag as 1 or 0, taskFileName). False, the file left as it was, when a
    // field holds a CR or LF or the file cannot be written; never throws.
    bool writeLastTaskInfo(const TaskPackage& package, bool fromCommandLine);
    // The record stored in "__LastTaskInfo__"; the default record when there is none. Never throws.
    void readLastTaskInfo(TaskPackage& package) const;

    // Deletes "__LastTaskInfo__" and everything in "TaskPackages", leaving that folder empty.
    void resetTaskPackages();
    // Deletes everything in the task data folder, leaving it empty.
    void resetTaskData();
    // Deletes the task directory with everything in it.
    void removeTaskDirectory(const TaskPackage& package);

    // The bytes of "__LastTaskInfo__" for a record, false when a field holds a CR or LF; and the
    // record those bytes hold (missing lines leave their fields empty).
    static bool formatLastTaskInfo(const TaskPackage& package, bool fromCommandLine, std::string& bytes);
    static TaskPackage parseLastTaskInfo(const std::string& bytes);

private:
    std::wstring stagingDirectory() const;
    // Unpacks the package into the (fresh) staging folder; false when the file does not exist.
    bool stagePackage(const TaskPackage& package);
    // Puts the staging folder in place of the task directory and removes what was there.
    void commitStaging();

    std::wstring m_root;
    uint64_t m_maxEntryBytes;
    uint64_t m_maxTotalBytes;
};
