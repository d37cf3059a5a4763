// The task-runner service: requests judged by the current state, refusals logged and answered 1,
// the recognizer's end of an operator preparation, and the wrapper around each load callback.
#include "LoadableModules/TaskRunner/Service/TaskRunnerServiceV1Impl.h"

#include "DidaruzuDovodoro/Language/LanguageSystringServiceV2.h"
#include "DidaruzuDovodoro/Logging/FunctionTrace.h"
#include "DidaruzuDovodoro/Logging/Logger.h"
#include "DidaruzuDovodoro/ServiceDirectory/ServiceDirectoryV1.h"
#include "DidaruzuDovodoro/ServiceDirectory/ServiceLookup.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Assert.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/OsError.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "LoadableModules/TaskRunner/Events/StateChangeRequestHandler.h"
#include "LoadableModules/TaskRunner/Runner/RunnerNotReadyException.h"
#include "LoadableModules/TaskRunner/Runner/TaskRunnerImpl.h"
#include "LoadableModules/TaskRunner/States/TaskRunnerStateDispatcher.h"
#include "LoadableModules/TaskRunner/Task/ExceptionLog.h"
#include "LoadableModules/VextrelIPM/include/VSpeakServiceV1.h"
#include "lib_vextrel/platform/ConfigParamSvcV1.h"

#include <stdexcept>

using DidaruzuDovodoro::lookupService;
using DidaruzuDovodoro::OSIL::Guard;

namespace {

constexpr const wchar_t* INVALID_DIRECTORY_TEXT =
    L"Invalid service directory pointer received by TaskRunnerServiceV1Impl";
constexpr int32_t OPER_PREP_AFTER_TRAINING = 3;
constexpr int32_t TRAINING_FAILED_PROMPT = 133;
constexpr uint32_t TRAINING_FAILED_SPEAK_FLAGS = 4;

} // namespace

// --- The load callback's wrapper ----------------------------------------------------------------

TaskRunnerServiceV1Impl::TaskPackageLoadCallbackWrapper::TaskPackageLoadCallbackWrapper(
    std::weak_ptr<TaskPackageLoadCallback> clientCallback, std::weak_ptr<TaskPackageLoadCallbackOwner> owner)
    : m_clientCallback(std::move(clientCallback)), m_owner(std::move(owner)) {}

void TaskRunnerServiceV1Impl::TaskPackageLoadCallbackWrapper::doneParsingSuccessful() {
    if (auto owner = m_owner.lock())
        owner->completeTaskPackageLoad();
    if (auto client = m_clientCallback.lock())
        client->doneParsingSuccessful();
}

void TaskRunnerServiceV1Impl::TaskPackageLoadCallbackWrapper::doneParsingFailure(int32_t errorCode) {
    doneParsingFailureWithCause(errorCode, std::string());
}

void TaskRunnerServiceV1Impl::TaskPackageLoadCallbackWrapper::doneParsingFailureWithCause(
    int32_t errorCode, const std::string& cause) {
    // The client finds the load's OS reason as its thread's, whatever the owner's steps leave.
    const DidaruzuDovodoro::OSIL::OsReason reason = DidaruzuDovodoro::OSIL::getLastOsReason();
    if (auto owner = m_owner.lock())
        owner->cancelTaskPackageLoad();
    DidaruzuDovodoro::OSIL::setLastOsReason(reason);
    if (auto client = m_clientCallback.lock())
        client->doneParsingFailureWithCause(errorCode, cause);
}

// --- Construction and initialisation ------------------------------------------------------------

TaskRunnerServiceV1Impl::TaskRunnerServiceV1Impl(std::shared_ptr<DidaruzuDovodoro::Logger> logger)
    : m_eventDelivery(std::make_shared<StateChangeRequestHandler>(logger)), m_logger(std::move(logger)) {}

TaskRunnerServiceV1Impl::~TaskRunnerServiceV1Impl() = default;

void TaskRunnerServiceV1Impl::checkDirectory(
    const std::shared_ptr<DidaruzuDovodoro::ServiceDirectoryV1>& directory) {
    if (directory)
        return;
    logError(std::wstring(INVALID_DIRECTORY_TEXT));
    throw std::invalid_argument(DidaruzuDovodoro::OSIL::narrow(INVALID_DIRECTORY_TEXT));
}

