// Parameter reads of the host's log appender holders.
#include "Main/Host/HostConfigReading.h"

#include "ConfigurationMgr/ConfigMgr.h"
#include "DidaruzuDovodoro/Logging/Logger.h"

namespace DidaruzuDovodoro::HostConfig {

// Reads each parameter into a local and assigns it only on success, which is how the caller's
// value survives a failed read.
void readInt(const wchar_t* name, uint32_t& value) {
    int read = 0;
    // A negative number wraps in the cast: -1 becomes 4294967295.
    if (getConfigMgr()->getIntParam(name, &read, 0) == CONFIG_SUCCESS)
        value = static_cast<uint32_t>(read);
}

void readBool(const wchar_t* name, bool& value) {
    int read = 0;
    if (getConfigMgr()->getIntParam(name, &read, 0) == CONFIG_SUCCESS)
        value = read != 0;
}

void readString(const wchar_t* name, std::wstring& value) {
    wchar_t buffer[257] = {};
    if (getConfigMgr()->getStringParam(name, buffer, L"", sizeof(buffer)) == CONFIG_SUCCESS)
        value = buffer;
}

std::wstring normaliseThreshold(const std::wstring& threshold) {
    // An unknown name turns into LOG_LEVEL_OFF first, so the way back yields a name the logger
    // knows.
    return Logger::translateLogLevelToString(Logger::translateStringToLogLevel(threshold, LOG_LEVEL_OFF));
}

} // namespace DidaruzuDovodoro::HostConfig
