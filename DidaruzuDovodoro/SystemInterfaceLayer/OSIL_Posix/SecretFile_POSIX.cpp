// Files that hold a secret: their readers by the permission bits of the open file.
#include "DidaruzuDovodoro/SystemInterfaceLayer/SecretFile.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/OsError.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace DidaruzuDovodoro::OSIL {

namespace {

// The path as one word of a shell command line.
std::string shellWord(const std::string& path) {
    // An empty path must not count as plain, or the word would vanish from the command line; it
    // comes out as a pair of quotes instead.
    bool plain = !path.empty();
    for (const char c : path) {
        const bool safe = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                          c == '/' || c == '.' || c == '_' || c == '-' || c == '+' || c == ',' || c == ':' ||
                          c == '@' || c == '%' || c == '=';
        plain = plain && safe;
    }
    if (plain)
        return path;
    std::string word = "'";
    // Inside single quotes only the quote itself is special, so it closes the string, adds an
    // escaped quote and opens the string again: it's becomes 'it'\''s'.
    for (const char c : path)
        word += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return word + "'";
}

} // namespace

// Names the widest audience, so others outrank the group: 0644 and 0604 give Others, 0640 gives
// Group, 0600 gives OwnerOnly. Write and execute bits play no part.
SecretFileReaders secretFileReaders(unsigned mode) {
    if ((mode & S_IROTH) != 0)
        return SecretFileReaders::Others;
    return (mode & S_IRGRP) != 0 ? SecretFileReaders::Group : SecretFileReaders::OwnerOnly;
}

// Appends to content without clearing it, so a failure halfway leaves the bytes read so far. mode
// is set only once the path has proved to be a regular file.
FileReadResult readSecretFile(const std::string& path, std::string& content, unsigned& mode) {
    const std::string native = nativePath(path);
    const int fd = ::open(native.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        // Copied first, because recording the reason may change errno.
        const int err = errno;
        lastOsError(native);
        return err == ENOENT || err == ENOTDIR ? FileReadResult::Missing : FileReadResult::Unreadable;
    }
    FileReadResult result = FileReadResult::Ok;
    struct stat info {};
    // Taken from the open descriptor, so the mode belongs to the same file as the bytes, even if
    // the path is replaced meanwhile.
    if (::fstat(fd, &info) != 0) {
        lastOsError(native);
        result = FileReadResult::Unreadable;
    } else if (!S_ISREG(info.st_mode)) {
        // fstat succeeded, so errno says nothing here and the reason is set by hand.
        setLastOsReason(S_ISDIR(info.st_mode) ? OsReason{EISDIR, native} : OsReason());
        result = FileReadResult::Unreadable;
    } else {
        mode = static_cast<unsigned>(info.st_mode & 07777);
        char buffer[4096];
        for (;;) {
            const ssize_t got = ::read(fd, buffer, sizeof buffer);
            // A signal that interrupts the read is no failure; the same read is tried again.
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0) {
                lastOsError(native);
                result = FileReadResult::Unreadable;
            }
            if (got <= 0)
                break;
            content.append(buffer, static_cast<size_t>(got));
        }
    }
    ::close(fd);
    return result;
}

// Empty when neither group nor others may read; otherwise 0640 gives "can be read by its group
// (mode 0640)".
std::string secretFileReadersText(unsigned mode) {
    const bool group = (mode & S_IRGRP) != 0;
    const bool others = (mode & S_IROTH) != 0;
    if (!group && !others)
        return {};
    char octal[8];
    std::snprintf(octal, sizeof octal, "%04o", mode & 07777);
    const char* readers = group && others ? "its group and others" : group ? "its group" : "others";
    return std::string("can be read by ") + readers + " (mode " + octal + ")";
}

std::string secretFileFix(const std::string& path) {
    return "make it readable by its owner only: chmod 600 " + shellWord(path);
}

} // namespace DidaruzuDovodoro::OSIL
