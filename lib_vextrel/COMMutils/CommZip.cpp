// ZIP extraction into a file-system location, every member kept inside the location's folder.
#include "lib_vextrel/COMMutils/COMMUTILS.h"

#include "DidaruzuDovodoro/Logging/PeerText.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/ZipExtract.h"
#include "lib_vextrel/FILESYS/FILESYS.h"
#include "lib_vextrel/FILESYS/FilesysInternal.h"
#include "lib_vextrel/SYSTEM/FLDBUG.h"
#include "lib_vextrel/VUTILS/SYSMEM.h"

#include <minizip/unzip.h>

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>

using DidaruzuDovodoro::OSIL::narrow;
using DidaruzuDovodoro::OSIL::widen;

namespace {

constexpr size_t MAX_MEMBER_NAME = 260;
constexpr size_t COPY_PIECE = 4096;

// The canonical form of an existing path, empty when it cannot be had.
std::string canonical(const std::string& path) {
    char resolved[PATH_MAX];
    return ::realpath(path.c_str(), resolved) ? std::string(resolved) : std::string();
}

// Makes the folders between root and the member's file, refusing any that exists as something
// other than a real folder (a link placed there earlier would lead out of the location).
bool makeParentFolders(const std::string& root, const std::string& member) {
    size_t slash = member.find('/');
    while (slash != std::string::npos) {
        const std::string folder = root + member.substr(0, slash);
        struct stat info {};
        if (::lstat(folder.c_str(), &info) == 0) {
            if (!S_ISDIR(info.st_mode))
                return false;
        } else if (::mkdir(folder.c_str(), 0755) != 0) {
            return false;
        }
        slash = member.find('/', slash + 1);
    }
    return true;
}

// Whether the member's folder lies inside the root once every link is resolved.
bool staysInside(const std::string& rootCanonical, const std::string& destination) {
    const std::string parent = canonical(destination.substr(0, destination.rfind('/')));
    return !parent.empty() && (parent == rootCanonical || parent.rfind(rootCanonical + "/", 0) == 0);
}

bool appendName(LIST* list, const std::wstring& name) {
    auto* node = static_cast<COMM_EXTRACTED_FILE*>(SYSMEM_malloc(sizeof(COMM_EXTRACTED_FILE)));
    if (!node)
        return false;
    std::memset(node, 0, sizeof *node);
    node->fileName = static_cast<wchar_t*>(SYSMEM_malloc((name.size() + 1) * sizeof(wchar_t)));
    if (!node->fileName) {
        SYSMEM_free(node);
        return false;
    }
    std::wmemcpy(node->fileName, name.c_str(), name.size() + 1);
    if (LIST_insertBefore(list, &node->node, nullptr) != 0) {
        COMM_freeExtractedFileNode(&node->node);
        return false;
    }
    return true;
}

} // namespace

