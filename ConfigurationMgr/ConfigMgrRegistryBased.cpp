// The registry-based configuration manager: reads, writes, deletions, source logging and the
// Configuration.txt mirror.
#include "ConfigurationMgr/ConfigMgrRegistryBased.h"

#include "ConfigurationMgr/ConfigLineFormat.h"
#include "DidaruzuDovodoro/Logging/Logger.h"
#include "DidaruzuDovodoro/Logging/PeerText.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/FileSystem.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/OsError.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/PlatformDirectories.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/RegistryStore.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/TextLines.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <set>
#include <stdexcept>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace DidaruzuDovodoro;
using namespace DidaruzuDovodoro::OSIL;

namespace {

const wchar_t* const SOURCE_KEYS[CONFIG_SOURCE_COUNT] = {
    L"Software\\BrontheimVoice\\CONFIG_PARAMS\\DCM_CFG",
    L"Software\\BrontheimVoice\\CONFIG_PARAMS\\UNIT_TMGR",
    L"Software\\BrontheimVoice\\CONFIG_PARAMS\\UNIT_CFG",
    L"Software\\BrontheimVoice\\CONFIG_PARAMS\\TASK_FILE",
    L"Software\\BrontheimVoice\\CONFIG_PARAMS\\TASK_CFG",
    L"Software\\BrontheimVoice\\CONFIG_PARAMS\\OPER_FILE",
    L"Software\\BrontheimVoice\\CONFIG_PARAMS\\OPER_CFG",
    L"Software\\BrontheimVoice\\CONFIG_PARAMS\\DIAG_FILE",
    L"Software\\BrontheimVoice\\CONFIG_TEMP",
};

// Section headers of the permanent sources 0 to 7.
constexpr int FILE_SOURCE_COUNT = 8;
const wchar_t* const SOURCE_HEADERS[FILE_SOURCE_COUNT] = {
    L"[DCM_FILE]", L"[UNIT_TMGR]", L"[UNIT_CFG]", L"[TASK_FILE]",
    L"[TASK_CFG]", L"[OPER_FILE]", L"[OPER_CFG]", L"[DIAG_FILE]",
};

// The text buffer the integer reader uses: 514 bytes of UTF-16, 257 characters.
constexpr size_t INT_TEXT_CAPACITY = 257;
constexpr uint32_t INT_TEXT_BUFFER_BYTES = 514;
// Longest value name and data that enumeration accepts.
constexpr uint32_t ENUM_MAX_NAME_CHARS = 256;
constexpr uint32_t ENUM_MAX_DATA_BYTES = 514;

// Configuration.txt holds every value, credentials included: readable by its owner only.
constexpr unsigned CONFIG_FILE_MODE = 0600;

size_t utf16Length(std::wstring_view text) {
    size_t units = 0;
    for (wchar_t c : text)
        units += static_cast<uint32_t>(c) > 0xFFFF ? 2 : 1;
    return units;
}

std::wstring trimBlanks(const wchar_t* text) {
    std::wstring_view view(text);
    const size_t first = view.find_first_not_of(L' ');
    if (first == std::wstring_view::npos)
        return std::wstring();
    const size_t last = view.find_last_not_of(L' ');
    return std::wstring(view.substr(first, last - first + 1));
}

// Stored REG_SZ bytes as text, up to a terminator the writer may have included.
std::wstring textOfValue(const std::string& data) {
    std::wstring text = fromUtf16LEBytes(data);
    const size_t zero = text.find(L'\0');
    if (zero != std::wstring::npos)
        text.resize(zero);
    return text;
}

void copyToBuffer(wchar_t* buffer, size_t capacityChars, std::wstring_view text) {
    if (!buffer || capacityChars == 0)
        return;
    const size_t n = std::min(text.size(), capacityChars - 1);
    std::wmemcpy(buffer, text.data(), n);
    buffer[n] = L'\0';
}

std::wstring defaultConfigFilePath() {
    std::wstring path = getCommonDirectory();
    if (!path.empty() && path.back() != L'/' && path.back() != L'\\')
        path += L'/';
    return path + L"BrontheimVoice/Configuration.txt";
}

// The lines of a text file; a last line without line break is a line too. One trailing CR is
// removed, as reading in text mode does, and a UTF-8 byte-order mark is skipped.
bool readTextLines(const std::wstring& path, std::vector<std::wstring>& lines, bool& readFailed) {
    readFailed = false;
    std::ifstream in(nativePath(path), std::ios::binary);
    if (!in.is_open())
        return false;
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) {
        readFailed = true;
        return true;
    }
    const size_t start = bytes.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    for (const std::string& line : splitLines(std::string_view(bytes).substr(start)))
        lines.push_back(widen(line));
    return true;
}

// Takes group and other permissions off a file that an earlier version left readable to all.
void restrictToOwner(const std::wstring& path) {
    const std::string native = nativePath(path);
    struct stat st {};
    if (::stat(native.c_str(), &st) == 0 && (st.st_mode & 077) != 0)
        ::chmod(native.c_str(), st.st_mode & 07700);
}

bool isBlankOrComment(std::wstring_view line) {
    const size_t first = line.find_first_not_of(L" \t");
    return first == std::wstring_view::npos || line[first] == L';' || line[first] == L'#';
}

} // namespace

