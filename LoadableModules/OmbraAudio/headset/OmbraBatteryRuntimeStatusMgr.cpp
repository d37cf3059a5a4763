// The threshold overrides read from the configuration.
#include "LoadableModules/OmbraAudio/headset/OmbraBatteryRuntimeStatusMgr.h"

#include "ConfigurationMgr/ConfigMgr.h"

#include <exception>
#include <string>

namespace OmbraAudio {

int32_t OmbraBatteryRuntimeStatusMgr::readThresholdSetting(const wchar_t* name) {
    int value = 0;
    try {
        const auto manager = getConfigMgr();
        if (!manager || manager->getIntParam(name, &value, 0) != CONFIG_SUCCESS)
            return 0;
    } catch (const std::exception&) {
        return 0;
    }
    return value;
}

bool OmbraBatteryRuntimeStatusMgr::logOverride(const std::shared_ptr<DidaruzuDovodoro::Logger>& logger,
                                               const wchar_t* text, int32_t value) {
    if (value == 0)
        return false;
    BRONTHEIM_LOG(logger, info, text + std::to_wstring(value));
    return true;
}

} // namespace OmbraAudio
