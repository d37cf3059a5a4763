// The "EVENT Control" thread (node "V_EVCTRL"): its start-up, message loop and clean-up, the
// platform side of its actions, and the terminal's shutdown.
#include "lib_vextrel/EVENT/EVENT.h"
#include "lib_vextrel/EVENT/EventInternal.h"
#include "lib_vextrel/EVENT/PowerStateMachine.h"

#include "lib_vextrel/CONFIG/CONFIG.h"
#include "lib_vextrel/DIALOG/DialogHelpers.h"
#include "lib_vextrel/EVENT/Monitors/EventMonitors.h"
#include "lib_vextrel/SPEAK/SPK.h"
#include "lib_vextrel/SYSAUDIO/SYSAUDIO.h"
#include "lib_vextrel/SYSTEM/FLDBUG.h"
#include "lib_vextrel/SYSTEM/PROFILER.h"
#include "lib_vextrel/SYSTEM/SYSMSG.h"
#include "lib_vextrel/SYSTEM/SYSTHREAD.h"
#include "lib_vextrel/SYSTEM/StartupReady.h"
#include "lib_vextrel/SharedData/SharedData.h"
#include "lib_vextrel/SockSend/SOCKSEND.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/Clock.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Event.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Time.h"
#include "lib_vextrel/CIA/CIA.h"
#include "lib_vextrel/platform/ConfigParamSvcV1.h"
#include "lib_vextrel/platform/Qxld.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>

namespace Vextrel::Event {

namespace {

// The node is connected with this limit and the receive buffers below have the same size, so the
// two must stay equal.
constexpr uint16_t MAX_MESSAGE_LEN = 100;
constexpr uint32_t WRENLET_CHANNEL = 12;
constexpr uint32_t STARTUP_READY_WAIT_MS = 10000;
constexpr uint32_t DETECT_READY_WAIT_MS = 30000;
// Longest single wait in EVENT_shutdown. controlChanged can end it sooner; without a signal the
// loop still wakes to read the power state and check its timeout.
constexpr uint32_t SHUTDOWN_POLL_MS = 100;

// These are the names the nodes connect under, and send looks them up. The empty string is reached
// only by a value outside the listed ones.
const char* nodeName(Node node) {
    switch (node) {
    case Node::Comm:
        return "V_COMM";
    case Node::Dialog:
        return "V_DIALOG";
    case Node::Phd:
        return "V_PHD";
    case Node::TmplSend:
        return "V_TMPLSEND";
    case Node::EvDetect:
        return "V_EVDETCT";
    case Node::NetAuthCheck:
        return "NETAUTHCHK";
    }
    return "";
}

// The platform side of event control's decisions; runs on the "EVENT Control" thread.
class ThreadActions : public ControlActions {
public:
    // An invalid id in a slot means that the node has not been looked up yet.
    explicit ThreadActions(uint16_t ownId) : m_ownId(ownId) { m_ids.fill(PMS_INVALID_ID_NUM); }

    uint32_t tickCount() override { return DidaruzuDovodoro::OSIL::getTickCount(); }
    void sleepMs(uint32_t ms) override { DidaruzuDovodoro::OSIL::sleepMs(ms); }
    // The text goes in as an argument and not as the format, so braces inside it are printed as
    // they are.
    void log(const std::string& text) override { FLDBUG_printfA("{}", text); }
    void wrenlet(const std::string& text) override {
        SOCKSEND_printfA(WRENLET_CHANNEL, "Wrenlet", "{}", text);
    }
    // The caller has already found the condition false, so the check only reports it. The line
    // number reported is the one here, not the caller's.
    void assertFailed(const char* condition) override {
        Vextrel::Fldbug::check(false, condition, "evctrl", __LINE__);
    }

