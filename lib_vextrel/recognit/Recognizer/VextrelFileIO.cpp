// Files of the engine in the flash and RAM folders, through the terminal library's file calls on
// confined full paths.
#include "lib_vextrel/recognit/Recognizer/VextrelHostInterfaces.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/FileSystem.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/IncomingFile.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "lib_vextrel/FILESYS/FILESYS.h"

#include <cstring>
#include <memory>
#include <stdexcept>
#include <string_view>
#include <utility>
#include <vector>

namespace OSIL = DidaruzuDovodoro::OSIL;

namespace Recognizer {

namespace {

// FILESYS takes a name of any other location as the full path.
constexpr uint32_t FULL_PATH_LOCATION = 0xFFFFFFFFu;

// Counts the files a pattern matches, leaving out directories and the dot entries, so that the
// total can be compared with the number of files deleted. A pattern without a match gives 0.
uint32_t countMatches(const std::string& pattern) {
    WIN32_FIND_DATAA data{};
    HANDLE search = FILESYS_findFirstFileA(pattern.c_str(), &data, FULL_PATH_LOCATION);
    if (search == INVALID_HANDLE_VALUE)
        return 0;
    uint32_t count = 0;
    // The first search call has already filled the data, so the body must run once before the next
    // entry is fetched.
    do {
        if (std::strcmp(data.cFileName, ".") != 0 && std::strcmp(data.cFileName, "..") != 0 &&
            (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
            ++count;
    } while (FILESYS_findNextFileA(search, &data));
    FILESYS_findClose(search);
    return count;
}

// Adapts the terminal library's incoming file to the engine's interface. The file is moved in, so
// this object is its only owner.
class IncomingFileImpl : public RecognizerIncomingFile {
public:
    explicit IncomingFileImpl(OSIL::IncomingFile file) : file(std::move(file)) {}
    bool write(const void* buffer, uint32_t bytes) override { return file.write(buffer, bytes); }
    bool commit() override { return file.commit(); }

private:
    OSIL::IncomingFile file;
};

} // namespace

VextrelRecognizerFileIOInterfaceImpl::VextrelRecognizerFileIOInterfaceImpl(std::string flashFolder,
                                                                           std::string ramFolder)
    : flashFolder(std::move(flashFolder)), ramFolder(std::move(ramFolder)) {}

// Accepts a single file name and no path. Both kinds of slash are refused, even where the path
// would stay within the folder, so a/b fails just as ../b does.
bool VextrelRecognizerFileIOInterfaceImpl::isPlainFileName(const char* name) {
    if (name == nullptr || *name == 0)
        return false;
    if (std::strchr(name, '/') != nullptr || std::strchr(name, '\\') != nullptr)
        return false;
    if (std::strcmp(name, "..") == 0 || std::strcmp(name, ".") == 0)
        return false;
    return OSIL::isSafeRelativePath(std::string_view(name));
}

// Turns a name into a full path in the flash or RAM folder. An empty result means refusal, for a
// bad name or a folder that is not set, and callers must test for it before using the path.
std::string VextrelRecognizerFileIOInterfaceImpl::fullPath(const char* name, bool persistent) const {
    const std::string& folder = persistent ? flashFolder : ramFolder;
    if (folder.empty() || !isPlainFileName(name))
        return {};
    return OSIL::joinConfined(folder, name);
}

bool VextrelRecognizerFileIOInterfaceImpl::read(FILE* file, void* buffer, uint32_t bytes, uint32_t& got) {
    got = 0;
    if (file == nullptr || (buffer == nullptr && bytes != 0))
        return false;
    // A short read returns false but still reports what arrived: asking for 100 bytes with 60 left
    // gives 60 and false. Zero bytes with a null buffer counts as success.
    got = static_cast<uint32_t>(std::fread(buffer, 1, bytes, file));
    return got == bytes;
}

bool VextrelRecognizerFileIOInterfaceImpl::write(FILE* file, const void* buffer, uint32_t bytes,
                                                 uint32_t& written) {
    written = 0;
    if (file == nullptr || (buffer == nullptr && bytes != 0))
        return false;
    // Success means the stream took the bytes. They may still be buffered, so an error can first
    // show up in close.
    written = static_cast<uint32_t>(std::fwrite(buffer, 1, bytes, file));
    return written == bytes;
}

bool VextrelRecognizerFileIOInterfaceImpl::close(FILE* file) {
    // Closing flushes what is buffered, so after writing, this result decides whether the data
    // went out.
    return file != nullptr && std::fclose(file) == 0;
}

bool VextrelRecognizerFileIOInterfaceImpl::exists(const char* name, bool persistent) {
    // Tests by opening for reading, so a file that cannot be opened counts as missing, as does a
    // refused name.
    FILE* file = open(name, "rb", persistent);
    if (file == nullptr)
        return false;
    std::fclose(file);
    return true;
}

bool VextrelRecognizerFileIOInterfaceImpl::deleteMatching(const char* pattern, bool persistent) {
    const std::string path = fullPath(pattern, persistent);
    if (path.empty())
        return false;
    // Counted before the deletion, since afterwards the matches are gone. Three matches with two
    // deleted give false; no match at all gives 0 on both sides and so true.
    const uint32_t matching = countMatches(path);
    return FILESYS_deleteFilesA(path.c_str(), FULL_PATH_LOCATION) == matching;
}

void VextrelRecognizerFileIOInterfaceImpl::encodeName(char* out, const char* in, uint32_t& size) {
    // There is no return value, so a size of 0 tells the caller that nothing was encoded.
    if (in == nullptr) {
        size = 0;
        return;
    }
    FILESYS_escapeNameA(out, in, &size);
}

// Decodes under a size protocol: a null or too small output gets only the needed size, terminator
// included, and 0 means the name could not be decoded. A name that decodes to "a b" needs 4, so a
// size of 3 comes back as 4 with the output untouched.
void VextrelRecognizerFileIOInterfaceImpl::decodeName(char* out, const char* in, uint32_t& size) {
    if (in == nullptr) {
        size = 0;
        return;
    }
    const std::wstring wide = OSIL::widen(in);
    // The first call only asks for the length, the second fills a buffer of that length.
    uint32_t characters = 0;
    FILESYS_unescapeName(nullptr, wide.c_str(), &characters);
    if (characters == 0) {
        size = 0;
        return;
    }
    std::vector<wchar_t> decoded(characters);
    if (FILESYS_unescapeName(decoded.data(), wide.c_str(), &characters) == nullptr) {
        size = 0;
        return;
    }
    const std::string text = OSIL::narrow(decoded.data());
    // Measured on the narrowed text, because its length in bytes can differ from the number of
    // wide characters.
    const uint32_t needed = static_cast<uint32_t>(text.size() + 1);
    if (out == nullptr || size < needed) {
        size = needed;
        return;
    }
    std::memcpy(out, text.c_str(), needed);
    size = needed;
}

// One flag serves both names, so a file can be renamed within its folder but not moved between
// flash and RAM.
bool VextrelRecognizerFileIOInterfaceImpl::rename(const char* oldName, const char* newName, bool persistent) {
    const std::string from = fullPath(oldName, persistent);
    const std::string to = fullPath(newName, persistent);
    if (from.empty() || to.empty())
        return false;
    return FILESYS_moveFileA(from.c_str(), to.c_str(), FULL_PATH_LOCATION, FULL_PATH_LOCATION);
}

bool VextrelRecognizerFileIOInterfaceImpl::remove(const char* name, bool persistent) {
    const std::string path = fullPath(name, persistent);
    return !path.empty() && FILESYS_deleteFileA(path.c_str(), FULL_PATH_LOCATION);
}

FILE* VextrelRecognizerFileIOInterfaceImpl::open(const char* name, const char* mode, bool persistent) {
    const std::string path = fullPath(name, persistent);
    if (path.empty() || mode == nullptr)
        return nullptr;
    return FILESYS_fopen(path.c_str(), mode, FULL_PATH_LOCATION);
}

uint32_t VextrelRecognizerFileIOInterfaceImpl::getSize(const char* name, bool persistent) {
    const std::string path = fullPath(name, persistent);
    // A refused name gives 0, the same answer as an empty file, so use exists where the difference
    // matters.
    return path.empty() ? 0u : FILESYS_getFileSizeA(path.c_str(), FULL_PATH_LOCATION);
}

bool VextrelRecognizerFileIOInterfaceImpl::replace(const char* name, const void* bytes, uint32_t size,
                                                   bool persistent) {
    const std::string path = fullPath(name, persistent);
    // Null bytes are allowed with size 0, which writes an empty file.
    if (path.empty() || (bytes == nullptr && size != 0))
        return false;
    // The library reports a failed write by throwing; callers here expect a bool, so the exception
    // must not pass this method.
    try {
        OSIL::writeFileAtomically(path, std::string_view(static_cast<const char*>(bytes), size));
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

// Gives null both for a refused name and when the file cannot be created. The caller owns the
// result, writes to it piece by piece and then commits.
std::unique_ptr<RecognizerIncomingFile>
VextrelRecognizerFileIOInterfaceImpl::createIncoming(const char* name, unsigned mode, bool persistent) {
    const std::string path = fullPath(name, persistent);
    if (path.empty())
        return nullptr;
    OSIL::IncomingFile::Options options;
    options.mode = mode;
    OSIL::IncomingFile file = OSIL::IncomingFile::create(path, options);
    if (!file)
        return nullptr;
    return std::make_unique<IncomingFileImpl>(std::move(file));
}

void VextrelRecognizerFileIOInterfaceImpl::removeDeadWritersFiles(bool persistent) {
    // Works on a whole folder, not on a name, so fullPath is not involved and the unset folder has
    // to be checked here.
    const std::string& folder = persistent ? flashFolder : ramFolder;
    if (!folder.empty())
        OSIL::removeAtomicWriteLeftovers(folder);
}

FILE* VextrelRecognizerFileIOInterfaceImpl::openWide(const wchar_t* name, const wchar_t* mode,
                                                     bool persistent) {
    if (name == nullptr || mode == nullptr)
        return nullptr;
    // The narrowed strings are temporaries that live until the end of this statement, so their
    // pointers stay valid throughout open.
    return open(OSIL::narrow(name).c_str(), OSIL::narrow(mode).c_str(), persistent);
}

} // namespace Recognizer
