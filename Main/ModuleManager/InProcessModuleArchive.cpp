// The module proxy's binding: the ".module" archive (minizip), its descriptor, extraction of
// the module's files gated by the archive's last-write time, and the module library.
#include "Main/ModuleManager/InProcessModuleProxy.h"

#include "DidaruzuDovodoro/Logging/FunctionTrace.h"
#include "DidaruzuDovodoro/Logging/PeerText.h"
#include "DidaruzuDovodoro/ServiceDirectory/InProcessModule.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Assert.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/DynamicLibrary.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/FileSystem.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/OsError.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/ZipExtract.h"
#include "Main/ModuleManager/ModuleDescriptorParser.h"
#include "Main/ModuleManager/ModuleProxyText.h"

#include <minizip/unzip.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <stdexcept>

namespace DidaruzuDovodoro {

using ModuleText::decimal;
using ModuleText::hex;

namespace {

constexpr const wchar_t* OTHER_SCANNER = L"OtherScanner";
constexpr const wchar_t* DESCRIPTOR_ENTRY = L"module-desc.xml";
constexpr int CASE_INSENSITIVE = 2; // minizip's unzLocateFile mode
constexpr size_t CHUNK_SIZE = 512;

unzFile zipOf(void* handle) {
    return static_cast<unzFile>(handle);
}

std::wstring toZipName(std::wstring path) {
    for (wchar_t& c : path) {
        if (c == L'\\')
            c = L'/';
    }
    return path;
}

// Closes a descriptor on every way out.
class FileCloser {
public:
    explicit FileCloser(int fd) : m_fd(fd) {}
    ~FileCloser() { close(); }
    FileCloser(const FileCloser&) = delete;
    FileCloser& operator=(const FileCloser&) = delete;
    int close() {
        const int result = m_fd >= 0 ? ::close(m_fd) : 0;
        m_fd = -1;
        return result;
    }

private:
    int m_fd;
};

} // namespace

void InProcessModuleProxy::load() {
    FunctionTrace trace(logger, L"InProcessModuleProxy::load");
    // The name becomes folder and file names; module.conf and callers are outside input.
    if (!isValidModuleName(name))
        fail(L"Invalid module name '" + shown + L"'", "Invalid module name");
    openArchive();
    readModuleDescriptor();
    checkDescriptorPaths();
    copyFiles();
    closeArchive();
    if (!descriptor->manufacturer.empty() && descriptor->manufacturer != L"Embedded")
        fail(L"Failed to load module '" + archivePath + L"'", "Failed to load module");
    if (descriptor->dllPath.empty()) {
        if (!builtinModules)
            fail(L"Unable to create built-in module '" + shown + L"'", "Unable to create built-in module");
        moduleRef = builtinModules->createBuiltinModule(name, logger);
    } else {
        loadLibrary();
    }
}

void InProcessModuleProxy::openArchive() {
    if (name != OTHER_SCANNER)
        BRONTHEIM_LOG(logger, info, L"opening module archive file: '" + archivePath + L"'");
    std::wstring cachePath;
    if (!moduleCacheRoot.empty() && name.size() >= 11 &&
        OSIL::equalsNoCase(name.substr(0, 11), L"VoiceModule"))
        cachePath = moduleCacheRoot + L"/" + name + L".module";
    if (!cachePath.empty()) {
        struct stat info {};
        const std::string nativeCache = OSIL::nativePath(cachePath);
        // No cache made yet (the first start on a data root) is no warning: its time is not asked.
        const bool notCachedYet =
            ::stat(nativeCache.c_str(), &info) != 0 && (errno == ENOENT || errno == ENOTDIR);
        if (!notCachedYet) {
            recordArchiveTime(cachePath);
            archiveHandle = OSIL::openZipArchive(nativeCache);
        }
        if (archiveHandle) {
            archivePath = cachePath;
            BRONTHEIM_LOG(logger, info, L"Loading Language module from ModuleCache path'" + cachePath + L"'");
        } else {
            BRONTHEIM_LOG(logger, info,
                          L"Did not found Language module at ModuleCache path'" + cachePath + L"'");
            BRONTHEIM_LOG(logger, info, L"Loading Language module from original path'" + archivePath + L"'");
        }
    }
    if (!archiveHandle) {
        recordArchiveTime(archivePath);
        archiveHandle = OSIL::openZipArchive(OSIL::nativePath(archivePath));
        if (!archiveHandle) {
            const std::wstring message = L"Failed to open module archive file '" + archivePath + L"'";
            fail(message, OSIL::narrow(message));
        }
    }
}

bool InProcessModuleProxy::recordArchiveTime(const std::wstring& path) {
    struct stat info {};
    if (::stat(OSIL::nativePath(path).c_str(), &info) != 0) {
        const int err = errno;
        const uint32_t code = OSIL::osErrorFromErrno(err, OSIL::nativePath(path));
        BRONTHEIM_LOG(logger, warn,
                      OSIL::withOsReason(L"Could not get file information for to file: " + path + L", Err: " +
                                             decimal(code),
                                         OSIL::getLastOsReason()));
        return false;
    }
    auto attribs = std::make_shared<ModuleFileAttribs>();
    attribs->lastWriteTime = info.st_mtim;
    archiveAttribs = std::move(attribs);
    return true;
}

void InProcessModuleProxy::readModuleDescriptor() {
    BRONTHEIM_LOG(logger, info, L"locating module descriptor for '" + shown + L"'");
    if (unzLocateFile(zipOf(archiveHandle), OSIL::narrow(DESCRIPTOR_ENTRY).c_str(), CASE_INSENSITIVE) !=
        UNZ_OK)
        fail(L"Failed to locate module descriptor in module archive file '" + shown + L"'",
             "Failed to locate module descriptor");
    if (unzOpenCurrentFile(zipOf(archiveHandle)) != UNZ_OK)
        fail(L"Failed to open module descriptor in module archive file '" + shown + L"'",
             "Failed to open module descriptor");

    ModuleDescriptorParser parser;
    char buffer[CHUNK_SIZE];
    for (;;) {
        const int n = unzReadCurrentFile(zipOf(archiveHandle), buffer, sizeof buffer);
        if (n < 0) {
            unzCloseCurrentFile(zipOf(archiveHandle));
            fail(L"Error reading module descriptor for '" + shown + L"; unz error=" + decimal(n),
                 "Error reading module descriptor");
        }
        try {
            parser.parse(buffer, n, n == 0);
        } catch (...) {
            unzCloseCurrentFile(zipOf(archiveHandle));
            throw;
        }
        if (n == 0)
            break;
    }
    // A damaged descriptor whose bytes still parse is caught by its checksum here.
    if (unzCloseCurrentFile(zipOf(archiveHandle)) != UNZ_OK)
        fail(L"Error reading module descriptor for '" + shown + L"; unz error=" + decimal(UNZ_CRCERROR),
             "Error reading module descriptor");

    descriptor = std::make_unique<ModuleDescriptor>(parser.getDescriptor());
    if (name == OTHER_SCANNER)
        descriptor->name = OTHER_SCANNER;
    // The descriptor's texts are the archive's.
    BRONTHEIM_LOG(logger, debug,
                  L"finished parsing module descriptor:" + loggablePeerText(toString(*descriptor)));
    if (descriptor->name != name)
        BRONTHEIM_LOG(logger, debug,
                      L"Note: Module file name: '" + shown +
                          L"' isn't the same as the name in the module descriptor: '" +
                          loggablePeerText(descriptor->name) + L"'.");
}

void InProcessModuleProxy::checkDescriptorPaths() {
    const std::wstring escaping = findEscapingPath(*descriptor);
    if (!escaping.empty())
        fail(L"Module archive file '" + archivePath +
                 L"' names a path outside its module folder or with control characters: '" +
                 loggablePeerText(escaping) + L"'",
             "Module descriptor names a path outside the module folder");
}

void InProcessModuleProxy::copyFiles() {
    BRONTHEIM_LOG(logger, debug, L"copying files for '" + shown + L"'");
    for (const ModuleFileEntry& entry : descriptor->files)
        copyFile(entry);
}

void InProcessModuleProxy::copyFile(const ModuleFileEntry& entry) {
    const std::wstring source = L"files/" + toZipName(entry.fromPath);
    const std::wstring destination = resolvePath(entry.toPath, unpackDir);
    if (!needsUnpack(destination))
        return;
    unzFile zip = zipOf(archiveHandle);
    if (unzLocateFile(zip, OSIL::narrow(source).c_str(), CASE_INSENSITIVE) != UNZ_OK)
        fail(L"Failed to locate file '" + source + L"' to copy, in module archive file '" + shown + L"'",
             "Failed to locate file to copy from");
    unz_file_info64 header{};
    if (unzGetCurrentFileInfo64(zip, &header, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) {
        BRONTHEIM_LOG(logger, info, L"Failed to get file information for'" + entry.fromPath);
        return;
    }
    if (unzOpenCurrentFile(zip) != UNZ_OK)
        fail(L"Failed to open file '" + entry.fromPath + L"' to copy '" + destination + L"'",
             "Failed to open file to copy from");
    BRONTHEIM_LOG(logger, debug, L"Copying " + entry.fromPath + L" to " + destination);
    OSIL::createDirectory(destination);

    // The entry goes to a file beside the destination and replaces it only once complete and
    // verified: a library in use is never overwritten in place, and a broken entry never
    // leaves a file that carries the archive's time.
    const OSIL::ZipEntryResult written = OSIL::writeCurrentZipEntry(zip, OSIL::nativePath(destination),
                                                                    header.uncompressed_size, 0, CHUNK_SIZE);
    // The OS's reason of a failed open, write or rename follows the texts that tell of one.
    const OSIL::OsReason reason{static_cast<int>(written.osError), OSIL::nativePath(destination)};
    switch (written.status) {
    case OSIL::ZipEntryStatus::Ok:
        break;
    case OSIL::ZipEntryStatus::OpenFailed:
        fail(OSIL::withOsReason(L"Failed to open output file '" + destination + L"' for file to copy, '" +
                                    entry.fromPath + L"', from module archive file '" + shown +
                                    L"'; error code " + decimal(written.osError),
                                reason),
             "Failed to open output file to copy to");
    case OSIL::ZipEntryStatus::ReadFailed:
        fail(L"Error reading file '" + entry.fromPath + L"', in module archive file '" + shown +
                 L"'; unz error=" + decimal(written.unzError),
             "Error reading file");
    case OSIL::ZipEntryStatus::CloseFailed:
    case OSIL::ZipEntryStatus::SizeMismatch:
        fail(L"Failed to close file '" + entry.fromPath + L"' after copy, in module archive file '" + shown +
                 L"'",
             "Failed to close file copied from");
    case OSIL::ZipEntryStatus::RenameFailed:
        fail(OSIL::withOsReason(L"Failed to open output file '" + destination + L"' for file to copy, '" +
                                    entry.fromPath + L"', from module archive file '" + shown +
                                    L"'; error code " + decimal(written.osError),
                                reason),
             "Failed to open output file to copy to");
    case OSIL::ZipEntryStatus::WriteFailed:
    case OSIL::ZipEntryStatus::TooLarge:
        fail(OSIL::withOsReason(L"Failed to write to output file '" + entry.toPath +
                                    L"' for file to copy, '" + entry.fromPath +
                                    L"', from module archive file '" + shown + L"'",
                                reason),
             "Failed to write to output file");
    }
    stampUnpackedFile(destination);
}

bool InProcessModuleProxy::needsUnpack(const std::wstring& destination) {
    if (!archiveAttribs) {
        BRONTHEIM_LOG(logger, error,
                      L"Could not acquire info on module file attribs: " + destination +
                          L", unpacking by default");
        return true;
    }
    if (!OSIL::fileExists(destination))
        return true;
    struct stat info {};
    if (::stat(OSIL::nativePath(destination).c_str(), &info) != 0) {
        const int err = errno;
        const uint32_t code = OSIL::osErrorFromErrno(err, OSIL::nativePath(destination));
        BRONTHEIM_LOG(logger, warn,
                      OSIL::withOsReason(L"Could not get file information for to file: " + destination +
                                             L", Err: " + decimal(code),
                                         OSIL::getLastOsReason()));
        return true;
    }
    const timespec& archiveTime = archiveAttribs->lastWriteTime;
    if (info.st_mtim.tv_sec == archiveTime.tv_sec && info.st_mtim.tv_nsec == archiveTime.tv_nsec)
        return false;
    BRONTHEIM_LOG(logger, info, L"File times don't match, must unzip file: " + destination);
    return true;
}

bool InProcessModuleProxy::stampUnpackedFile(const std::wstring& destination) {
    if (!archiveAttribs) {
        BRONTHEIM_LOG(logger, error, L"Could not acquire info on module file attribs, can't timestamp file");
        return false;
    }
    const std::string path = OSIL::nativePath(destination);
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || ::chmod(path.c_str(), (info.st_mode & 07777) | S_IWUSR) != 0) {
        const uint32_t code = OSIL::lastOsError(path);
        BRONTHEIM_LOG(logger, warn,
                      OSIL::withOsReason(L"Could not make unzipped file writable: " + destination +
                                             L" err: " + decimal(code),
                                         OSIL::getLastOsReason()));
    }
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
        const uint32_t code = OSIL::lastOsError(path);
        BRONTHEIM_LOG(logger, error,
                      OSIL::withOsReason(L"Could not open unzipped file for timestamping: " + destination +
                                             L" err: " + decimal(code),
                                         OSIL::getLastOsReason()));
        return false;
    }
    FileCloser closer(fd);
    const timespec times[2] = {{0, UTIME_OMIT}, archiveAttribs->lastWriteTime};
    if (::futimens(fd, times) != 0) {
        const uint32_t code = OSIL::lastOsError(path);
        BRONTHEIM_LOG(logger, error,
                      OSIL::withOsReason(L"Could not set file time for file: " + destination + L", Err: " +
                                             decimal(code),
                                         OSIL::getLastOsReason()));
        return false;
    }
    return true;
}