// Holds the cross-process lock for a change; the outermost scope rewrites Configuration.txt when
// a permanent source changed within it.
class ConfigMgrRegistryBased::MutationScope {
public:
    explicit MutationScope(ConfigMgrRegistryBased& manager) : m_manager(manager) {
        m_manager.beginMutation();
    }
    ~MutationScope() { m_manager.endMutation(); }
    MutationScope(const MutationScope&) = delete;
    MutationScope& operator=(const MutationScope&) = delete;

private:
    ConfigMgrRegistryBased& m_manager;
};

// While Configuration.txt is read back, the changes it makes need no rewrite of it.
class ConfigMgrRegistryBased::ReadingScope {
public:
    explicit ReadingScope(ConfigMgrRegistryBased& manager)
        : m_manager(manager), m_previous(manager.m_readingFile) {
        m_manager.m_readingFile = true;
    }
    ~ReadingScope() {
        m_manager.m_readingFile = m_previous;
        if (!m_previous)
            m_manager.m_fileStale = false;
    }
    ReadingScope(const ReadingScope&) = delete;
    ReadingScope& operator=(const ReadingScope&) = delete;

private:
    ConfigMgrRegistryBased& m_manager;
    const bool m_previous;
};

ConfigMgrRegistryBased::ConfigMgrRegistryBased() : ConfigMgrRegistryBased(defaultConfigFilePath()) {}

ConfigMgrRegistryBased::ConfigMgrRegistryBased(std::wstring configFilePath)
    : m_configFilePath(std::move(configFilePath)) {
    readConfigFile();
}

ConfigMgrRegistryBased::~ConfigMgrRegistryBased() {
    for (int source = 0; source < CONFIG_SOURCE_COUNT; ++source)
        closeReadKey(source);
    if (m_lockFd >= 0)
        ::close(m_lockFd);
}

const wchar_t* ConfigMgrRegistryBased::sourceKeyPath(int source) {
    return source >= 0 && source < CONFIG_SOURCE_COUNT ? SOURCE_KEYS[source] : L"";
}

void ConfigMgrRegistryBased::setLogger(std::shared_ptr<Logger> logger) {
    std::lock_guard<std::mutex> lock(m_referenceMutex);
    m_logger = std::move(logger);
}

void ConfigMgrRegistryBased::setConfigParamService(std::shared_ptr<ConfigChangeListener> service) {
    std::lock_guard<std::mutex> lock(m_referenceMutex);
    m_listener = service;
}

std::shared_ptr<Logger> ConfigMgrRegistryBased::logger() {
    std::lock_guard<std::mutex> lock(m_referenceMutex);
    return m_logger;
}

std::shared_ptr<ConfigChangeListener> ConfigMgrRegistryBased::listener() {
    std::lock_guard<std::mutex> lock(m_referenceMutex);
    return m_listener.lock();
}

template <typename MakeText> void ConfigMgrRegistryBased::log(int level, MakeText&& makeText) {
    const std::shared_ptr<Logger> log = logger();
    if (!isLoggingOn(log))
        return;
    const std::wstring text = makeText();
    switch (level) {
    case LOG_LEVEL_DEBUG:
        log->debug(text);
        break;
    case LOG_LEVEL_INFO:
        log->info(text);
        break;
    case LOG_LEVEL_WARN:
        log->warn(text);
        break;
    case LOG_LEVEL_ERROR:
        log->error(text);
        break;
    default:
        log->fatal(text);
        break;
    }
}

void ConfigMgrRegistryBased::checkSource(int source) {
    if (source >= 0 && source < CONFIG_SOURCE_COUNT)
        return;
    log(LOG_LEVEL_WARN, [&] { return L"Detected an invalid config source: " + std::to_wstring(source); });
    throw std::runtime_error("Invalid configuration source specified");
}

// ---- reading ----

int32_t ConfigMgrRegistryBased::readValue(int source, const wchar_t* name, RegValue& value) {
    checkSource(source);
    if (utf16Length(name) > CONFIG_MAX_NAME_LENGTH)
        return CONFIG_NAME_TOO_LONG;

    // A kept handle answers as a freshly opened one would: key ids are never reused, so it still
    // names the key at the source's path unless the store reports that key deleted, or forgot
    // the handle (another database); then the path is opened again.
    RegKey& key = m_readKeys[source];
    uint32_t error = OS_ERROR_INVALID_HANDLE;
    if (key) {
        error = regQueryValue(key, name, value);
        if (error == OS_ERROR_KEY_DELETED || error == OS_ERROR_INVALID_HANDLE)
            closeReadKey(source);
    }
    if (!key) {
        if (regOpenKey(HKEY_LOCAL_MACHINE, SOURCE_KEYS[source], key, KEY_READ) != OS_ERROR_SUCCESS)
            return PARAM_NOT_FOUND;
        error = regQueryValue(key, name, value);
    }
    return error == OS_ERROR_SUCCESS          ? CONFIG_SUCCESS
           : error == OS_ERROR_FILE_NOT_FOUND ? PARAM_NOT_FOUND
                                              : CONFIG_FAILURE;
}

