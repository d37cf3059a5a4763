#include "lib_vextrel/SYSAUDIO/NodeWait.h"

#include "lib_vextrel/SYSTEM/SYSMSG.h"

#include <thread>

namespace Vextrel::Sysaudio {

PMS_STATUS findNode(const char* name, uint16_t* id, int attempts) {
    PMS_STATUS status = SYSMSG_getIdFromName(name, id);
    for (int i = 1; i < attempts && status != PMS_SUCCESS; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        status = SYSMSG_getIdFromName(name, id);
    }
    return status;
}

bool waitForNodeToGo(const char* name, std::chrono::milliseconds bound,
                     const std::function<void()>& whileThere) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    uint16_t id = PMS_INVALID_ID_NUM;
    while (SYSMSG_getIdFromName(name, &id) == PMS_SUCCESS) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline)
            return false;
        if (whileThere)
            whileThere();
        std::this_thread::sleep_for(
            std::min<std::chrono::steady_clock::duration>(std::chrono::milliseconds(200), deadline - now));
    }
    return true;
}

} // namespace Vextrel::Sysaudio
