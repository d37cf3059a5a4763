// ZIP archives through minizip: writing with its zip half, reading through the foundation's
// reader and confined entry writer.
#include "DidaruzuDovodoro/SystemInterfaceLayer/ZipFile.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/FileSystem.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/TextEscape.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/ZipExtract.h"

#include <minizip/unzip.h>
#include <minizip/zip.h>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <stdexcept>
#include <string_view>

namespace DidaruzuDovodoro {

namespace {

// Creates zip archives from lists of files, lists and extracts the entries of existing ones, and
// builds comma-separated version lists. An archive must be opened before it is listed or
// extracted; closing it drops the handle and the cached names. Extraction first turns an entry's
// stored name into a plan: a refusal by exception, a path below the target folder, or nothing to
// write. Only then are folders made and data written under the size limits. Both passes of unzip
// share this planning, so an entry refused by it stops the call before anything is written.
constexpr size_t CHUNK_BYTES = 4096;
// Longer names are passed over by getFileList and unzip, while extractFile still finds them up to
// MAX_NAME_BYTES.
constexpr size_t MAX_LISTED_NAME_BYTES = 260;
constexpr size_t MAX_NAME_BYTES = 4096;

// A slash is looked for only when the path holds no backslash. Without storeFullPaths, both
// data\a.txt and data/a.txt are stored as a.txt.
std::wstring entryNameOf(const std::wstring& path, bool storeFullPaths) {
    if (storeFullPaths)
        return path;
    size_t cut = path.find_last_of(L'\\');
    if (cut == std::wstring::npos)
        cut = path.find_last_of(L'/');
    return cut == std::wstring::npos ? path : path.substr(cut + 1);
}

// Adds one file as a deflated entry of the open archive. On false the caller must discard the
// archive, since part of the entry may already be in it.
bool addFile(zipFile zip, const std::wstring& path, bool storeFullPaths, uint32_t codePage) {
    const std::string native = OSIL::nativePath(path);
    std::FILE* file = std::fopen(native.c_str(), "rb");
    if (file == nullptr)
        return false;
    const std::string name = OSIL::narrow(entryNameOf(path, storeFullPaths), codePage);
    zip_fileinfo info{};
    if (zipOpenNewFileInZip(zip, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                            Z_DEFAULT_COMPRESSION) != ZIP_OK) {
        std::fclose(file);
        return false;
    }
    char buffer[CHUNK_BYTES];
    bool ok = true;
    for (;;) {
        const size_t n = std::fread(buffer, 1, sizeof buffer, file);
        if (n > 0 && zipWriteInFileInZip(zip, buffer, static_cast<unsigned>(n)) != ZIP_OK) {
            ok = false;
            break;
        }
        // A short read is either the end of the file or an error, and only the stream's flags tell
        // which. A file of exactly 8192 bytes takes two full reads and a third of 0 bytes that
        // ends the loop here.
        if (n < sizeof buffer) {
            ok = std::feof(file) != 0 && std::ferror(file) == 0;
            break;
        }
    }
    std::fclose(file);
    // The close comes first in the condition so that the entry is finished in minizip even when
    // copying failed; the caller closes the whole archive next.
    return zipCloseFileInZip(zip) == ZIP_OK && ok;
}

// An empty folder stays empty and stands for the current directory; adding a slash would turn it
// into the root.
std::wstring destinationFolder(const std::wstring& folder) {
    if (folder.empty() || folder.back() == L'\\' || folder.back() == L'/')
        return folder;
    return folder + L'/';
}

std::string failure(const std::string& operation, const std::string& what, const std::string& name) {
    return "DidaruzuDovodoro::ZipFile::" + operation + ": " + what + " " + name;
}

// The parts of a stored name split on both separators; empty when the name may not be joined to
// a folder: an empty, "." or ".." part, an absolute or drive name, a control character (NUL, C0,
// DEL, C1 of the name as the code page reads it), or (in UTF-8) bytes that are no UTF-8. Trailing
// separators (a folder entry) leave no empty part.
std::vector<std::string> safeParts(const std::string& stored, uint32_t codePage) {
    std::vector<std::string> parts;
    if (stored.empty() || !OSIL::isSafeRelativePath(stored) ||
        OSIL::hasControlCharacters(std::wstring_view(OSIL::widen(stored, codePage))))
        return parts;
    // Bytes that are no valid UTF-8 do not survive the trip to wide characters and back, so a
    // difference gives them away.
    if (codePage == OSIL::CODE_PAGE_UTF8 && OSIL::narrow(OSIL::widen(stored)) != stored)
        return parts;
    std::string_view rest = stored;
    while (!rest.empty() && (rest.back() == '/' || rest.back() == '\\'))
        rest.remove_suffix(1);
    // For "a/b" the parts are cut at 0 to 1 and 2 to 3, then start becomes 4 and the loop ends.
    // For "a//b" the second part is empty and the whole name is refused. The test is <= so that a
    // name of separators alone, trimmed to nothing, still yields one empty part and is refused
    // too.
    for (size_t start = 0; start <= rest.size();) {
        const size_t end = std::min(rest.find_first_of("/\\", start), rest.size());
        const std::string_view part = rest.substr(start, end - start);
        if (part.empty() || part == "." || part == "..") {
            parts.clear();
            return parts;
        }
        parts.emplace_back(part);
        start = end + 1;
    }
    return parts;
}

// What one entry becomes: the path below the folder (parts joined by '/'), or nothing to write.
struct Planned {
    std::string shown;    // the name in messages, its control characters escaped
    std::string relative; // empty: passed over
};

// Decides from the header alone what becomes of an entry and touches no file, which is why unzip
// can run it over the whole archive beforehand. An entry that may not be written throws; an empty
// relative path means it is skipped without error.
Planned planEntry(const OSIL::ZipEntryInfo& info, uint32_t codePage, bool dropFolders, uint64_t maxEntryBytes,
                  const std::string& operation) {
    Planned plan;
    plan.shown = OSIL::narrow(OSIL::widen(info.name, codePage));
    // unzip names the output name in its messages: the part after the last separator when the
    // folders are dropped.
    const size_t cut = plan.shown.find_last_of("/\\");
    // "docs/a.txt" is shown as "a.txt", but "docs/" keeps its full text because nothing follows
    // its last separator.
    if (dropFolders && cut != std::string::npos && cut + 1 < plan.shown.size())
        plan.shown = plan.shown.substr(cut + 1);
    plan.shown = OSIL::escapeControlCharacters(plan.shown);
    const std::vector<std::string> parts = safeParts(info.name, codePage);
    // Comes before the folder and dropFolders cases, so a bad name or a symbolic link is refused
    // even where the folders would be dropped.
    if (parts.empty() || info.isSymbolicLink)
        throw std::runtime_error(failure(operation, "could not create", plan.shown));
    if (info.isDirectory) {
        if (dropFolders)
            return plan; // nothing of it is kept
        throw std::runtime_error(failure(operation, "could not create", plan.shown));
    }
    // Relies on the size the header declares; writeCurrentZipEntry later holds the actual data to
    // that same size. A limit of 0 means none.
    if (maxEntryBytes != 0 && info.declaredSize > maxEntryBytes)
        throw std::runtime_error(failure(operation, "too large", plan.shown));
    if (dropFolders) {
        plan.relative = parts.back();
        return plan;
    }
    // Joining with '/' also evens out the separators: a stored "a\b/c.txt" becomes "a/b/c.txt",
    // the form makeConfinedFolders splits on.
    for (const std::string& part : parts)
        plan.relative += (plan.relative.empty() ? "" : "/") + part;
    return plan;
}

// Makes the folders of relative below base one by one, refusing any that is a link or no folder.
// False when one cannot be made: reason is the OS's, or empty for a link or a file in the way.
bool makeConfinedFolders(const std::string& base, const std::string& relative, OSIL::OsReason& reason) {
    // For "a/b/c.txt" the cuts fall at 1 and 3, so "a" and then "a/b" are made; the last part is
    // the file itself and is left alone. A parent has to exist and be checked before its child is
    // made.
    for (size_t cut = relative.find('/'); cut != std::string::npos; cut = relative.find('/', cut + 1)) {
        const std::string folder = OSIL::joinConfined(base, relative.substr(0, cut));
        if (::mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST) {
            reason = {errno, folder};
            return false;
        }
        struct stat info {};
        // lstat does not follow links, so a link that points to a folder is seen as a link and
        // refused below. mkdir alone would report it as EEXIST, just like a real folder.
        if (::lstat(folder.c_str(), &info) != 0) {
            reason = {errno, folder};
            return false;
        }
        // reason stays empty here, which makes throwEntryError raise a plain runtime_error without
        // an OS cause.
        if (!S_ISDIR(info.st_mode))
            return false;
    }
    return true;
}

// The refusal of an entry; one that an OS call failed for carries its reason (and keeps it as the
// thread's).
[[noreturn]] void throwEntryError(const std::string& text, const OSIL::OsReason& reason) {
    if (reason.err == 0)
        throw std::runtime_error(text);
    // The two-argument osErrorFromErrno both maps the errno value and stores it with its path as
    // the thread's reason.
    throw OSIL::FilesystemError(text, OSIL::osErrorFromErrno(reason.err, reason.path), reason);
}

// Writes the archive's current entry (already located) to base + plan.relative.
void writeEntry(void* zip, const OSIL::ZipEntryInfo& info, const std::wstring& folder, const Planned& plan,
                uint64_t maxEntryBytes, bool syncEntry, const std::string& operation) {
    const std::string base = OSIL::nativePath(folder);
    // An empty base is the current directory, which needs no creating.
    if (!base.empty())
        OSIL::createDirectory(folder);
    OSIL::OsReason folderReason;
    if (!makeConfinedFolders(base, plan.relative, folderReason))
        throwEntryError(failure(operation, "could not create", plan.shown), folderReason);
    const std::string target = OSIL::joinConfined(base, plan.relative);
    // writeCurrentZipEntry expects the entry opened and closes it itself, so no close follows in
    // this function.
    if (unzOpenCurrentFile(static_cast<unzFile>(zip)) != UNZ_OK)
        throw std::runtime_error(failure(operation, "could not extract", plan.shown));
    const std::string freeSpaceFolder = base.empty() ? std::string(".") : base;
    uint64_t bound = OSIL::freeBytesAt(freeSpaceFolder);
    // The smaller of free space and entry limit applies, and 0 on either side means that side sets
    // no bound. With 500 bytes free and a limit of 200 the bound is 200; with a limit of 0 it is
    // 500 and counts as bound by free space, which decides the error raised for TooLarge.
    const bool boundByFreeSpace = !(maxEntryBytes != 0 && (bound == 0 || maxEntryBytes < bound));
    if (!boundByFreeSpace)
        bound = maxEntryBytes;
    const auto result =
        OSIL::writeCurrentZipEntry(zip, target, info.declaredSize, bound, CHUNK_BYTES, syncEntry);
    const OSIL::OsReason reason{static_cast<int>(result.osError),
                                result.osError != 0 ? target : std::string()};
    switch (result.status) {
    case OSIL::ZipEntryStatus::Ok:
        return;
    case OSIL::ZipEntryStatus::OpenFailed:
        throwEntryError(failure(operation, "could not create", plan.shown), reason);
    case OSIL::ZipEntryStatus::TooLarge:
        // Larger than the folder's free space: the disk is full for it.
        throwEntryError(failure(operation, "too large", plan.shown),
                        boundByFreeSpace ? OSIL::OsReason{ENOSPC, freeSpaceFolder} : OSIL::OsReason());
    // Failures in reading, size, writing, closing and renaming share one message; the OS reason,
    // where there is one, tells them apart.
    default:
        throwEntryError(failure(operation, "error extracting", plan.shown), reason);
    }
}

} // namespace

// Builds the archive on disk and returns an object for it that is not opened yet; open() has to be
// called before listing or extracting. If a file cannot be added or the final close fails, the
// archive is removed, so that no partial one stays behind.
std::shared_ptr<ZipFile> ZipFile::create(const std::vector<std::wstring>& files,
                                         const std::string& archivePath, bool storeFullPaths,
                                         uint32_t codePage) {
    if (files.empty())
        throw std::invalid_argument("DidaruzuDovodoro::ZipFile::create: cannot create empty ZIP");
    zipFile zip = zipOpen(archivePath.c_str(), APPEND_STATUS_CREATE);
    if (zip == nullptr)
        throw std::invalid_argument("DidaruzuDovodoro::ZipFile::create: creation failed for " + archivePath);
    for (const std::wstring& file : files) {
        if (!addFile(zip, file, storeFullPaths, codePage)) {
            // The handle is released before the file is removed; the result does not matter, as
            // the archive is discarded anyway.
            zipClose(zip, nullptr);
            std::remove(archivePath.c_str());
            throw std::runtime_error("DidaruzuDovodoro::ZipFile::create: could not add " +
                                     OSIL::narrow(file) + " to " + archivePath);
        }
    }
    // zipClose writes the central directory, without which the archive cannot be read, so its
    // failure counts as a failure of the whole creation.
    if (zipClose(zip, nullptr) != ZIP_OK) {
        std::remove(archivePath.c_str());
        throw std::runtime_error("DidaruzuDovodoro::ZipFile::create: could not close " + archivePath);
    }
    return std::make_shared<ZipFile>(archivePath, codePage);
}

ZipFile::ZipFile(std::string archivePath, uint32_t codePage)
    : m_path(std::move(archivePath)), m_codePage(codePage) {}

ZipFile::~ZipFile() {
    if (m_handle != nullptr)
        close();
}

// Returns 0 when the archive is open, including when it already was, 1 for an empty path or a
// missing file, and 2 for a file that exists but could not be opened as an archive.
int ZipFile::open() {
    if (m_handle != nullptr)
        return 0;
    if (m_path.empty())
        return 1;
    m_handle = OSIL::openZipArchive(m_path);
    if (m_handle != nullptr)
        return 0;
    return OSIL::fileExists(OSIL::widen(m_path)) ? 2 : 1;
}

// The names are read once and kept until close(), which empties the list behind the returned
// reference. Without an open archive the list is returned as it stands.
const std::vector<std::wstring>& ZipFile::getFileList() {
    if (!m_fileList.empty() || m_handle == nullptr)
        return m_fileList;
    unzFile zip = static_cast<unzFile>(m_handle);
    for (int status = unzGoToFirstFile(zip); status == UNZ_OK; status = unzGoToNextFile(zip)) {
        OSIL::ZipEntryInfo info;
        if (!OSIL::currentZipEntryInfo(zip, info, MAX_NAME_BYTES))
            break;
        if (info.name.size() <= MAX_LISTED_NAME_BYTES)
            m_fileList.push_back(OSIL::widen(info.name, m_codePage));
    }
    return m_fileList;
}

// Returns 1 when the archive is not open and 0 once the entry is written; an entry that is not
// found or is refused throws instead.
int ZipFile::extractFile(const std::wstring& entryName, const std::wstring& folder) {
    const std::wstring destination = destinationFolder(folder);
    if (m_handle == nullptr)
        return 1;
    // The wanted name is converted to the archive's code page and compared byte for byte with the
    // stored one, so case and separators must match exactly.
    const std::string wanted = OSIL::narrow(entryName, m_codePage);
    unzFile zip = static_cast<unzFile>(m_handle);
    for (int status = unzGoToFirstFile(zip); status == UNZ_OK; status = unzGoToNextFile(zip)) {
        OSIL::ZipEntryInfo info;
        if (!OSIL::currentZipEntryInfo(zip, info, MAX_NAME_BYTES))
            break;
        if (info.name == wanted) {
            // With dropFolders false, planEntry either throws or gives a path, so relative needs
            // no test for being empty here.
            const Planned plan = planEntry(info, m_codePage, false, m_maxEntryBytes, "extractFile");
            writeEntry(zip, info, destination, plan, m_maxEntryBytes, m_syncEachEntry, "extractFile");
            return 0;
        }
    }
    throw std::runtime_error(
        failure("extractFile", "could not find", OSIL::escapeControlCharacters(OSIL::narrow(entryName))));
}

// Goes through the archive twice: the first pass plans each entry and adds up the sizes, the
// second writes. An error while writing still leaves the entries written before it in place.
int ZipFile::unzip(const std::wstring& folder, bool dropFolders) {
    const std::wstring destination = destinationFolder(folder);
    if (m_handle == nullptr)
        return 1;
    unzFile zip = static_cast<unzFile>(m_handle);
    // Every entry is judged before the first is written.
    uint64_t total = 0;
    for (int status = unzGoToFirstFile(zip); status == UNZ_OK; status = unzGoToNextFile(zip)) {
        OSIL::ZipEntryInfo info;
        if (!OSIL::currentZipEntryInfo(zip, info, MAX_NAME_BYTES))
            break;
        if (info.name.size() > MAX_LISTED_NAME_BYTES)
            continue;
        // Entries that will not be written, such as folders when dropFolders is set, do not count
        // towards the total.
        if (planEntry(info, m_codePage, dropFolders, m_maxEntryBytes, "unzip").relative.empty())
            continue;
        total += info.declaredSize;
        if (m_maxTotalBytes != 0 && total > m_maxTotalBytes)
            throw std::runtime_error(failure("unzip", "too large", m_path));
    }
    for (int status = unzGoToFirstFile(zip); status == UNZ_OK; status = unzGoToNextFile(zip)) {
        OSIL::ZipEntryInfo info;
        if (!OSIL::currentZipEntryInfo(zip, info, MAX_NAME_BYTES))
            break;
        if (info.name.size() > MAX_LISTED_NAME_BYTES)
            continue;
        // Planned again rather than kept from the first pass; the arguments are the same, so the
        // outcome is too.
        const Planned plan = planEntry(info, m_codePage, dropFolders, m_maxEntryBytes, "unzip");
        if (!plan.relative.empty())
            writeEntry(zip, info, destination, plan, m_maxEntryBytes, m_syncEachEntry, "unzip");
    }
    return 0;
}

int ZipFile::close() {
    if (m_handle != nullptr)
        unzClose(static_cast<unzFile>(m_handle));
    m_handle = nullptr;
    m_fileList.clear();
    return 0;
}

// A limit of 0 switches that check off. The total applies to one unzip call; extractFile looks at
// the entry limit alone.
void ZipFile::setSizeLimits(uint64_t maxEntryBytes, uint64_t maxTotalBytes) {
    m_maxEntryBytes = maxEntryBytes;
    m_maxTotalBytes = maxTotalBytes;
}

namespace {

// Columns: task compatibility, Python, voice API, application format.
constexpr const char* VERSION_TABLE[][4] = {
    {"1.0", "3.1", "1.0", "1.0"}, {"1.1", "3.1", "1.1", "1.0"}, {"1.2", "3.1", "1.2", "1.0"},
    {"2.0", "3.1", "2.0", "1.0"}, {"3.0", "3.6", "3.0", "1.0"},
};
// Row numbers into VERSION_TABLE, so each must stay below its number of rows.
constexpr int SUPPORTED_ROWS[] = {0, 1, 2, 3, 4};

constexpr const char* TASKLOOM_VERSIONS[] = {"4.0", "7.1", "7.2", "7.3", "8.2", "8.3", "8.4", "8.5", "9.0"};
constexpr int SUPPORTED_TASKLOOM_ROWS[] = {0, 1, 2, 3, 4, 5, 6, 7, 8};

} // namespace

// Repeated values are kept, so the nth item of each list belongs to the same table row: python
// becomes "3.1,3.1,3.1,3.1,3.6", and its fifth item goes with task compatibility 3.0.
void getTaskCompatibilityVersionLists(std::string& taskCompatibility, std::string& python,
                                      std::string& voiceApi, std::string& applicationFormat) {
    std::string* columns[] = {&taskCompatibility, &python, &voiceApi, &applicationFormat};
    for (std::string* column : columns)
        column->clear();
    for (const int row : SUPPORTED_ROWS) {
        for (int column = 0; column < 4; ++column) {
            // The first row is recognised by its number, so the separators come out right only
            // while no row is listed twice.
            if (row != SUPPORTED_ROWS[0])
                columns[column]->push_back(',');
            columns[column]->append(VERSION_TABLE[row][column]);
        }
    }
}

void getTaskloomCompatibilityVersionList(std::string& versions) {
    versions.clear();
    for (const int row : SUPPORTED_TASKLOOM_ROWS) {
        if (row != SUPPORTED_TASKLOOM_ROWS[0])
            versions.push_back(',');
        versions.append(TASKLOOM_VERSIONS[row]);
    }
}

} // namespace DidaruzuDovodoro