void ConfigMgrRegistryBased::closeReadKey(int source) {
    if (m_readKeys[source]) {
        regCloseKey(m_readKeys[source]); // fails only for a handle the store already forgot
        m_readKeys[source] = RegKey();
    }
}

int32_t ConfigMgrRegistryBased::textOfStoredValue(const wchar_t* name, const RegValue& stored,
                                                  std::wstring& value, size_t capacityChars,
                                                  uint32_t bufferSizeForLog) {
    if (stored.type != REG_SZ)
        return CONFIG_FAILURE;
    std::wstring text = textOfValue(stored.data);
    // The terminator must fit as well; a value that fills the buffer is refused, not cut.
    if (text.size() + 1 > capacityChars) {
        log(LOG_LEVEL_WARN, [&] {
            return L"Provided buffer of: " + std::to_wstring(bufferSizeForLog) +
                   L" bytes for config named: " + name + L" is too small";
        });
        return CONFIG_VALUE_TOO_LONG;
    }
    value = std::move(text);
    return CONFIG_SUCCESS;
}

int32_t ConfigMgrRegistryBased::stringValueFromSource(int source, const wchar_t* name, std::wstring& value,
                                                      size_t capacityChars, uint32_t bufferSizeForLog) {
    RegValue stored;
    const int32_t result = readValue(source, name, stored);
    if (result != CONFIG_SUCCESS)
        return result;
    return textOfStoredValue(name, stored, value, capacityChars, bufferSizeForLog);
}

int32_t ConfigMgrRegistryBased::getIntParamFromSource(const wchar_t* name, int source, int* value,
                                                      int defaultValue) {
    Guard guard(m_mutex);
    checkSource(source);
    int ignored = 0;
    int& out = value ? *value : ignored;
    out = defaultValue;
    if (!name)
        return PARAM_NOT_FOUND;

    // One query serves both readings: as a DWORD, and failing that as text. A missing value,
    // a name too long or a registry failure fails both alike.
    RegValue stored;
    const int32_t result = readValue(source, name, stored);
    if (result != CONFIG_SUCCESS)
        return result;
    if (stored.type == REG_DWORD && stored.data.size() <= 4) {
        unsigned char bytes[4] = {};
        std::memcpy(bytes, stored.data.data(), stored.data.size());
        const uint32_t dword = uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 |
                               uint32_t{bytes[3]} << 24;
        if (dword >= 0x7FFFFFFFu)
            return CONFIG_FAILURE;
        out = static_cast<int>(dword);
        return CONFIG_SUCCESS;
    }

    std::wstring text;
    const int32_t textResult =
        textOfStoredValue(name, stored, text, INT_TEXT_CAPACITY, INT_TEXT_BUFFER_BYTES);
    if (textResult != CONFIG_SUCCESS)
        return textResult;
    const long number = ConfigLineFormat::parseLongLikeWtol(text);
    // 2147483647 is also what an overflowing text gives, so that value itself cannot be read.
    if (number == 2147483647L) {
        out = defaultValue;
        return CONFIG_FAILURE;
    }
    out = static_cast<int>(number);
    return CONFIG_SUCCESS;
}

int32_t ConfigMgrRegistryBased::getStringParamFromSource(const wchar_t* name, int source, wchar_t* buffer,
                                                         const wchar_t* defaultText, uint32_t bufferSize) {
    Guard guard(m_mutex);
    checkSource(source);
    const size_t capacity = bufferSize / sizeof(wchar_t);
    const std::wstring_view fallback = defaultText ? defaultText : L"";
    if (!buffer || capacity == 0)
        return CONFIG_VALUE_TOO_LONG;
    if (!name) {
        copyToBuffer(buffer, capacity, fallback);
        return PARAM_NOT_FOUND;
    }
    std::wstring text;
    const int32_t result = stringValueFromSource(source, name, text, capacity, bufferSize);
    copyToBuffer(buffer, capacity, result == CONFIG_SUCCESS ? std::wstring_view(text) : fallback);
    return result;
}

int32_t ConfigMgrRegistryBased::getIntParam(const wchar_t* name, int* value, int defaultValue) {
    Guard guard(m_mutex);
    // One read transaction for the walk over the sources: one consistent state, locks taken once.
    RegReadScope snapshot;
    int32_t result = PARAM_NOT_FOUND;
    for (int source = CONFIG_SOURCE_COUNT - 1; source >= 0; --source) {
        result = getIntParamFromSource(name, source, value, defaultValue);
        if (result == CONFIG_SUCCESS || result == CONFIG_VALUE_TOO_LONG || result == CONFIG_FAILURE) {
            break;
        }
    }
    return result;
}

int32_t ConfigMgrRegistryBased::getStringParam(const wchar_t* name, wchar_t* buffer,
                                               const wchar_t* defaultText, uint32_t bufferSize) {
    Guard guard(m_mutex);
    const size_t capacity = bufferSize / sizeof(wchar_t);
    const std::wstring_view fallback = defaultText ? defaultText : L"";
    if (!buffer || capacity == 0)
        return CONFIG_VALUE_TOO_LONG;
    if (!name) {
        copyToBuffer(buffer, capacity, fallback);
        return PARAM_NOT_FOUND;
    }
    int32_t result = PARAM_NOT_FOUND;
    std::wstring text;
    RegReadScope snapshot;
    for (int source = CONFIG_SOURCE_COUNT - 1; source >= 0; --source) {
        result = stringValueFromSource(source, name, text, capacity, bufferSize);
        if (result == CONFIG_SUCCESS) {
            copyToBuffer(buffer, capacity, text);
            return result;
        }
        if (result == CONFIG_VALUE_TOO_LONG || result == CONFIG_FAILURE)
            break;
    }
    copyToBuffer(buffer, capacity, fallback);
    return result;
}