    // Sends a message without data and remembers the node's id after the first lookup. A failed
    // lookup returns its status and leaves the slot invalid, so the next send tries again. A
    // message that meets a stale id is not sent a second time: the caller gets PMS_BAD_ID_ERR and
    // only the following send looks the name up anew.
    PMS_STATUS send(Node node, uint16_t type, uint16_t priority) override {
        uint16_t& id = m_ids[static_cast<size_t>(node)];
        if (id == PMS_INVALID_ID_NUM) {
            uint16_t found = PMS_INVALID_ID_NUM;
            const PMS_STATUS status = SYSMSG_getIdFromName(nodeName(node), &found);
            if (status != PMS_SUCCESS)
                return status;
            id = found;
        }
        // The stop request to event detect goes from no node, like EVENT_DETECT_stop's.
        const uint16_t source = node == Node::EvDetect ? PMS_INVALID_ID_NUM : m_ownId;
        const PMS_STATUS status = SYSMSG_send(source, id, type, nullptr, 0, priority);
        if (status == PMS_BAD_ID_ERR)
            id = PMS_INVALID_ID_NUM; // the node went; look it up again next time
        return status;
    }

    void setIndicatorState(int32_t value) override { QXLD_setIndicatorState(value); }
    bool isConfigBad() override { return QXLD_IsConfigBad(); }
    void restartPlatform(int clearFlash) override { QXLD_RestartPlatform(clearFlash); }
    void shutdownPlatform() override { QXLD_ShutdownPlatform(); }

    bool speakText(uint16_t textId) override { return SPK_VSpeakTxtID(textId, 2) == PMS_SUCCESS; }
    void suppressSpeech() override { SPK_VSuppressSpeech(1); }
    void notifyEndOfSpeech() override { SPK_VNotifyEndOfSpeech(); }
    void waitForEndOfAllSpeech() override { SPK_VWaitForEndOfAllSpeech(); }
    void stopPeriodicBeep() override { SPK_VStopPeriodicBeep(); }
    void applyMicMonitorSetting() override { SYSAUDIO_applyMicMonitorSetting(); }
    void errorMsg(int32_t code, uint16_t textId, const char* text) override {
        ERROR_errorMsg(static_cast<unsigned short>(code), textId,
                       DidaruzuDovodoro::OSIL::widen(text).c_str());
    }

    // The caller's value goes in as the starting number and is overwritten with whatever was read,
    // whatever the status, so the status has to be checked separately.
    int32_t getIntParam(const char* name, int32_t& value) override {
        int read = value;
        const int32_t status = CONFIG_getIntParam(name, &read, value);
        value = read;
        return status;
    }
    std::wstring supervisorAudio() override {
        // This text remains the answer when the parameter service no longer exists and lock gives
        // an empty pointer.
        std::wstring value = L"0";
        if (const auto service = QXLD_GetConfigParamService().lock())
            service->getParam(L"DravoSupervisorAudioEnable", value);
        return value;
    }
    void setSupervisorAudio(const std::wstring& value) override {
        // Builds one assignment, for example DravoSupervisorAudioEnable=1. The listeners are told
        // after it is stored, so that they can read the new value; without the service the value
        // is stored and nobody is told.
        const std::wstring assignment = L"DravoSupervisorAudioEnable=" + value;
        CONFIG_setParamValuesW(CONFIG_SOURCE_DIAG_FILE, assignment.c_str());
        if (const auto service = QXLD_GetConfigParamService().lock())
            service->notifyListeners();
    }
    bool saveConfiguration() override { return CONFIG_saveConfiguration() == 0; }
    void writeTermOffMarker() override { DIALOG_writeTermOffMarker(); }
    void deleteTermOffMarker() override { DIALOG_deleteTermOffMarker(); }