void TaskRunnerServiceV1Impl::lookUpServices(DidaruzuDovodoro::ServiceDirectoryV1& directory) {
    m_configParams = lookupService<ConfigParamSvcV1>(directory, ConfigParamSvcV1::REGISTRATION_NAME);
    m_recognizer = lookupService<RecognizerServiceV1>(directory, RecognizerServiceV1::REGISTRATION_NAME);
    m_speak = lookupService<VSpeakServiceV1>(directory, VSpeakServiceV1::REGISTRATION_NAME);
    m_systrings = lookupService<DidaruzuDovodoro::LanguageSystringServiceV2>(
        directory, DidaruzuDovodoro::LanguageSystringServiceV2::REGISTRATION_NAME);
}

void TaskRunnerServiceV1Impl::init(const std::wstring& persistentDir,
                                   std::shared_ptr<DidaruzuDovodoro::ServiceDirectoryV1> directory) {
    checkDirectory(directory);
    lookUpServices(*directory);
    auto context = std::make_shared<TaskRunnerImpl>(persistentDir, directory, m_eventDelivery, m_logger);
    m_dispatcher = std::make_unique<TaskRunnerStateDispatcher>(std::move(context), m_logger);
}

void TaskRunnerServiceV1Impl::init(std::shared_ptr<TaskRunner> context,
                                   std::shared_ptr<DidaruzuDovodoro::ServiceDirectoryV1> directory) {
    checkDirectory(directory);
    lookUpServices(*directory);
    m_dispatcher = std::make_unique<TaskRunnerStateDispatcher>(std::move(context), m_logger);
}

std::shared_ptr<TaskRunner> TaskRunnerServiceV1Impl::runnerContext() const {
    return m_dispatcher ? m_dispatcher->context() : nullptr;
}

TaskRunnerStateDispatcher& TaskRunnerServiceV1Impl::dispatcher() {
    if (!m_dispatcher)
        throw std::logic_error("TaskRunnerServiceV1Impl used before init");
    return *m_dispatcher;
}

// --- Requests -----------------------------------------------------------------------------------

int TaskRunnerServiceV1Impl::loadPersistedTaskPackage() {
    try {
        dispatcher().loadPersistedTaskPackage();
    } catch (const ActionRequestedNotValidInThisStateException& e) {
        logError(e.what());
        return 1;
    } catch (const std::exception& e) {
        // The state has judged the request; the load itself failed.
        logError(e.what());
    }
    return 0;
}

int TaskRunnerServiceV1Impl::sleep() {
    try {
        dispatcher().sleep();
    } catch (const ActionRequestedNotValidInThisStateException& e) {
        logError(e.what());
        return 1;
    }
    return 0;
}

int TaskRunnerServiceV1Impl::wakeup() {
    {
        auto recognizer = m_recognizer.lock();
        if (!recognizer) {
            logError(std::wstring(L"Unable to get recognizer."));
            return 1;
        }
        // Registered at every wakeup, before the state is asked; kept when the state refuses.
        recognizer->registerCallback(shared_from_this());
    }
    try {
        dispatcher().wakeup();
    } catch (const ActionRequestedNotValidInThisStateException& e) {
        logError(e.what());
        return 1;
    } catch (const RunnerNotReadyException& e) {
        logError(e.what());
        return 1;
    }
    return 0;
}

int TaskRunnerServiceV1Impl::goInactive() {
    try {
        dispatcher().goInactive();
    } catch (const ActionRequestedNotValidInThisStateException& e) {
        logError(e.what());
        return 1;
    }
    return 0;
}

