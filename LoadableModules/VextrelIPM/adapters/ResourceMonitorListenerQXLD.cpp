#include "LoadableModules/VextrelIPM/adapters/ResourceMonitorListenerQXLD.h"

#include <stdexcept>

namespace VextrelApplication {

QXLD_ResourceInfo ResourceMonitorListenerQXLD::toResourceInfo(
    const DidaruzuDovodoro::ResourceMonitor::ResourceValueMap& values) {
    static const struct {
        const wchar_t* name;
        int32_t QXLD_ResourceInfo::*field;
    } fields[] = {
        {L"Heap.TotalBytes", &QXLD_ResourceInfo::heapTotalBytes},
        {L"Heap.AvailBytes", &QXLD_ResourceInfo::heapAvailBytes},
        {L"Heap.ReservedBytes", &QXLD_ResourceInfo::heapReservedBytes},
        {L"FileSystem.Ram.TotalBytes", &QXLD_ResourceInfo::ramTotalBytes},
        {L"FileSystem.Ram.AvailBytes", &QXLD_ResourceInfo::ramAvailBytes},
        {L"FileSystem.Ram.ReservedBytes", &QXLD_ResourceInfo::ramReservedBytes},
        {L"FileSystem.Flash.TotalBytes", &QXLD_ResourceInfo::flashTotalBytes},
        {L"FileSystem.Flash.AvailBytes", &QXLD_ResourceInfo::flashAvailBytes},
        {L"FileSystem.Flash.ReservedBytes", &QXLD_ResourceInfo::flashReservedBytes},
    };
    QXLD_ResourceInfo info{};
    for (const auto& field : fields) {
        const auto found = values.find(field.name);
        if (found == values.end())
            throw std::runtime_error("Unable to retrieve resource info needed by recog");
        info.*field.field = static_cast<int32_t>(found->second);
    }
    return info;
}

void ResourceMonitorListenerQXLD::setCallback(QXLD_ResourceCallback callback) {
    m_callback.set(callback);
}

void ResourceMonitorListenerQXLD::notifyResourceUsage(
    const DidaruzuDovodoro::ResourceMonitor::ResourceValueMap& values) {
    if (!m_callback.isSet())
        return;
    const QXLD_ResourceInfo info = toResourceInfo(values);
    m_callback.call(&info);
}

} // namespace VextrelApplication
