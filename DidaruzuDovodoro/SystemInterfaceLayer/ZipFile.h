// A ZIP archive on disk: made from a list of files, opened, listed, and unpacked entry by entry
// or whole. Entries are written confined to the folder given (ZipExtract.h): a name that would
// leave it is refused, and an entry that fails leaves no partial file.
#pragma once

#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace DidaruzuDovodoro {

class ZipFile {
public:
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
    // Writes the entry of exactly that name into the folder, creating the folders of its name:
    // 0 done, 1 not open; throws std::runtime_error when it is missing or cannot be written.
    int extractFile(const std::wstring& entryName, const std::wstring& folder);
    // Writes every entry into the folder; with dropFolders only their file names. 0 done, 1 not
    // open; throws std::runtime_error at the first entry that cannot be written.
    int unzip(const std::wstring& folder, bool dropFolders);
    int close();

private:
    std::string m_path;
    std::vector<std::wstring> m_fileList;
    uint32_t m_codePage;
    void* m_handle = nullptr;
};

} // namespace DidaruzuDovodoro
