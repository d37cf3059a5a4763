// The process-wide configuration manager: named parameters kept in nine registry sources,
// mirrored in Configuration.txt, obtained through getConfigMgr().
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace DidaruzuDovodoro {
class Logger;
}

// Told of stored changes, on the thread that changed the configuration, with the manager's own
// mutex held: an implementation must not wait for another thread that uses the manager. The
// voice client's configuration-parameter service is the one listener.
class ConfigChangeListener {
public:
    virtual ~ConfigChangeListener() = default;
    // After every stored parameter value (name and value trimmed).
    virtual void paramValueChanged(const wchar_t* name, const wchar_t* value) = 0;
    // After a source was deleted, a file imported, Configuration.txt read back, or a writer's
    // setParams: the listener tells its own listeners.
    virtual void notifyListeners() = 0;
};

// Configuration sources; readers search them from the highest number down.
enum ConfigSource : int {
    CONFIG_SOURCE_DCM_CFG = 0,
    CONFIG_SOURCE_UNIT_TMGR = 1,
    CONFIG_SOURCE_UNIT_CFG = 2,
    CONFIG_SOURCE_TASK_FILE = 3,
    CONFIG_SOURCE_TASK_CFG = 4,
    CONFIG_SOURCE_OPER_FILE = 5,
    CONFIG_SOURCE_OPER_CFG = 6,
    CONFIG_SOURCE_DIAG_FILE = 7,
    CONFIG_SOURCE_CONFIG_TEMP = 8, // temporary values, never written to Configuration.txt
};
constexpr int CONFIG_SOURCE_COUNT = 9;

// Status codes of the operations.
constexpr int32_t CONFIG_SUCCESS = 0;
constexpr int32_t PARAM_REPLACED = 100;         // written, value replaced; not answered here, read as UPDATED
constexpr int32_t PARAM_UPDATED = 101;          // written; an existing value was replaced
constexpr int32_t PARAM_ADDED = 102;            // written; the value (or its key) was created
constexpr int32_t CONFIG_FAILURE = -100;        // registry error, wrong type, out of range
constexpr int32_t PARAM_NOT_FOUND = -200;       // no such value, or no such source key
constexpr int32_t CONFIG_BAD_PAIR = -201;       // a line is not exactly a name and a value
constexpr int32_t CONFIG_NAME_TOO_LONG = -204;  // name longer than CONFIG_MAX_NAME_LENGTH
constexpr int32_t CONFIG_VALUE_TOO_LONG = -205; // value too long, or read buffer too small

// Longest name and value, in UTF-16 units.
constexpr size_t CONFIG_MAX_NAME_LENGTH = 256;
constexpr size_t CONFIG_MAX_VALUE_LENGTH = 256;

// Any thread may call any operation; every operation but setLogger and setConfigParamService
// runs under the manager's recursive mutex. Invalid source numbers and null names or values
// throw std::runtime_error; everything else is reported by status code, and a reader that gets
// a non-zero code finds the default in its output.
//
// Text buffers: bufferSize is the size of the caller's wchar_t buffer in bytes (sizeof of the
// array), so it holds bufferSize / sizeof(wchar_t) characters with the terminator. A value that
// leaves no room for the terminator gives CONFIG_VALUE_TOO_LONG. Defaults copied into the buffer
// are cut to fit it.
class ConfigMgr {
public:
    virtual ~ConfigMgr() = default;

    virtual void setLogger(std::shared_ptr<DidaruzuDovodoro::Logger> logger) = 0;
    // Kept as a weak reference; an empty pointer clears it.
    virtual void setConfigParamService(std::shared_ptr<ConfigChangeListener> service) = 0;

    virtual int32_t getIntParamFromSource(const wchar_t* name, int source, int* value, int defaultValue) = 0;
    virtual int32_t getStringParamFromSource(const wchar_t* name, int source, wchar_t* buffer,
                                             const wchar_t* defaultText, uint32_t bufferSize) = 0;
    // Sources 8 down to 0; the first that holds the name (or fails other than by not holding
    // it) ends the search.
    virtual int32_t getIntParam(const wchar_t* name, int* value, int defaultValue) = 0;
    virtual int32_t getStringParam(const wchar_t* name, wchar_t* buffer, const wchar_t* defaultText,
                                   uint32_t bufferSize) = 0;

