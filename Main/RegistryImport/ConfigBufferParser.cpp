// The config.vrg parser: lines, key lines, value lines with their four data forms, and the
// writing of one value into the registry.
#include "Main/RegistryImport/RegistryImport.h"

#include "Main/RegistryImport/ImportSupport.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/Registry.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"

#include <fmt/format.h>
#include <fmt/xchar.h>

#include <algorithm>
#include <cstring>
#include <cwctype>
#include <new>
#include <optional>

using namespace DidaruzuDovodoro;
using namespace DidaruzuDovodoro::OSIL;
using RegistryImportDetail::bytesToWide;
using RegistryImportDetail::logAt;

namespace {

constexpr unsigned char END_BYTE = 0xFF;
// A subkey or value line is converted into buffers of this many characters.
constexpr size_t MAX_CONVERTED_LENGTH = 256;

bool isLineSpace(unsigned char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f' || c == 0;
}

size_t skipSpaces(const std::wstring& text, size_t position) {
    while (position < text.size() && text[position] == L' ')
        ++position;
    return position;
}

// A hexadecimal number as the C library's "%x" scan reads it: white space, an optional sign, an
// optional 0x prefix, digits. False when no digit can be read at position.
bool scanHex(const std::wstring& text, size_t position, uint64_t& value) {
    size_t p = position;
    while (p < text.size() && std::iswspace(static_cast<wint_t>(text[p])))
        ++p;
    bool negative = false;
    if (p < text.size() && (text[p] == L'+' || text[p] == L'-')) {
        negative = text[p] == L'-';
        ++p;
    }
    if (p + 2 < text.size() && text[p] == L'0' && (text[p + 1] == L'x' || text[p + 1] == L'X') &&
        DidaruzuDovodoro::OSIL::hexDigitValue(text[p + 2]) >= 0)
        p += 2;
    if (p >= text.size() || DidaruzuDovodoro::OSIL::hexDigitValue(text[p]) < 0)
        return false;
    uint64_t number = 0;
    for (; p < text.size() && DidaruzuDovodoro::OSIL::hexDigitValue(text[p]) >= 0; ++p)
        number = number * 16 + static_cast<uint64_t>(DidaruzuDovodoro::OSIL::hexDigitValue(text[p]));
    value = negative ? (~number + 1) : number;
    return true;
}

void appendUtf16(std::string& bytes, const std::wstring& text) {
    bytes += toUtf16LEBytes(text);
    bytes.push_back('\0');
    bytes.push_back('\0');
}

struct ParsedData {
    uint32_t type = REG_NONE;
    std::string bytes;
    bool missingClosingQuote = false;
};

enum class DataResult { Ok, BadFormat, Failure };

DataResult parseDword(const std::wstring& data, size_t position, ParsedData& parsed) {
    uint64_t value = 0;
    if (!scanHex(data, skipSpaces(data, position), value))
        return DataResult::BadFormat;
    const uint32_t dword = static_cast<uint32_t>(value);
    parsed.type = REG_DWORD;
    parsed.bytes.assign(reinterpret_cast<const char*>(&dword), sizeof dword);
    return DataResult::Ok;
}

DataResult parseHex(const std::wstring& data, size_t position, ParsedData& parsed) {
    parsed.type = REG_BINARY;
    try {
        size_t p = position;
        while (true) {
            while (p < data.size() && (data[p] == L' ' || data[p] == L','))
                ++p;
            uint64_t value = 0;
            if (!scanHex(data, p, value))
                break;
            parsed.bytes.push_back(static_cast<char>(value & 0xFF));
            // Each item is two digits wide, whatever the scan took.
            p = std::min(p + 2, data.size());
        }
    } catch (const std::bad_alloc&) {
        return DataResult::Failure;
    }
    return DataResult::Ok;
}

DataResult parseMultiString(const std::wstring& data, size_t position, ParsedData& parsed) {
    size_t p = skipSpaces(data, position);
    if (p >= data.size() || data[p] != L'"')
        return DataResult::BadFormat;
    parsed.type = REG_MULTI_SZ;
    while (true) {
        const size_t close = data.find(L'"', p + 1);
        if (close == std::wstring::npos)
            return DataResult::BadFormat;
        appendUtf16(parsed.bytes, data.substr(p + 1, close - p - 1));
        const size_t comma = data.find(L',', close + 1);
        if (comma == std::wstring::npos)
            break;
        const size_t next = data.find(L'"', comma + 1);
        if (next == std::wstring::npos)
            break;
        p = next;
    }
    parsed.bytes.push_back('\0');
    parsed.bytes.push_back('\0');
    return DataResult::Ok;
}

DataResult parseString(const std::wstring& data, ParsedData& parsed) {
    if (data.empty() || data[0] != L'"')
        return DataResult::BadFormat;
    const size_t close = data.find(L'"', 1);
    std::wstring text = close == std::wstring::npos ? data.substr(1) : data.substr(1, close - 1);
    while (!text.empty() && (std::iswspace(static_cast<wint_t>(text.back())) || text.back() == L'"'))
        text.pop_back();
    parsed.type = REG_SZ;
    appendUtf16(parsed.bytes, text);
    parsed.missingClosingQuote = close == std::wstring::npos;
    return DataResult::Ok;
}

} // namespace

