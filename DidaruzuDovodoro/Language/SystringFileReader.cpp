// Reading systring.vtx into the id-to-text table.
#include "DidaruzuDovodoro/Language/SystringFileReader.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/FileSystem.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/OsError.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/PlatformDirectories.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cwctype>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace DidaruzuDovodoro {

namespace {

// The OS code of a conversion that meets bytes that are not UTF-8.
constexpr uint32_t NO_UNICODE_TRANSLATION = 1113;

const char UTF8_REPLACEMENT[] = "\xEF\xBF\xBD";

// Why bytes are not a UTF-8 text file; empty when they are.
std::wstring notUtf8Reason(const std::string& bytes, const std::wstring& wide) {
    if (bytes.size() >= 2 &&
        ((bytes[0] == '\xFF' && bytes[1] == '\xFE') || (bytes[0] == '\xFE' && bytes[1] == '\xFF'))) {
        return L"starts with a UTF-16 byte-order mark";
    }
    const size_t nul = bytes.find('\0');
    if (nul != std::string::npos) {
        return L"holds a NUL byte at offset " + std::to_wstring(nul);
    }
    // The conversion turns each invalid sequence into U+FFFD, and the character's own UTF-8
    // bytes into exactly one: more of them than the file spells out means invalid bytes.
    const size_t replaced = static_cast<size_t>(std::count(wide.begin(), wide.end(), L'\uFFFD'));
    if (replaced > OSIL::countOccurrences(bytes, UTF8_REPLACEMENT)) {
        return L"is not valid UTF-8";
    }
    return {};
}

class FileCloser {
public:
    explicit FileCloser(int fd) : m_fd(fd) {}
    ~FileCloser() { close(); }
    void close() {
        if (m_fd >= 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }

private:
    int m_fd;
};

} // namespace

SystringFileReader::SystringFileReader() {
    try {
        loadFile(OSIL::getSystringFilePath());
    } catch (const std::exception&) {
        m_table.clear();
    }
}

SystringFileReader::SystringFileReader(const std::wstring& path) {
    if (!OSIL::fileExists(path)) {
        throw SystringFileError(OSIL::narrow(L"systring file: " + path + L" not found. Throwing"));
    }
    load(path, false);
}

void SystringFileReader::setLogger(const std::shared_ptr<Logger>& logger) {
    OSIL::Guard guard(m_lock);
    m_logger = logger;
}

const wchar_t* SystringFileReader::getSystring(int32_t id) {
    OSIL::Guard guard(m_lock);
    const auto it = m_table.find(id);
    if (it == m_table.end()) {
        BRONTHEIM_LOG(m_logger, error, L"systring " + std::to_wstring(id) + L" not found");
        throw SystringIdNotFoundError("Could not find systring ID", id);
    }
    return it->second.c_str();
}

void SystringFileReader::reloadFile(const std::wstring& path) {
    OSIL::Guard guard(m_lock);
    if (!OSIL::fileExists(path)) {
        const std::wstring message = L"systring file: " + path + L" not found. Throwing";
        BRONTHEIM_LOG(m_logger, error, message);
        throw SystringFileError(OSIL::narrow(message));
    }
    load(path, true);
}

void SystringFileReader::loadFile(const std::wstring& path) {
    OSIL::Guard guard(m_lock);
    load(path, true);
}

void SystringFileReader::load(const std::wstring& path, bool copyToDefault) {
    BRONTHEIM_LOG(m_logger, debug, L"Loading systring file " + path);
    if (!OSIL::fileExists(path)) {
        BRONTHEIM_LOG(m_logger, warn, L"systring file: " + path + L" not found");
        return;
    }
    const std::string bytes = readFile(path);
    const std::wstring text = convert(path, bytes);
    size_t pos = !text.empty() && text[0] == L'\uFEFF' ? 1 : 0;
    if (pos == text.size()) {
        BRONTHEIM_LOG(m_logger, error, L"systring file: " + path + L" is empty");
        throw SystringFileError("systring file is empty");
    }

    // The new table is built aside, so a failure anywhere below leaves the old one in force.
    Table table;
    size_t count = 0;
    while (pos < text.size()) {
        const size_t end = text.find_first_of(L"\r\n", pos);
        std::wstring line;
        if (end == std::wstring::npos) {
            line = text.substr(pos);
            pos = text.size();
        } else {
            line = text.substr(pos, end - pos);
            pos = text.find_first_not_of(L"\r\n", end);
            if (pos == std::wstring::npos) {
                pos = text.size();
            }
        }
        if (parseLine(line, table)) {
            ++count;
        }
    }
    if (count == 0) {
        BRONTHEIM_LOG(m_logger, error, L"systring file: " + path + L" holds no systring");
        throw SystringFileError("systring file holds no systring");
    }

    // Only a file that loaded becomes the default file, written so that a crash cannot leave a
    // half-written default behind.
    if (copyToDefault) {
        const std::wstring defaultPath = OSIL::getSystringFilePath();
        if (path != defaultPath) {
            OSIL::createDirectory(OSIL::getSystringDirectory());
            OSIL::writeFileAtomically(defaultPath, bytes);
        }
    }

    m_table.swap(table);
    BRONTHEIM_LOG(m_logger, debug, L"Loaded " + std::to_wstring(count) + L" systrings");
}

std::string SystringFileReader::readFile(const std::wstring& path) {
    auto fail = [this](const std::wstring& logged, const char* thrown) {
        BRONTHEIM_LOG(m_logger, error, logged);
        throw SystringFileError(thrown);
    };
    const int fd = ::open(OSIL::nativePath(path).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        fail(L"systring file: " + path + L" couldn't be opened", "systring file couldn't be opened");
    }
    FileCloser closer(fd);
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        fail(L"Could not determine size of systring file: " + path,
             "Could not determine size of systring file");
    }
    const auto size = static_cast<size_t>(st.st_size);
    std::string bytes;
    try {
        bytes.resize(size);
    } catch (const std::bad_alloc&) {
        fail(L"Could not allocate buffer of size: " + std::to_wstring(size) + L" for systring file: " + path,
             "Could not allocate buffer for systring file");
    } catch (const std::length_error&) {
        fail(L"Could not allocate buffer of size: " + std::to_wstring(size) + L" for systring file: " + path,
             "Could not allocate buffer for systring file");
    }
    size_t got = 0;
    while (got < size) {
        const ssize_t n = ::read(fd, bytes.data() + got, size - got);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            fail(L"Error reading systring file " + path + L" into buffer", "Error reading systring file");
        }
        if (n == 0) {
            break;
        }
        got += static_cast<size_t>(n);
    }
    closer.close();
    bytes.resize(got);
    BRONTHEIM_LOG(m_logger, info,
                  L"Requested " + std::to_wstring(size) + L" bytes from the systring file, read " +
                      std::to_wstring(got));
    return bytes;
}