    virtual int32_t setIntParam(int source, const wchar_t* name, long value) = 0;
    virtual int32_t setParamValue(int source, const std::wstring& name, const std::wstring& value) = 0;
    // Name and value are trimmed of blanks; result PARAM_UPDATED, PARAM_ADDED or an error.
    // A CR or LF in either is refused with CONFIG_BAD_PAIR: it could not stay one file line.
    virtual int32_t setParamValue(int source, const wchar_t* name, const wchar_t* value) = 0;
    // One parameter line: name, "=", value; quotes (" or ') group text and are removed.
    virtual int32_t setParamValue(int source, const wchar_t* line) = 0;

    virtual int32_t deleteParam(int source, const wchar_t* name) = 0;
    virtual int32_t deleteParamFromAllSources(const wchar_t* name) = 0;
    // Class 0: sources 1, 2; 1: 3, 4; 2: 5, 6; 3: 6; 4 and 5: none.
    virtual int32_t deleteConfigClass(unsigned configClass) = 0;
    virtual int32_t deleteSource(int source) = 0;

    // Adds the parameter lines of a text file to one source; 0, or CONFIG_FAILURE when the file
    // cannot be opened.
    virtual int32_t importFile(int source, const wchar_t* path) = 0;
    // Configuration.txt from sources 0 to 7; throws std::runtime_error when it cannot be written.
    virtual int32_t writeConfigFile() = 0;
    // Configuration.txt into the sources (each section replaces its source).
    virtual int32_t readConfigFile() = 0;

    virtual int32_t logSource(int source) = 0;
    virtual int32_t logAllSources() = 0;
    virtual int32_t deleteAllSources() = 0;
    virtual int32_t deleteConfigFile() = 0;
    // Sources 0 to 7; the temporary source stays.
    virtual int32_t deleteAllParamSources() = 0;
    // Runs the work while the manager's lock is held. The manager reads and writes the registry
    // under that lock, so work that takes the registry's write scope (OSIL::RegWriteScope) and
    // calls the manager inside it must come through here: the lock first, the scope second, as
    // every other caller takes them.
    virtual void runExclusively(const std::function<void()>& work) = 0;

    // Convenience forms over the operations above.
    int32_t getIntParam(const std::wstring& name, int& value, int defaultValue) {
        return getIntParam(name.c_str(), &value, defaultValue);
    }
    int32_t getIntParamFromSource(const std::wstring& name, int source, int& value, int defaultValue) {
        return getIntParamFromSource(name.c_str(), source, &value, defaultValue);
    }
    // The value (or the default) as a string; values are at most CONFIG_MAX_VALUE_LENGTH long.
    int32_t getStringParam(const std::wstring& name, std::wstring& value,
                           const std::wstring& defaultText = std::wstring());
    int32_t getStringParamFromSource(const std::wstring& name, int source, std::wstring& value,
                                     const std::wstring& defaultText = std::wstring());
    int32_t setIntParam(int source, const std::wstring& name, long value) {
        return setIntParam(source, name.c_str(), value);
    }

    // The names some callers know these operations by.
    int32_t findIntParam(const std::wstring& name, int& value, int defaultValue) {
        return getIntParam(name.c_str(), &value, defaultValue);
    }
    int32_t getInt(const std::wstring& name, int& value, int defaultValue) {
        return getIntParam(name.c_str(), &value, defaultValue);
    }
    int32_t getString(const wchar_t* name, wchar_t* buffer, const wchar_t* defaultText, uint32_t bufferSize) {
        return getStringParam(name, buffer, defaultText, bufferSize);
    }
    int32_t getStringFromSource(const wchar_t* name, int source, wchar_t* buffer, const wchar_t* defaultText,
                                uint32_t bufferSize) {
        return getStringParamFromSource(name, source, buffer, defaultText, bufferSize);
    }
    int32_t setStringParam(int source, const std::wstring& name, const std::wstring& value) {
        return setParamValue(source, name, value);
    }
    int32_t deleteFromSource(int source, const wchar_t* name) { return deleteParam(source, name); }
    int32_t deleteFromAllSources(const wchar_t* name) { return deleteParamFromAllSources(name); }
    int32_t saveConfiguration() { return writeConfigFile(); }
};

// The one manager of the process, created on the first call (which reads Configuration.txt).
// When that reading throws, the exception leaves this call and the next call tries again.
std::shared_ptr<ConfigMgr> getConfigMgr();
