// Static information to battery thresholds.
#include "LoadableModules/OmbraAudio/headset/HeadsetBatteryThresholds.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "LoadableModules/OmbraAudio/headset/BatteryAge.h"

namespace OmbraAudio {

int32_t applyHeadsetBatteryThresholds(OmbraBatteryRuntimeStatusMgr& manager, uint16_t hardwareVersion,
                                      const DRVCOMM_Library::HeadsetStaticInfoQueryResponsePacket& info,
                                      const std::shared_ptr<DidaruzuDovodoro::Logger>& logger) {
    if (hardwareVersion == CELL_THRESHOLD_HARDWARE_VERSION) {
        const std::string serial =
            DRVCOMM_Library::fieldText(info.batterySerialNumber, sizeof(info.batterySerialNumber));
        manager.setHeadsetKind(2);
        manager.selectCellThresholds(batteryCellIsNew(DidaruzuDovodoro::OSIL::widen(serial), logger));
        return 2;
    }
    manager.setHeadsetKind(3);
    manager.setHeadsetThresholds(info.battLowThreshold, info.battCriticalThreshold, info.battColdLowThreshold,
                                 info.battColdCriticalThreshold, info.battTempColdThreshold);
    return 3;
}

} // namespace OmbraAudio