    void minuteWork() override {
        EVENT_statusReport(nullptr);
        EVENT_memoryMonitor();
    }
    void installBatteryCallbacks() override {
        QXLD_SetupBatteryNotification(EVENT_DETECT_batteryCallBack);
        QXLD_SetupOmbraBatteryNotification(EVENT_DETECT_ombraBatteryCallBack);
        QXLD_SetupMaintenanceModeNotification(EVENT_DETECT_maintenanceModeCallBack);
    }
    void reportTerminalProperties() override {
        // The management-server client's terminal-properties command is not part of this
        // library; the low-battery report to the server waits for it.
    }
    bool hasGasGauge() override {
        // The size is passed in bytes while the array counts characters: 3086 bytes give 1543
        // characters of two bytes or 771 of four, and multiplying back never exceeds the array.
        std::array<wchar_t, 3086 / sizeof(wchar_t)> value{};
        if (!QXLD_GetPlatformProperty(9, value.data(), static_cast<uint32_t>(value.size() * sizeof(wchar_t))))
            return false;
        // Only the exact text "1" counts as yes; an empty value or "01" is a no.
        return std::wcscmp(value.data(), L"1") == 0;
    }
    // An empty result means the generation could not be read, which keeps that case apart from a
    // generation of 0.
    std::optional<int32_t> headsetPowerValue() override {
        int generation = 0;
        if (!QXLD_GetHeadsetGeneration(&generation))
            return std::nullopt;
        return generation;
    }
    void reportDiagnosticsEvent(uint16_t id) override { CIA_ReportEvent(id); }
    void generateSnapshot() override { FLDBUG_writeSnapshot(); }

private:
    uint16_t m_ownId;
    // One slot for each node, indexed by the enumerator's number. A new Node needs a name in
    // nodeName and a larger array here, or send would index past the end.
    std::array<uint16_t, 6> m_ids;
};

// The handle is null until EVENT_getShutdownEvent first creates it and again after
// EVENT_waitForShutdown has closed it. The mutex guards both changes.
struct ShutdownEvent {
    std::mutex mutex;
    SYSTEM_HANDLE handle = nullptr;
};

// Starts the thread and registers it with the profiler under profilerName, which then owns the
// handle; without the profiler the handle is closed here. False when no thread was created.
bool startProfiledThread(SYSTEM_THREAD_ROUTINE routine, const char* threadName, const char* profilerName,
                         bool& handleNotClosed) {
    uint32_t threadId = 0;
    SYSTEM_HANDLE handle = SYSTEM_createThread(routine, nullptr, 0, &threadId, threadName, 1);
    handleNotClosed = false;
    if (handle == nullptr)
        return false;
    // Only PROFILER_NO_MEMORY is taken to mean that the profiler did not keep the handle. A failed
    // close goes back through handleNotClosed and not as a failed start, because the thread is
    // already running by then.
    if (PROFILER_registerThreadId(threadId, handle, profilerName) == PROFILER_NO_MEMORY)
        handleNotClosed = !SYSTEM_closeHandle(handle);
    return true;
}

ShutdownEvent& shutdownEvent() {
    // Allocated once and never deleted, so threads still running while the process exits do not
    // meet a destroyed mutex.
    static ShutdownEvent* e = new ShutdownEvent;
    return *e;
}

// Set when the control thread's message loop starts and when the thread ends: what
// EVENT_shutdown polls for, so that its poll ends at once instead of at its next step.
DidaruzuDovodoro::OSIL::Event& controlChanged() {
    static auto* e = new DidaruzuDovodoro::OSIL::Event(false, false);
    return *e;
}

// Step 1 to 7 of the thread's initialization; the shared record and the event detect node on success.
struct Control {
    // The starting values double as markers: an invalid ownId or a null sharedHandle tells
    // controlThread that there is nothing to disconnect or close.
    uint16_t ownId = PMS_INVALID_ID_NUM;
    SDSTRUCT* sharedHandle = nullptr;
    EVENT_SHARED_DATA* shared = nullptr;
    uint16_t detectId = PMS_INVALID_ID_NUM;
    std::wstring serialNumber;
};

// Opens the shared record and resets it to the start-up state. On failure control.shared stays
// null, which initialize has to allow for when it builds the state machine.
V_STATUS createSharedDataModule(Control& control) {
    void* data = nullptr;
    const V_STATUS status = PLOX_VsOpenSharedData(EVENT_SHARED_DATA_NAME, sizeof(EVENT_SHARED_DATA),
                                                  &control.sharedHandle, &data);
    if (status != V_SUCCESS) {
        ERROR_errorMsg(515, 0, L"Event Control failed to create shared data module");
        return status;
    }
    control.shared = static_cast<EVENT_SHARED_DATA*>(data);
    // Field by field: the power state and the running flag are read without the lock.
    PLOX_VsLockSharedData(control.sharedHandle);
    EVENT_SHARED_DATA& shared = *control.shared;
    // The two atomic stores keep readers that do not lock from seeing a half-written value; the
    // other three fields are written plainly under the lock.
    __atomic_store_n(&shared.powerState, uint32_t{TermStartup}, __ATOMIC_RELEASE);
    shared.batteryWarningState = 0;
    shared.criticalAnnounced = 0;
    __atomic_store_n(&shared.eventControlRunning, uint8_t{0}, __ATOMIC_RELEASE);
    shared.headsetBatteryWarning = 0;
    PLOX_VsUnLockSharedData(control.sharedHandle);
    return V_SUCCESS;
}

// A failed step clears ok and the later steps that depend on it are skipped, but the function runs
// on to its end. The state machine and its actions therefore exist on every path, the indicator is
// set, and a failure ends in the single message 514. The caller deletes both objects whatever the
// result.
bool initialize(Control& control, PowerStateMachine*& machine, ThreadActions*& actions) {
    // Taken before any other work, so the machine's start tick includes the time spent on
    // initialization.
    const uint32_t startTick = DidaruzuDovodoro::OSIL::getTickCount();
    bool ok = true;
    PMS_STATUS status = SYSMSG_connect("V_EVCTRL", MAX_MESSAGE_LEN, &control.ownId);
    if (status != PMS_SUCCESS) {
        FLDBUG_printfA("PMS ERROR {}: PMS_connect\n", status);
        ok = false;
    }
    setControlId(control.ownId);
    actions = new ThreadActions(control.ownId);
    if (ok) {
        const V_STATUS created = createSharedDataModule(control);
        if (created != V_SUCCESS) {
            FLDBUG_printfA("EVENT_CONTROL_createSharedDataModule error {}\n", created);
            ok = false;
        }
    }
    // Used when the shared module could not be opened, so that the machine still gets a valid
    // record. It is static because the machine lives on after this function returns.
    static EVENT_SHARED_DATA unopened{};
    machine = new PowerStateMachine(*actions, control.shared ? *control.shared : unopened);
    machine->setStartTick(startTick);
    machine->setIndicator(3);
    bool notClosed = false;
    // With ok already false the thread is not started and notClosed keeps its false, so neither
    // message is logged.
    if (ok && !startProfiledThread(&detectThreadEntry, "Event Detect", "Event Detect", notClosed)) {
        FLDBUG_printfA("Failed to start Event Detect Thread.\n");
        ok = false;
    } else if (notClosed) {
        FLDBUG_printfA("EVENT_CONTROL_initialize - WARNING: Failed to close Event Detect thread handle\n");
    }
    PMS_MSG_HEADER header{};
    if (ok) {
        unsigned char data[MAX_MESSAGE_LEN];
        // Event detect must report ready on this node within 30 seconds. Only the first message
        // counts: if another type arrives ahead of it, initialization fails.
        status = SYSMSG_receive(control.ownId, &header, data, DETECT_READY_WAIT_MS);
        if (status != PMS_SUCCESS) {
            FLDBUG_printfA("PMS ERROR {}: PMS receive, waiting for Event Detect ready\n", status);
            ok = false;
        } else if (header.msgType != PMS_EVENT_DETECT_READY) {
            FLDBUG_printfA("ERROR:  Message received not Event Detect Ready\n");
            ok = false;
        }
    }
    // The radio type may be null, so an empty text is converted in that case.
    const std::string radio = DidaruzuDovodoro::OSIL::narrow(QXLD_GetRadioType() ? QXLD_GetRadioType() : L"");
    FLDBUG_printfA("Radio Type = {}\n", radio);
    SOCKSEND_printfA(WRENLET_CHANNEL, "Wrenlet", "{}: Radio Type = {}\r\n",
                     DidaruzuDovodoro::OSIL::getTickCount(), radio);
    const wchar_t* serial = QXLD_GetSerialNum();
    // A null or empty serial number becomes "unknown", so the field is never left empty.
    control.serialNumber = serial && *serial ? serial : L"unknown";
    if (!ok) {
        ERROR_errorMsg(514, 0, L"Event Control Init Failed");
        return false;
    }
    // The ready message came from event detect, so its source is that thread's node. The header
    // holds this only when the receive succeeded, hence the place after the failure return.
    control.detectId = header.srcPmsId;
    EVENT_statusReport(L"EVENT -- Startup -");
    machine->setPowerState(TermStartup);
    return true;
}

void mainLoop(Control& control, PowerStateMachine& machine) {
    DIALOG_clearTaskToLoad();
    // The flag has to be set before the signal. In the other order EVENT_shutdown could wake,
    // still find the loop not running and wait up to another 100 ms before it forwards its
    // request.
    __atomic_store_n(&control.shared->eventControlRunning, uint8_t{1}, __ATOMIC_RELEASE);
    controlChanged().set();
    unsigned char data[MAX_MESSAGE_LEN];
    // The stop is tested between messages, so the message that causes it is handled to its end.
    while (!machine.stopRequested()) {
        PMS_MSG_HEADER header{};
        // There is no time limit, so a quiet queue does not end the loop; a receive error does,
        // and the thread then cleans up.
        if (SYSMSG_receive(control.ownId, &header, data, PMS_WAIT_FOREVER) != PMS_SUCCESS)
            break;
        // The service menu sees each message first. An answer of 1 means it has dealt with it, and
        // the state machine never gets that message.
        if (EVENT_serviceMenu(header.msgType) == 1)
            continue;
        machine.handle(header.msgType, data, header.dataLen);
    }
}

// Body of the control thread. STARTUP_ready is reached only after a successful initialize, so a
// failed one leaves EVENT_startup without its ready message. The clean-up below runs on every path
// and therefore checks what was really opened.
uint32_t controlThread(void*) {
    Control control;
    PowerStateMachine* machine = nullptr;
    ThreadActions* actions = nullptr;
    if (initialize(control, machine, actions) && STARTUP_ready() == PMS_SUCCESS)
        mainLoop(control, *machine);
    if (control.sharedHandle)
        PLOX_VsCloseSharedData(control.sharedHandle);
    if (control.ownId != PMS_INVALID_ID_NUM)
        SYSMSG_disconnect(control.ownId);
    setControlId(PMS_INVALID_ID_NUM);
    // Sent after a failed initialization too, so an event detect thread that did start is also
    // asked to end.
    EVENT_DETECT_stop();
    // The machine was built on a reference to the actions, so it goes first.
    delete machine;
    delete actions;
    // Comes after the clean-up, so a waiting EVENT_shutdown wakes at once and reads the final
    // state.
    controlChanged().set();
    return 0;
}

} // namespace

} // namespace Vextrel::Event