void InProcessModuleProxy::closeArchive() {
    if (!archiveHandle) {
        BRONTHEIM_LOG(logger, debug, L"Skipping close of archive file as it's already closed");
        return;
    }
    if (unzClose(zipOf(archiveHandle)) != UNZ_OK)
        fail(L"Failed to close module archive file '" + archivePath + L"'",
             "Failed to close module archive file");
    archiveHandle = nullptr;
}

std::wstring InProcessModuleProxy::resolvePath(const std::wstring& path, const std::wstring& defaultPath) {
    if (!(defaultPath.empty() || defaultPath.back() == L'/' || defaultPath.back() == L'\\'))
        OSIL::OSIL_Assert("(defaultPath.size() == 0) || (defaultPath[defaultPath.size() - 1] == L'/') || "
                          "(defaultPath[defaultPath.size() - 1] == L'\\\\')",
                          "ModuleManager\\InProcessModuleProxy", __LINE__);
    return defaultPath + path;
}

// The library as the descriptor names it in the unpack folder, then the installed one in the
// program's folder; each by the library name rules (as named, <stem>.so, lib<stem>.so).
std::wstring InProcessModuleProxy::findLibrary(const std::wstring& libraryPath) {
    const std::wstring installed = OSIL::getExeDirectory() + OSIL::getFileName(toZipName(libraryPath));
    for (const std::wstring& requested : {libraryPath, installed}) {
        const std::wstring found = OSIL::DynamicLibrary::findFile(requested);
        if (!found.empty())
            return found;
    }
    return libraryPath;
}

