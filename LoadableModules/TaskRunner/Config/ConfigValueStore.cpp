// Lookups of task configuration values by name.
#include "LoadableModules/TaskRunner/Config/ConfigValueStore.h"

#include "LoadableModules/TaskRunner/Config/ConfigValueErrors.h"

namespace Tonewright {

void ConfigValueStore::setInfo(const std::wstring& name, const ConfigValueInfo& info) {
    m_values[name] = info;
}

const ConfigValueInfo& ConfigValueStore::find(const std::wstring& name) const {
    const auto found = m_values.find(name);
    if (found == m_values.end())
        throw ConfigNotFound();
    return found->second;
}

std::wstring ConfigValueStore::getValue(const std::wstring& name, int32_t level) const {
    return find(name).getValue(level);
}

void ConfigValueStore::setValue(const std::wstring& name, int32_t level, const std::wstring& text) {
    const auto found = m_values.find(name);
    if (found == m_values.end())
        throw ConfigNotFound();
    found->second.setValue(level, text);
}

ConfigValueInfo ConfigValueStore::getInfo(const std::wstring& name) const {
    return find(name);
}

void ConfigValueStore::clearLevel(int32_t level) {
    for (auto& [name, info] : m_values)
        info.clearLevel(level);
}

} // namespace Tonewright