// ---- writing ----

int32_t ConfigMgrRegistryBased::writeValue(int source, const std::wstring& name, const std::wstring& value) {
    RegKey key;
    uint32_t disposition = 0;
    if (regCreateKey(HKEY_LOCAL_MACHINE, SOURCE_KEYS[source], key, &disposition, KEY_ALL_ACCESS) !=
        OS_ERROR_SUCCESS) {
        return CONFIG_FAILURE;
    }
    const bool existed = disposition == REG_OPENED_EXISTING_KEY &&
                         regQueryValue(key, name, nullptr, nullptr, nullptr) == OS_ERROR_SUCCESS;
    int32_t result = existed ? PARAM_UPDATED : PARAM_ADDED;
    log(LOG_LEVEL_INFO, [&] {
        return L"CONFIG: Setting " + std::wstring(SOURCE_KEYS[source]) + L"\\" + name + L"=" +
               ConfigLineFormat::loggableValue(name, value);
    });
    if (regSetString(key, name, value, false, REG_SZ) != OS_ERROR_SUCCESS)
        result = CONFIG_FAILURE;
    if (regCloseKey(key) != OS_ERROR_SUCCESS)
        result = CONFIG_FAILURE;
    return result;
}

int32_t ConfigMgrRegistryBased::checkedParam(const wchar_t* name, const wchar_t* value,
                                             std::wstring& trimmedName, std::wstring& trimmedValue) {
    if (!name) {
        log(LOG_LEVEL_WARN, [] { return std::wstring(L"Cannot provide NULL name ptr to setParamValue"); });
        throw std::runtime_error("Cannot provide NULL name ptr to setParamValue");
    }
    if (!value) {
        log(LOG_LEVEL_WARN, [] { return std::wstring(L"Cannot provide NULL value ptr to setParamValue"); });
        throw std::runtime_error("Cannot provide NULL value ptr to setParamValue");
    }
    trimmedName = trimBlanks(name);
    trimmedValue = trimBlanks(value);
    if (utf16Length(trimmedName) > CONFIG_MAX_NAME_LENGTH)
        return CONFIG_NAME_TOO_LONG;
    if (utf16Length(trimmedValue) > CONFIG_MAX_VALUE_LENGTH)
        return CONFIG_VALUE_TOO_LONG;
    // Configuration.txt keeps one parameter per line: a line break would end the value there and
    // make the rest a parameter of its own at the next start.
    if (ConfigLineFormat::holdsLineBreak(trimmedName) || ConfigLineFormat::holdsLineBreak(trimmedValue)) {
        log(LOG_LEVEL_WARN, [&] {
            return L"setParamValue cannot store a line break in parameter: " + loggablePeerText(trimmedName) +
                   L" ignoring";
        });
        return CONFIG_BAD_PAIR;
    }
    return CONFIG_SUCCESS;
}

int32_t ConfigMgrRegistryBased::setParamValue(int source, const wchar_t* name, const wchar_t* value) {
    Guard guard(m_mutex);
    checkSource(source);
    std::wstring trimmedName;
    std::wstring trimmedValue;
    if (const int32_t invalid = checkedParam(name, value, trimmedName, trimmedValue);
        invalid != CONFIG_SUCCESS)
        return invalid;

    int32_t result;
    {
        MutationScope scope(*this);
        result = writeValue(source, trimmedName, trimmedValue);
        if (result != CONFIG_FAILURE)
            markChanged(source);
    }
    if (result != CONFIG_FAILURE) {
        if (const auto service = listener()) {
            service->paramValueChanged(trimmedName.c_str(), trimmedValue.c_str());
        }
    }
    return result;
}

int32_t ConfigMgrRegistryBased::setParamValue(int source, const std::wstring& name,
                                              const std::wstring& value) {
    return setParamValue(source, name.c_str(), value.c_str());
}

int32_t ConfigMgrRegistryBased::setIntParam(int source, const wchar_t* name, long value) {
    return setParamValue(source, name, std::to_wstring(value).c_str());
}

std::vector<std::wstring> ConfigMgrRegistryBased::fieldsOfLine(const wchar_t* line) {
    const std::wstring text = line ? line : L"";
    std::vector<std::wstring> fields = ConfigLineFormat::splitParamLine(text);
    if (fields.size() < 2) {
        log(LOG_LEVEL_WARN, [&] {
            return L"setParamValue may have a corrupted config pair: " +
                   ConfigLineFormat::loggableLine(text) + L" ignoring";
        });
        fields.clear();
    }
    return fields;
}

int32_t ConfigMgrRegistryBased::setParamValue(int source, const wchar_t* line) {
    Guard guard(m_mutex);
    const std::vector<std::wstring> fields = fieldsOfLine(line);
    if (fields.empty())
        return CONFIG_BAD_PAIR;
    return setParamValue(source, fields[0].c_str(), fields[1].c_str());
}

