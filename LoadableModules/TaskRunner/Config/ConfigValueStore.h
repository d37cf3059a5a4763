// The typed task configuration values of a task, by name.
#pragma once

#include "LoadableModules/TaskRunner/Config/ConfigValueInfo.h"

#include <cstdint>
#include <map>
#include <string>

namespace Tonewright {

class ConfigValueStore {
public:
    // Adds the value under the name, or replaces the one there.
    void setInfo(const std::wstring& name, const ConfigValueInfo& info);

    // By exact name; ConfigNotFound "config value not found" before any access test.
    std::wstring getValue(const std::wstring& name, int32_t level) const;
    void setValue(const std::wstring& name, int32_t level, const std::wstring& text);
    ConfigValueInfo getInfo(const std::wstring& name) const;
    // Removes what that level set from every value.
    void clearLevel(int32_t level);

private:
    const ConfigValueInfo& find(const std::wstring& name) const;

    std::map<std::wstring, ConfigValueInfo> m_values;
};

} // namespace Tonewright