namespace {

// Whether the value already holds the data. The configuration manager stores its texts without
// the terminating zero that the import writes; the same text either way counts as the same.
bool holdsSameData(const RegValue& existing, uint32_t type, const void* data, uint32_t dataSize) {
    if (existing.type != type)
        return false;
    const char* bytes = static_cast<const char*>(data);
    if (existing.data.size() == dataSize)
        return dataSize == 0 || std::memcmp(existing.data.data(), bytes, dataSize) == 0;
    return type == REG_SZ && dataSize >= 2 && existing.data.size() == dataSize - 2 &&
           bytes[dataSize - 2] == 0 && bytes[dataSize - 1] == 0 &&
           std::memcmp(existing.data.data(), bytes, dataSize - 2) == 0;
}

// The reads of one import in one registry read transaction, until the first write ends it: a file
// whose values the registry already holds costs one transaction instead of one per value.
class ReadBatch {
public:
    ReadBatch() { m_scope.emplace(); }
    bool active() const { return m_scope.has_value(); }
    void end() { m_scope.reset(); }

private:
    std::optional<RegReadScope> m_scope;
};

// Writes values below one key, which it opens (creating it) for the first value and keeps open
// for the next ones, so that a key line's values cost no key lookup each.
class KeyWriter {
public:
    KeyWriter(RegKey root, std::wstring subKey, ReadBatch* batch = nullptr)
        : m_root(root), m_subKey(std::move(subKey)), m_batch(batch) {}
    ~KeyWriter() {
        if (m_key)
            regCloseKey(m_key);
    }
    KeyWriter(const KeyWriter&) = delete;
    KeyWriter& operator=(const KeyWriter&) = delete;

    const std::wstring& subKey() const { return m_subKey; }

    int32_t write(const wchar_t* valueName, const void* data, uint32_t type, uint32_t dataSize,
                  const std::shared_ptr<Logger>& logger) {
        const bool keptOpen = static_cast<bool>(m_key);
        const int32_t result = writeOnce(valueName, data, type, dataSize, logger, keptOpen);
        if (result != KEY_GONE)
            return result;
        // Deleted by another program since it was opened: once more on the key made again.
        regCloseKey(m_key);
        m_key = RegKey();
        return writeOnce(valueName, data, type, dataSize, logger, false);
    }

    // False after logging when the key does not close.
    bool close(const std::shared_ptr<Logger>& logger) {
        if (!m_key)
            return true;
        const uint32_t error = regCloseKey(m_key);
        m_key = RegKey();
        if (error != OS_ERROR_SUCCESS) {
            logAt(logger, LOG_LEVEL_ERROR, [&] { return L"Failed closing the key [" + m_subKey + L"]"; });
            return false;
        }
        return true;
    }

private:
    static constexpr int32_t KEY_GONE = 0;