// ---- deleting ----

int32_t ConfigMgrRegistryBased::deleteParam(int source, const wchar_t* name) {
    Guard guard(m_mutex);
    checkSource(source);
    if (!name)
        return PARAM_NOT_FOUND;
    if (utf16Length(name) > CONFIG_MAX_NAME_LENGTH)
        return CONFIG_NAME_TOO_LONG;

    MutationScope scope(*this);
    RegKey key;
    if (regOpenKey(HKEY_LOCAL_MACHINE, SOURCE_KEYS[source], key, KEY_ALL_ACCESS) != OS_ERROR_SUCCESS) {
        return CONFIG_SUCCESS;
    }
    const uint32_t error = regDeleteValue(key, name);
    int32_t result = CONFIG_FAILURE;
    if (error == OS_ERROR_SUCCESS) {
        markChanged(source);
        result = CONFIG_SUCCESS;
    } else if (error == OS_ERROR_FILE_NOT_FOUND) {
        result = CONFIG_SUCCESS;
    }
    if (regCloseKey(key) != OS_ERROR_SUCCESS)
        result = CONFIG_FAILURE;
    return result;
}

int32_t ConfigMgrRegistryBased::deleteParamFromAllSources(const wchar_t* name) {
    Guard guard(m_mutex);
    MutationScope scope(*this);
    int32_t result = CONFIG_SUCCESS;
    for (int source = 0; source < CONFIG_SOURCE_COUNT; ++source) {
        const int32_t one = deleteParam(source, name);
        if (one != CONFIG_SUCCESS)
            result = one;
    }
    return result;
}

int32_t ConfigMgrRegistryBased::deleteSource(int source) {
    Guard guard(m_mutex);
    checkSource(source);
    {
        MutationScope scope(*this);
        const uint32_t error = regDeleteTree(HKEY_LOCAL_MACHINE, SOURCE_KEYS[source]);
        if (error != OS_ERROR_SUCCESS && error != OS_ERROR_FILE_NOT_FOUND) {
            log(LOG_LEVEL_WARN, [&] {
                return L"Got error: " + std::to_wstring(error) + L" when trying to del source: " +
                       std::to_wstring(source);
            });
            return CONFIG_FAILURE;
        }
        markChanged(source);
    }
    if (const auto service = listener())
        service->notifyListeners();
    return CONFIG_SUCCESS;
}

int32_t ConfigMgrRegistryBased::deleteConfigClass(unsigned configClass) {
    Guard guard(m_mutex);
    static const int CLASS_SOURCES[4][2] = {{1, 2}, {3, 4}, {5, 6}, {6, -1}};
    if (configClass > 5) {
        log(LOG_LEVEL_WARN, [&] {
            return L"Got unknown config class when trying to delete class: " + std::to_wstring(configClass);
        });
        return CONFIG_FAILURE;
    }
    if (configClass >= 4)
        return CONFIG_SUCCESS;

    MutationScope scope(*this);
    int32_t result = deleteSource(CLASS_SOURCES[configClass][0]);
    if (result != CONFIG_SUCCESS)
        return result;
    if (CLASS_SOURCES[configClass][1] >= 0)
        result = deleteSource(CLASS_SOURCES[configClass][1]);
    writeConfigFile();
    return result;
}

void ConfigMgrRegistryBased::runExclusively(const std::function<void()>& work) {
    Guard guard(m_mutex);
    work();
}

int32_t ConfigMgrRegistryBased::deleteAllParamSources() {
    Guard guard(m_mutex);
    MutationScope scope(*this);
    int32_t result = CONFIG_SUCCESS;
    for (int source = 0; source < FILE_SOURCE_COUNT; ++source) {
        const int32_t one = deleteSource(source);
        if (one != CONFIG_SUCCESS)
            result = one;
    }
    return result;
}

int32_t ConfigMgrRegistryBased::deleteAllSources() {
    Guard guard(m_mutex);
    MutationScope scope(*this);
    for (int source = 0; source < CONFIG_SOURCE_COUNT; ++source) {
        regDeleteTree(HKEY_LOCAL_MACHINE, SOURCE_KEYS[source]);
        markChanged(source);
    }
    return CONFIG_SUCCESS;
}

// ---- listing ----

bool ConfigMgrRegistryBased::storedValues(int source, std::vector<RegValue>& values) {
    RegKey key;
    if (regOpenKey(HKEY_LOCAL_MACHINE, SOURCE_KEYS[source], key, KEY_READ) != OS_ERROR_SUCCESS) {
        return false;
    }
    struct Closer {
        RegKey key;
        ~Closer() { regCloseKey(key); }
    } closer{key};

    RegKeyInfo info;
    const uint32_t infoError = regQueryInfoKey(key, info);
    if (infoError != OS_ERROR_SUCCESS) {
        log(LOG_LEVEL_WARN, [&] {
            return L"Cannot query key for # of elements for source: " + std::to_wstring(source) +
                   L" error: " + std::to_wstring(infoError);
        });
        return false;
    }
    // The values in one read: a walk over the indexes costs a lookup per index, and each lookup
    // steps over the values before its own.
    const uint32_t error = regEnumValues(key, values);
    if (error != OS_ERROR_SUCCESS) {
        log(LOG_LEVEL_WARN,
            [&] { return L"RegEnumValue failed for index: 0 error: " + std::to_wstring(error); });
        return false;
    }
    return true;
}

