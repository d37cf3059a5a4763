// Waits on another thread's PMS node by name, bounded: the abort paths of the noise sample and
// of training.
#pragma once

#include "lib_vextrel/platform/Pms.h"

#include <chrono>
#include <functional>

namespace Vextrel::Sysaudio {

// Looks the node up at most attempts times, 100 ms apart; the last status.
PMS_STATUS findNode(const char* name, uint16_t* id, int attempts);
// Looks the node up every 200 ms, calling whileThere before each pause, until it is gone (true)
// or bound has passed (false).
bool waitForNodeToGo(const char* name, std::chrono::milliseconds bound,
                     const std::function<void()>& whileThere);

} // namespace Vextrel::Sysaudio