    int32_t writeOnce(const wchar_t* valueName, const void* data, uint32_t type, uint32_t dataSize,
                      const std::shared_ptr<Logger>& logger, bool retryWhenGone) {
        bool created = false;
        if (!m_key) {
            uint32_t disposition = 0;
            uint32_t error = regCreateKey(m_root, m_subKey, m_key, &disposition, KEY_ALL_ACCESS);
            // A missing key is a write, which a read transaction refuses: made after it ends.
            if (error == OS_ERROR_ACCESS_DENIED && inBatch()) {
                m_batch->end();
                error = regCreateKey(m_root, m_subKey, m_key, &disposition, KEY_ALL_ACCESS);
            }
            if (error != OS_ERROR_SUCCESS) {
                logAt(logger, LOG_LEVEL_ERROR, [&] { return L"Failed creating key [" + m_subKey + L"]"; });
                m_key = RegKey();
                return IMPORTREG_FAILURE;
            }
            created = disposition != REG_OPENED_EXISTING_KEY;
        }
        const std::wstring name = valueName ? valueName : L"";
        int32_t result = IMPORTREG_VALUE_ADDED;
        bool unchanged = false;
        if (!created) {
            RegValue existing;
            const uint32_t error = regQueryValue(m_key, name, existing);
            if (error == OS_ERROR_KEY_DELETED && retryWhenGone)
                return KEY_GONE;
            if (error == OS_ERROR_SUCCESS) {
                result = IMPORTREG_VALUE_REPLACED;
                // A value that already holds the data is not written again (no write transaction).
                unchanged = holdsSameData(existing, type, data, dataSize);
            }
        }
        if (!unchanged && inBatch())
            m_batch->end();
        if (!unchanged && regSetValue(m_key, name, type, data, dataSize) != OS_ERROR_SUCCESS) {
            logAt(logger, LOG_LEVEL_ERROR,
                  [&] { return L"Failed creating setting the value for key [" + m_subKey + L"]"; });
            return IMPORTREG_FAILURE;
        }
        return result;
    }

    bool inBatch() const { return m_batch && m_batch->active(); }

    RegKey m_root;
    std::wstring m_subKey;
    ReadBatch* m_batch;
    RegKey m_key;
};

// setConfigValue through a key writer for the line's key.
int32_t setConfigValueIn(KeyWriter& writer, const std::string& subKey, const std::string& valueLine,
                         const std::shared_ptr<Logger>& logger);

} // namespace

int32_t writeRegistryValue(RegKey root, const std::wstring& subKey, const wchar_t* valueName,
                           const void* data, uint32_t type, uint32_t dataSize,
                           const std::shared_ptr<Logger>& logger) {
    KeyWriter writer(root, subKey);
    const int32_t result = writer.write(valueName, data, type, dataSize, logger);
    if (!writer.close(logger))
        return IMPORTREG_FAILURE;
    return result;
}

int32_t setConfigValue(RegKey root, const std::string& subKey, const std::string& valueLine,
                       const std::shared_ptr<Logger>& logger) {
    KeyWriter writer(root, bytesToWide(subKey));
    const int32_t result = setConfigValueIn(writer, subKey, valueLine, logger);
    if (!writer.close(logger))
        return IMPORTREG_FAILURE;
    return result;
}