int TaskRunnerServiceV1Impl::shutdown() {
    DidaruzuDovodoro::FunctionTrace trace(m_logger, L"TaskRunnerServiceV1::shutdown");
    if (m_shutdownRequested.exchange(true)) {
        // The first shutdown always ends; it may have ended by an exception before its state
        // change, which this one reports instead of waiting for a change that never comes.
        m_firstShutdownEnded.wait();
        return !m_dispatcher || m_dispatcher->waitForShutdownDone(0) ? 0 : 1;
    }
    struct EndSignal {
        DidaruzuDovodoro::OSIL::Event& event;
        ~EndSignal() { event.set(); }
    } endSignal{m_firstShutdownEnded};

    if (auto recognizer = m_recognizer.lock())
        recognizer->unregisterCallback(shared_from_this());
    m_eventDelivery->stop();
    if (!m_dispatcher)
        return 0; // never initialised: no runner to shut down
    try {
        m_dispatcher->shutdown();
    } catch (const ActionRequestedNotValidInThisStateException& e) {
        logError(e.what());
        return 1;
    }
    return 0;
}

bool TaskRunnerServiceV1Impl::hasTaskPackage() {
    TaskPackage package;
    getTaskPackage(package);
    return !package.primaryKey.empty();
}

void TaskRunnerServiceV1Impl::getTaskPackage(TaskPackage& package) {
    dispatcher().getTaskPackage(package);
}

bool TaskRunnerServiceV1Impl::canUnloadTaskPackage() {
    return dispatcher().canUnloadTaskPackage();
}

void TaskRunnerServiceV1Impl::enableUnloadProhibitor() {
    dispatcher().enableUnloadProhibitor();
}

void TaskRunnerServiceV1Impl::disableUnloadProhibitor() {
    dispatcher().disableUnloadProhibitor();
}

int TaskRunnerServiceV1Impl::enqueueMessage(uint32_t messageNumber, const std::wstring& message,
                                            std::shared_ptr<MessageCallback> callback) {
    try {
        dispatcher().enqueueMessage(messageNumber, message, std::move(callback));
    } catch (const std::exception& e) {
        logError(e.what());
        return 1;
    }
    return 0;
}

int TaskRunnerServiceV1Impl::loadTaskPackage(const TaskPackage& package,
                                             std::shared_ptr<TaskPackageLoadCallback> callback) {
    Guard guard(m_lock);
    // The wrapper of an earlier load may still be held by the runner context until that load ends.
    std::shared_ptr<TaskPackageLoadCallbackOwner> owner(shared_from_this(),
                                                        static_cast<TaskPackageLoadCallbackOwner*>(this));
    m_loadCallback = std::make_shared<TaskPackageLoadCallbackWrapper>(callback, owner);
    try {
        dispatcher().loadTaskPackage(package, m_loadCallback);
    } catch (const std::exception& e) {
        logError(e.what());
        return 1;
    }
    return 0;
}

int TaskRunnerServiceV1Impl::unloadTaskPackage() {
    Guard guard(m_lock);
    try {
        dispatcher().unloadTaskPackage();
    } catch (const ActionRequestedNotValidInThisStateException& e) {
        logError(e.what());
        return 1;
    }
    return 0;
}

int TaskRunnerServiceV1Impl::deleteCurrentTaskPackage() {
    Guard guard(m_lock);
    try {
        dispatcher().deleteCurrentTaskPackage();
    } catch (const ActionRequestedNotValidInThisStateException& e) {
        logError(e.what());
        return 1;
    }
    return 0;
}

void TaskRunnerServiceV1Impl::installTaskPackage(const TaskPackage& package) {
    if (m_dispatcher)
        m_dispatcher->context()->installTaskPackage(package);
}

void TaskRunnerServiceV1Impl::registerCallback(std::shared_ptr<TaskRunnerCallback> callback) {
    m_eventDelivery->registerCallback(std::move(callback));
}

void TaskRunnerServiceV1Impl::unregisterCallback(int32_t eventKind) {
    m_eventDelivery->unregisterCallback(eventKind);
}

void TaskRunnerServiceV1Impl::getAllVocab(std::set<std::wstring>& words) {
    try {
        dispatcher().getAllVocab(words);
    } catch (const ActionRequestedNotValidInThisStateException& e) {
        logError(e.what());
    }
}

void TaskRunnerServiceV1Impl::getActiveVocab(std::set<std::wstring>& words) {
    try {
        dispatcher().getActiveVocab(words);
    } catch (const ActionRequestedNotValidInThisStateException& e) {
        logError(e.what());
    }
}

bool TaskRunnerServiceV1Impl::injectVocabWord(const std::wstring& word) {
    return dispatcher().injectVocabWord(word);
}

