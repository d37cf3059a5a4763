// The memory file behind minizip's file functions, and the entry visits over it.
#include "LoadableModules/TaskRunner/Zip/InMemoryUnzipFile.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"

#include <minizip/unzip.h>

#include <cerrno>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace {

using State = InMemoryUnzipFile::ZlibIoState;

constexpr size_t NAME_BUFFER_BYTES = 260;

State* stateOf(voidpf opaque) {
    return static_cast<State*>(opaque);
}

// The state when stream is it and open; else null, with EINVAL set when the state is closed.
State* openStream(voidpf opaque, voidpf stream) {
    State* state = stateOf(opaque);
    if (state == nullptr || stream != state)
        return nullptr;
    if (state->position == -1) {
        state->error = EINVAL;
        return nullptr;
    }
    return state;
}

voidpf ZCALLBACK openMemory(voidpf opaque, const char*, int mode) {
    State* state = stateOf(opaque);
    if (state == nullptr)
        return nullptr;
    if (state->position != -1) {
        state->error = EMFILE;
        return nullptr;
    }
    if ((mode & ZLIB_FILEFUNC_MODE_READWRITEFILTER) != ZLIB_FILEFUNC_MODE_READ) {
        state->error = EACCES;
        return nullptr;
    }
    state->position = 0;
    state->error = 0;
    return state;
}

uLong ZCALLBACK readMemory(voidpf opaque, voidpf stream, void* buffer, uLong size) {
    State* state = openStream(opaque, stream);
    if (state == nullptr)
        return static_cast<uLong>(-1);
    state->error = 0;
    const auto position = static_cast<uint32_t>(state->position);
    if (size == 0 || position >= state->length)
        return 0;
    const uLong count = std::min<uLong>(size, state->length - position);
    std::memcpy(buffer, state->data + position, count);
    state->position += static_cast<int32_t>(count);
    return count;
}

long ZCALLBACK tellMemory(voidpf opaque, voidpf stream) {
    State* state = stateOf(opaque);
    if (state == nullptr || stream != state)
        return -1;
    state->error = state->position == -1 ? EINVAL : 0;
    return state->position;
}

long ZCALLBACK seekMemory(voidpf opaque, voidpf stream, uLong offset, int origin) {
    State* state = openStream(opaque, stream);
    if (state == nullptr)
        return -1;
    // The offset arrives unsigned; read as signed it may step back from the current position or
    // the end.
    const auto step = static_cast<int64_t>(offset);
    int64_t target = 0;
    switch (origin) {
    case ZLIB_FILEFUNC_SEEK_SET:
        target = step;
        break;
    case ZLIB_FILEFUNC_SEEK_CUR:
        target = state->position + step;
        break;
    case ZLIB_FILEFUNC_SEEK_END:
        target = static_cast<int64_t>(state->length) + step;
        break;
    default:
        state->error = EINVAL;
        return -1;
    }
    if (target < 0 || target > std::numeric_limits<int32_t>::max()) {
        state->error = EINVAL;
        return -1;
    }
    state->position = static_cast<int32_t>(target); // beyond the end reads nothing
    state->error = 0;
    return 0;
}

int ZCALLBACK closeMemory(voidpf opaque, voidpf stream) {
    State* state = openStream(opaque, stream);
    if (state == nullptr)
        return -1;
    state->position = -1;
    state->error = 0;
    return 0;
}

int ZCALLBACK errorOfMemory(voidpf opaque, voidpf stream) {
    State* state = stateOf(opaque);
    if (state == nullptr || stream != state)
        return -1;
    return state->error;
}

// Well-formed UTF-8 is what the foundation's conversion gives back unchanged.
bool isUtf8(const std::string& name) {
    return DidaruzuDovodoro::OSIL::narrow(DidaruzuDovodoro::OSIL::widen(name)) == name;
}

} // namespace