namespace {

int32_t setConfigValueIn(KeyWriter& writer, const std::string& subKey, const std::string& valueLine,
                         const std::shared_ptr<Logger>& logger) {
    if (subKey.size() > MAX_CONVERTED_LENGTH || valueLine.size() > MAX_CONVERTED_LENGTH) {
        const bool forKey = subKey.size() > MAX_CONVERTED_LENGTH;
        logAt(logger, LOG_LEVEL_ERROR, [] { return std::wstring(L"Failed converting to unicode"); });
        logAt(logger, LOG_LEVEL_ERROR, [&] {
            return std::wstring(forKey ? L"Failed converting sub key to unicode"
                                       : L"Failed converting key value pair to unicode");
        });
        return IMPORTREG_FAILURE;
    }
    const std::wstring wideSubKey = bytesToWide(subKey);
    const std::wstring line = bytesToWide(valueLine);

    const size_t equals = line.find(L'=');
    if (equals == std::wstring::npos)
        return IMPORTREG_BAD_FORMAT;

    const std::wstring namePart = line.substr(0, equals);
    const size_t nameStart = skipSpaces(namePart, 0);
    std::optional<std::wstring> name;
    if (nameStart >= namePart.size() || namePart[nameStart] != L'@') {
        const size_t open = namePart.find(L'"', nameStart);
        if (open == std::wstring::npos)
            return IMPORTREG_BAD_FORMAT;
        const size_t close = namePart.find(L'"', open + 1);
        if (close == std::wstring::npos)
            return IMPORTREG_BAD_FORMAT;
        name = namePart.substr(open + 1, close - open - 1);
    }

    const std::wstring data = line.substr(skipSpaces(line, equals + 1));
    ParsedData parsed;
    DataResult parsedResult;
    if (const size_t at = data.find(L"dword:"); at != std::wstring::npos)
        parsedResult = parseDword(data, at + 6, parsed);
    else if (const size_t at = data.find(L"hex:"); at != std::wstring::npos)
        parsedResult = parseHex(data, at + 4, parsed);
    else if (const size_t at = data.find(L"multi_sz:"); at != std::wstring::npos)
        parsedResult = parseMultiString(data, at + 9, parsed);
    else
        parsedResult = parseString(data, parsed);

    if (parsedResult == DataResult::Failure) {
        logAt(logger, LOG_LEVEL_ERROR, [&] {
            return L"Failed parsing hex value for [" + wideSubKey + L"] [" + name.value_or(L"") + L"]";
        });
        return IMPORTREG_FAILURE;
    }
    if (parsedResult == DataResult::BadFormat)
        return IMPORTREG_BAD_FORMAT;

    const int32_t written = writer.write(name ? name->c_str() : nullptr, parsed.bytes.data(), parsed.type,
                                         static_cast<uint32_t>(parsed.bytes.size()), logger);
    if (written == IMPORTREG_FAILURE)
        return IMPORTREG_FAILURE;
    if (parsed.missingClosingQuote)
        return IMPORTREG_BAD_FORMAT;
    return written;
}

// One line of a buffer as the parser takes it, and how it ended.
struct BufferLine {
    std::string text;
    size_t consumed;  // bytes consumed up to and including the line's end
    bool sawEndByte;  // the line ended at the end byte
    bool endByteNext; // the byte after the line's end is the end byte
};

// Calls onLine for each line of the buffer, white space and NUL bytes before a line skipped, until
// the end byte or the buffer's end. Returns the offset of a line of 256 bytes or more, which stops
// the scan, or npos.
template <class OnLine> size_t scanLines(const unsigned char* buffer, size_t length, OnLine&& onLine) {
    size_t position = 0;
    bool complete = false;
    while (!complete) {
        while (position < length && isLineSpace(buffer[position]))
            ++position;
        if (position >= length)
            break;

        const size_t start = position;
        while (position < length && position - start <= IMPORTREG_MAX_LINE_LENGTH &&
               buffer[position] != '\r' && buffer[position] != '\n' && buffer[position] != END_BYTE)
            ++position;
        if (position - start > IMPORTREG_MAX_LINE_LENGTH)
            return start;

        BufferLine line{std::string(reinterpret_cast<const char*>(buffer + start), position - start), 0,
                        false, false};
        if (position >= length) {
            complete = true;
        } else if (buffer[position] == END_BYTE) {
            line.sawEndByte = true;
            complete = true;
        } else if (position + 1 < length && buffer[position + 1] == END_BYTE) {
            line.endByteNext = true;
            complete = true;
        }
        if (position < length)
            ++position;
        line.consumed = position;
        onLine(line);
    }
    return std::string::npos;
}

enum class KeyLine { Usable, Invalid, Outside };

// The current key a key line sets: its path through the substitution table, split into root and
// subkey, and allowed for the import.
KeyLine resolveKeyLine(const std::string& line, RegKey& root, std::string& subKey) {
    const size_t close = line.find(']');
    if (close == std::string::npos ||
        !parseRegistryPath(substituteKeyPrefix(line.substr(1, close - 1)), root, subKey))
        return KeyLine::Invalid;
    if (!isImportKeyAllowed(root, bytesToWide(subKey)))
        return KeyLine::Outside;
    return KeyLine::Usable;
}

bool isCommentLine(char kind) {
    return kind == '!' || kind == ':' || kind == ';';
}
bool isValueLine(char kind) {
    return kind == '"' || kind == '@';
}

} // namespace

