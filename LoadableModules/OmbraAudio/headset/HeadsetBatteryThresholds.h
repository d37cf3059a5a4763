// The battery facts of the headset's static information handed to a battery status manager.
#pragma once

#include "LoadableModules/OmbraAudio/drvcomm/DrvcommPackets.h"
#include "LoadableModules/OmbraAudio/headset/OmbraBatteryRuntimeStatusMgr.h"

#include <cstdint>
#include <memory>

namespace OmbraAudio {

// Audio card hardware version of the headsets whose thresholds follow their battery cell.
inline constexpr uint16_t CELL_THRESHOLD_HARDWARE_VERSION = 0x0200;

// A second-generation headset with hardware 0x0200 becomes kind 2 with the thresholds of the cell
// its battery serial number names; any other hardware kind 3 with the thresholds the headset
// reports. Returns the kind, which is also the headset generation. Call under the battery lock.
int32_t applyHeadsetBatteryThresholds(OmbraBatteryRuntimeStatusMgr& manager, uint16_t hardwareVersion,
                                      const DRVCOMM_Library::HeadsetStaticInfoQueryResponsePacket& info,
                                      const std::shared_ptr<DidaruzuDovodoro::Logger>& logger);

} // namespace OmbraAudio
