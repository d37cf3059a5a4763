// Counted socket-layer start and clean-up with the version check of the socket API contract.
#include "Main/Host/WinSock.h"

#include <atomic>
#include <stdexcept>

namespace {

constexpr uint16_t makeVersion(uint8_t low, uint8_t high) {
    return static_cast<uint16_t>(low | (high << 8));
}

constexpr uint16_t SUPPORTED_VERSION = makeVersion(2, 2);

std::atomic<uint32_t> g_startCount{0};

// The start-up call of the socket API: 0 on success, with the version granted, which is the
// highest one supported that does not exceed the request.
int socketStartup(uint16_t requested, uint16_t& granted) {
    const uint8_t low = requested & 0xFF;
    const uint8_t high = requested >> 8;
    if (low < 1 || (low == 1 && high < 1))
        return -1;
    granted = (low > 2 || (low == 2 && high >= 2)) ? SUPPORTED_VERSION : requested;
    g_startCount.fetch_add(1);
    return 0;
}

} // namespace

void startWinSock() {
    uint16_t granted = 0;
    if (socketStartup(SUPPORTED_VERSION, granted) != 0)
        throw std::runtime_error("Failed to initialize WinSock");
    if ((granted & 0xFF) != 2 || (granted >> 8) != 2) {
        cleanupWinSock();
        throw std::runtime_error("Version of WinSock is not acceptable");
    }
}

void cleanupWinSock() {
    uint32_t count = g_startCount.load();
    while (count > 0 && !g_startCount.compare_exchange_weak(count, count - 1)) {
    }
}
