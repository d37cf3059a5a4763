// getConfigMgr, the process's one configuration manager, and the string forms of the readers.
#include "ConfigurationMgr/ConfigMgr.h"

#include "ConfigurationMgr/ConfigMgrRegistryBased.h"
#include "DidaruzuDovodoro/Logging/AsyncAppenderBase.h"

#include <mutex>
#include <vector>

namespace {

// Room for any value the manager writes, and for longer ones written by other tools.
constexpr size_t STRING_FORM_CAPACITY = 1025;

// The one place where the logging framework gets its configuration reader ("LoggingThreadPriority"
// for the asynchronous appenders' worker threads). It holds the manager weakly, so it never keeps
// the manager alive and answers false once the manager is gone.
void installLoggingConfigurationReader(const std::shared_ptr<ConfigMgr>& manager) {
    std::weak_ptr<ConfigMgr> weak = manager;
    DidaruzuDovodoro::AsyncAppenderBase::setConfigurationReader(
        [weak](const std::wstring& name, std::wstring& value) {
            const std::shared_ptr<ConfigMgr> locked = weak.lock();
            return locked && locked->getStringParam(name, value) == CONFIG_SUCCESS;
        });
}

} // namespace

int32_t ConfigMgr::getStringParam(const std::wstring& name, std::wstring& value,
                                  const std::wstring& defaultText) {
    std::vector<wchar_t> buffer(STRING_FORM_CAPACITY);
    const int32_t result = getStringParam(name.c_str(), buffer.data(), defaultText.c_str(),
                                          static_cast<uint32_t>(buffer.size() * sizeof(wchar_t)));
    value = result == CONFIG_SUCCESS ? std::wstring(buffer.data()) : defaultText;
    return result;
}

int32_t ConfigMgr::getStringParamFromSource(const std::wstring& name, int source, std::wstring& value,
                                            const std::wstring& defaultText) {
    std::vector<wchar_t> buffer(STRING_FORM_CAPACITY);
    const int32_t result = getStringParamFromSource(name.c_str(), source, buffer.data(), defaultText.c_str(),
                                                    static_cast<uint32_t>(buffer.size() * sizeof(wchar_t)));
    value = result == CONFIG_SUCCESS ? std::wstring(buffer.data()) : defaultText;
    return result;
}

std::shared_ptr<ConfigMgr> getConfigMgr() {
    static std::mutex creationMutex;
    static std::shared_ptr<ConfigMgr> instance;
    std::lock_guard<std::mutex> lock(creationMutex);
    if (!instance) {
        // A constructor that throws (Configuration.txt unreadable as a whole) leaves no manager;
        // the next call tries again.
        instance = std::make_shared<ConfigMgrRegistryBased>();
        installLoggingConfigurationReader(instance);
    }
    return instance;
}
