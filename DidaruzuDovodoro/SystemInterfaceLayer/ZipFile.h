// A ZIP archive on disk: made from a list of files, opened, listed, and unpacked entry by entry
// or whole; and the table of task versions this system supports. Entries are written confined to
// the folder given (ZipExtract.h): a name that would leave it is refused, and an entry that fails
// leaves no partial file.
#pragma once

#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace DidaruzuDovodoro {

class ZipFile {
public:
    // The bounds of what entries may claim to hold, checked before anything is written.
    static constexpr uint64_t DEFAULT_MAX_ENTRY_BYTES = 256ull << 20;
    static constexpr uint64_t DEFAULT_MAX_TOTAL_BYTES = 1ull << 30;

    // Writes a new archive holding the files in order (deflated, zero dates). Entry names are the
    // whole paths with storeFullPaths, else the part after the last '\' or '/'; stored in the code
    // page. Throws std::invalid_argument for an empty list or an archive that cannot be made, and
    // std::runtime_error (the archive deleted) for a file that cannot be added.
    static std::shared_ptr<ZipFile> create(const std::vector<std::wstring>& files,
                                           const std::string& archivePath, bool storeFullPaths,
                                           uint32_t codePage = OSIL::CODE_PAGE_UTF8);

    ZipFile(std::string archivePath, uint32_t codePage);
    ~ZipFile();
    ZipFile(const ZipFile&) = delete;
    ZipFile& operator=(const ZipFile&) = delete;

    // 0 open (also when it already was), 1 no path or no such file, 2 not a readable archive.
    int open();
    // The entry names (read once per opening); empty when not open. Names over 260 bytes are
    // passed over.
    const std::vector<std::wstring>& getFileList();
    // Entry names are split on both '/' and '\\'; a name with an empty, "." or ".." part, an
    // absolute or drive name, a link entry, a name that is no UTF-8 (in that code page) and an
    // entry claiming more than the bounds allow are refused with the "could not create" or "too
    // large" error. Folders are made part by part below the folder given and never through a link.

    // Writes the entry of exactly that name into the folder, creating the folders of its name:
    // 0 done, 1 not open; throws std::runtime_error when it is missing or cannot be written.
    int extractFile(const std::wstring& entryName, const std::wstring& folder);
    // Writes every entry into the folder; with dropFolders only their file names (folder entries
    // are passed over then). 0 done, 1 not open; throws std::runtime_error. Every entry's name,
    // kind and claimed size are checked before the first is written, so a refused archive writes
    // nothing; a write that fails stops at that entry.
    int unzip(const std::wstring& folder, bool dropFolders);
    int close();

    // Bounds on the claimed size of one entry and on the sum of an unzip's entries; 0 lifts one.
    // The free space of the folder bounds every entry as well.
    void setSizeLimits(uint64_t maxEntryBytes, uint64_t maxTotalBytes);
    // Whether each written entry is synced before it is moved into place (the default); a caller
    // that turns it off syncs what was written itself.
    void setSyncEachEntry(bool sync) { m_syncEachEntry = sync; }

private:
    std::string m_path;
    std::vector<std::wstring> m_fileList;
    uint32_t m_codePage;
    void* m_handle = nullptr;
    uint64_t m_maxEntryBytes = DEFAULT_MAX_ENTRY_BYTES;
    uint64_t m_maxTotalBytes = DEFAULT_MAX_TOTAL_BYTES;
    bool m_syncEachEntry = true;
};

// The supported task versions as comma-separated lists, one per column: task compatibility,
// Python, voice API and application format.
void getTaskCompatibilityVersionLists(std::string& taskCompatibility, std::string& python,
                                      std::string& voiceApi, std::string& applicationFormat);
// The compatibility versions of the Taskloom task type, comma-separated.
void getTaskloomCompatibilityVersionList(std::string& versions);

} // namespace DidaruzuDovodoro
