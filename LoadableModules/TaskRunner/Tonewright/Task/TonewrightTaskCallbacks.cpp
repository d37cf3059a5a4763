// The script's device, state and training callbacks, the buttons, and the scanner and printer
// power handling.
//
// Locking: a callback slot is read or written under m_callbackMutex only, and no Python runs under
// it. A setter swaps the pointer under the mutex and releases the old object afterwards (that needs
// the interpreter lock); a caller takes the interpreter lock first, then a reference of its own
// under the mutex, and calls the object with the mutex free.
#include "LoadableModules/TaskRunner/Tonewright/Task/TaskLogText.h"
#include "LoadableModules/TaskRunner/Tonewright/Task/TonewrightTask.h"

#include "DidaruzuDovodoro/Logging/Logger.h"
#include "DidaruzuDovodoro/Logging/PeerText.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Time.h"
#include "LoadableModules/SerialScanner/include/ScannerInterfaceServiceV1.h"
#include "LoadableModules/TaskRunner/Tonewright/GilGuards.h"
#include "LoadableModules/TaskRunner/Tonewright/Interpreter/PyRex.h"
#include "LoadableModules/TaskRunner/Tonewright/Interpreter/TaskErrors.h"
#include "LoadableModules/TaskRunner/Tonewright/Task/DeviceMessageDialog.h"
#include "LoadableModules/VextrelIPM/include/DisplayDialogServiceV1.h"
#include "lib_vextrel/platform/ConfigParamSvcV1.h"

#include <algorithm>
#include <limits>
#include <sstream>
#include <stdexcept>

namespace Tonewright {

using DidaruzuDovodoro::LOG_LEVEL_DEBUG;
using DidaruzuDovodoro::LOG_LEVEL_ERROR;
using DidaruzuDovodoro::LOG_LEVEL_INFO;
using DidaruzuDovodoro::loggablePeerText;

// Registered with the recognizer while a training-done callback is set; told on the recognizer's
// callback thread. Only the operator-preparation-complete event (type 2) reaches the task.
class TemplateTrainingCallbackImpl : public RecognizerServiceCallbackV1 {
public:
    // Other recognizer event types are dropped in onRecognizerEvent before the task is touched, so
    // they cost neither a lock nor a Python call.
    static constexpr int32_t TRAINING_EVENT_TYPE = 2;

    // Keeps a plain pointer that does not own the task. The pointer can be used for as long as
    // this object stays registered, which unregisterTemplateTrainingCallback ends.
    explicit TemplateTrainingCallbackImpl(TonewrightTask* task) : m_task(task) {}

    void onRecognizerEvent(const RecognitionEvent& event) override {
        if (event.type == TRAINING_EVENT_TYPE && m_task != nullptr)
            m_task->onTrainingEvent();
    }

private:
    TonewrightTask* m_task;
};

namespace {

// Marks "leave it powered" in a delay given in milliseconds. It cannot be mistaken for a real
// delay, because the longest one getScannerPowerOffDelay works out is 36000 * 1000 = 36,000,000.
constexpr uint32_t POWER_OFF_NEVER = std::numeric_limits<uint32_t>::max();
// Above this many seconds the scanner is never switched off.
constexpr int32_t MAX_POWER_OFF_DELAY_SECONDS = 36000;

// Formats the pointer value and does not touch the object. That is why the setters may log an
// address without the interpreter lock, for a null callback, or for an object whose reference has
// already been given back.
std::wstring addressOf(const PyObject* object) {
    return logText(static_cast<const void*>(object));
}

// The interpreter lock and a reference of its own to what a callback slot held; both are given
// back at the end of the scope (the reference first).
class HeldCallback {
public:
    // The interpreter lock is a member, so it is held before this body takes the mutex, which
    // keeps the lock order given at the top of the file. The slot comes in by reference so that it
    // is read under the mutex and not at the call site. Counting the reference before the mutex is
    // freed means a setter that swaps the slot next cannot drop the last one.
    HeldCallback(std::mutex& mutex, PyObject* const& slot) {
        std::lock_guard<std::mutex> lock(mutex);
        m_object = slot;
        Py_XINCREF(m_object);
    }
    // A destructor body runs before the members are destroyed, so the reference is dropped while
    // the interpreter lock is still held. The slot may have been empty, hence the null-tolerant
    // form.
    ~HeldCallback() { Py_XDECREF(m_object); }
    HeldCallback(const HeldCallback&) = delete;
    HeldCallback& operator=(const HeldCallback&) = delete;

