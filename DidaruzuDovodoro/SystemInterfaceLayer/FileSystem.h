// File and folder functions of the OS layer: existence, creation along a path, copies, moves,
// tree deletion, listings, path pieces, the program's own file, crash-safe writes, confinement.
#pragma once

#include "DidaruzuDovodoro/SystemInterfaceLayer/OsError.h"

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace DidaruzuDovodoro::OSIL {

// Failure of a file function; carries the OS error code (the calling thread's last one unless given)
// and, when an OS call failed, the OS's reason, which the message then ends with (withOsReason).
class FilesystemError : public std::runtime_error {
public:
    explicit FilesystemError(const std::string& message);
    FilesystemError(const std::string& message, uint32_t errorCode);
    FilesystemError(const std::string& message, uint32_t errorCode, const OsReason& reason);
    uint32_t getErrorCode() const noexcept { return m_errorCode; }
    const OsReason& getOsReason() const noexcept { return m_reason; }

private:
    uint32_t m_errorCode;
    OsReason m_reason;
};

// A file that could not be created; carries its path (UTF-8) as well.
class FileCreationError : public FilesystemError {
public:
    FileCreationError(const std::string& message, const std::string& path);
    FileCreationError(const std::string& message, uint32_t errorCode, const std::string& path);
    const std::string& getPath() const noexcept { return m_path; }

private:
    std::string m_path;
};

// Wide-path functions. Paths use '/'; '\' is accepted as a separator as well.

// True when a file or folder exists; one trailing separator is ignored; an empty path counts as existing.
bool fileExists(const std::wstring& path);
// Creates every missing folder up to the last separator (a folder path ends with one). False when a
// folder could not be made for lack of access or because a file holds its name.
bool createDirectory(const std::wstring& path);
// Copies one file over the destination (made writable first), creating the destination's folders.
void copyFile(const std::wstring& source, const std::wstring& destination);
// Moves one file over the destination, creating the destination's folders.
void moveFile(const std::wstring& source, const std::wstring& destination);
// Deletes one file; a missing file or folder is no error.
void deleteFile(const std::wstring& path);
// Copies a tree; files that exist in the destination are kept.
void copyDirectoryTree(const std::wstring& source, const std::wstring& destination);
// Deletes every file below the folder; with removeDirectories also the folders, this one included.
// False when the folder itself was to be removed and did not exist.
bool deleteDirectoryContents(const std::wstring& directory, bool removeDirectories);
// deleteDirectoryContents(getDirectoryOf(path), true).
bool deleteDirectoryTree(const std::wstring& path);
// Deletes every file and sub-folder of the folder getDirectoryOf(path); the folder itself only with
// removeDirectory. A folder that does not exist is no error.
bool deleteDirectoryTree(const std::wstring& path, bool removeDirectory);
// deleteDirectoryContents(getDirectoryOf(path), false).
void deleteDirectoryFiles(const std::wstring& path);
// A folder without its trailing separator, the folder of a file, or a missing path unchanged.
std::wstring getDirectoryOf(const std::wstring& path);
// Names of the files (not folders) in directory matching the wildcard pattern, without case.
void getDirectoryListing(const std::wstring& directory, std::vector<std::wstring>& names,
                         const std::wstring& pattern);
// Text after the last '/' (or, without one, after the last '\'); stripExtension cuts at the last '.'.
std::wstring getFileName(const std::wstring& path, bool stripExtension = false);
// True for "/x", "\x" and "C:\x" forms.
bool isAbsolutePath(const std::wstring& path);
// The running program's folder, ending with '/', and its file name.
std::wstring getExeDirectory();
std::wstring getExeName();
// Size of a file (low 32 bits); failures throw std::runtime_error.
uint32_t getFileSizeInBytes(const std::wstring& path);
std::wstring getCurrentDirectory();

// The path as the OS takes it: UTF-8 with '\' turned into '/'.
std::string nativePath(const std::wstring& path);
std::string nativePath(const std::string& path);

// Replaces the file's content so that a crash leaves either the old or the new content: a temporary
// file in the same folder, fsync, rename, fsync of the folder. The folder must exist.
// The file keeps the permissions of the one it replaces; with mode, it gets exactly those
// permission bits instead, the temporary file already from its creation.
void writeFileAtomically(const std::wstring& path, std::string_view bytes);
void writeFileAtomically(const std::string& path, std::string_view bytes);
void writeFileAtomically(const std::wstring& path, std::string_view bytes, unsigned mode);
void writeFileAtomically(const std::string& path, std::string_view bytes, unsigned mode);

// Removes the temporary files that writers into the folder left when their process was killed
// (".<name>.<pid>.<n>.tmp", the process no longer running; one another user runs counts as
// running): those of atomic writes and of files streamed under a name of tempPathBeside. A
// process's first such file in a folder does this by itself; a start that may write nothing
// there (the owner of the folder's files, a reader that starts from them) calls it first.
void removeAtomicWriteLeftovers(const std::string& folder);
void removeAtomicWriteLeftovers(const std::wstring& folder);

// The name a file streamed beside target has until commitWrittenFile (or FILESYS_replaceFile)
// puts it in target's place: a new ".<name>.<pid>.<n>.tmp" in target's folder, the form of the
// atomic writes' temporary files, so that removeAtomicWriteLeftovers removes it once its writer
// is dead. A process's first name in a folder first removes what dead writers left there.
std::string tempPathBeside(const std::string& target);
std::wstring tempPathBeside(const std::wstring& target);

// Puts a file written in full (beside target, on the same file system) in target's place the same
// way: fsync of the written file, rename over target, fsync of the folder. False, with the OS's
// reason kept as the thread's, when a step fails; the written file is then the caller's to remove.
bool commitWrittenFile(const std::string& written, const std::string& target);

// Reads a whole regular file into content (appended). Missing: no such file (or a folder on its
// path is missing); Unreadable: it exists but is no regular file or a read failed. The OS's
// reason of either is kept as the thread's.
enum class FileReadResult { Ok, Missing, Unreadable };
FileReadResult readWholeFile(const std::string& path, std::string& content);

// Whether the file is readable and holds exactly these bytes: lets writers skip a rewrite.
bool fileHoldsBytes(const std::string& path, std::string_view bytes);

// Whether a name from outside stays inside a folder when joined to it: not empty, not absolute, no
// drive letter, no ".." component (both separators split). Checks the text only, not links.
bool isSafeRelativePath(std::wstring_view relative);
bool isSafeRelativePath(std::string_view relative);
// base, a '/', then the components of relative joined by '/'; throws std::invalid_argument when
// relative is not a safe relative path.
std::wstring joinConfined(const std::wstring& base, std::wstring_view relative);
std::string joinConfined(const std::string& base, std::string_view relative);

// Narrow-path functions over the C library.

struct FileInfo {
    enum : uint32_t { TYPE_UNKNOWN = 0, TYPE_FILE = 1, TYPE_DIRECTORY = 2 };
    std::string name;  // the path examined
    uint32_t size = 0; // 0 unless a regular file
    uint32_t type = TYPE_UNKNOWN;
};

// first, a '/' when first is not empty and does not end with one, then second.
std::string joinPath(const std::string& first, const std::string& second);
// The functions below that answer false keep the OS's reason as the thread's (getLastOsReason).
// Copies the bytes in chunks of 4096; false when either file cannot be opened.
bool copyFileBytes(const std::string& source, const std::string& destination);
bool makeDirectory(const std::string& path);
bool removeFile(const std::string& path);
// Entries (files and folders, without "." and "..") matching joinPath(directory, pattern); an empty
// pattern matches every entry.
std::vector<std::string> listDirectory(const std::string& directory, const std::string& pattern);
bool removeDirectoryContents(const std::string& directory);
bool removeDirectoryTree(const std::string& directory);
bool getFileInfo(const std::string& path, FileInfo* info);
// Pieces between '/' and '\', empty pieces left out.
std::vector<std::string> splitPath(const std::string& path);

} // namespace DidaruzuDovodoro::OSIL