extern "C" {

void COMM_freeExtractedFileNode(LIST_NODE* node) {
    if (!node)
        return;
    auto* file = reinterpret_cast<COMM_EXTRACTED_FILE*>(node);
    SYSMEM_free(file->fileName);
    SYSMEM_free(file);
}

int32_t COMM_extractZip(const wchar_t* zipFileName, uint32_t location, LIST* list) {
    namespace OSIL = DidaruzuDovodoro::OSIL;
    if (!zipFileName || location > FILESYS_LOCATION_MODULES)
        return -100;
    std::string zipPath;
    if (!Vextrel::Filesys::nativeFullPath(zipFileName, location, zipPath)) {
        FLDBUG_printfA("ZIP EXTRACTION: failed to open zip file = {}", narrow(zipFileName));
        return -100;
    }
    const std::string root =
        narrow(Vextrel::Filesys::nativePathWide(Vextrel::Filesys::locationFolder(location)));
    const std::string rootCanonical = canonical(root);
    if (root.empty() || rootCanonical.empty()) {
        FLDBUG_printfA("ZIP EXTRACTION: failed to open zip file = {}", zipPath);
        return -100;
    }
    unzFile zip = static_cast<unzFile>(OSIL::openZipArchive(zipPath));
    if (!zip) {
        FLDBUG_printfA("ZIP EXTRACTION: failed to open zip file = {}", zipPath);
        return -100;
    }
    if (unzGoToFirstFile(zip) != UNZ_OK) {
        FLDBUG_printfA("ZIP EXTRACTION: unable to find first file in zip file = {}", zipPath);
        unzClose(zip);
        return -100;
    }
    // Space the location's file system can still take bounds every member's declared size.
    const uint64_t room = OSIL::freeBytesAt(root);
    int32_t status = 0;
    for (;;) {
        OSIL::ZipEntryInfo info;
        if (!OSIL::currentZipEntryInfo(zip, info, MAX_MEMBER_NAME)) {
            FLDBUG_printfA("ZIP EXTRACTION: Unable to get current file info = {}", zipPath);
            status = -100;
            break;
        }
        if (!info.isDirectory) {
            if (info.isSymbolicLink || !OSIL::isSafeZipEntryName(info.name)) {
                FLDBUG_printfA("ZIP EXTRACTION: refusing member outside the folder = {}",
                               DidaruzuDovodoro::loggablePeerTextUtf8(info.name));
                status = -100;
                break;
            }
            const std::wstring wideName = widen(info.name);
            // The member's name comes with the archive: the log lines show it escaped.
            const std::string destination = root + info.name;
            if (!makeParentFolders(root, info.name) || !staysInside(rootCanonical, destination)) {
                FLDBUG_printfA("ZIP EXTRACTION: Unable to open file = {}",
                               DidaruzuDovodoro::loggablePeerTextUtf8(destination));
                status = -100;
                break;
            }
            if (unzOpenCurrentFile(zip) != UNZ_OK) {
                FLDBUG_printfA("ZIP EXTRACTION: Unable to get current file info = {}", zipPath);
                status = -100;
                break;
            }
            const OSIL::ZipEntryResult written =
                OSIL::writeCurrentZipEntry(zip, destination, info.declaredSize, room, COPY_PIECE);
            if (written.status != OSIL::ZipEntryStatus::Ok) {
                switch (written.status) {
                case OSIL::ZipEntryStatus::OpenFailed:
                    FLDBUG_printfA("ZIP EXTRACTION: Unable to open file = {}",
                                   DidaruzuDovodoro::loggablePeerTextUtf8(destination));
                    break;
                case OSIL::ZipEntryStatus::ReadFailed:
                    FLDBUG_printfA("ZIP EXTRACTION: Read error of zip  file, error = {}", written.unzError);
                    break;
                case OSIL::ZipEntryStatus::CloseFailed:
                case OSIL::ZipEntryStatus::SizeMismatch:
                    FLDBUG_printfA("UNZIP EXTRACTION: Unable to close current file = {}",
                                   DidaruzuDovodoro::loggablePeerTextUtf8(destination));
                    break;
                default:
                    FLDBUG_printfA("ZIP EXTRACTION: unable to write data to file = {}",
                                   DidaruzuDovodoro::loggablePeerTextUtf8(destination));
                    break;
                }
                status = -100;
                break;
            }
            if (list && !appendName(list, wideName)) {
                FLDBUG_printfA("UNZIP EXTRACTION: Unable to malloc memory");
                ::unlink(destination.c_str());
                status = -100;
                break;
            }
        }
        const int next = unzGoToNextFile(zip);
        if (next == UNZ_END_OF_LIST_OF_FILE)
            break;
        if (next != UNZ_OK) {
            FLDBUG_printfA("ZIP EXTRACTION: Unable to find next file");
            status = -100;
            break;
        }
    }
    unzClose(zip);
    return status;
}

} // extern "C"
