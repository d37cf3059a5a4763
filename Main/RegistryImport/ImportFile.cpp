// IMPORTREG_importFile: reading config.vrg, the digest gate in "LastVrgMd5FileName.txt" and the
// clearing of the configuration before a new file is applied.
#include "Main/RegistryImport/RegistryImport.h"

#include "Main/RegistryImport/ImportSupport.h"

#include "ConfigurationMgr/ConfigLineFormat.h"
#include "ConfigurationMgr/ConfigMgr.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/FileSystem.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Md5.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/PlatformDirectories.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/SecretFile.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/TextLines.h"

#include <fmt/format.h>
#include <fmt/xchar.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <new>
#include <optional>
#include <stdexcept>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace DidaruzuDovodoro;
using namespace DidaruzuDovodoro::OSIL;
using RegistryImportDetail::logAt;

namespace {

constexpr unsigned char END_BYTE = 0xFF;

std::wstring digestFilePath() {
    return getCommonDirectory() + L"LastVrgMd5FileName.txt";
}

// The process's own arguments, the program path first.
std::vector<std::wstring> processArguments() {
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::wstring> arguments;
    size_t start = 0;
    while (start < all.size()) {
        size_t end = all.find('\0', start);
        if (end == std::string::npos)
            end = all.size();
        arguments.push_back(widen(all.substr(start, end - start)));
        start = end + 1;
    }
    return arguments;
}

bool findSwitchValue(const std::vector<std::wstring>& arguments, const std::wstring& name,
                     std::wstring& value) {
    for (size_t i = 0; i + 1 < arguments.size(); ++i) {
        if (arguments[i] == name) {
            value = arguments[i + 1];
            return true;
        }
    }
    return false;
}

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    ~FileDescriptor() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

// Reads the whole file and its permission bits. The file is locked exclusively while it is read,
// so a writer that locks it is not read half-way. False after logging the step that failed.
bool readImportFile(const std::wstring& path, std::string& content, unsigned& mode,
                    const std::shared_ptr<Logger>& logger) {
    FileDescriptor file(::open(nativePath(path).c_str(), O_RDONLY | O_CLOEXEC));
    if (file.get() < 0 || ::flock(file.get(), LOCK_EX | LOCK_NB) != 0) {
        logAt(logger, LOG_LEVEL_ERROR, [] { return std::wstring(L"Error opening config file"); });
        return false;
    }
    struct stat status {};
    if (::fstat(file.get(), &status) != 0 || status.st_size < 0) {
        logAt(logger, LOG_LEVEL_ERROR, [] { return std::wstring(L"Error reading config file size"); });
        return false;
    }
    mode = static_cast<unsigned>(status.st_mode & 07777);
    const size_t size = static_cast<size_t>(status.st_size);
    try {
        // Room for the end byte that the digest covers.
        content.reserve(size + 1);
        content.assign(size, '\0');
    } catch (const std::bad_alloc&) {
        logAt(logger, LOG_LEVEL_ERROR, [] { return std::wstring(L"Error allocating memory for file"); });
        return false;
    } catch (const std::length_error&) {
        logAt(logger, LOG_LEVEL_ERROR, [] { return std::wstring(L"Error allocating memory for file"); });
        return false;
    }
    size_t done = 0;
    while (done < size) {
        const ssize_t got = ::read(file.get(), content.data() + done, size - done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            logAt(logger, LOG_LEVEL_ERROR,
                  [] { return std::wstring(L"Failure reading config file into buffer"); });
            return false;
        }
        done += static_cast<size_t>(got);
    }
    return true;
}

// Whether a value line gives a value to a name of the credential rule ("RemoteControlSecret"="x";
// an empty text is no secret), under any key.
bool holdsSecret(const std::string& text) {
    for (const std::string& line : splitLines(text)) {
        const size_t open = line.find_first_not_of(" \t");
        if (open == std::string::npos || line[open] != '"')
            continue;
        const size_t close = line.find('"', open + 1);
        const size_t equals = close == std::string::npos ? close : line.find('=', close + 1);
        if (equals == std::string::npos)
            continue;
        const std::string name = line.substr(open + 1, close - open - 1);
        const size_t value = line.find_first_not_of(" \t", equals + 1);
        if (value == std::string::npos || line.compare(value, std::string::npos, "\"\"") == 0)
            continue;
        if (ConfigLineFormat::isCredentialName(RegistryImportDetail::bytesToWide(name)))
            return true;
    }
    return false;
}

// The digest text of the file's bytes followed by the end byte.
std::string digestOf(std::string& content) {
    unsigned char digest[16];
    content.push_back(static_cast<char>(END_BYTE));
    md5Digest(content.data(), content.size(), digest);
    content.pop_back();
    return IMPORTREG_digestText(digest);
}

// The digest text of the last new import; a missing or unreadable file gives the empty text.
std::string readLastDigest() {
    FileDescriptor file(::open(nativePath(digestFilePath()).c_str(), O_RDONLY | O_CLOEXEC));
    if (file.get() < 0)
        return std::string();
    std::string text;
    char chunk[256];
    while (text.size() < 4096) {
        const ssize_t got = ::read(file.get(), chunk, sizeof chunk);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return std::string();
        if (got == 0)
            break;
        text.append(chunk, static_cast<size_t>(got));
    }
    const size_t lineEnd = text.find_first_of("\r\n");
    if (lineEnd != std::string::npos)
        text.resize(lineEnd);
    return text;
}

void storeDigest(const std::string& text) {
    try {
        const std::wstring path = digestFilePath();
        createDirectory(path);
        writeFileAtomically(path, text);
    } catch (const std::exception&) {
        throw std::runtime_error("Could not open last vrg md5 file for output");
    }
}

} // namespace

