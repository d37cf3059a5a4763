// minizip's file functions over one descriptor: positioned reads through a window.
#include "Main/ModuleManager/ArchiveReader.h"

#include <minizip/unzip.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>

namespace DidaruzuDovodoro::ModuleArchive {

namespace {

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
    const uint64_t available = stream->position < stream->size ? stream->size - stream->position : 0;
    const auto count = static_cast<size_t>(size < available ? size : available);
    if (count == 0)
        return 0;
    char* out = static_cast<char*>(buffer);
    const bool inWindow = stream->position >= stream->windowStart &&
                          stream->position + count <= stream->windowStart + stream->window.size();
    if (!inWindow && count >= READ_WINDOW) {
        if (!readFully(stream->fd, out, count, stream->position)) {
            stream->failed = true;
            return 0;
        }
    } else {
        if (!inWindow) {
            // minizip looks for the central directory backwards from the end of the file, a small
            // read per step: a window that ends where the file ends serves that search at once.
            uint64_t start = stream->position;
            if (stream->size - stream->position <= READ_WINDOW)
                start = stream->size > READ_WINDOW ? stream->size - READ_WINDOW : 0;
            const auto length = static_cast<size_t>(std::min<uint64_t>(READ_WINDOW, stream->size - start));
            stream->window.resize(length);
            stream->windowStart = start;
            if (!readFully(stream->fd, stream->window.data(), length, start)) {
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
    if (offset > UINT64_MAX - base)
        return -1;
    stream->position = base + offset; // past the end reads nothing, as a file does
    return 0;
}

int ZCALLBACK closeStream(voidpf, voidpf handle) {
    delete static_cast<Stream*>(handle);
    return 0;
}

int ZCALLBACK errorOfStream(voidpf, voidpf handle) {
    return static_cast<Stream*>(handle)->failed ? 1 : 0;
}

} // namespace

void* openArchive(const std::string& path) {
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

} // namespace DidaruzuDovodoro::ModuleArchive
