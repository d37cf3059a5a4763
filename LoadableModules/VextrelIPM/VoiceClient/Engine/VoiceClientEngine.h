// VoiceClientEngine: the process-wide object through which the voice-client module runs its
// dialogue. The module frame drives it through its phases; it owns the state machine, the
// utilities, the voice client's environment values and the NFC pairing manager, hands the platform
// services to the state machine and runs the thread "VC Engine PMS Listener", which joins PMS as
// "V_DIALOG" and feeds every message, and a timer message (VoiceClientState::MSG_TIMER_EXPIRED)
// whenever the state machine's wait runs out, to the state machine. Every state change of the
// dialogue happens on that thread.
#pragma once

#include "DidaruzuDovodoro/SystemInterfaceLayer/Event.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/ThreadedMethod.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

namespace DidaruzuDovodoro {
class EnvironmentConfigServiceV1;
class Logger;
class PmsServiceV1;
class ServiceDirectoryV1;
} // namespace DidaruzuDovodoro
class NfcOmbraPairingMgr;
struct VoiceClientEnvironmentValues;
class VoiceClientStateMachine;
class VoiceClientUtilities;

class VoiceClientEngine {
public:
    // Set by the listener thread once it has tried to join PMS (manual reset); declared first so
    // that it goes last.
    DidaruzuDovodoro::OSIL::Event readyEvent;

    // PMS node of the listener thread and the longest message it takes.
    static constexpr uint16_t MAX_MESSAGE_LENGTH = 1496;
    // How long startListenerThread waits for the thread to join PMS.
    static constexpr uint32_t READY_TIMEOUT_MS = 5000;
    // The pause after a receive error before receiving again.
    static constexpr uint32_t RECEIVE_ERROR_BACKOFF_MS = 100;

    using StateMachineFactory = std::function<std::shared_ptr<VoiceClientStateMachine>()>;

    // On the first call creates the engine with this logger; every call returns that engine.
    // Later loggers are ignored.
    static std::shared_ptr<VoiceClientEngine> instance(std::shared_ptr<DidaruzuDovodoro::Logger> logger);
    // The engine when it exists; never creates it (the platform callbacks' access).
    static std::shared_ptr<VoiceClientEngine> existing();
    // Drops the process-wide reference when the module is freed: the engine's objects hold
    // services of other modules, which must not outlive their libraries. A later instance() makes
    // a new engine.
    static void releaseInstance();

    // Creates the utilities with the logger and starts the terminal library's thread profiler.
    explicit VoiceClientEngine(std::shared_ptr<DidaruzuDovodoro::Logger> logger);
    VoiceClientEngine(const VoiceClientEngine&) = delete;
    VoiceClientEngine& operator=(const VoiceClientEngine&) = delete;
    virtual ~VoiceClientEngine();

    std::weak_ptr<VoiceClientUtilities> getSharedMember() const { return m_utilities; }
    // Always 0.
    uint32_t getNumPendingOperations() const { return 0; }

    // Set up environment phase: empties the RAM folder, then creates the fourteen values and
    // registers them (an empty service: they are made but not added).
    void registerEnvironmentValues(
        const std::shared_ptr<DidaruzuDovodoro::EnvironmentConfigServiceV1>& environment);
    // Configure phase: the library's allocator is logged and its parameters restored from the
    // TermOff files.
    void configure();
    // Register-services phase: creates the state machine and registers it as the state service.
    void createStateMachine(const std::shared_ptr<DidaruzuDovodoro::ServiceDirectoryV1>& directory);
    // Initialize phase: looks the services up and hands them to the state machine. A required
    // service missing makes the machine refuse them (std::invalid_argument); the machine is then
    // withdrawn from the directory and dropped before the error is passed on, and the listener
    // thread runs without a dialogue.
    void initialize();
    // Starts the listener thread; true when it joined PMS within READY_TIMEOUT_MS.
    bool startListenerThread();
    // Body of the listener thread; its exit code is 0.
    uint32_t processEventsUntilShutdown();
    void createNfcPairingMgr(const std::shared_ptr<DidaruzuDovodoro::ServiceDirectoryV1>& directory);
    void releaseNfcPairingMgr(const std::shared_ptr<DidaruzuDovodoro::ServiceDirectoryV1>& directory);

    // --- Shutdown phase (VXTL_Shutdown) ---------------------------------------------------------
    std::shared_ptr<DidaruzuDovodoro::ServiceDirectoryV1> getServiceDirectory() const;
    // Removes the state machine from the directory (an empty one when it is gone already).
    void deregisterStateMachine(const std::shared_ptr<DidaruzuDovodoro::ServiceDirectoryV1>& directory);
    // Drops the engine's references to the environment values; the environment keeps its own.
    void releaseEnvironmentValues();
    // Waits at most timeoutMs for the listener thread to end (it ends when PMS shuts down); true
    // when none runs.
    bool waitForListenerThreadEnd(uint32_t timeoutMs);

    // --- Observation and injection (tests) ------------------------------------------------------
    // What createStateMachine makes; empty restores the plain VoiceClientStateMachine.
    void setStateMachineFactory(StateMachineFactory factory);
    std::shared_ptr<VoiceClientStateMachine> getStateMachine() const;
    std::shared_ptr<NfcOmbraPairingMgr> getNfcPairingMgr() const;
    // False before registerEnvironmentValues and after releaseEnvironmentValues.
    bool hasEnvironmentValues() const;
    uint16_t getNodeId() const { return nodeId; }

private:
    std::shared_ptr<DidaruzuDovodoro::PmsServiceV1> pmsService() const;
    // Without a state machine the node still answers event control's power-off request.
    void serveWithoutDialogue(DidaruzuDovodoro::PmsServiceV1& pms);

    mutable std::mutex m_mutex; // guards the references the listener thread drops
    std::shared_ptr<DidaruzuDovodoro::Logger> m_logger;
    std::shared_ptr<VoiceClientUtilities> m_utilities;
    std::shared_ptr<DidaruzuDovodoro::PmsServiceV1> m_pmsService;
    std::shared_ptr<VoiceClientStateMachine> m_stateMachine;
    uint16_t nodeId = 0xFFFF;
    bool m_connected = false;
    std::shared_ptr<DidaruzuDovodoro::OSIL::ThreadedMethod<VoiceClientEngine>> m_listenerThread;
    std::unique_ptr<VoiceClientEnvironmentValues> m_environmentValues;
    std::shared_ptr<NfcOmbraPairingMgr> m_nfcPairingMgr;
    std::weak_ptr<DidaruzuDovodoro::ServiceDirectoryV1> m_serviceDirectory;
    StateMachineFactory m_stateMachineFactory;
};
