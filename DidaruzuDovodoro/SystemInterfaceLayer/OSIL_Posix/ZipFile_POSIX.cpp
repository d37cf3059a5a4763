// ZIP archives through minizip: writing with its zip half, reading through the foundation's
// reader and confined entry writer.
#include "DidaruzuDovodoro/SystemInterfaceLayer/ZipFile.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/FileSystem.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/ZipExtract.h"

#include <minizip/unzip.h>
#include <minizip/zip.h>

#include <cstdio>
#include <stdexcept>

namespace DidaruzuDovodoro {

namespace {

constexpr size_t CHUNK_BYTES = 4096;
constexpr size_t MAX_LISTED_NAME_BYTES = 260;
constexpr size_t MAX_NAME_BYTES = 4096;

std::wstring entryNameOf(const std::wstring& path, bool storeFullPaths) {
    if (storeFullPaths)
        return path;
    size_t cut = path.find_last_of(L'\\');
    if (cut == std::wstring::npos)
        cut = path.find_last_of(L'/');
    return cut == std::wstring::npos ? path : path.substr(cut + 1);
}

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
        if (n < sizeof buffer) {
            ok = std::feof(file) != 0 && std::ferror(file) == 0;
            break;
        }
    }
    std::fclose(file);
    return zipCloseFileInZip(zip) == ZIP_OK && ok;
}

std::wstring destinationFolder(const std::wstring& folder) {
    if (folder.empty() || folder.back() == L'\\' || folder.back() == L'/')
        return folder;
    return folder + L'/';
}

// Writes the archive's current entry (already located) to folder + outputName.
void writeEntry(void* zip, const OSIL::ZipEntryInfo& info, const std::wstring& folder,
                const std::wstring& outputName, const std::string& operation) {
    const std::string shown = OSIL::narrow(outputName);
    if (!OSIL::isSafeZipEntryName(OSIL::narrow(outputName)) || info.isSymbolicLink || info.isDirectory)
        throw std::runtime_error("DidaruzuDovodoro::ZipFile::" + operation + ": could not create " + shown);
    const size_t cut = outputName.find_last_of(L'/');
    OSIL::createDirectory(folder +
                          (cut == std::wstring::npos ? std::wstring() : outputName.substr(0, cut + 1)));
    if (unzOpenCurrentFile(static_cast<unzFile>(zip)) != UNZ_OK)
        throw std::runtime_error("DidaruzuDovodoro::ZipFile::" + operation + ": could not extract " + shown);
    const std::string target = OSIL::nativePath(folder + outputName);
    const std::string targetFolder = OSIL::nativePath(folder.empty() ? std::wstring(L".") : folder);
    const auto result = OSIL::writeCurrentZipEntry(zip, target, info.declaredSize,
                                                   OSIL::freeBytesAt(targetFolder), CHUNK_BYTES);
    switch (result.status) {
    case OSIL::ZipEntryStatus::Ok:
        return;
    case OSIL::ZipEntryStatus::OpenFailed:
        throw std::runtime_error("DidaruzuDovodoro::ZipFile::" + operation + ": could not create " + shown);
    default:
        throw std::runtime_error("DidaruzuDovodoro::ZipFile::" + operation + ": error extracting " + shown);
    }
}

} // namespace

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
            zipClose(zip, nullptr);
            std::remove(archivePath.c_str());
            throw std::runtime_error("DidaruzuDovodoro::ZipFile::create: could not add " +
                                     OSIL::narrow(file) + " to " + archivePath);
        }
    }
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

int ZipFile::extractFile(const std::wstring& entryName, const std::wstring& folder) {
    const std::wstring destination = destinationFolder(folder);
    if (m_handle == nullptr)
        return 1;
    const std::string wanted = OSIL::narrow(entryName, m_codePage);
    unzFile zip = static_cast<unzFile>(m_handle);
    for (int status = unzGoToFirstFile(zip); status == UNZ_OK; status = unzGoToNextFile(zip)) {
        OSIL::ZipEntryInfo info;
        if (!OSIL::currentZipEntryInfo(zip, info, MAX_NAME_BYTES))
            break;
        if (info.name == wanted) {
            writeEntry(zip, info, destination, OSIL::widen(info.name, m_codePage), "extractFile");
            return 0;
        }
    }
    throw std::runtime_error("DidaruzuDovodoro::ZipFile::extractFile: could not find " +
                             OSIL::narrow(entryName));
}

int ZipFile::unzip(const std::wstring& folder, bool dropFolders) {
    const std::wstring destination = destinationFolder(folder);
    if (m_handle == nullptr)
        return 1;
    unzFile zip = static_cast<unzFile>(m_handle);
    for (int status = unzGoToFirstFile(zip); status == UNZ_OK; status = unzGoToNextFile(zip)) {
        OSIL::ZipEntryInfo info;
        if (!OSIL::currentZipEntryInfo(zip, info, MAX_NAME_BYTES))
            break;
        if (info.name.size() > MAX_LISTED_NAME_BYTES)
            continue;
        std::wstring name = OSIL::widen(info.name, m_codePage);
        if (dropFolders && info.isDirectory)
            continue; // nothing of it is kept
        if (dropFolders) {
            size_t cut = name.find_last_of(L'/');
            if (cut == std::wstring::npos)
                cut = name.find_last_of(L'\\');
            if (cut != std::wstring::npos)
                name = name.substr(cut + 1);
        }
        writeEntry(zip, info, destination, name, "unzip");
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

} // namespace DidaruzuDovodoro