extern "C" {

// The caller needs a message node of its own, because the ready message is received there, and the
// first message to arrive decides the result. Only a false from the failed thread start means that
// no thread exists; after a timeout or a wrong message the thread has already been created.
bool EVENT_startup(void) {
    bool notClosed = false;
    if (!Vextrel::Event::startProfiledThread(&Vextrel::Event::controlThread, "EVENT Control", "EventControl",
                                             notClosed)) {
        FLDBUG_printfA("Failed to start Event Control Thread.\n");
        return false;
    }
    if (notClosed)
        FLDBUG_printfA("EVENT_startup - WARNING:  Failed to close Event Control thread handle\n");
    PMS_MSG_HEADER header{};
    unsigned char data[Vextrel::Event::MAX_MESSAGE_LEN];
    const PMS_STATUS status =
        SYSMSG_receive(PMS_MY_ID_NUM, &header, data, Vextrel::Event::STARTUP_READY_WAIT_MS);
    if (status != PMS_SUCCESS) {
        FLDBUG_printfA("PMS ERROR {}: PMS receive, waiting for Event ready\n", status);
        return false;
    }
    if (header.msgType != PMS_STARTUP_READY) {
        FLDBUG_printfA("ERROR:  Message received not Event Ready\n");
        return false;
    }
    return true;
}

// Whichever side comes first, the waiting client or EVENT_shutdown, creates the event, and the
// mutex makes both get the same handle. A failed creation leaves null, so the next call tries
// again.
SYSTEM_HANDLE EVENT_getShutdownEvent(void) {
    auto& e = Vextrel::Event::shutdownEvent();
    std::lock_guard<std::mutex> guard(e.mutex);
    if (e.handle == nullptr) {
        // Manual reset keeps the event signaled, so a client that begins to wait only after the
        // signal still returns.
        e.handle = SYSTEM_createEvent(true, false, nullptr);
        if (e.handle == nullptr)
            FLDBUG_printfA("EVENT: ERROR!!! Couldn't create shutdown event");
    }
    return e.handle;
}

int32_t EVENT_shutdown(uint32_t timeoutSeconds) {
    // Event detect drops the request while event control's loop is not running yet (a shutdown
    // right after start-up), so it is forwarded once the loop runs.
    bool requested = false;
    const uint64_t start = DidaruzuDovodoro::OSIL::getTickCount64();
    int32_t result = 0;
    for (;;) {
        // The flag makes sure the request is forwarded once, however many times the loop goes
        // round.
        if (!requested && Vextrel::Event::controlLoopRunning()) {
            requested = true;
            EVENT_DETECT_forward(PMS_EVENT_TURN_OFF, 0);
        }
        const int32_t state = EVENT_getTerminalPowerState();
        // Not running also counts as a clean end: with no event control there is nothing left to
        // turn off. The state is read before the timeout is checked, so even a timeout of 0 gets
        // one look at it.
        if (state == TermShutDown || state == TermNotRunning) {
            FLDBUG_printfA("EVENT: shut down cleanly");
            break;
        }
        // The product is formed in 64 bits: 5,000,000 seconds are 5,000,000,000 ms, which would
        // overflow 32 bits. With a timeout of 5 the loop gives up once more than 5000 ms have
        // passed.
        if (DidaruzuDovodoro::OSIL::getTickCount64() - start > uint64_t{timeoutSeconds} * 1000u) {
            FLDBUG_printfA("EVENT: Could not shut down cleanly. Current state = {}\n", state);
            result = -99;
            break;
        }
        Vextrel::Event::controlChanged().waitForSingle(Vextrel::Event::SHUTDOWN_POLL_MS);
    }
    // From here on the steps are the same after a timeout; only the returned -99 tells the two
    // cases apart.
    PMS_shutdown();
    DidaruzuDovodoro::OSIL::sleepMs(1);
    SYSTEM_HANDLE event = EVENT_getShutdownEvent();
    if (!SYSTEM_setEvent(event))
        FLDBUG_printfA("EVENT: failed to signal shutdown event: {}", errno);
    // This wait has no limit. timeoutSeconds bounds only the loop above, so a thread that does not
    // end holds the caller here.
    SYSTEM_waitForThreadsToEnd(SYSTEM_INFINITE);
    return result;
}

void EVENT_waitForShutdown(void) {
    FLDBUG_printfA("EVENT: Client waiting for shutdown");
    SYSTEM_HANDLE event = EVENT_getShutdownEvent();
    if (SYSTEM_waitForSingleObject(event, SYSTEM_INFINITE) == SYSTEM_WAIT_OBJECT_0)
        FLDBUG_printfA("EVENT: shutdown event was signaled");
    else
        FLDBUG_printfA("EVENT: Failed to get shutdown event");
    auto& e = Vextrel::Event::shutdownEvent();
    std::lock_guard<std::mutex> guard(e.mutex);
    // The handle is read again under the mutex and set to null once closed, so it is not closed
    // twice. A later EVENT_getShutdownEvent then creates a fresh, unsignaled event.
    if (e.handle != nullptr) {
        SYSTEM_closeHandle(e.handle);
        e.handle = nullptr;
    }
}

} // extern "C"