void parseConfigBuffer(const unsigned char* buffer, size_t length, const std::shared_ptr<Logger>& logger) {
    bool haveKey = false;
    RegKey root;
    std::string subKey;
    ReadBatch batch;
    std::optional<KeyWriter> writer;
    const auto closeWriter = [&] {
        if (writer)
            writer->close(logger);
        writer.reset();
    };

    const size_t overlong = scanLines(buffer, length, [&](BufferLine& current) {
        if (current.sawEndByte)
            logAt(logger, LOG_LEVEL_DEBUG, [] { return std::wstring(L"Saw 0xFF.  Marking complete"); });
        else if (current.endByteNext)
            logAt(logger, LOG_LEVEL_DEBUG, [] { return std::wstring(L"At end of buffer (found 0xFF)"); });

        std::string& line = current.text;
        if (line.empty())
            return;
        const char kind = line[0];
        if (isCommentLine(kind)) {
            logAt(logger, LOG_LEVEL_DEBUG, [] { return std::wstring(L"Found comment, skipping"); });
        } else if (kind == '[') {
            RegKey newRoot;
            std::string newSubKey;
            const KeyLine resolved = resolveKeyLine(line, newRoot, newSubKey);
            haveKey = resolved == KeyLine::Usable;
            closeWriter();
            if (resolved == KeyLine::Invalid) {
                logAt(logger, LOG_LEVEL_WARN, [&] { return L"Ignoring invalid key " + bytesToWide(line); });
            } else if (resolved == KeyLine::Outside) {
                logAt(logger, LOG_LEVEL_WARN,
                      [&] { return L"Ignoring key outside the configuration " + bytesToWide(line); });
            } else {
                root = newRoot;
                subKey = newSubKey;
                writer.emplace(root, bytesToWide(subKey), &batch);
                logAt(logger, LOG_LEVEL_DEBUG,
                      [&] { return L"Activating new subkey (" + bytesToWide(subKey) + L")"; });
            }
        } else if (isValueLine(kind)) {
            if (!haveKey) {
                logAt(logger, LOG_LEVEL_DEBUG,
                      [&] { return L"No key set; skipping value " + bytesToWide(line); });
                return;
            }
            if (line.size() > IMPORTREG_MAX_VALUE_LINE_LENGTH) {
                logAt(logger, LOG_LEVEL_WARN, [&] {
                    return L"Value line longer than 127 bytes; only its start is used: " + bytesToWide(line);
                });
                line.resize(IMPORTREG_MAX_VALUE_LINE_LENGTH);
            }
            logAt(logger, LOG_LEVEL_DEBUG, [&] {
                return L"Activating new value (" + bytesToWide(subKey) + L") = (" + bytesToWide(line) + L")";
            });
            const int32_t result = setConfigValueIn(*writer, subKey, line, logger);
            if (result == IMPORTREG_FAILURE)
                logAt(logger, LOG_LEVEL_ERROR,
                      [] { return std::wstring(L"Failure setting config param value"); });
            else if (result == IMPORTREG_BAD_FORMAT)
                logAt(logger, LOG_LEVEL_ERROR,
                      [] { return std::wstring(L"Bad format reported for config param value"); });
        } else {
            logAt(logger, LOG_LEVEL_ERROR, [&] {
                return L"unexpected character in config param value. Bytes parsed: " +
                       std::to_wstring(current.consumed);
            });
        }
    });
    closeWriter();
    if (overlong != std::string::npos)
        logAt(logger, LOG_LEVEL_ERROR, [] { return std::wstring(L"invalid parsing length"); });
}

std::optional<std::wstring> IMPORTREG_checkConfigText(const unsigned char* text, size_t size) {
    for (size_t i = 0; i < size; ++i) {
        const unsigned char c = text[i];
        if (c == END_BYTE)
            return L"it holds a 0xFF byte at offset " + std::to_wstring(i) +
                   L", which would end the import there";
        if (c < 0x20 && c != '\t' && c != '\n' && c != '\v' && c != '\f' && c != '\r')
            return fmt::format(L"it holds binary data (byte 0x{:02X} at offset {})", c, i);
    }
    size_t values = 0;
    bool haveKey = false;
    const size_t overlong = scanLines(text, size, [&](const BufferLine& current) {
        if (current.text.empty())
            return;
        const char kind = current.text[0];
        if (kind == '[') {
            RegKey root;
            std::string subKey;
            haveKey = resolveKeyLine(current.text, root, subKey) == KeyLine::Usable;
        } else if (isValueLine(kind) && haveKey) {
            ++values;
        }
    });
    if (overlong != std::string::npos) {
        const size_t line = 1 + static_cast<size_t>(std::count(text, text + overlong, '\n'));
        return L"line " + std::to_wstring(line) +
               L" is longer than 255 bytes, which would end the import there";
    }
    if (values == 0)
        return std::wstring(L"it holds no value to import");
    return std::nullopt;
}