void InProcessModuleProxy::loadLibrary() {
    FunctionTrace trace(logger, L"InProcessModuleProxy::loadLibrary");
    BRONTHEIM_LOG(logger, info, L"Default module dir = " + unpackDir);
    const std::wstring libraryPath = findLibrary(resolvePath(descriptor->dllPath, unpackDir));
    if (name != OTHER_SCANNER)
        BRONTHEIM_LOG(logger, info, L"Loading DLL " + libraryPath + L"' for '" + shown + L"'");
    if (!library.open(libraryPath)) {
        const std::wstring message = L"Failed to load DLL '" + libraryPath + L"'; last error was " +
                                     hex(OSIL::lastOsError()) + L" (" + library.errorText() + L")";
        fail(message, OSIL::narrow(message));
    }
    auto getModule = reinterpret_cast<GetModuleFunctionPtr>(library.findSymbol(GET_MODULE_EXPORT_NAME));
    if (!getModule) {
        // The library stays loaded; unload frees it.
        fail(L"Failed to get InProcessModule 'getModule' function pointer from DLL '" + descriptor->dllPath +
                 L"'; last error was " + hex(OSIL::lastOsError()) + L" (" + library.errorText() + L")",
             "Failed to get InProcessModule 'getModule' function pointer");
    }
    moduleRef = getModule();
}

void InProcessModuleProxy::deleteFiles() {
    BRONTHEIM_LOG(logger, debug, L"deleting files for '" + shown + L"'");
    if (!descriptor)
        return;
    for (const ModuleFileEntry& entry : descriptor->files)
        deleteModuleFile(entry);
}

void InProcessModuleProxy::deleteModuleFile(const ModuleFileEntry& entry) {
    // A descriptor refused for such a path may still be here; never delete outside the folder.
    if (!isContainedRelativePath(entry.toPath)) {
        BRONTHEIM_LOG(logger, error,
                      L"Not deleting '" + entry.toPath + L"': it lies outside the module folder");
        return;
    }
    const std::wstring destination = resolvePath(entry.toPath, unpackDir);
    BRONTHEIM_LOG(logger, debug, L"Deleting file: " + destination);
    OSIL::deleteFile(destination);
}

} // namespace DidaruzuDovodoro
