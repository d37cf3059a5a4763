// The Bluetooth discoverability manager: discoverable when "Bluetooth_IsDiscoverable" says so,
// otherwise, outside maintenance mode, when the web server is available and the recognizer still
// needs template training. It re-evaluates on maintenance mode changes, on a change of that
// parameter and when asked; a change of the radio's state is reported to the management server.
//
// updateDiscoverable holds the manager's re-entrant lock throughout, so evaluations from the
// dialogue's thread and from the listeners' threads never interleave.
#pragma once

#include "DidaruzuDovodoro/SystemInterfaceLayer/Mutex.h"
#include "LoadableModules/VextrelIPM/VoiceClient/Peripherals/BtDiscoverableMgr.h"
#include "LoadableModules/VextrelIPM/include/MaintenanceModeServiceV1.h"
#include "lib_vextrel/platform/ConfigParamSvcV1.h"

#include <atomic>
#include <memory>

namespace DidaruzuDovodoro {

// Forwards the maintenance mode notifications to an object the service must not keep alive: a
// plain pointer, unregistered before that object goes.
template <class T> class MaintModeListenerShim : public MaintModeListener {
public:
    explicit MaintModeListenerShim(T* target) : m_target(target) {}
    void onMaintenanceModeEntered() override { m_target->onMaintenanceModeEntered(); }
    void onMaintenanceModeExited() override { m_target->onMaintenanceModeExited(); }

private:
    T* m_target;
};

} // namespace DidaruzuDovodoro

// The same for configuration parameter notifications.
template <class T> class ConfigParamListenerShim : public ConfigParamListenerV1 {
public:
    explicit ConfigParamListenerShim(T* target) : m_target(target) {}
    void onConfigParamsChanged() override { m_target->onConfigParamsChanged(); }

private:
    T* m_target;
};

class BtDiscoverableMgrImpl final : public BtDiscoverableMgr,
                                    public DidaruzuDovodoro::MaintModeListener,
                                    public ConfigParamListenerV1 {
public:
    enum DiscoverableSetting { DISCOVERABLE_FALSE = 0, DISCOVERABLE_TRUE = 1, DISCOVERABLE_ABSENT = 2 };

    // Registers with the maintenance mode service (which answers with the current state, so the
    // first evaluation runs here) and with the configuration parameter service; a missing
    // service is skipped.
    BtDiscoverableMgrImpl(std::weak_ptr<DidaruzuDovodoro::ServiceDirectoryV1> directory,
                          std::shared_ptr<DidaruzuDovodoro::Logger> logger);
    // Unregisters from the services that can still be found.
    ~BtDiscoverableMgrImpl() override;

    void updateDiscoverable() override;

    void onMaintenanceModeEntered() override;
    void onMaintenanceModeExited() override;
    // Re-evaluates only when "Bluetooth_IsDiscoverable" changed since the last notification; the
    // first notification in the process only remembers it. The configuration manager calls it
    // holding its own lock, which an evaluation on another thread may be waiting for to read the
    // parameter: so it never waits for the manager's lock. When an evaluation is running, that
    // one evaluates once more after it.
    void onConfigParamsChanged() override;

    // Forgets the setting remembered across instances (tests start each case afresh).
    static void resetLastDiscoverableSetting();

private:
    DiscoverableSetting readDiscoverableSetting();
    bool isAutoDiscoverable();
    bool isWebServerAvailable();
    bool isTrainingRequired();
    void setDiscoverable(bool discoverable);
    // The decision and its application, under m_lock.
    void evaluate();
    // An evaluation now if the lock is free, otherwise one by the lock's holder after it.
    void requestEvaluation();
    void evaluateRequested();

    std::atomic<bool> m_maintenanceModeActive{false};
    std::weak_ptr<DidaruzuDovodoro::ServiceDirectoryV1> m_serviceDirectory;
    std::shared_ptr<DidaruzuDovodoro::Logger> m_logger;
    DidaruzuDovodoro::OSIL::Mutex m_lock;
    std::atomic<bool> m_evaluationRequested{false};
    std::shared_ptr<DidaruzuDovodoro::MaintModeListenerShim<BtDiscoverableMgrImpl>> m_maintModeListener;
    std::shared_ptr<ConfigParamListenerShim<BtDiscoverableMgrImpl>> m_configListener;
};