std::wstring SystringFileReader::convert(const std::wstring& path, const std::string& bytes) {
    if (bytes.empty()) {
        // The conversion of no bytes reports no characters, with the invalid-parameter code.
        BRONTHEIM_LOG(m_logger, error,
                      L"Failed to determine proper buff size for conversion. Last err: " +
                          std::to_wstring(OSIL::OS_ERROR_INVALID_PARAMETER));
        throw SystringFileError("Failed to determine proper buff size for conversion");
    }
    std::wstring wide;
    try {
        wide = OSIL::widen(bytes);
    } catch (const std::bad_alloc&) {
        BRONTHEIM_LOG(m_logger, error,
                      L"Could not allocate a buffer to hold the wide systring file contents");
        throw SystringFileError("Could not allocate a buffer to hold the wide systring file contents");
    }
    const std::wstring reason = notUtf8Reason(bytes, wide);
    if (!reason.empty()) {
        BRONTHEIM_LOG(m_logger, error, L"systring file: " + path + L" " + reason);
        BRONTHEIM_LOG(m_logger, error,
                      L"Failed to convert systring file contents to wide chars. Err: " +
                          std::to_wstring(NO_UNICODE_TRANSLATION));
        throw SystringFileError("Failed to convert systring file contents to wide chars");
    }
    return wide;
}

bool SystringFileReader::parseLine(const std::wstring& line, Table& table) {
    if (line.size() >= 2 && line[0] == L'/' && line[1] == L'/') {
        return false;
    }
    const size_t comma = line.find(L',');
    if (comma == std::wstring::npos) {
        return false;
    }
    const int32_t id = OSIL::parseLeadingInteger(line.substr(0, comma));
    std::wstring text = line.substr(comma + 1);
    OSIL::replaceAll(text, L"\\r\\n", L"\r\n");
    auto it = table.find(id);
    if (it != table.end()) {
        BRONTHEIM_LOG(m_logger, info,
                      L"Duplicate systring Id, " + std::to_wstring(id) + L", found in systring.vtx file");
        it->second = std::move(text);
    } else {
        table.emplace(id, std::move(text));
    }
    return true;
}

} // namespace DidaruzuDovodoro