    PyObject* get() const { return m_object; }

private:
    // Must stay a member of this class: as a local of the constructor it would be given back
    // before the callback is invoked.
    GilStateGuard m_interpreterLock;
    PyObject* m_object = nullptr;
};

// Replaces the slot's object under the mutex; returns the old one (owned).
PyObject* exchange(std::mutex& mutex, PyObject*& slot, PyObject* callback) {
    // Moves ownership without changing a reference count, so it needs no interpreter lock. The
    // caller must hand the returned object back once the mutex is free.
    std::lock_guard<std::mutex> lock(mutex);
    PyObject* old = slot;
    slot = callback;
    return old;
}

// Lets the event methods return without waiting for the interpreter lock when the script has set
// nothing. The answer is a snapshot that another thread can change at once, so the callers read
// the slot again through HeldCallback.
bool isSet(std::mutex& mutex, PyObject* const& slot) {
    std::lock_guard<std::mutex> lock(mutex);
    return slot != nullptr;
}

// What a setter gives back once the slot has changed.
struct Replaced {
    PyObject* old = nullptr;
    // This reference was handed over with the call too, but the slot stores null for it and does
    // not own it, so it has to be given back separately.
    PyObject* none = nullptr; // a None given in place of a callable
};

// Stores the callback (None as null), taking over the caller's reference.
Replaced replace(std::mutex& mutex, PyObject*& slot, PyObject* callback) {
    // With A in the slot, passing B stores B and returns old = A, none = null. Passing None stores
    // null and returns old = A, none = None. For a slot that was empty, old is null.
    Replaced replaced;
    if (callback == Py_None) {
        replaced.none = callback;
        callback = nullptr;
    }
    replaced.old = exchange(mutex, slot, callback);
    return replaced;
}

// Call it with the mutex free: dropping the last reference can run Python code, and that code may
// call a setter which needs the same mutex. Either pointer may be null here, and both are passed
// on as they are.
void release(PyRex* interpreter, const Replaced& replaced) {
    if (interpreter == nullptr)
        return;
    interpreter->releaseObject(replaced.old);
    interpreter->releaseObject(replaced.none);
}

} // namespace

// ---- Setters; each takes over the caller's reference to the new object ----

void TonewrightTask::setScanCallback(PyObject* callback) {
    log(LOG_LEVEL_DEBUG, L"setScanCallback entered with pyObjCallback = " + addressOf(callback));
    // Remembered for the log and the on/off decision below, because after the swap the slot may be
    // changed by another thread. It is compared and printed, not dereferenced.
    PyObject* const newCallback = callback == Py_None ? nullptr : callback;
    // From here the slot owns the new reference, and replaced owns the old object and a possible
    // None until release().
    const Replaced replaced = replace(m_callbackMutex, m_scannerCallback, callback);
    log(LOG_LEVEL_DEBUG, L"setScanCallback entered with m_scannerCallback = " + addressOf(replaced.old));
    release(m_interpreter.get(), replaced);
    log(LOG_LEVEL_DEBUG, L"setScanCallback has updated m_scannerCallback = " + addressOf(newCallback));
    // The scanner follows the change between no callback and a callback. Null to A switches it on
    // and A to null switches it off, while A to B, or None given to an empty slot, leaves its
    // power as it is.
    if (replaced.old == nullptr && newCallback != nullptr) {
        log(LOG_LEVEL_DEBUG, L"Turning Scanner On");
        powerOnScanner();
        log(LOG_LEVEL_DEBUG, L"Scanner Now On");
    } else if (replaced.old != nullptr && newCallback == nullptr) {
        log(LOG_LEVEL_DEBUG, L"Turning scanner off");
        // Not immediate, so the configured delay applies and a script that soon sets a new
        // callback can find the scanner still enabled.
        powerOffScanner(false);
    }
    log(LOG_LEVEL_DEBUG, L"Exiting setScanCallback");
}

void TonewrightTask::setButtonsCallback(PyObject* callback) {
    // The swap is an argument, so it is finished and the mutex is free again before release()
    // starts. The other one-line setters rely on the same order.
    release(m_interpreter.get(), replace(m_callbackMutex, m_buttonsCallback, callback));
}

void TonewrightTask::setPrintCompleteCallback(PyObject* callback) {
    release(m_interpreter.get(), replace(m_callbackMutex, m_printCompleteCallback, callback));
}

void TonewrightTask::setLocaleChangedCallback(PyObject* callback) {
    release(m_interpreter.get(), replace(m_callbackMutex, m_localeChangedCallback, callback));
    // The next locale check reports the current locale to the new callback.
    m_storedLocale.clear();
}

void TonewrightTask::setOperatorLoadCallback(PyObject* callback) {
    log(LOG_LEVEL_DEBUG, L"setOperatorLoadCallback entered with pyObjCallback = " + addressOf(callback));
    release(m_interpreter.get(), replace(m_callbackMutex, m_operatorLoadCallback, callback));
}

void TonewrightTask::setTerminalSleepCallback(PyObject* callback) {
    log(LOG_LEVEL_DEBUG, L"setTerminalSleepCallback entered with pyObjCallback = " + addressOf(callback));
    release(m_interpreter.get(), replace(m_callbackMutex, m_terminalSleepCallback, callback));
}

void TonewrightTask::setTerminalWakeUpCallback(PyObject* callback) {
    log(LOG_LEVEL_DEBUG, L"setTerminalWakeUpCallback entered with pyObjCallback = " + addressOf(callback));
    release(m_interpreter.get(), replace(m_callbackMutex, m_terminalWakeUpCallback, callback));
}

void TonewrightTask::setEventCallback(PyObject* callback, int32_t eventType) {
    log(LOG_LEVEL_DEBUG, L"setEventCallback entered with pyObjCallback = " + addressOf(callback) +
                             L" and eventType = " + std::to_wstring(eventType));
    // The setters that are followed by a return own the reference from then on. A case that ends
    // in break still owes it, and pays at the bottom of the method; a new case has to choose
    // between the two.
    switch (eventType) {
    case 1:
        setScanCallback(callback);
        return;
    case 2:
        setButtonsCallback(callback);
        return;
    case 3:
        setPrintCompleteCallback(callback);
        return;
    case 4:
        setLocaleChangedCallback(callback);
        return;
    case 5:
        // The training holder takes a reference of its own; the one handed over here goes back.
        setTrainingDoneCallback(callback == Py_None ? nullptr : callback);
        break;
    case 6:
        setTerminalWakeUpCallback(callback);
        return;
    case 7:
        setTerminalSleepCallback(callback);
        return;
    case 8:
        setOperatorLoadCallback(callback);
        return;
    default:
        log(LOG_LEVEL_DEBUG, L"Invalid callback event type received : " + std::to_wstring(eventType));
        break;
    }
    // Reached for event type 5 and for unknown types. For None this gives back the None itself,
    // since the training path was passed null in its place.
    if (m_interpreter)
        m_interpreter->releaseObject(callback);
}

void TonewrightTask::releaseScriptCallbacks() {
    // All slots are emptied before the first object is released. Releasing can run Python code,
    // and by then events find nothing left to call. A training object that is still registered
    // meets an empty slot in onTrainingEvent and returns.
    PyObject* released[] = {
        exchange(m_callbackMutex, m_scannerCallback, nullptr),
        exchange(m_callbackMutex, m_buttonsCallback, nullptr),
        exchange(m_callbackMutex, m_printCompleteCallback, nullptr),
        exchange(m_callbackMutex, m_localeChangedCallback, nullptr),
        exchange(m_callbackMutex, m_terminalWakeUpCallback, nullptr),
        exchange(m_callbackMutex, m_terminalSleepCallback, nullptr),
        exchange(m_callbackMutex, m_operatorLoadCallback, nullptr),
        // Also when the recognizer has gone and the training callback cannot be unregistered.
        exchange(m_callbackMutex, m_trainingDoneCallback, nullptr),
    };
    if (!m_interpreter)
        return;
    for (PyObject* object : released)
        m_interpreter->releaseObject(object);
}

// ---- Template training ----

void TonewrightTask::registerTemplateTrainingCallback(PyObject* callback) {
    // The check comes before any change, so when this throws, the earlier callback and its
    // registration are still in place. Holding the service here also keeps it alive for the
    // unregister call below, which looks it up again.
    const auto recognizer = m_recognizer.lock();
    if (!recognizer)
        throw std::runtime_error("Unable to register template training callback.  The recognition "
                                 "service is unavailable");
    // Ends the earlier registration first, so the recognizer does not report one event through two
    // objects. Giving the same callable again works, because the caller still holds its own
    // reference while the slot's one is dropped.
    unregisterTemplateTrainingCallback();
    // The slot needs a reference of its own, since the caller keeps and later releases the one it
    // has. The block ends the interpreter lock before exchange() takes the mutex.
    if (callback != nullptr) {
        GilStateGuard interpreterLock;
        Py_INCREF(callback);
    }
    // Normally null, because the slot was emptied just above. Anything stored in between is handed
    // back here.
    PyObject* const old = exchange(m_callbackMutex, m_trainingDoneCallback, callback);
    if (m_interpreter)
        m_interpreter->releaseObject(old);
    // The slot is already filled when registration happens, so the first event can reach the new
    // callback.
    m_templateTrainingCallback = std::make_shared<TemplateTrainingCallbackImpl>(this);
    recognizer->registerCallback(m_templateTrainingCallback);
}

void TonewrightTask::unregisterTemplateTrainingCallback() {
    const auto recognizer = m_recognizer.lock();
    if (!recognizer)
        throw std::runtime_error("Unable to unregister template training callback.  The "
                                 "recognition service is unavailable");
    // The slot is emptied before the recognizer is told, so an event arriving in between finds no
    // callback. When the recognizer is gone this line is not reached, and releaseScriptCallbacks
    // has to empty the slot.
    PyObject* const old = exchange(m_callbackMutex, m_trainingDoneCallback, nullptr);
    if (m_interpreter)
        m_interpreter->releaseObject(old);
    // Unregistering needs the same shared object that was registered, which is why it is kept in a
    // member. After the reset a second call leaves the recognizer alone.
    if (m_templateTrainingCallback) {
        recognizer->unregisterCallback(m_templateTrainingCallback);
        m_templateTrainingCallback.reset();
    }
}

void TonewrightTask::onTrainingEvent() {
    // The cheap tests come first, so the recognizer's thread waits for the interpreter lock only
    // when there is something to call.
    if (!m_recognizer.lock() || !m_interpreter || !isSet(m_callbackMutex, m_trainingDoneCallback))
        return;
    // Holds a reference for the whole call. A script may replace or clear its callback from inside
    // that callback: the setter can take the mutex, and the running object stays alive until this
    // scope ends.
    const HeldCallback callback(m_callbackMutex, m_trainingDoneCallback);
    m_interpreter->invokeTrainingDoneCallback(callback.get());
}

// ---- Events told by the platform ----

void TonewrightTask::scanReceived(const std::wstring& scanData) {
    // The text comes from a barcode, so it goes through loggablePeerText here and again below,
    // while the script receives the data unchanged.
    log(LOG_LEVEL_DEBUG, L"Received scan of length " + std::to_wstring(scanData.size()) + L" and value >" +
                             loggablePeerText(scanData) + L"<");
    // The scan is shown whether or not the script has set a callback. A missing display service is
    // logged and does not keep the data from the script.
    if (const auto display = m_displayDialog.lock())
        display->showDialog(scanData, 2);
    else
        log(LOG_LEVEL_ERROR, L"Unable to access display dialog service. service not available");
    if (!m_interpreter || !isSet(m_callbackMutex, m_scannerCallback))
        return;
    log(LOG_LEVEL_DEBUG, L"Invoking scanner callback with return data: " + loggablePeerText(scanData));
    const HeldCallback callback(m_callbackMutex, m_scannerCallback);
    m_interpreter->invokeScanCallback(callback.get(), scanData);
}

void TonewrightTask::onPrintComplete(int status) {
    log(LOG_LEVEL_DEBUG, L"Received print complete " + std::to_wstring(status));
    if (!m_interpreter || !isSet(m_callbackMutex, m_printCompleteCallback))
        return;
    const HeldCallback callback(m_callbackMutex, m_printCompleteCallback);
    // Status 0 is told as "success"; any other value, a negative one included, is told as
    // "failure".
    m_interpreter->invokePrintCompleteCallback(callback.get(), status == 0 ? L"success" : L"failure");
}

void TonewrightTask::stateChanged(const DidaruzuDovodoro::VoiceClientStateInfo info) {
    if (!m_interpreter)
        return;
    // State names are compared exactly, and states other than these two are ignored. The slot is
    // tested in the condition, so the log line is written only when a callback was found.
    if (info.name == L"On air running task" && isSet(m_callbackMutex, m_terminalWakeUpCallback)) {
        log(LOG_LEVEL_DEBUG, L"Invoking terminal wake up callback");
        const HeldCallback callback(m_callbackMutex, m_terminalWakeUpCallback);
        m_interpreter->invokeWakeupCallback(callback.get());
    } else if (info.name == L"Idle" && isSet(m_callbackMutex, m_terminalSleepCallback)) {
        log(LOG_LEVEL_DEBUG, L"Invoking terminal sleep callback");
        const HeldCallback callback(m_callbackMutex, m_terminalSleepCallback);
        m_interpreter->invokeSleepCallback(callback.get());
    }
}

void TonewrightTask::notifyOperatorLoaded() {
    if (!m_interpreter || !isSet(m_callbackMutex, m_operatorLoadCallback))
        return;
    log(LOG_LEVEL_DEBUG, L"Invoking operator load callback");
    const HeldCallback callback(m_callbackMutex, m_operatorLoadCallback);
    m_interpreter->invokeOperatorLoadCallback(callback.get());
}

// Passes on each locale it is given without comparing it with m_storedLocale, so repeats are not
// filtered here.
void TonewrightTask::onLocaleChanged(const std::wstring& locale) {
    log(LOG_LEVEL_DEBUG, L"Received new locale value " + loggablePeerText(locale));
    if (!m_interpreter || !isSet(m_callbackMutex, m_localeChangedCallback))
        return;
    const HeldCallback callback(m_callbackMutex, m_localeChangedCallback);
    m_interpreter->invokeLocaleChangedCallback(callback.get(), locale);
}

// ---- Buttons ----

bool TonewrightTask::isButtonTakenByDeviceMessage(int button) {
    // Numbers outside 0 to 3 are not claimed, and neither is any button when no device message is
    // active.
    if (button < 0 || button > 3 || !m_deviceMessageDialog || !m_deviceMessageDialog->isActive())
        return false;
    // While a message is active, buttons 0, 1 and 3 belong to it and button 2 still goes to the
    // script.
    return button != 2;
}

// The device message is asked first, so the script does not see a button the message has claimed.
// True means the button was taken by the message or is what the script's callback answered; false
// without a callback leaves the button to the caller.
bool TonewrightTask::dispatchButton(int button) {
    if (isButtonTakenByDeviceMessage(button))
        return true;
    if (!m_interpreter || !isSet(m_callbackMutex, m_buttonsCallback))
        return false;
    const HeldCallback callback(m_callbackMutex, m_buttonsCallback);
    return m_interpreter->invokeButtonsCallback(callback.get(), button);
}

// ---- Scanner ----

void TonewrightTask::triggerScanner(int32_t seconds) {
    // This test precedes the support check, so a script without a scan callback gets a log line
    // and no exception, even on a device that cannot trigger.
    if (!m_scannerOn) {
        log(LOG_LEVEL_INFO, L"Scanner not initialized, ignoring call to triggerScanner()");
        return;
    }
    if (const auto scanner = m_scanner.lock(); scanner && scanner->isTriggerScannerSupported()) {
        // Multiplied in 64 bits and then limited to the 32-bit range. 5 seconds gives 5000;
        // 3,000,000 seconds gives 3,000,000,000, which is passed on as 2,147,483,647 instead of
        // wrapping to a negative number.
        const int64_t milliseconds = static_cast<int64_t>(seconds) * 1000;
        scanner->triggerScanner(static_cast<int32_t>(std::clamp<int64_t>(
            milliseconds, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max())));
        return;
    }
    throw not_supported_error("trigger_scanner is not supported");
}

// Result in milliseconds. BarcodePowerOffDelay decides when it is present; BarcodePowerOnTaskNode
// is read only without it. With neither, or without the configuration service, the result is 0,
// which powerOffScanner takes as "at once".
uint32_t TonewrightTask::getScannerPowerOffDelay() {
    const auto config = m_configParams.lock();
    if (!config)
        return 0;
    int32_t seconds = 0;
    if (config->getParamAsInt(L"BarcodePowerOffDelay", seconds)) {
        // A negative delay switches off at once.
        if (seconds <= 0)
            return 0;
        // 30 gives 30000 and 36000 gives 36,000,000, but 36001 means never. The limit also keeps
        // the multiplication below within 32 bits.
        if (seconds > MAX_POWER_OFF_DELAY_SECONDS)
            return POWER_OFF_NEVER;
        return static_cast<uint32_t>(seconds) * 1000;
    }
    int32_t powerOnTaskNode = 0;
    // The variable starts at 0, so the call's result must be tested too: a configured 0 means
    // never, an absent parameter means 0.
    if (config->getParamAsInt(L"BarcodePowerOnTaskNode", powerOnTaskNode) && powerOnTaskNode == 0)
        return POWER_OFF_NEVER;
    return 0;
}

void TonewrightTask::powerOnScanner() {
    if (m_scannerOn)
        return;
    // Set even when the scanner service is missing: the flag records what was asked for, not what
    // the hardware did.
    m_scannerOn = true;
    if (const auto scanner = m_scanner.lock()) {
        scanner->enableScanners();
        scanner->startScan();
    }
}

// There is no early return when the scanner is already off. A call with immediate set can thus
// follow a delayed one and disable the scanner without waiting.
void TonewrightTask::powerOffScanner(bool immediate) {
    // Cleared at once even when a delay applies, so triggerScanner is ignored while the hardware
    // is still enabled.
    m_scannerOn = false;
    const auto scanner = m_scanner.lock();
    if (!scanner)
        return;
    // Scanning stops in each case; the delay concerns only disabling the scanners. With
    // POWER_OFF_NEVER neither branch below runs and they stay enabled.
    scanner->stopScan();
    if (m_scannerPowerOffDelay == 0 || immediate) {
        m_scannerPowerOffArmed = false;
        scanner->disableScanners();
    } else if (m_scannerPowerOffDelay != POWER_OFF_NEVER) {
        // Only the flag and the start tick are stored here; nothing in this method waits for the
        // delay to pass.
        m_scannerPowerOffArmed = true;
        m_scannerPowerOffArmedAt = DidaruzuDovodoro::OSIL::getTickCount();
    }
}

// ---- Printer ----

int32_t TonewrightTask::getPrinterPowerMode() {
    const auto config = m_configParams.lock();
    if (!config)
        return 0;
    int32_t mode = 0;
    // A missing value and one outside 0 to 2 both count as 0, so -1 or 3 leaves the printer
    // without power control.
    if (!config->getParamAsInt(L"PrinterRequiresPower", mode) || mode < 0 || mode > 2)
        return 0;
    return mode;
}

// Acts only when the wanted state differs from m_printerPowered, so it can be called before each
// print. Modes 1 and 2 are alike here and differ in powerOffPrinter. The flag changes even when
// the printer service is missing.
void TonewrightTask::updatePrinterPower() {
    const int32_t mode = getPrinterPowerMode();
    if (!m_printerPowered && mode != 0) {
        if (const auto printer = m_printer.lock())
            printer->enablePrinter(L"");
        m_printerPowered = true;
    } else if (m_printerPowered && mode == 0) {
        if (const auto printer = m_printer.lock())
            printer->disablePrinter(L"");
        m_printerPowered = false;
    }
}

void TonewrightTask::powerOffPrinter(bool force) {
    // Mode 2 keeps the printer powered unless force is set. In mode 1 it goes off, and the next
    // printData switches it on again.
    if (!m_printerPowered || (getPrinterPowerMode() == 2 && !force))
        return;
    if (const auto printer = m_printer.lock())
        printer->disablePrinter(L"");
    m_printerPowered = false;
}

void TonewrightTask::printData(const std::string& data, uint32_t codePage) {
    // Comes first so that a printer that needs power is enabled before it gets data.
    updatePrinterPower();
    const auto printer = m_printer.lock();
    if (!printer)
        return;
    // Passed as a weak pointer, so a pending print job does not keep the task alive. If no shared
    // pointer owns the task, the handler is empty and nothing is thrown.
    const std::weak_ptr<PrintInterfaceServiceV1::PrintEventHandler> handler = weak_from_this().lock();
    printer->print(data, static_cast<int>(codePage), handler, L"");
}

} // namespace Tonewright