ConfigMgrRegistryBased::LineForm ConfigMgrRegistryBased::lineFormOf(const RegValue& value,
                                                                    std::wstring& text) {
    if (utf16Length(value.name) > ENUM_MAX_NAME_CHARS || value.data.size() > ENUM_MAX_DATA_BYTES)
        return LineForm::TooLarge;
    if (value.type == REG_SZ) {
        text = textOfValue(value.data);
    } else if (value.type == REG_DWORD && value.data.size() >= 4) {
        uint32_t dword = 0;
        std::memcpy(&dword, value.data.data(), 4);
        text = std::to_wstring(static_cast<int32_t>(dword));
    } else {
        return LineForm::NotText;
    }
    if (ConfigLineFormat::holdsLineBreak(value.name) || ConfigLineFormat::holdsLineBreak(text))
        return LineForm::LineBreak;
    return LineForm::Listed;
}

void ConfigMgrRegistryBased::pairsOf(int source, const std::vector<RegValue>& values, NameValueMap& pairs) {
    for (const RegValue& value : values) {
        std::wstring text;
        switch (lineFormOf(value, text)) {
        case LineForm::Listed:
            pairs[toUtf16(value.name)] = {value.name, std::move(text)};
            break;
        // Values written past the manager (through the registry) may not fit a parameter line:
        // those are left out, the others of the source still listed.
        case LineForm::TooLarge:
            log(LOG_LEVEL_WARN, [&] {
                return L"Data size of: " + std::to_wstring(value.data.size()) +
                       L" bytes or string size of: " + std::to_wstring(utf16Length(value.name)) +
                       L" from source: " + std::to_wstring(source) + L" is too large. Skipping: " +
                       loggablePeerText(value.name);
            });
            break;
        case LineForm::LineBreak:
            log(LOG_LEVEL_WARN, [&] {
                return L"Value holds a line break in source: " + std::to_wstring(source) + L". Skipping: " +
                       loggablePeerText(value.name);
            });
            break;
        case LineForm::NotText:
            break;
        }
    }
}

bool ConfigMgrRegistryBased::enumerateSource(int source, NameValueMap& pairs) {
    std::vector<RegValue> values;
    if (!storedValues(source, values))
        return false;
    pairsOf(source, values, pairs);
    return true;
}

int32_t ConfigMgrRegistryBased::logSource(int source) {
    Guard guard(m_mutex);
    checkSource(source);
    NameValueMap pairs;
    if (!enumerateSource(source, pairs)) {
        log(LOG_LEVEL_WARN, [&] {
            return L"Couldn't get name/value pairs for source: " + std::to_wstring(source) + L" ignoring";
        });
        return CONFIG_FAILURE;
    }
    log(LOG_LEVEL_DEBUG,
        [&] { return L"Logging out config source: [" + std::wstring(SOURCE_KEYS[source]) + L"]"; });
    for (const auto& [sortKey, pair] : pairs) {
        log(LOG_LEVEL_DEBUG, [&, &pair = pair] {
            return pair.first + L"=" + ConfigLineFormat::loggableValue(pair.first, pair.second);
        });
    }
    return CONFIG_SUCCESS;
}

int32_t ConfigMgrRegistryBased::logAllSources() {
    Guard guard(m_mutex);
    for (int source = 0; source < CONFIG_SOURCE_COUNT; ++source)
        logSource(source);
    return CONFIG_SUCCESS;
}

// ---- Configuration.txt ----

void ConfigMgrRegistryBased::writeConfigFileNow() {
    std::vector<RegValue> stored[FILE_SOURCE_COUNT];
    bool enumerated[FILE_SOURCE_COUNT] = {};
    {
        RegReadScope snapshot;
        for (int source = 0; source < FILE_SOURCE_COUNT; ++source)
            enumerated[source] = storedValues(source, stored[source]);
    }
    std::wstring content;
    for (int source = 0; source < FILE_SOURCE_COUNT; ++source) {
        content += SOURCE_HEADERS[source];
        content += L"\r\n";
        if (!enumerated[source])
            continue;
        NameValueMap pairs;
        pairsOf(source, stored[source], pairs);
        for (const auto& [sortKey, pair] : pairs) {
            content += ConfigLineFormat::formatParamLine(pair.first, pair.second);
            content += L"\r\n";
        }
    }
    try {
        const std::string bytes = narrow(content);
        // Rewriting an unchanged file would only cost an fsync (every host start writes it).
        if (fileHoldsBytes(nativePath(m_configFilePath), bytes)) {
            m_fileStale = false;
            return;
        }
        createDirectory(m_configFilePath);
        writeFileAtomically(m_configFilePath, bytes, CONFIG_FILE_MODE);
    } catch (const std::exception& error) {
        const auto* fileError = dynamic_cast<const FilesystemError*>(&error);
        const OsReason reason = fileError != nullptr ? fileError->getOsReason() : OsReason();
        log(LOG_LEVEL_ERROR,
            [&] { return withOsReason(L"Cannot open config file for output: " + m_configFilePath, reason); });
        throw std::runtime_error(withOsReason("Cannot open config file for output", reason));
    }
    m_fileStale = false;
}

