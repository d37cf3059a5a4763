// The maintenance mode service: one flag in memory, listeners told under the lock.
#pragma once

#include "DidaruzuDovodoro/Logging/Logger.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Mutex.h"
#include "LoadableModules/VextrelIPM/include/MaintenanceModeServiceV1.h"

#include <atomic>
#include <memory>
#include <vector>

namespace VextrelApplication {

class MaintModeServiceImpl : public DidaruzuDovodoro::MaintenanceModeServiceV1 {
public:
    explicit MaintModeServiceImpl(std::shared_ptr<DidaruzuDovodoro::Logger> logger);
    MaintModeServiceImpl(const MaintModeServiceImpl&) = delete;
    MaintModeServiceImpl& operator=(const MaintModeServiceImpl&) = delete;

    void enterMaintenanceMode() override;
    void exitMaintenanceMode() override;
    // Reads the flag without the lock.
    bool isMaintenanceModeActive() override;
    void registerListener(std::shared_ptr<DidaruzuDovodoro::MaintModeListener> listener) override;
    void unregisterListener(std::shared_ptr<DidaruzuDovodoro::MaintModeListener> listener) override;

private:
    void change(bool active);

    std::shared_ptr<DidaruzuDovodoro::Logger> m_logger;
    DidaruzuDovodoro::OSIL::Mutex m_mutex;
    std::vector<std::weak_ptr<DidaruzuDovodoro::MaintModeListener>> m_listeners;
    std::atomic<bool> m_active{false};
};

} // namespace VextrelApplication
