// A ZIP archive read straight from bytes in memory: a small memory file behind minizip's table of
// file functions, so that minizip's own reading code works on the buffer.
#pragma once

#include <minizip/ioapi.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class InMemoryUnzipFile {
public:
    // The bytes an entry may claim to hold before any of it is allocated.
    static constexpr uint32_t DEFAULT_MAX_ENTRY_BYTES = 64u << 20;

    // The memory "file": the image (not owned), its length, the read position (-1 while closed)
    // and the C library error number of the last operation (0 for none).
    struct ZlibIoState {
        // Throws std::invalid_argument "invalid inmemory archive data" for null data, a length of
        // 0 or one the signed 32-bit position cannot reach.
        ZlibIoState(const uint8_t* data, uint32_t length);

        const uint8_t* data;
        uint32_t length;
        int32_t position = -1;
        int error = 0;
    };

    // The table handed to unzOpen2, with state as its opaque value and as the only stream it
    // accepts. The write entry is null: the archive is read only.
    static zlib_filefunc_def fileFunctions(ZlibIoState& state);

    // The bytes stay the caller's, alive and unchanged for the reader's whole life. Throws
    // std::invalid_argument as ZlibIoState does and std::runtime_error "unable to open in-memory
    // zipfile" when minizip finds no archive in them. An entry claiming more than maxEntryBytes
    // is refused by getFileData.
    InMemoryUnzipFile(const uint8_t* data, uint32_t length, uint32_t maxEntryBytes = DEFAULT_MAX_ENTRY_BYTES);
    ~InMemoryUnzipFile();
    InMemoryUnzipFile(const InMemoryUnzipFile&) = delete;
    InMemoryUnzipFile& operator=(const InMemoryUnzipFile&) = delete;

    // Whether an entry's name has exactly these bytes (case counts).
    bool hasFile(const std::string& name);
    // The entry's uncompressed bytes; throws std::runtime_error when it is missing, cannot be
    // opened, claims more than the bound, or yields other bytes than it declares (a checksum error
    // included).
    void getFileData(const std::string& name, std::vector<uint8_t>& bytes);
    // The entry names in archive order.
    void listFiles(std::vector<std::string>& names);

private:
    // Goes to the first entry, then on, calling visit(name, info) for each readable entry whose name
    // fits and is UTF-8 until visit answers true; false when none did.
    template <typename Visit> bool visitEntries(Visit&& visit);

    std::shared_ptr<ZlibIoState> m_state;
    void* m_handle = nullptr; // unzFile
    uint32_t m_maxEntryBytes;
};