std::string IMPORTREG_digestText(const unsigned char digest[16]) {
    static const char DIGITS[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(32);
    for (int i = 0; i < 16; ++i) {
        text.push_back(DIGITS[digest[i] & 0x0F]);
        text.push_back(DIGITS[digest[i] >> 4]);
    }
    return text;
}

bool IMPORTREG_importFile(const std::wstring& flashRoot, const std::shared_ptr<Logger>& logger) {
    return IMPORTREG_importFile(flashRoot, logger, processArguments());
}

bool IMPORTREG_importFile(const std::wstring& flashRoot, const std::shared_ptr<Logger>& logger,
                          const std::vector<std::wstring>& arguments) {
    logAt(logger, LOG_LEVEL_DEBUG, [] { return std::wstring(L"Entering IMPORTREG_importFile"); });

    std::wstring path = flashRoot + L"config.vrg";
    std::wstring switchValue;
    if (findSwitchValue(arguments, L"-c", switchValue))
        path = switchValue;
    logAt(logger, LOG_LEVEL_DEBUG, [&] { return L"Config file path is: '" + path + L"'"; });

    if (path.size() > IMPORTREG_MAX_PATH_LENGTH) {
        logAt(logger, LOG_LEVEL_ERROR,
              [] { return std::wstring(L"Config file path is too long. Skipping"); });
        return false;
    }
    if (path.empty() || !fileExists(path)) {
        logAt(logger, LOG_LEVEL_WARN, [] { return std::wstring(L"Config file doesn't exist. Skipping"); });
        return false;
    }

    logAt(logger, LOG_LEVEL_DEBUG, [] { return std::wstring(L"Determining if we have to erase flash"); });
    logAt(logger, LOG_LEVEL_INFO, [&] { return L"Opening Config File <" + path + L">"; });

    // A file that cannot be read now (held by another program) is no reason to lose the
    // configuration: everything stays as it is until a later start reads it.
    std::string content;
    unsigned mode = 0;
    if (!readImportFile(path, content, mode, logger)) {
        logAt(logger, LOG_LEVEL_ERROR,
              [] { return std::wstring(L"Config file not read; keeping the current configuration"); });
        return false;
    }

    // The whole file is checked before anything is cleared: a file that cannot be used as a whole
    // leaves the configuration and the digest as they are.
    std::wstring refusal;
    std::optional<std::string> text = IMPORTREG_decodeConfigText(content, refusal);
    // The site's file is left as it is: the warning names it and the fix.
    if (text && secretFileReaders(mode) != SecretFileReaders::OwnerOnly && holdsSecret(*text)) {
        logAt(logger, LOG_LEVEL_WARN, [&] {
            return L"Config file <" + path + L"> holds secrets and " + widen(secretFileReadersText(mode)) +
                   L"; " + widen(secretFileFix(nativePath(path)));
        });
    }
    if (text) {
        if (std::optional<std::wstring> why = IMPORTREG_checkConfigText(
                reinterpret_cast<const unsigned char*>(text->data()), text->size())) {
            refusal = *why;
            text.reset();
        }
    }
    if (!text) {
        logAt(logger, LOG_LEVEL_ERROR, [&] {
            return L"Config file <" + path + L"> refused: " + refusal +
                   L"; keeping the current configuration";
        });
        return false;
    }

    const std::string newDigest = digestOf(content);
    const std::string oldDigest = readLastDigest();
    logAt(logger, LOG_LEVEL_DEBUG, [&] {
        return L"Old config file MD5  was: '" + widen(oldDigest) + L"' (length=" +
               std::to_wstring(widen(oldDigest).size()) + L")";
    });

    text->push_back(static_cast<char>(END_BYTE));
    const auto parse = [&] {
        logAt(logger, LOG_LEVEL_DEBUG, [] { return std::wstring(L"Parsing file data"); });
        logAt(logger, LOG_LEVEL_DEBUG,
              [&] { return L"Bytes in buffer is: '" + std::to_wstring(content.size()) + L"'"; });
        return RegistryImportDetail::applyConfigBuffer(reinterpret_cast<const unsigned char*>(text->data()),
                                                       text->size(), logger);
    };

    if (newDigest == oldDigest) {
        parse();
        return false;
    }

    logAt(logger, LOG_LEVEL_DEBUG, [] { return std::wstring(L"Config File changed -- Updating registry"); });
    logAt(logger, LOG_LEVEL_INFO, [] { return std::wstring(L"Clearing config"); });
    // Clearing and import are one registry transaction, and the digest is stored only once it has
    // committed: a start cut short anywhere leaves the old configuration or the new one, and
    // without the new digest the next start imports the file again from the beginning.
    std::wstring failure;
    const std::shared_ptr<ConfigMgr> configMgr = getConfigMgr();
    configMgr->runExclusively([&] {
        RegWriteScope transaction;
        if (const uint32_t error = transaction.error()) {
            failure = L"the registry could not begin a transaction (error " + std::to_wstring(error) + L")";
        } else {
            // The sources first: clearing them rewrites Configuration.txt (from the uncommitted
            // registry), which must not outlive a transaction that never commits.
            const bool cleared = configMgr->deleteAllParamSources() == CONFIG_SUCCESS;
            configMgr->deleteConfigFile();
            const size_t refused = cleared ? parse() : 0;
            if (!cleared)
                failure = L"the configuration sources could not be cleared";
            else if (refused > 0)
                failure = L"the registry refused " + std::to_wstring(refused) + L" of its values";
            else if (const uint32_t error = transaction.commit())
                failure = L"the registry could not commit it (error " + std::to_wstring(error) + L")";
        }
    });
    if (!failure.empty()) {
        logAt(logger, LOG_LEVEL_ERROR, [&] {
            return L"Config file <" + path + L"> not imported: " + failure +
                   L"; keeping the current configuration";
        });
        return false;
    }
    storeDigest(newDigest);
    logAt(logger, LOG_LEVEL_DEBUG, [&] { return L"Set last config MD5 to: " + widen(newDigest); });
    return true;
}

std::optional<std::string> IMPORTREG_decodeConfigText(const std::string& bytes, std::wstring& refusal) {
    if (bytes.compare(0, 3, "\xEF\xBB\xBF") == 0)
        return bytes.substr(3);
    const bool littleEndian = bytes.compare(0, 2, "\xFF\xFE") == 0;
    if (!littleEndian && bytes.compare(0, 2, "\xFE\xFF") != 0)
        return bytes;
    if (bytes.size() % 2 != 0) {
        refusal = L"it is UTF-16 text with an odd number of bytes";
        return std::nullopt;
    }
    std::string text;
    text.reserve(bytes.size() / 2);
    for (size_t i = 2; i < bytes.size(); i += 2) {
        const unsigned first = static_cast<unsigned char>(bytes[i]);
        const unsigned second = static_cast<unsigned char>(bytes[i + 1]);
        const unsigned unit = littleEndian ? (second << 8 | first) : (first << 8 | second);
        if (unit > 0xFF) {
            refusal = fmt::format(L"it is UTF-16 text holding U+{:04X}, a character beyond one byte", unit);
            return std::nullopt;
        }
        text.push_back(static_cast<char>(unit));
    }
    return text;
}