int32_t ConfigMgrRegistryBased::writeConfigFile() {
    Guard guard(m_mutex);
    MutationScope scope(*this);
    writeConfigFileNow();
    return CONFIG_SUCCESS;
}

int32_t ConfigMgrRegistryBased::readConfigFile() {
    Guard guard(m_mutex);
    MutationScope scope(*this);
    ReadingScope reading(*this);

    std::vector<std::wstring> lines;
    bool readFailed = false;
    if (!readTextLines(m_configFilePath, lines, readFailed)) {
        log(LOG_LEVEL_DEBUG, [&] { return L"No config file found at: " + m_configFilePath; });
        return CONFIG_SUCCESS;
    }
    restrictToOwner(m_configFilePath);
    if (readFailed) {
        log(LOG_LEVEL_DEBUG, [&] { return L"Failed in reading config file: " + m_configFilePath; });
        return CONFIG_FAILURE;
    }

    // What each section leaves in its source: a header starts the source afresh (so a section
    // met twice keeps only its second content), and a repeated name keeps its last value.
    std::vector<FileSection> sections(FILE_SOURCE_COUNT);
    std::vector<int> order;
    int headersMet = 0;
    int current = -1;
    // Every parameter line applied, for the listener, as setting them one by one would report.
    std::vector<std::pair<std::wstring, std::wstring>> heard;
    for (const std::wstring& line : lines) {
        int header = -1;
        if (!line.empty() && line[0] == L'[') {
            for (int source = 0; source < FILE_SOURCE_COUNT && header < 0; ++source) {
                if (line.find(SOURCE_HEADERS[source]) != std::wstring::npos)
                    header = source;
            }
        }
        if (header >= 0) {
            if (!sections[header].met)
                order.push_back(header);
            sections[header] = FileSection{true, {}, {}};
            current = header;
            ++headersMet;
            continue;
        }
        if (current < 0) {
            if (isBlankOrComment(line))
                continue;
            log(LOG_LEVEL_ERROR,
                [&] { return L"Got line outside of a header: " + ConfigLineFormat::loggableLine(line); });
            throw std::runtime_error("Got line outside of a header");
        }
        const std::vector<std::wstring> fields = fieldsOfLine(line.c_str());
        FileParam param;
        const int32_t result =
            fields.empty() ? CONFIG_BAD_PAIR
                           : checkedParam(fields[0].c_str(), fields[1].c_str(), param.name, param.value);
        if (result != CONFIG_SUCCESS) {
            logUnrestored(line, result);
            continue;
        }
        param.line = line;
        heard.emplace_back(param.name, param.value);
        FileSection& section = sections[current];
        const auto [slot, added] = section.index.emplace(foldCase(param.name), section.params.size());
        if (added)
            section.params.push_back(std::move(param));
        else
            section.params[slot->second].value = std::move(param.value);
    }
    const std::set<std::wstring> failed = applySections(sections, order);

    if (const auto service = listener()) {
        for (const auto& [name, value] : heard) {
            if (!failed.count(name))
                service->paramValueChanged(name.c_str(), value.c_str());
        }
        // Each section header stood for the renewal of its source.
        for (int i = 0; i <= headersMet; ++i)
            service->notifyListeners();
    }
    return CONFIG_SUCCESS;
}

void ConfigMgrRegistryBased::logUnrestored(const std::wstring& line, int32_t result) {
    log(LOG_LEVEL_WARN, [&] {
        return L"Couldn't restore param value from line: \"" + ConfigLineFormat::loggableLine(line) +
               L"\" error: " + std::to_wstring(result);
    });
}

// Compares the sources with the sections in one registry snapshot and then changes only what
// differs: a start whose registry already holds the file costs no write. Values the file could
// not hold (other types, too large, with a line break) are kept; those it could hold and no
// longer lists are removed. Gives the names whose write failed.
std::set<std::wstring> ConfigMgrRegistryBased::applySections(const std::vector<FileSection>& sections,
                                                             const std::vector<int>& order) {
    struct Change {
        int source;
        std::vector<std::wstring> deletions;
        std::vector<const FileParam*> writes;
    };
    std::vector<Change> changes;
    {
        RegReadScope snapshot;
        for (const int source : order) {
            const FileSection& section = sections[source];
            std::vector<RegValue> values;
            storedValues(source, values); // a missing key holds nothing
            Change change{source, {}, {}};
            std::map<std::wstring, const RegValue*> byName;
            for (const RegValue& value : values) {
                const std::wstring folded = foldCase(value.name);
                byName.emplace(folded, &value);
                std::wstring text;
                if (!section.index.count(folded) && lineFormOf(value, text) == LineForm::Listed)
                    change.deletions.push_back(value.name);
            }
            for (const FileParam& param : section.params) {
                const auto found = byName.find(foldCase(param.name));
                if (found != byName.end() && holdsExactly(*found->second, param))
                    continue;
                // A name of other case is written anew, as the file spells it.
                if (found != byName.end() && found->second->name != param.name)
                    change.deletions.push_back(found->second->name);
                change.writes.push_back(&param);
            }
            if (!change.deletions.empty() || !change.writes.empty())
                changes.push_back(std::move(change));
        }
    }
    std::set<std::wstring> failed;
    for (const Change& change : changes) {
        if (!change.deletions.empty()) {
            RegKey key;
            if (regOpenKey(HKEY_LOCAL_MACHINE, SOURCE_KEYS[change.source], key, KEY_ALL_ACCESS) ==
                OS_ERROR_SUCCESS) {
                for (const std::wstring& name : change.deletions)
                    regDeleteValue(key, name);
                regCloseKey(key);
            }
        }
        for (const FileParam* param : change.writes) {
            const int32_t result = writeValue(change.source, param->name, param->value);
            if (result == CONFIG_FAILURE) {
                logUnrestored(param->line, result);
                failed.insert(param->name);
            }
        }
    }
    return failed;
}

