// ZIP archives through minizip: an archive opened over a reader of our own (positioned reads
// through one window), and entries written out confined to a folder: a name from the archive is
// used only when it stays inside the folder, a link in the archive is never made, an entry is
// written to a new file and moved into place once complete, and never beyond its declared size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace DidaruzuDovodoro::OSIL {

// The bytes read from the archive at once; larger reads go straight to the caller's buffer.
constexpr size_t ZIP_READ_WINDOW = 64u << 10;

// A minizip handle (unzFile) for the archive at path, or null when it cannot be opened or is not
// an archive. Closed with unzClose.
void* openZipArchive(const std::string& path);

// Whether an entry name may be joined to a folder: isSafeRelativePath, no backslash (a separator
// on the archive's maker), no control character (NUL, C0, DEL, and C1 as UTF-8 encodes it), and
// not a folder entry (a trailing '/').
bool isSafeZipEntryName(std::string_view name);

// The facts of the archive's current entry.
struct ZipEntryInfo {
    std::string name;
    uint64_t declaredSize = 0;
    bool isSymbolicLink = false; // a link made on a POSIX system (its mode in the high attributes)
    bool isDirectory = false;
};
// False when minizip cannot read the entry's header (a name of more than maxNameBytes also fails).
bool currentZipEntryInfo(void* zip, ZipEntryInfo& info, size_t maxNameBytes = 4096);

enum class ZipEntryStatus {
    Ok,
    OpenFailed,   // the output file could not be made (osError)
    ReadFailed,   // minizip reported an error reading the entry (unzError)
    WriteFailed,  // the output could not be written or synced (osError)
    SizeMismatch, // more or fewer bytes than the entry declares
    TooLarge,     // the declared size exceeds the limit given
    CloseFailed,  // minizip refused the entry at its end (a bad checksum: unzError)
    RenameFailed, // the complete file could not be moved into place (osError)
};
struct ZipEntryResult {
    ZipEntryStatus status = ZipEntryStatus::Ok;
    int unzError = 0;
    uint32_t osError = 0;
    uint64_t bytesWritten = 0;
};

// Writes the archive's current entry, already opened with unzOpenCurrentFile, to destination
// through an IncomingFile: a new temporary file beside it (never a link followed, swept by a later
// writer into the folder once its writer is dead), renamed over destination once all bytes are
// written, checked and synced. The entry is closed (unzCloseCurrentFile) on every way out; on
// failure no partial file is left. maxBytes bounds the declared size (0: no bound); chunkSize is
// the piece read at once. Without syncEntry neither the file nor its folder is synced at the
// rename: for a caller that syncs the whole result once itself.
ZipEntryResult writeCurrentZipEntry(void* zip, const std::string& destination, uint64_t declaredSize,
                                    uint64_t maxBytes, size_t chunkSize, bool syncEntry = true);

// The bytes an unprivileged writer may still use on the file system holding folder; 0 when it
// cannot be told.
uint64_t freeBytesAt(const std::string& folder);

} // namespace DidaruzuDovodoro::OSIL
