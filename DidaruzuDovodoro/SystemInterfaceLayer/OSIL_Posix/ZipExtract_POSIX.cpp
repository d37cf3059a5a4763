// minizip's file functions over one descriptor (positioned reads through a window), and the
// confined writing of entries.
#include "DidaruzuDovodoro/SystemInterfaceLayer/ZipExtract.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/FileSystem.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/IncomingFile.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/OsError.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/TextEscape.h"

#include <minizip/unzip.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>

namespace DidaruzuDovodoro::OSIL {

namespace {

// Lets minizip read an archive through plain descriptor reads, and writes single entries out to
// files. The callbacks share one Stream per open archive: a seek only moves its position, and a
// read takes bytes from a cached window or straight from the descriptor. A caller opens the
// archive, places minizip on an entry, reads its header, opens the entry and then has it written,
// which also closes it. Sizes are checked before, during and after the copy, and the file is
// committed only once they agree and minizip has closed the entry without error.
struct Stream {
    int fd = -1;
    uint64_t size = 0;
    uint64_t position = 0;
    std::string window; // bytes of the file from windowStart on
    uint64_t windowStart = 0;
    bool failed = false;
    ~Stream() {
        if (fd >= 0)
            ::close(fd);
    }
};

// True only when all count bytes arrived. pread may deliver less than asked, so the loop advances
// pointer, count and offset by what came. A result of 0 means the file ended early and counts as a
// failure.
bool readFully(int fd, char* out, size_t count, uint64_t offset) {
    while (count > 0) {
        const ssize_t n = ::pread(fd, out, count, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        out += n;
        count -= static_cast<size_t>(n);
        offset += static_cast<uint64_t>(n);
    }
    return true;
}

// Accepts read mode and regular files only, since the size taken here bounds later reads and is
// the base for seeks from the end. The Stream owns the descriptor once it is opened, so a refusal
// after that closes it through the unique_ptr.
voidpf ZCALLBACK openStream(voidpf, const void* filename, int mode) {
    if ((mode & ZLIB_FILEFUNC_MODE_READWRITEFILTER) != ZLIB_FILEFUNC_MODE_READ)
        return nullptr;
    auto stream = std::make_unique<Stream>();
    stream->fd = ::open(static_cast<const char*>(filename), O_RDONLY | O_CLOEXEC);
    struct stat info {};
    if (stream->fd < 0 || ::fstat(stream->fd, &info) != 0 || !S_ISREG(info.st_mode))
        return nullptr;
    stream->size = static_cast<uint64_t>(info.st_size);
    return stream.release();
}

uLong ZCALLBACK readStream(voidpf, voidpf handle, void* buffer, uLong size) {
    auto* stream = static_cast<Stream*>(handle);
    // A seek may leave the position past the end, where the unsigned subtraction would wrap to a
    // huge count.
    const uint64_t available = stream->position < stream->size ? stream->size - stream->position : 0;
    const auto count = static_cast<size_t>(size < available ? size : available);
    if (count == 0)
        return 0;
    char* out = static_cast<char*>(buffer);
    const bool inWindow = stream->position >= stream->windowStart &&
                          stream->position + count <= stream->windowStart + stream->window.size();
    // A read at least as large as the window gains nothing from it and goes straight to the
    // caller's buffer; the cached window stays valid.
    if (!inWindow && count >= ZIP_READ_WINDOW) {
        if (!readFully(stream->fd, out, count, stream->position)) {
            stream->failed = true;
            return 0;
        }
    } else {
        if (!inWindow) {
            // minizip looks for the central directory backwards from the end of the file, a small
            // read per step: a window that ends where the file ends serves that search at once.
            uint64_t start = stream->position;
            // With a window of 100 and a file of 1000 bytes, a read at 950 loads bytes 900 to 999,
            // while a read at 300 loads 300 to 399. Either way the window covers the whole
            // request, because count is below the window size here.
            if (stream->size - stream->position <= ZIP_READ_WINDOW)
                start = stream->size > ZIP_READ_WINDOW ? stream->size - ZIP_READ_WINDOW : 0;
            const auto length =
                static_cast<size_t>(std::min<uint64_t>(ZIP_READ_WINDOW, stream->size - start));
            stream->window.resize(length);
            stream->windowStart = start;
            if (!readFully(stream->fd, stream->window.data(), length, start)) {
                // The resized buffer holds no valid bytes now; once emptied, it cannot pass the
                // inWindow test of a later read.
                stream->window.clear();
                stream->failed = true;
                return 0;
            }
        }
        std::memcpy(out, stream->window.data() + (stream->position - stream->windowStart), count);
    }
    stream->position += count;
    return static_cast<uLong>(count);
}

uLong ZCALLBACK writeStream(voidpf, voidpf, const void*, uLong) {
    return 0;
}

ZPOS64_T ZCALLBACK tellStream(voidpf, voidpf handle) {
    return static_cast<Stream*>(handle)->position;
}

long ZCALLBACK seekStream(voidpf, voidpf handle, ZPOS64_T offset, int origin) {
    auto* stream = static_cast<Stream*>(handle);
    uint64_t base = 0;
    switch (origin) {
    case ZLIB_FILEFUNC_SEEK_SET:
        break;
    case ZLIB_FILEFUNC_SEEK_CUR:
        base = stream->position;
        break;
    case ZLIB_FILEFUNC_SEEK_END:
        base = stream->size;
        break;
    default:
        return -1;
    }
    // Tested by subtraction because base + offset could itself wrap round to a small position.
    if (offset > UINT64_MAX - base)
        return -1;
    stream->position = base + offset; // past the end reads nothing, as a file does
    return 0;
}

int ZCALLBACK closeStream(voidpf, voidpf handle) {
    delete static_cast<Stream*>(handle);
    return 0;
}

// A failed read sets the flag and nothing resets it, so minizip can tell a read error from the 0
// bytes returned at the end of the file.
int ZCALLBACK errorOfStream(voidpf, voidpf handle) {
    return static_cast<Stream*>(handle)->failed ? 1 : 0;
}

} // namespace

void* openZipArchive(const std::string& path) {
    zlib_filefunc64_def functions{};
    functions.zopen64_file = &openStream;
    functions.zread_file = &readStream;
    functions.zwrite_file = &writeStream;
    functions.ztell64_file = &tellStream;
    functions.zseek64_file = &seekStream;
    functions.zclose_file = &closeStream;
    functions.zerror_file = &errorOfStream;
    return unzOpen2_64(path.c_str(), &functions);
}

bool isSafeZipEntryName(std::string_view name) {
    if (name.empty() || name.back() == '/')
        return false;
    // A control character makes no file name, and would reach the log and the terminal.
    if (name.find('\\') != std::string_view::npos || hasControlCharacters(name))
        return false;
    return isSafeRelativePath(name);
}

bool currentZipEntryInfo(void* zip, ZipEntryInfo& info, size_t maxNameBytes) {
    unz_file_info64 header{};
    std::string name(maxNameBytes + 1, '\0');
    if (unzGetCurrentFileInfo64(static_cast<unzFile>(zip), &header, name.data(),
                                static_cast<uLong>(name.size()), nullptr, 0, nullptr, 0) != UNZ_OK)
        return false;
    // minizip reports the full stored length even when it copied less, so this catches a name that
    // was cut off. info is still untouched at this point.
    if (header.size_filename > maxNameBytes)
        return false;
    name.resize(header.size_filename);
    info.name = std::move(name);
    info.declaredSize = header.uncompressed_size;
    // The maker's system in the high byte of "version made by": 3 is Unix, whose mode sits in the
    // high half of the external attributes.
    const unsigned madeBy = static_cast<unsigned>(header.version >> 8);
    // A Unix link with mode 0120777 has 0xA1FF in these upper 16 bits; masked with S_IFMT that
    // leaves 0xA000, which is S_IFLNK.
    const auto mode = static_cast<uint32_t>(header.external_fa >> 16);
    info.isSymbolicLink = madeBy == 3 && (mode & S_IFMT) == S_IFLNK;
    info.isDirectory =
        (!info.name.empty() && info.name.back() == '/') || (madeBy == 3 && (mode & S_IFMT) == S_IFDIR);
    return true;
}

// The caller must have opened the entry in minizip; each return below leaves it closed. A maxBytes
// of 0 sets no limit.
ZipEntryResult writeCurrentZipEntry(void* handle, const std::string& destination, uint64_t declaredSize,
                                    uint64_t maxBytes, size_t chunkSize, bool syncEntry) {
    unzFile zip = static_cast<unzFile>(handle);
    ZipEntryResult result;
    const auto failed = [&](ZipEntryStatus status, bool entryOpen) {
        if (entryOpen)
            unzCloseCurrentFile(zip);
        result.status = status;
        return result;
    };
    if (maxBytes != 0 && declaredSize > maxBytes)
        return failed(ZipEntryStatus::TooLarge, true);
    IncomingFile file = IncomingFile::create(destination, {0644, "", syncEntry});
    if (!file) {
        result.osError = static_cast<uint32_t>(getLastOsReason().err);
        return failed(ZipEntryStatus::OpenFailed, true);
    }

    std::string buffer(chunkSize == 0 ? 4096 : chunkSize, '\0');
    for (;;) {
        const int n = unzReadCurrentFile(zip, buffer.data(), static_cast<unsigned>(buffer.size()));
        if (n < 0) {
            result.unzError = n;
            return failed(ZipEntryStatus::ReadFailed, true);
        }
        if (n == 0)
            break;
        // minizip stops at the declared size itself; the check keeps the bound whatever it does.
        if (result.bytesWritten + static_cast<uint64_t>(n) > declaredSize)
            return failed(ZipEntryStatus::SizeMismatch, true);
        if (!file.write(buffer.data(), static_cast<size_t>(n))) {
            result.osError = static_cast<uint32_t>(getLastOsReason().err);
            return failed(ZipEntryStatus::WriteFailed, true);
        }
        result.bytesWritten += static_cast<uint64_t>(n);
    }
    // An entry whose data ends before its declared size is damaged, and minizip checks no CRC then.
    if (result.bytesWritten != declaredSize)
        return failed(ZipEntryStatus::SizeMismatch, true);
    // minizip compares the CRC when it closes an entry that was read to its end, so a mismatch
    // shows up only here. The commit therefore has to come after it.
    const int closeEntry = unzCloseCurrentFile(zip);
    if (closeEntry != UNZ_OK) {
        result.unzError = closeEntry;
        return failed(ZipEntryStatus::CloseFailed, false);
    }
    if (!file.commit()) {
        const OsReason& reason = getLastOsReason();
        result.osError = static_cast<uint32_t>(reason.err);
        // A failed sync or close names the written file; a failed rename the destination.
        return failed(reason.path == file.targetPath() ? ZipEntryStatus::RenameFailed
                                                       : ZipEntryStatus::WriteFailed,
                      false);
    }
    return result;
}

// Counts the blocks open to unprivileged users in units of f_frsize: 1000 blocks of 4096 bytes
// give 4096000. A failed query gives 0, which writeCurrentZipEntry takes as no limit.
uint64_t freeBytesAt(const std::string& folder) {
    struct statvfs info {};
    if (::statvfs(folder.c_str(), &info) != 0)
        return 0;
    return static_cast<uint64_t>(info.f_bavail) * static_cast<uint64_t>(info.f_frsize);
}

} // namespace DidaruzuDovodoro::OSIL
