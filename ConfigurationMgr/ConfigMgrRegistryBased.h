// The configuration manager over the registry: nine source keys under HKEY_LOCAL_MACHINE, with
// Configuration.txt kept in step with sources 0 to 7.
#pragma once

#include "ConfigurationMgr/ConfigMgr.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Mutex.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/RegistryStore.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <sys/types.h>
#include <vector>

namespace DidaruzuDovodoro {
class Logger;
} // namespace DidaruzuDovodoro

// Writers in several processes (host, restart utility, console tool) share the registry and the
// file: every change takes an exclusive lock on "Configuration.txt.lock" beside the file, so a
// registry change and the rewrite of the file that follows it are never interleaved with those
// of another process. After each successful change of sources 0 to 7 the file is rewritten
// atomically, so run-time changes survive the next start, which reads the file back. The file
// is its owner's only. Values that cannot stand in a parameter line (too large, or holding a
// line break, written past the manager) are left out of it with a warning.
class ConfigMgrRegistryBased : public ConfigMgr {
public:
    // Reads Configuration.txt of the platform's common folder into the registry.
    ConfigMgrRegistryBased();
    // The same with the file at configFilePath.
    explicit ConfigMgrRegistryBased(std::wstring configFilePath);
    ~ConfigMgrRegistryBased() override;

    void setLogger(std::shared_ptr<DidaruzuDovodoro::Logger> logger) override;
    void setConfigParamService(std::shared_ptr<ConfigChangeListener> service) override;

    int32_t getIntParamFromSource(const wchar_t* name, int source, int* value, int defaultValue) override;
    int32_t getStringParamFromSource(const wchar_t* name, int source, wchar_t* buffer,
                                     const wchar_t* defaultText, uint32_t bufferSize) override;
    int32_t getIntParam(const wchar_t* name, int* value, int defaultValue) override;
    int32_t getStringParam(const wchar_t* name, wchar_t* buffer, const wchar_t* defaultText,
                           uint32_t bufferSize) override;
    int32_t setIntParam(int source, const wchar_t* name, long value) override;
    int32_t setParamValue(int source, const std::wstring& name, const std::wstring& value) override;
    int32_t setParamValue(int source, const wchar_t* name, const wchar_t* value) override;
    int32_t setParamValue(int source, const wchar_t* line) override;
    int32_t deleteParam(int source, const wchar_t* name) override;
    int32_t deleteParamFromAllSources(const wchar_t* name) override;
    int32_t deleteConfigClass(unsigned configClass) override;
    int32_t deleteSource(int source) override;
    int32_t importFile(int source, const wchar_t* path) override;
    int32_t writeConfigFile() override;
    int32_t readConfigFile() override;
    int32_t logSource(int source) override;
    int32_t logAllSources() override;
    int32_t deleteAllSources() override;
    int32_t deleteConfigFile() override;
    int32_t deleteAllParamSources() override;
    void runExclusively(const std::function<void()>& work) override;

    using ConfigMgr::getIntParam;
    using ConfigMgr::getIntParamFromSource;
    using ConfigMgr::getStringParam;
    using ConfigMgr::getStringParamFromSource;
    using ConfigMgr::setIntParam;

    const std::wstring& getConfigFilePath() const { return m_configFilePath; }

    // Registry key path of a source ("Software\BrontheimVoice\CONFIG_PARAMS\UNIT_CFG", ...).
    static const wchar_t* sourceKeyPath(int source);

private:
    class MutationScope;
    class ReadingScope;
    using NameValueMap = std::map<std::u16string, std::pair<std::wstring, std::wstring>>;
    // A parameter line of Configuration.txt, trimmed, and a section's parameters in file order.
    struct FileParam {
        std::wstring name;
        std::wstring value;
        std::wstring line;
    };
    struct FileSection {
        bool met = false;
        std::vector<FileParam> params;
        std::map<std::wstring, size_t> index; // case-folded name -> position in params
    };
    // How a stored value stands in Configuration.txt.
    enum class LineForm { Listed, TooLarge, LineBreak, NotText };

    void checkSource(int source);
    // One value of one source, whatever its type, through the source's kept read handle.
    int32_t readValue(int source, const wchar_t* name, DidaruzuDovodoro::OSIL::RegValue& value);
    void closeReadKey(int source);
    int32_t textOfStoredValue(const wchar_t* name, const DidaruzuDovodoro::OSIL::RegValue& stored,
                              std::wstring& value, size_t capacityChars, uint32_t bufferSizeForLog);
    int32_t stringValueFromSource(int source, const wchar_t* name, std::wstring& value, size_t capacityChars,
                                  uint32_t bufferSizeForLog);
    int32_t writeValue(int source, const std::wstring& name, const std::wstring& value);
    // The checks of setParamValue on a name and value, trimmed into the two strings.
    int32_t checkedParam(const wchar_t* name, const wchar_t* value, std::wstring& trimmedName,
                         std::wstring& trimmedValue);
    // Name and value of a parameter line; none (logged) for a corrupted pair.
    std::vector<std::wstring> fieldsOfLine(const wchar_t* line);
    // Every value of a source, whatever its type; false when the key cannot be read.
    bool storedValues(int source, std::vector<DidaruzuDovodoro::OSIL::RegValue>& values);
    static LineForm lineFormOf(const DidaruzuDovodoro::OSIL::RegValue& value, std::wstring& text);
    void pairsOf(int source, const std::vector<DidaruzuDovodoro::OSIL::RegValue>& values,
                 NameValueMap& pairs);
    bool enumerateSource(int source, NameValueMap& pairs);
    std::set<std::wstring> applySections(const std::vector<FileSection>& sections,
                                         const std::vector<int>& order);
    static bool holdsExactly(const DidaruzuDovodoro::OSIL::RegValue& stored, const FileParam& param);
    void logUnrestored(const std::wstring& line, int32_t result);
    void writeConfigFileNow();

    // Cross-process lock and deferred rewrite of Configuration.txt, under m_mutex.
    void beginMutation();
    void endMutation();
    void markChanged(int source);
    void lockFile();
    void unlockFile();

    std::shared_ptr<DidaruzuDovodoro::Logger> logger();
    std::shared_ptr<ConfigChangeListener> listener();
    template <typename MakeText> void log(int level, MakeText&& makeText);

    // Guards only the two references, which setLogger and setConfigParamService replace
    // without the manager's mutex.
    std::mutex m_referenceMutex;
    std::shared_ptr<DidaruzuDovodoro::Logger> m_logger;
    DidaruzuDovodoro::OSIL::Mutex m_mutex;
    std::weak_ptr<ConfigChangeListener> m_listener;

    const std::wstring m_configFilePath;
    // Read handles of the source keys, opened on first read and kept (null while not open).
    DidaruzuDovodoro::OSIL::RegKey m_readKeys[CONFIG_SOURCE_COUNT];
    int m_lockFd = -1;
    pid_t m_lockPid = 0;
    int m_mutationDepth = 0;
    bool m_fileStale = false;
    bool m_readingFile = false;
};