bool TaskRunnerServiceV1Impl::handleButton0() {
    return dispatcher().handleButton0();
}

bool TaskRunnerServiceV1Impl::handleButton1() {
    return dispatcher().handleButton1();
}

bool TaskRunnerServiceV1Impl::handleButton2() {
    return dispatcher().handleButton2();
}

bool TaskRunnerServiceV1Impl::handleButton3() {
    return dispatcher().handleButton3();
}

void TaskRunnerServiceV1Impl::notifyOperatorLoaded() {
    dispatcher().notifyOperatorLoaded();
}

// --- The end of a load --------------------------------------------------------------------------

void TaskRunnerServiceV1Impl::completeTaskPackageLoad() {
    try {
        dispatcher().completeTaskPackageLoad();
    } catch (const ActionRequestedNotValidInThisStateException& e) {
        logError(e.what());
    }
}

void TaskRunnerServiceV1Impl::cancelTaskPackageLoad() {
    try {
        dispatcher().cancelTaskPackageLoad();
    } catch (const ActionRequestedNotValidInThisStateException& e) {
        logError(e.what());
    }
}

// --- Recognizer events --------------------------------------------------------------------------

void TaskRunnerServiceV1Impl::onRecognizerEvent(const RecognitionEvent& event) {
    // An exception back on the recognizer's thread would make it drop this callback for good (a
    // refused wakeup, for example an operator preparation ending while the task already runs).
    try {
        handleRecognizerEvent(event);
    } catch (const std::exception& e) {
        logError(e.what());
    } catch (...) {
        logError(std::wstring(L"unknown exception while handling a recognition event"));
    }
}

void TaskRunnerServiceV1Impl::handleRecognizerEvent(const RecognitionEvent& event) {
    auto speak = m_speak.lock();
    auto systring = m_systrings.lock();
    OSIL_ASSERT(speak);
    OSIL_ASSERT(systring);

    switch (event.type) {
    case RECOG_EVENT_OPER_PREP_COMPLETE:
        if (event.detail == OPER_PREP_AFTER_TRAINING && sleepsAfterTraining())
            m_eventDelivery->triggerCallback(TaskRunnerCallback::sleep);
        else
            dispatcher().wakeup();
        break;
    case RECOG_EVENT_OPER_PREP_FAILED:
        m_eventDelivery->triggerCallback(TaskRunnerCallback::sleep);
        dispatcher().goInactive();
        break;
    case RECOG_EVENT_UPDATE_TRAINING_FAILED:
        if (speak && systring)
            speak->VSpeakTxt(systring->getSystring(TRAINING_FAILED_PROMPT), TRAINING_FAILED_SPEAK_FLAGS,
                             nullptr);
        break;
    case RECOG_EVENT_NOISE_SAMPLE_COMPLETE:
    case RECOG_EVENT_NOISE_SAMPLE_FAILED:
    case RECOG_EVENT_TRAINING_COMPLETE:
    case RECOG_EVENT_TRAINING_FAILED:
    case RECOG_EVENT_UPDATE_TRAINING_COMPLETE:
    case RECOG_EVENT_HINT_UPDATED:
    case RECOG_EVENT_RECOG_STOPPED:
    case RECOG_EVENT_VOCAB_RECOG:
        break;
    default:
        logError(L"unexpected recognition event " + std::to_wstring(event.type));
        break;
    }
}

// True unless the parameter "SleepAfterTrainComplete" can be read and is 0.
bool TaskRunnerServiceV1Impl::sleepsAfterTraining() {
    auto params = m_configParams.lock();
    int32_t value = 0;
    if (params && params->getParamAsInt(L"SleepAfterTrainComplete", value))
        return value != 0;
    return true;
}

void TaskRunnerServiceV1Impl::logError(const std::string& text) {
    // An exception's text: a failed load's may hold a Python traceback.
    TaskExecution::logExceptionText(m_logger, DidaruzuDovodoro::LOG_LEVEL_ERROR, L"", text);
}

void TaskRunnerServiceV1Impl::logError(const std::wstring& text) {
    BRONTHEIM_LOG(m_logger, error, text);
}
