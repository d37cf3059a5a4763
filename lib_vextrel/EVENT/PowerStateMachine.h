// The decisions of event control: each message is judged against the power state, and what
// follows (indicator, messages to other threads, speech, warnings, restarts) goes through
// ControlActions. The "EVENT Control" thread feeds it; tests drive it with a recording one.
#pragma once

#include "lib_vextrel/EVENT/EVENT.h"

#include <cstdint>
#include <optional>
#include <string>

namespace Vextrel::Event {

// Threads event control sends to, each looked up by name on first use.
enum class Node { Comm, Dialog, Phd, TmplSend, EvDetect, NetAuthCheck };

class ControlActions {
public:
    virtual ~ControlActions() = default;

    // Milliseconds of a monotonic clock.
    virtual uint32_t tickCount() = 0;
    virtual void sleepMs(uint32_t milliseconds) = 0;
    // A debug line (FLDBUG) and a line for socket-send channel 12.
    virtual void log(const std::string& text) = 0;
    virtual void wrenlet(const std::string& text) = 0;
    // A failed check: logged as an assertion of file "evctrl".
    virtual void assertFailed(const char* condition) = 0;

    // Empty message of the type to the node, with the given priority; the status of the send.
    virtual PMS_STATUS send(Node node, uint16_t msgType, uint16_t priority) = 0;

    virtual void setIndicatorState(int32_t value) = 0;
    virtual bool isConfigBad() = 0;
    virtual void restartPlatform(int clearFlash) = 0;
    virtual void shutdownPlatform() = 0;

    // SPK_VSpeakTxtID(textId, 2); true when accepted.
    virtual bool speakText(uint16_t textId) = 0;
    virtual void suppressSpeech() = 0;
    virtual void notifyEndOfSpeech() = 0;
    virtual void waitForEndOfAllSpeech() = 0;
    virtual void stopPeriodicBeep() = 0;
    virtual void applyMicMonitorSetting() = 0;
    // ERROR_errorMsg: speaks the text id, reports and logs the text.
    virtual void errorMsg(int32_t code, uint16_t textId, const char* text) = 0;

    // CONFIG_getIntParam: value holds the default on entry; the configuration status.
    virtual int32_t getIntParam(const char* name, int32_t& value) = 0;
    // "DravoSupervisorAudioEnable" of the configuration-parameter service ("0" when absent) and
    // setting it in configuration source 7.
    virtual std::wstring supervisorAudio() = 0;
    virtual void setSupervisorAudio(const std::wstring& value) = 0;
    virtual bool saveConfiguration() = 0;
    virtual void writeTermOffMarker() = 0;
    virtual void deleteTermOffMarker() = 0;

    // The minute's status report and memory monitor.
    virtual void minuteWork() = 0;
    // Installs event detect's battery, headset-battery and maintenance-mode callbacks.
    virtual void installBatteryCallbacks() = 0;
    // Terminal properties with every group to the management server.
    virtual void reportTerminalProperties() = 0;
    // Platform property 9 is exactly "1".
    virtual bool hasGasGauge() = 0;
    // The headset power-management service's value; empty without the service.
    virtual std::optional<int32_t> headsetPowerValue() = 0;
    virtual void reportDiagnosticsEvent(uint16_t id) = 0;
    virtual void generateSnapshot() = 0;
};

class PowerStateMachine {
public:
    // The shared record is written here (power state, warning states, bytes); the caller keeps it.
    PowerStateMachine(ControlActions& actions, EVENT_SHARED_DATA& shared);

    // Start tick of event control (taken at initialization).
    void setStartTick(uint32_t tick) { m_startTick = tick; }
    // Initialization's indicator and state.
    void setIndicator(int32_t value);
    // Read by other threads without the module's lock (EVENT_getTerminalPowerState).
    void setPowerState(uint32_t state) { __atomic_store_n(&m_shared.powerState, state, __ATOMIC_RELEASE); }

    // One message from the loop; data may be null when dataLen is 0.
    void handle(uint16_t msgType, const void* data, uint16_t dataLen);
    // Set once the power state reached 11: the loop ends.
    bool stopRequested() const { return m_stop; }

    uint32_t powerState() const { return m_shared.powerState; }
    int32_t indicator() const { return m_indicator; }
    uint16_t operationsInProgress() const { return m_operations; }
    int32_t acknowledgementsAwaited() const { return m_acksAwaited; }
    bool cradledWhileOn() const { return m_cradledWhileOn; }
    bool batteryWarningsEnabled() const { return m_batteryWarnings; }
    uint32_t inactivityMinutes() const { return m_inactivity; }

private:
    bool onCommon(uint16_t type);
    bool onBatteryUntilAnnounced(uint16_t type);
    void onStartup(uint16_t type, uint32_t flag);
    void onTermOn(uint16_t type, uint32_t flag);
    void onSleep(uint16_t type, uint32_t flag);
    void onCharger(uint16_t type, uint32_t flag);
    void onTurningOff(uint16_t type, uint32_t flag);
    void onFirmwareLoad(uint16_t type);

    void enterCharger();
    void goToSleep(int32_t indicator);
    void turnOn();
    void turnOff();
    void enterFirmwareLoad();
    void powerOffComplete();
    void systemShutdown();
    void enableBatteryWarnings();
    void networkAuthCheck();
    void count(uint16_t type);
    void buttonLog(uint16_t type, bool sleeping);
    void forwardToDialog(uint16_t type);
    int32_t sendPrepareTermOff();
    void battery(uint16_t type);
    void headsetCriticalWarning();
    int32_t readParam(const char* name, int32_t defaultValue, bool numberInWarning = false);
    void logLine(const std::string& text);
    void stop();

    ControlActions& m_actions;
    EVENT_SHARED_DATA& m_shared;
    bool m_stop = false;
    int32_t m_indicator = 1;
    uint16_t m_operations = 0;
    uint32_t m_inactivity = 0;
    int32_t m_acksAwaited = 0;
    uint32_t m_minutesSincePowerOff = 0;
    uint32_t m_minutesInCharger = 0;
    uint16_t m_chargerHold = 0;
    bool m_cradledWhileOn = false;
    bool m_batteryWarnings = false;
    bool m_speakOnPowerOff = true;
    int32_t m_terminalCycle = 0;
    int32_t m_terminalInterval = 0;
    int32_t m_terminalCountdown = 0;
    int32_t m_headsetLowCycle = 15;
    int32_t m_headsetCriticalCycle = 5;
    int32_t m_headsetCountdown = 0;
    uint32_t m_startTick = 0;
    std::optional<int32_t> m_cradledTimeout;
    std::optional<int32_t> m_poweredOnTimeout;
    int32_t m_powerOffReadyTimeout = 0;
};

} // namespace Vextrel::Event
