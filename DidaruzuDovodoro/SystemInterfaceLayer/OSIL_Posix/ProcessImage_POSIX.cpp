// Process images from /proc/<pid>/exe.
#include "DidaruzuDovodoro/SystemInterfaceLayer/ProcessImage.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/ProcessControl.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace DidaruzuDovodoro::OSIL {

namespace {

const char DELETED_SUFFIX[] = " (deleted)";

// ENOENT and ESRCH mean the process went away; other errors, such as a denied lookup of another
// user's process, leave the answer open.
ProcessImageMatch imageErrorMatch(int error) {
    return error == ENOENT || error == ESRCH ? ProcessImageMatch::Gone : ProcessImageMatch::Unreadable;
}

} // namespace

ProcessImageMatch matchProcessImage(uint32_t processId, const std::string& programPath) {
    // Larger values would turn negative as a pid_t, and 0 names no process here.
    if (processId == 0 || processId > static_cast<uint32_t>(INT32_MAX))
        return ProcessImageMatch::Gone;
    char link[64];
    snprintf(link, sizeof link, "/proc/%u/exe", processId);
    struct stat image {};
    // stat follows the procfs link to the running file itself, even after its path was removed.
    if (::stat(link, &image) != 0)
        return imageErrorMatch(errno);

    struct stat file {};
    if (::stat(programPath.c_str(), &file) != 0 || !S_ISREG(file.st_mode))
        return ProcessImageMatch::OtherProgram;
    // Device and inode identify the file, so a symbolic or hard link to the same program matches
    // as well.
    if (image.st_dev == file.st_dev && image.st_ino == file.st_ino)
        return ProcessImageMatch::Program;
    // An image that still has a name somewhere was not deleted, so a different inode means a
    // different program.
    if (image.st_nlink != 0)
        return ProcessImageMatch::OtherProgram;

    // The image was removed (a rebuilt or reinstalled program): the kernel still knows where it
    // was, with a suffix.
    char target[PATH_MAX + sizeof DELETED_SUFFIX];
    // readlink adds no terminator; the string is built from the returned length.
    const ssize_t length = ::readlink(link, target, sizeof target - 1);
    if (length <= 0)
        return imageErrorMatch(errno);
    std::string where(target, static_cast<size_t>(length));
    const size_t suffixLength = sizeof DELETED_SUFFIX - 1;
    // "/opt/app (deleted)" has 18 characters; dropping the 10 of the suffix leaves "/opt/app".
    if (where.size() > suffixLength &&
        where.compare(where.size() - suffixLength, suffixLength, DELETED_SUFFIX) == 0)
        where.resize(where.size() - suffixLength);
    // The kernel reports a resolved path, so symbolic links in programPath must be resolved before
    // comparing. The result is heap memory, freed once compared.
    char* canonical = ::realpath(programPath.c_str(), nullptr);
    if (canonical == nullptr)
        return ProcessImageMatch::OtherProgram;
    const bool samePlace = where == canonical;
    free(canonical);
    return samePlace ? ProcessImageMatch::Program : ProcessImageMatch::OtherProgram;
}

// Matches by pid, then checks the handle. The order matters: if the process has ended by then, its
// pid may already have named another one during the lookup, so the match is dropped.
ProcessImageMatch matchProcessImage(const OSHandle& process, const std::string& programPath) {
    const uint32_t processId = getProcessIdOf(process);
    if (processId == 0)
        return ProcessImageMatch::Gone;
    const ProcessImageMatch match = matchProcessImage(processId, programPath);
    // Still running after the look: what was read belonged to this process.
    if (process->tryAcquire())
        return ProcessImageMatch::Gone;
    return match;
}

} // namespace DidaruzuDovodoro::OSIL