InMemoryUnzipFile::ZlibIoState::ZlibIoState(const uint8_t* bytes, uint32_t size) : data(bytes), length(size) {
    if (bytes == nullptr || size == 0 || size > static_cast<uint32_t>(std::numeric_limits<int32_t>::max()))
        throw std::invalid_argument("invalid inmemory archive data");
}

zlib_filefunc_def InMemoryUnzipFile::fileFunctions(ZlibIoState& state) {
    zlib_filefunc_def functions{};
    functions.zopen_file = &openMemory;
    functions.zread_file = &readMemory;
    functions.zwrite_file = nullptr;
    functions.ztell_file = &tellMemory;
    functions.zseek_file = &seekMemory;
    functions.zclose_file = &closeMemory;
    functions.zerror_file = &errorOfMemory;
    functions.opaque = &state;
    return functions;
}

InMemoryUnzipFile::InMemoryUnzipFile(const uint8_t* data, uint32_t length, uint32_t maxEntryBytes)
    : m_state(std::make_shared<ZlibIoState>(data, length)), m_maxEntryBytes(maxEntryBytes) {
    zlib_filefunc_def functions = fileFunctions(*m_state);
    m_handle = unzOpen2("unused", &functions);
    if (m_handle == nullptr)
        throw std::runtime_error("unable to open in-memory zipfile");
}

InMemoryUnzipFile::~InMemoryUnzipFile() {
    unzClose(static_cast<unzFile>(m_handle));
}

template <typename Visit> bool InMemoryUnzipFile::visitEntries(Visit&& visit) {
    unzFile zip = static_cast<unzFile>(m_handle);
    for (int status = unzGoToFirstFile(zip); status == UNZ_OK; status = unzGoToNextFile(zip)) {
        unz_file_info info{};
        char name[NAME_BUFFER_BYTES];
        if (unzGetCurrentFileInfo(zip, &info, name, sizeof name, nullptr, 0, nullptr, 0) != UNZ_OK)
            continue;
        if (info.size_filename >= NAME_BUFFER_BYTES)
            continue;
        const std::string entry(name, info.size_filename);
        if (!isUtf8(entry))
            continue;
        if (visit(entry, info))
            return true;
    }
    return false;
}

bool InMemoryUnzipFile::hasFile(const std::string& name) {
    return visitEntries([&](const std::string& entry, const unz_file_info&) { return entry == name; });
}

void InMemoryUnzipFile::getFileData(const std::string& name, std::vector<uint8_t>& bytes) {
    uLong size = 0;
    const bool found = visitEntries([&](const std::string& entry, const unz_file_info& info) {
        size = info.uncompressed_size;
        return entry == name;
    });
    if (!found)
        throw std::runtime_error("InMemoryUnzipFile::getFileData: unable to find file " + name);
    // The claimed size is bounded before anything is allocated for it.
    if (size > m_maxEntryBytes)
        throw std::runtime_error("InMemoryUnzipFile::getFileData: file exceeds the size limit " + name);
    bytes.clear();
    bytes.resize(size);
    if (size == 0)
        return;
    unzFile zip = static_cast<unzFile>(m_handle);
    if (unzOpenCurrentFile(zip) != UNZ_OK)
        throw std::runtime_error("InMemoryUnzipFile::getFileData: unable to open file " + name);
    const int read = unzReadCurrentFile(zip, bytes.data(), static_cast<unsigned>(size));
    // The checksum is checked when the entry is closed after all its bytes were read.
    const int closed = unzCloseCurrentFile(zip);
    if (read < 0 || static_cast<uLong>(read) != size || closed != UNZ_OK)
        throw std::runtime_error("InMemoryUnzipFile::getFileData: unable to unzip data for file " + name);
}

void InMemoryUnzipFile::listFiles(std::vector<std::string>& names) {
    names.clear();
    visitEntries([&](const std::string& entry, const unz_file_info&) {
        names.push_back(entry);
        return false;
    });
}