bool ConfigMgrRegistryBased::holdsExactly(const RegValue& stored, const FileParam& param) {
    if (stored.name != param.name)
        return false;
    // The file lists a number (config.vrg's dword values) by its decimal text: the same number
    // keeps its type, or every start would turn the imported numbers into texts.
    if (stored.type == REG_DWORD) {
        std::wstring text;
        return lineFormOf(stored, text) == LineForm::Listed && text == param.value;
    }
    if (stored.type != REG_SZ)
        return false;
    const std::string bytes = toUtf16LEBytes(param.value);
    return stored.data == bytes || stored.data == bytes + std::string(2, '\0');
}

int32_t ConfigMgrRegistryBased::importFile(int source, const wchar_t* path) {
    Guard guard(m_mutex);
    checkSource(source);
    const std::wstring filePath = path ? path : L"";
    std::vector<std::wstring> lines;
    bool readFailed = false;
    if (filePath.empty() || !readTextLines(filePath, lines, readFailed)) {
        log(LOG_LEVEL_WARN,
            [&] { return L"Could not read configuration - file: " + filePath + L" cannot be opened"; });
        return CONFIG_FAILURE;
    }

    MutationScope scope(*this);
    for (const std::wstring& line : lines) {
        if (line.empty() || line[0] == L';' || line[0] == L' ' || line[0] == L'\n' || line[0] == L'\r') {
            continue;
        }
        const int32_t result = setParamValue(source, line.c_str());
        if (result != PARAM_UPDATED && result != PARAM_ADDED) {
            log(LOG_LEVEL_WARN, [&] {
                return L"Unable to write parameter to configuration data module. Status: " +
                       std::to_wstring(result);
            });
        }
    }
    if (const auto service = listener())
        service->notifyListeners();
    writeConfigFile();
    return CONFIG_SUCCESS;
}

int32_t ConfigMgrRegistryBased::deleteConfigFile() {
    Guard guard(m_mutex);
    MutationScope scope(*this);
    deleteFile(m_configFilePath);
    return CONFIG_SUCCESS;
}

// ---- change bookkeeping ----

void ConfigMgrRegistryBased::markChanged(int source) {
    if (source < FILE_SOURCE_COUNT && !m_readingFile)
        m_fileStale = true;
}

void ConfigMgrRegistryBased::beginMutation() {
    if (m_mutationDepth++ == 0)
        lockFile();
}

void ConfigMgrRegistryBased::endMutation() {
    if (--m_mutationDepth > 0)
        return;
    if (m_fileStale) {
        try {
            writeConfigFileNow();
        } catch (const std::exception&) {
            // Logged by writeConfigFileNow; the registry change itself stands.
        }
        m_fileStale = false;
    }
    unlockFile();
}

void ConfigMgrRegistryBased::lockFile() {
    // A child process inherits the descriptor, whose lock it would share with its parent.
    if (m_lockFd >= 0 && m_lockPid != ::getpid()) {
        ::close(m_lockFd);
        m_lockFd = -1;
    }
    bool opened = false;
    if (m_lockFd < 0) {
        const std::wstring lockPath = m_configFilePath + L".lock";
        try {
            createDirectory(lockPath);
        } catch (const std::exception&) {
            // open() below reports the failure
        }
        m_lockFd = ::open(nativePath(lockPath).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (m_lockFd < 0) {
            const int err = errno;
            const uint32_t error = osErrorFromErrno(err, nativePath(lockPath));
            const OsReason reason = getLastOsReason();
            log(LOG_LEVEL_WARN, [&] {
                return withOsReason(L"Cannot open configuration lock file: " + lockPath + L" error: " +
                                        std::to_wstring(error),
                                    reason);
            });
            return;
        }
        m_lockPid = ::getpid();
        opened = true;
    }
    while (::flock(m_lockFd, LOCK_EX) != 0 && errno == EINTR) {
    }
    // What a writer killed mid-write left beside the file goes at this process's first lock: a
    // start whose file is unchanged writes nothing, so no atomic write would sweep the folder.
    if (opened)
        removeAtomicWriteLeftovers(getDirectoryOf(m_configFilePath));
}

void ConfigMgrRegistryBased::unlockFile() {
    if (m_lockFd >= 0 && m_lockPid == ::getpid())
        ::flock(m_lockFd, LOCK_UN);
}
