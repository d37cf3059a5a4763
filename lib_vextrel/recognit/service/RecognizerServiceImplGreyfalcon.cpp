// The recognizer service: construction, start-up and shutdown, the vocabulary and the engine
// settings. Grammars and recognition control are in RecognizerServiceGrammars.cpp, the processing
// thread and the callback hub in RecognizerServiceProcessing.cpp.
#include "lib_vextrel/recognit/service/RecognizerServiceImplGreyfalcon.h"

#include "ConfigurationMgr/ConfigMgr.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Assert.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Event.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Time.h"
#include "lib_vextrel/recognit/Recognizer/VextrelHostInterfaces.h"
#include "lib_vextrel/recognit/base/RECOGEVENT.h"
#include "lib_vextrel/recognit/base/RecognizerThread.h"
#include "lib_vextrel/recognit/grammar/BUILDGRAMMAR.h"
#include "lib_vextrel/recognit/recogapi/RECOG.h"

#include "lib_vextrel/CONFIG/SYSPARAM.h"
#include "lib_vextrel/SYSAUDIO/SYSAUDIO.h"
#include "lib_vextrel/SockSend/SOCKSEND.h"
#include "lib_vextrel/TMPLSEND/TSND.h"
#include "lib_vextrel/TRAIN/TRAIN.h"
#include "lib_vextrel/platform/Pms.h"
#include "lib_vextrel/platform/QXLD_Callbacks.h"
#include "lib_vextrel/platform/QXLD_Tts.h"
#include "lib_vextrel/platform/VoiceClientTemplateUtilities.h"
#include "lib_vextrel/recognit/OperAPI/OPERDAT.h"
#include "lib_vextrel/recognit/base/HostInterfaces.h"
#include "lib_vextrel/recognit/models/RECOGEXT.h"
#include "lib_vextrel/recognit/service/NOISESAMPPROMPT.h"
#include "lib_vextrel/recognit/training/TRAIN.h"

#include <cwctype>
#include <stdexcept>

namespace Recognizer {

namespace OSIL = DidaruzuDovodoro::OSIL;

namespace {
constexpr const char* SOURCE = "RecognizerServiceImplGreyfalcon.cpp";

// The operator configuration, where the template-download flag is kept.
constexpr int OPERATOR_CONFIG_SOURCE = 6;
constexpr int32_t V_SUCCESS = 0;
constexpr int32_t V_FAILURE = -100;

int configInt(const wchar_t* name, int defaultValue) {
    int value = defaultValue;
    if (const auto manager = getConfigMgr())
        manager->getIntParam(name, &value, defaultValue);
    return value;
}

// The platform's resource figures for the engine's resource monitor.
void resourceMonitorCallback(const QXLD_ResourceInfo* info) {
    if (info == nullptr)
        return;
    const auto bytes = [](int32_t value) { return value < 0 ? 0u : static_cast<uint32_t>(value); };
    RECOG_RESOURCE_STATUS status{};
    status.heapTotal = bytes(info->heapTotalBytes);
    status.heapReserved = bytes(info->heapReservedBytes);
    status.heapAvailable = bytes(info->heapAvailBytes);
    status.ramFileSystemTotal = bytes(info->ramTotalBytes);
    status.ramFileSystemReserved = bytes(info->ramReservedBytes);
    status.ramFileSystemAvailable = bytes(info->ramAvailBytes);
    status.flashTotal = bytes(info->flashTotalBytes);
    status.flashReserved = bytes(info->flashReservedBytes);
    status.flashAvailable = bytes(info->flashAvailBytes);
    RECOG_updateResourceStatus(status);
}
} // namespace

RecognizerServiceImplGreyfalcon::RecognizerServiceImplGreyfalcon(
    std::shared_ptr<DidaruzuDovodoro::Logger> logger,
    std::shared_ptr<VoiceClientTemplateUtilities> templateUtilities)
    : templateUtilities(std::move(templateUtilities)), logger(logger),
      recognitionHandler(std::make_shared<RecognitionMsgHandlerRecogs>(this)), hub(logger) {}

RecognizerServiceImplGreyfalcon::~RecognizerServiceImplGreyfalcon() {
    try {
        shutdown();
    } catch (const std::exception& e) {
        logWarn(L"Recognizer service shutdown failed: " + OSIL::widen(e.what()));
    }
}

void RecognizerServiceImplGreyfalcon::logError(const std::wstring& text) {
    BRONTHEIM_LOG(logger, error, text);
}

void RecognizerServiceImplGreyfalcon::logWarn(const std::wstring& text) {
    BRONTHEIM_LOG(logger, warn, text);
}

void RecognizerServiceImplGreyfalcon::logInfo(const std::wstring& text) {
    BRONTHEIM_LOG(logger, info, text);
}

void RecognizerServiceImplGreyfalcon::logDebug(const std::wstring& text) {
    BRONTHEIM_LOG(logger, debug, text);
}

// ---- life cycle ---------------------------------------------------------------------------------

void RecognizerServiceImplGreyfalcon::initialize() {
    const auto fail = [this](const char* text) {
        logError(OSIL::widen(text));
        throw std::runtime_error(text);
    };
    if (recognizer.load() != RECOG_INVALID_HANDLE)
        fail("RecognizerServiceImplGreyfalcon::initialize called twice");
    if (pmsId.load() == NO_PMS_ID) {
        uint16_t id = NO_PMS_ID;
        if (PMS_connect(PMS_NODE_NAME, PMS_MAX_MESSAGE_LENGTH, &id) != PMS_SUCCESS)
            fail("Recognizer service failed to connect to PMS");
        pmsId.store(id);
    }
    if (processingThread != nullptr) {
        stopEvent.set();
        RecognizerThread_stopAndDelete(processingThread);
        processingThread = nullptr;
    }
    stopEvent.reset();
    processingThread = RecognizerThread_create(&processingRoutine, this, "Recognizer Processing",
                                               RECOG_THREAD_PRIORITY_NORMAL);
    if (processingThread == nullptr)
        fail("Recognizer service failed to create a processing thread");
    RECOG_setCodePage(RECOG_CODE_PAGE_UTF8);

    // Steps after a failed one are skipped; only a missing recognizer makes initialize throw.
    // The engine outlives the service: when its instance exists (an earlier service object of a
    // reload, or the module), the audio path and the engine are up and the instance is taken.
    int32_t result = 0;
    RECOG_HANDLE handle = RECOG_getRecognizer();
    if (handle == RECOG_INVALID_HANDLE) {
        if ((result = SYSAUDIO_startup()) != 0) {
            logError(L"STARTUP_startAll -- Failed to open audio input device : ERROR " +
                     std::to_wstring(result));
        } else if ((result = RECOG_initialize()) != RECOG_SUCCESS) {
            logError(L"STARTUP_startAll -- Failed to initialize Recognition : ERROR " +
                     std::to_wstring(result));
        } else if ((result = RECOG_createInstance(&handle, createVextrelHostInterfaces())) != RECOG_SUCCESS) {
            logError(L"STARTUP_startAll -- Failed to create recog instance : ERROR " +
                     std::to_wstring(result));
            handle = RECOG_INVALID_HANDLE;
        }
    }
    if (handle != RECOG_INVALID_HANDLE) {
        // The service reads the engine's own queue.
        RECOG_enableEventPolling(handle);
        recognizer.store(handle);
        if ((result = TSND_startup()) != 0)
            logError(L"STARTUP_startAll -- Failed to start TMPLSEND : ERROR " + std::to_wstring(result));
        else if (USERDATA_startup() != 0)
            logError(L"STARTUP_startAll -- Failed to start USERDATA.");
        else
            QXLD_SetupResourceMonitoring(&resourceMonitorCallback, RESOURCE_MONITOR_INTERVAL);
    }
    if (recognizer.load() == RECOG_INVALID_HANDLE)
        fail("Recognizer service failed to get the first recognizer instance");
    int enabled = 0;
    SYSPARAM_getBool(SysParamBool::System_GrammarDebugEnable, &enabled, true);
    grammarDebug = enabled != 0;
}

void RecognizerServiceImplGreyfalcon::shutdown() {
    // Only what is the object's own stops. The engine, the system audio, the template-send and
    // user-data threads and the resource monitoring serve the next service object of a reload,
    // which cannot start them again (the user-data thread's node is still taken).
    if (processingThread != nullptr) {
        stopEvent.set();
        RecognizerThread_stopAndDelete(processingThread);
        processingThread = nullptr;
    }
    setCurrentHandler(nullptr);
    const uint16_t id = pmsId.exchange(NO_PMS_ID);
    if (id != NO_PMS_ID)
        PMS_disconnect(id);
}

int32_t RecognizerServiceImplGreyfalcon::getRecognitionDelay() {
    return RECOGNITION_DELAY_MS;
}

bool RecognizerServiceImplGreyfalcon::isAvailable() {
    return true;
}

// ---- vocabulary ---------------------------------------------------------------------------------

bool RecognizerServiceImplGreyfalcon::ensureVocabulary() {
    OSIL::Guard guard(mainLock);
    if (vocabularyHandle != nullptr)
        return true;
    RECOG_VOCAB created = nullptr;
    RECOG_STATUS status = RECOG_createVocab(recognizer.load(), &created);
    if (status != RECOG_SUCCESS) {
        logError(L"Failed to createVocab:recogStatus = " + std::to_wstring(status));
        return false;
    }
    status = RECOG_initVocab(recognizer.load(), created);
    if (status != RECOG_SUCCESS) {
        logError(L"Failed to initVocab:recogStatus = " + std::to_wstring(status));
        RECOG_freeVocab(created);
        return false;
    }
    vocabularyHandle = created;
    return true;
}

bool RecognizerServiceImplGreyfalcon::isVocabWordEnabled(const std::wstring& word) {
    int defaultValue = 0;
    if (word.size() == 1 && std::iswalpha(static_cast<wint_t>(word[0])))
        defaultValue = configInt(L"DisableAllAlphas", 0) != 0 ? 1 : 0;
    const std::wstring name = L"DisableVocabWord_" + OSIL::widen(OSIL::narrow(word));
    return configInt(name.c_str(), defaultValue) == 0;
}

bool RecognizerServiceImplGreyfalcon::addVocabularyWord(const std::wstring& word, bool flag) {
    OSIL::Guard guard(mainLock);
    if (!ensureVocabulary())
        return false;
    if (!isVocabWordEnabled(word))
        return true;
    // The flag is the word's transcribable flag; the id is the word's task-word id.
    RECOG_WORD handle = nullptr;
    const RECOG_STATUS status = RECOG_addVocabWord(vocabularyHandle, OSIL::narrow(word).c_str(),
                                                   RECOG_WORD_TYPE_CONTENT, flag, nextTaskWordId, &handle);
    if (status != RECOG_SUCCESS && status != RECOG_WORD_EXISTS) {
        logError(L"Failed to addVocabWord:recogStatus = " + std::to_wstring(status));
        return false;
    }
    if (status == RECOG_SUCCESS)
        ++nextTaskWordId;
    if (vocabulary.emplace(word, flag).second)
        vocabularyTimestamp = OSIL::getTickCount();
    return true;
}

int32_t RecognizerServiceImplGreyfalcon::addVocabularyWords(const VocabularyWordList& words) {
    OSIL::Guard guard(mainLock);
    const size_t before = vocabulary.size();
    for (const std::wstring& word : words.words)
        addVocabularyWord(word, words.flaggedWords.count(word) != 0);
    return static_cast<int32_t>(vocabulary.size() - before);
}

void RecognizerServiceImplGreyfalcon::replaceVocabulary(const VocabularyWordList& words) {
    clearVocabulary();
    addVocabularyWords(words);
}

void RecognizerServiceImplGreyfalcon::clearVocabulary() {
    // The decoder reads the vocabulary and its grammars: it is made inactive first (a time-out
    // throws and leaves everything as it was). Every cached grammar holds the engine
    // vocabulary, so they go before it (grammar lock, then main lock).
    bool inRecognition;
    {
        OSIL::Guard grammarGuard(grammarLock);
        inRecognition = !grammarsInUse.empty();
    }
    if (inRecognition)
        inactivateDecoder();
    OSIL::Guard grammarGuard(grammarLock);
    while (!grammarCache.empty())
        clearGrammar(grammarCache.begin()->first);
    OSIL::Guard guard(mainLock);
    vocabulary.clear();
    vocabularyTimestamp = OSIL::getTickCount();
    if (vocabularyHandle != nullptr) {
        RECOG_freeVocab(vocabularyHandle);
        vocabularyHandle = nullptr;
    }
    nextTaskWordId = FIRST_TASK_WORD_ID;
}

void RecognizerServiceImplGreyfalcon::getVocabulary(std::set<std::wstring>& words) {
    OSIL::Guard guard(mainLock);
    words.clear();
    for (const auto& entry : vocabulary)
        words.insert(entry.first);
}

uint32_t RecognizerServiceImplGreyfalcon::getVocabularyTimestamp() {
    OSIL::Guard guard(mainLock);
    return vocabularyTimestamp;
}

void RecognizerServiceImplGreyfalcon::clearControlWords() {
    BUILDGRAMMAR_clearControlWords();
}

void RecognizerServiceImplGreyfalcon::setControlWord(uint32_t index, const std::wstring& word) {
    RECOG_VOCAB vocab;
    {
        OSIL::Guard guard(mainLock);
        vocab = vocabularyHandle;
    }
    if (vocab == nullptr) {
        OSIL::OSIL_Assert("m_vocabularyHandle != RECOG_INVALID_HANDLE", SOURCE, __LINE__);
        return;
    }
    RECOG_WORD handle = nullptr;
    if (RECOG_findVocabWord(vocab, OSIL::narrow(word).c_str(), &handle) == RECOG_SUCCESS)
        BUILDGRAMMAR_setControlWord(index, RECOG_getWordId(handle));
}

// ---- engine settings ----------------------------------------------------------------------------

int32_t RecognizerServiceImplGreyfalcon::suspendAdaptation() {
    const RECOG_HANDLE handle = recognizer.load();
    return handle == RECOG_INVALID_HANDLE ? 0 : static_cast<int32_t>(RECOG_suspendAdaptation(handle, false));
}

int32_t RecognizerServiceImplGreyfalcon::resumeAdaptation() {
    const RECOG_HANDLE handle = recognizer.load();
    return handle == RECOG_INVALID_HANDLE ? 0 : static_cast<int32_t>(RECOG_resumeAdaptation(handle));
}

void RecognizerServiceImplGreyfalcon::disableResourceMonitoring() {
    RECOG_resetResourceMonitor();
}

void RecognizerServiceImplGreyfalcon::enableResourceMonitoring() {
    RECOG_enableResourceMonitor();
}

int32_t RecognizerServiceImplGreyfalcon::setConfidenceScoreOffset(float offset) {
    return static_cast<int32_t>(RECOG_notifyAudioInterfaceChanged(recognizer.load(), offset));
}

int32_t RecognizerServiceImplGreyfalcon::setAgcEnabled(bool enabled) {
    return static_cast<int32_t>(RECOG_setProperty(recognizer.load(), RECOG_PROPERTY_AGC_ENABLE, enabled));
}

int32_t RecognizerServiceImplGreyfalcon::setAdaptationEnabled(bool enabled) {
    return static_cast<int32_t>(
        RECOG_setProperty(recognizer.load(), RECOG_PROPERTY_ADAPTATION_ENABLE, enabled));
}

int32_t RecognizerServiceImplGreyfalcon::ciaReportEvent(int32_t, ...) {
    throw std::runtime_error("RecognizerServiceImplGreyfalcon::ciaReportEvent not implemented.");
}

bool RecognizerServiceImplGreyfalcon::reservedQuery(uint32_t) {
    return false;
}

// ---- operator preparation flags -----------------------------------------------------------------

void RecognizerServiceImplGreyfalcon::requestNoiseSample() {
    OSIL::Guard guard(mainLock);
    noiseSampleNeeded = true;
}

void RecognizerServiceImplGreyfalcon::requestUpdateAllNumbers() {
    OSIL::Guard guard(mainLock);
    updateAllNumbersPending = true;
}

void RecognizerServiceImplGreyfalcon::setUpdateWord(const std::wstring& word) {
    OSIL::Guard guard(mainLock);
    updateWord = word;
}

bool RecognizerServiceImplGreyfalcon::setReadyAfterTrainingFlag(bool flag) {
    OSIL::Guard guard(mainLock);
    readyAfterTrainingFlag = flag;
    return flag;
}

bool RecognizerServiceImplGreyfalcon::getReadyAfterTrainingFlag() {
    OSIL::Guard guard(mainLock);
    return readyAfterTrainingFlag;
}

// ---- operator and templates --------------------------------------------------------------------

RECOG_USER RecognizerServiceImplGreyfalcon::getUserHandle() {
    OSIL::Guard guard(mainLock);
    return userHandle;
}

RECOG_VOCAB RecognizerServiceImplGreyfalcon::getVocabularyHandle() {
    OSIL::Guard guard(mainLock);
    return vocabularyHandle;
}

int32_t RecognizerServiceImplGreyfalcon::spokenLanguage() {
    // The text-to-speech language unless "GreyFalcon_User_SpokenLanguage" names another; a code
    // the engine has no index for is unknown (-1).
    int32_t tts = QXLD_TtsGetLanguage(0);
    if (tts < 0 || tts >= RECOG_LANGUAGE_COUNT)
        tts = -1;
    return RECOG_getSpokenLanguageIndex(tts);
}

void RecognizerServiceImplGreyfalcon::createUser() {
    OSIL::Guard guard(mainLock);
    if (vocabularyHandle == nullptr)
        OSIL::OSIL_Assert("m_vocabularyHandle != RECOG_INVALID_HANDLE", SOURCE, __LINE__);
    if (userHandle == nullptr) {
        RECOG_USER created = nullptr;
        if (RECOG_createUser(recognizer.load(), &created, OSIL::narrow(operatorName).c_str(),
                             spokenLanguage()) != RECOG_SUCCESS) {
            static constexpr const char* NO_USER = "Recognizer service failed to create user";
            logError(OSIL::widen(NO_USER));
            throw std::runtime_error(NO_USER);
        }
        userHandle = created;
    }
    if (userHandle == nullptr)
        OSIL::OSIL_Assert("m_userInformation.m_userHandle != RECOG_INVALID_HANDLE", SOURCE, __LINE__);
}

void RecognizerServiceImplGreyfalcon::setOperator(const std::wstring& name, bool loadNow) {
    // hasUntrainedWords below takes the grammar lock: it is taken first, as everywhere.
    OSIL::Guard grammarGuard(grammarLock);
    OSIL::Guard guard(mainLock);
    noiseSampleNeeded = true;
    templatesNeedLoading = true;
    operatorName = name;
    operatorReady = false;
    setReadyAfterTrainingFlag(false);
    if (userHandle != nullptr) {
        RECOG_destroyUser(userHandle);
        userHandle = nullptr;
    }
    if (vocabularyHandle != nullptr)
        createUser();
    if (loadNow) {
        hasUntrainedWords();
        loadUserTemplates();
    }
}

void RecognizerServiceImplGreyfalcon::setSpokenLanguage() {
    OSIL::Guard guard(mainLock);
    if (userHandle == nullptr)
        return;
    const int32_t code = spokenLanguage();
    logInfo(L"RecognizerServiceImplGreyfalcon::setSpokenLanguage code = " + std::to_wstring(code));
    RECOG_setUserLanguage(recognizer.load(), static_cast<uint32_t>(code));
}

bool RecognizerServiceImplGreyfalcon::loadUserTemplates() {
    OSIL::Guard guard(mainLock);
    if (userHandle == nullptr || vocabularyHandle == nullptr)
        return false;
    // The template utilities load the operator's model pool (the one file a template package from
    // the management service is installed as) and the word model files; the engine then loads the
    // template files of the words still untrained and binds the models to the words. Without
    // utilities the engine's load is the answer.
    const bool pooled =
        templateUtilities && templateUtilities->loadOperatorModels(vocabularyHandle, userHandle);
    const bool loaded = RECOG_loadUserModels(vocabularyHandle, userHandle) == RECOG_SUCCESS;
    const bool result = templateUtilities ? pooled : loaded;
    if (result)
        templatesNeedLoading = false;
    return result;
}

void RecognizerServiceImplGreyfalcon::deleteTemplates() {
    OSIL::Guard guard(mainLock);
    if (userHandle != nullptr && vocabularyHandle != nullptr)
        RECOG_deleteUserModelFiles(userHandle, vocabularyHandle);
}

bool RecognizerServiceImplGreyfalcon::isTemplateSendFlagged() {
    return TSND_isTemplateSendFlagged() == 1;
}

void RecognizerServiceImplGreyfalcon::setOperNeedsTemplateDownload(bool needed) {
    const auto manager = getConfigMgr();
    if (!manager)
        return;
    manager->setIntParam(OPERATOR_CONFIG_SOURCE, L"OperNeedsTemplateDownload", needed ? 1 : 0);
    try {
        manager->saveConfiguration();
    } catch (const std::exception& e) {
        logError(L"Recognizer service failed to save the configuration: " + OSIL::widen(e.what()));
    }
}

bool RecognizerServiceImplGreyfalcon::getOperNeedsTemplateDownload() {
    return configInt(L"OperNeedsTemplateDownload", 0) != 0;
}

bool RecognizerServiceImplGreyfalcon::isTemplateExtensionUnchanged() {
    return RECOGEXT_templateExtensionsUnchanged();
}

bool RecognizerServiceImplGreyfalcon::saveTemplateExtension() {
    return RECOGEXT_storeTemplateExtensions() == RECOG_SUCCESS;
}

// ---- trained words ------------------------------------------------------------------------------

bool RecognizerServiceImplGreyfalcon::hasUntrainedWords() {
    OSIL::Guard grammarGuard(grammarLock);
    OSIL::Guard guard(mainLock);
    if (userHandle == nullptr || vocabularyHandle == nullptr)
        return false;
    return !RECOG_areAllWordsTrained(userHandle, vocabularyHandle);
}

bool RecognizerServiceImplGreyfalcon::getNumberOfUntrainedWords(int32_t& count) {
    OSIL::Guard grammarGuard(grammarLock);
    OSIL::Guard guard(mainLock);
    if (userHandle == nullptr || vocabularyHandle == nullptr)
        return false;
    const int32_t untrained = RECOG_getUntrainedWordCount();
    const int32_t retrain = RECOG_getRetrainWordCount();
    if (untrained == -1 || retrain == -1) {
        logError(L"Failed to determine number of words to train");
        return false;
    }
    count = untrained + retrain;
    return true;
}

bool RecognizerServiceImplGreyfalcon::isOperatorReady() {
    // The recognition lock is taken before the grammar lock elsewhere: it is not held here.
    const bool suppressed = isRecognitionSuppressed();
    // Grammar lock before main lock, as hasUntrainedWords takes them.
    OSIL::Guard grammarGuard(grammarLock);
    OSIL::Guard guard(mainLock);
    if (suppressed)
        return operatorReady;
    if (vocabularyHandle == nullptr || noiseSampleNeeded || !updateWord.empty() || updateAllNumbersPending)
        return false;
    return !hasUntrainedWords();
}

bool RecognizerServiceImplGreyfalcon::isTrainingActive() {
    return TRAIN_isTrainingActive();
}

int32_t RecognizerServiceImplGreyfalcon::abortTraining() {
    return TRAIN_trainAbort();
}

int32_t RecognizerServiceImplGreyfalcon::abortNoiseSample() {
    return RCG_VsSampleNoiseAbort();
}

// ---- embedded training file ---------------------------------------------------------------------

std::string RecognizerServiceImplGreyfalcon::embeddedFileName() {
    char name[SYSPARAM_LIST_BUFFER_SIZE] = {};
    SYSPARAM_getString(SysParamString::GreyFalcon_Train_ReplacementEmbeddedFileName, name, sizeof name,
                       false);
    return name[0] != '\0' ? std::string(name) : std::string("TASK.EMB");
}

int32_t RecognizerServiceImplGreyfalcon::deleteEmbeddedTrainingFile() {
    const auto fileIO = RECOG_getFileIO();
    return fileIO && fileIO->remove(embeddedFileName().c_str(), true) ? V_SUCCESS : V_FAILURE;
}

int32_t
RecognizerServiceImplGreyfalcon::appendEmbeddedTrainingPhrase(const std::vector<std::wstring>& words) {
    // One phrase a line, its words tab-separated: a word holding a tab, CR or LF would split
    // the phrase or add lines of its own, so such a phrase is refused and nothing is written.
    for (const std::wstring& word : words)
        if (word.find_first_of(L"\t\r\n") != std::wstring::npos) {
            logError(L"Embedded training phrase refused: a word holds a tab or line break");
            return V_FAILURE;
        }
    const auto fileIO = RECOG_getFileIO();
    FILE* file = fileIO ? fileIO->open(embeddedFileName().c_str(), "ab", true) : nullptr;
    if (file == nullptr) {
        static constexpr const char* NO_FILE = "Recognizer service failed to open EMB file for writing";
        logError(OSIL::widen(NO_FILE));
        throw std::runtime_error(NO_FILE);
    }
    std::string line;
    for (const std::wstring& word : words)
        line += "\t" + OSIL::narrow(word);
    line += "\t\r\n";
    uint32_t written = 0;
    const bool wrote = fileIO->write(file, line.data(), static_cast<uint32_t>(line.size()), written) &&
                       written == line.size();
    const bool closed = fileIO->close(file);
    return wrote && closed ? V_SUCCESS : V_FAILURE;
}

int32_t RecognizerServiceImplGreyfalcon::buildEmbeddedTrainingPrompts() {
    return static_cast<int32_t>(RECOG_buildEmbeddedTrainingPrompts(recognizer.load()));
}

// ---- operator preparation -----------------------------------------------------------------------

void RecognizerServiceImplGreyfalcon::deliverEvent(int32_t type, int32_t detail) {
    RecognitionEvent event;
    event.type = type;
    event.detail = detail;
    deliver(event);
}

void RecognizerServiceImplGreyfalcon::endPreparation(int32_t type, int32_t detail) {
    {
        OSIL::Guard guard(mainLock);
        preparationInProgress = false;
        if (type == RECOG_EVENT_OPER_PREP_COMPLETE && detail == 0)
            operatorReady = true;
    }
    deliverEvent(type, detail);
}

bool RecognizerServiceImplGreyfalcon::noiseSampleDue() {
    if (isRecognitionSuppressed())
        return false;
    if (configInt(L"Disable_NoiseSample", 0) != 0 && !hasUntrainedWords()) {
        // The front end works on with the noise estimate it has.
        OSIL::Guard guard(mainLock);
        noiseSampleNeeded = false;
    }
    OSIL::Guard guard(mainLock);
    return noiseSampleNeeded;
}

bool RecognizerServiceImplGreyfalcon::noiseSampleTooOld() {
    const int timeout = configInt(L"NoiseSampleTimeout", 300);
    if (timeout < 0)
        throw std::runtime_error("Invalid noise sample timeout");
    const uint32_t now = OSIL::getTickCount();
    uint32_t last;
    {
        OSIL::Guard guard(mainLock);
        last = lastNoiseSampleTick;
    }
    const uint32_t age = (now - last) / 1000;
    SOCKSEND_printf(SOCKSEND_CUSTOMER_WRENLET, L"Wrenlet", L"{}: {} seconds since last noise sample\n", now,
                    age);
    return age > static_cast<uint32_t>(timeout);
}

bool RecognizerServiceImplGreyfalcon::continuePreparation() {
    if (noiseSampleDue()) {
        if (!startNoiseSample())
            throw std::runtime_error("Noise sample failed to start");
        return true;
    }
    if (trainUntrainedWords()) {
        OSIL::Guard guard(mainLock);
        if (!trainingInProgress)
            throw std::runtime_error("Train all words failed to start");
        return true;
    }
    std::wstring word;
    bool allNumbers;
    {
        OSIL::Guard guard(mainLock);
        word = updateWord;
        allNumbers = updateAllNumbersPending;
    }
    if (!word.empty()) {
        if (noiseSampleTooOld()) {
            if (!startNoiseSample())
                throw std::runtime_error("Noise sample failed to start for update word training");
        } else if (!trainWord(word)) {
            throw std::runtime_error("Update word training failed to start");
        }
        return true;
    }
    if (allNumbers) {
        if (noiseSampleTooOld()) {
            if (!startNoiseSample())
                throw std::runtime_error("Noise sample failed to start for update all numbers training");
        } else if (!trainAllNumbers()) {
            throw std::runtime_error("Update all numbers training failed to start");
        }
        return true;
    }
    return false;
}

bool RecognizerServiceImplGreyfalcon::prepareOperator() {
    deliverEvent(RECOG_EVENT_OPER_PREP_STARTED);
    try {
        const int limit =
            configInt(L"MaxRecogGrammarCacheSize", static_cast<int>(DEFAULT_GRAMMAR_CACHE_LIMIT));
        setGrammarCacheLimit(limit > 0 ? static_cast<uint32_t>(limit) : 0);
        createUser();
        bool needLoading;
        {
            OSIL::Guard guard(mainLock);
            needLoading = templatesNeedLoading;
        }
        if (needLoading && !loadUserTemplates()) {
            deliverEvent(RECOG_EVENT_OPER_PREP_FAILED);
            return false;
        }
        {
            OSIL::Guard guard(mainLock);
            preparationInProgress = true;
        }
        if (!continuePreparation())
            endPreparation(RECOG_EVENT_OPER_PREP_COMPLETE);
        return true;
    } catch (const std::exception& e) {
        logError(L"Operator prep failed: " + OSIL::widen(e.what()));
        endPreparation(RECOG_EVENT_OPER_PREP_FAILED);
        return false;
    }
}

void RecognizerServiceImplGreyfalcon::noiseSampleDone(bool success) {
    bool preparing;
    {
        OSIL::Guard guard(mainLock);
        noiseSampleInProgress = false;
        preparing = preparationInProgress;
        if (success) {
            noiseSampleNeeded = false;
            lastNoiseSampleTick = OSIL::getTickCount();
        }
    }
    if (!success) {
        deliverEvent(RECOG_EVENT_NOISE_SAMPLE_FAILED);
        if (preparing)
            endPreparation(RECOG_EVENT_OPER_PREP_FAILED);
        return;
    }
    deliverEvent(RECOG_EVENT_NOISE_SAMPLE_COMPLETE);
    if (!preparing)
        return;
    try {
        if (!continuePreparation()) {
            {
                OSIL::Guard guard(mainLock);
                preparationInProgress = false;
            }
            deliverEvent(RECOG_EVENT_OPER_PREP_COMPLETE);
        }
    } catch (const std::exception& e) {
        logError(L"Operator prep (after noise sample) failed: " + OSIL::widen(e.what()));
        endPreparation(RECOG_EVENT_OPER_PREP_FAILED);
    }
}

void RecognizerServiceImplGreyfalcon::trainingDone(bool success, bool update) {
    int32_t detail = 3;
    {
        OSIL::Guard guard(mainLock);
        updateWord.clear();
        updateAllNumbersPending = false;
        trainingInProgress = false;
        if (!preparationInProgress)
            return;
        preparationInProgress = false;
        if (update) {
            detail = 4;
        } else if (readyAfterTrainingFlag) {
            detail = 5;
            setReadyAfterTrainingFlag(false);
        }
    }
    deliverEvent(success ? RECOG_EVENT_OPER_PREP_COMPLETE : RECOG_EVENT_OPER_PREP_FAILED,
                 success ? detail : 0);
}

void RecognizerServiceImplGreyfalcon::abortOperatorPreparation() {
    bool noiseSample;
    bool training;
    {
        OSIL::Guard guard(mainLock);
        if (!preparationInProgress)
            return;
        noiseSample = noiseSampleInProgress;
        training = trainingInProgress;
    }
    if (noiseSample)
        abortNoiseSample();
    else if (training)
        abortTraining();
}

// ---- noise sample and training runs --------------------------------------------------------------

bool RecognitionMessageHandler::receiveEnd(uint16_t type, int32_t& status, uint8_t& tail) {
    PMS_MSG_HEADER header{};
    alignas(4) uint8_t message[RecognizerServiceImplGreyfalcon::PMS_MAX_MESSAGE_LENGTH];
    // The time-out counts tenths of a second.
    if (PMS_receive(service->getPmsId(), &header, message, 1) != PMS_SUCCESS || header.msgType != type)
        return false;
    if (header.dataLen >= sizeof status)
        memcpy(&status, message, sizeof status);
    if (header.dataLen > sizeof status)
        tail = message[sizeof status];
    return true;
}

bool RecognizerServiceImplGreyfalcon::startNoiseSample() {
    // Takes the sample's end (15000 to the service's node) on the processing thread, once the
    // start has been delivered (bounded: 5 s): a sample that ends at once must not be reported
    // before its start.
    class NoiseSampleHandler final : public RecognitionMessageHandler {
    public:
        NoiseSampleHandler(RecognizerServiceImplGreyfalcon* service, std::shared_ptr<OSIL::Event> started)
            : RecognitionMessageHandler(service), startReported(std::move(started)) {}
        void handleMessages() override {
            int32_t status = NOISE_SAMPLE_FAILED;
            uint8_t tail = 0;
            if (!receiveEnd(PMS_RECOG_NOISE_SAMPLE_DONE, status, tail))
                return;
            startReported->waitForSingle(5000);
            service->noiseSampleDone(status == NOISE_SAMPLE_DONE);
        }

    private:
        std::shared_ptr<OSIL::Event> startReported;
    };
    auto startReported = std::make_shared<OSIL::Event>(true, false);
    setCurrentHandler(std::make_shared<NoiseSampleHandler>(this, startReported));
    const bool started = RECOG_inactivateRecognition(recognizer.load(), 0) == RECOG_SUCCESS &&
                         RCG_VsSampleNoise(pmsId.load()) == 0;
    if (started) {
        OSIL::Guard guard(mainLock);
        noiseSampleInProgress = true;
    }
    deliverEvent(started ? RECOG_EVENT_NOISE_SAMPLE_STARTED : RECOG_EVENT_NOISE_SAMPLE_FAILED, 0);
    startReported->set();
    return started;
}
void RecognizerServiceImplGreyfalcon::makeTrainingHandlerCurrent() {
    // Takes a training run's end (14001 to the service's node) on the processing thread.
    class TrainingHandler final : public RecognitionMessageHandler {
    public:
        using RecognitionMessageHandler::RecognitionMessageHandler;
        void handleMessages() override {
            int32_t status = 1;
            uint8_t update = 0;
            if (!receiveEnd(PMS_RECOG_TRAINING_DONE, status, update))
                return;
            const bool failed = status != 0;
            int32_t type;
            if (update != 0)
                type = failed ? RECOG_EVENT_UPDATE_TRAINING_FAILED : RECOG_EVENT_UPDATE_TRAINING_COMPLETE;
            else
                type = failed ? RECOG_EVENT_TRAINING_FAILED : RECOG_EVENT_TRAINING_COMPLETE;
            service->deliverEvent(type, 0);
            service->trainingDone(status == 0, update == 1);
        }
    };

    setCurrentHandler(std::make_shared<TrainingHandler>(this));
}

bool RecognizerServiceImplGreyfalcon::trainUntrainedWords() {
    const bool suppressed = isRecognitionSuppressed();
    {
        OSIL::Guard grammarGuard(grammarLock);
        OSIL::Guard guard(mainLock);
        if (vocabulary.empty())
            OSIL::OSIL_Assert("m_vocabulary.size() > 0", SOURCE, __LINE__);
        if (!hasUntrainedWords() || suppressed)
            return false;
    }
    // Not under the main lock: the processing thread takes it within a handler's step (the end
    // of a noise sample), and the handler change waits for that step.
    makeTrainingHandlerCurrent();
    if (TRAIN_trainStartAll(pmsId.load()) != 0)
        throw std::runtime_error("Recognizer service failed to start training of all words");
    {
        OSIL::Guard guard(mainLock);
        trainingInProgress = true;
    }
    deliverEvent(RECOG_EVENT_TRAINING_STARTED, 0);
    return true;
}

bool RecognizerServiceImplGreyfalcon::trainWord(const std::wstring& word) {
    std::wstring text = word;
    if (text.empty()) {
        OSIL::Guard guard(mainLock);
        text = updateWord;
    }
    inactivateRecognition();
    RECOG_VOCAB vocab = getVocabularyHandle();
    RECOG_WORD handle = nullptr;
    if (vocab == nullptr || RECOG_findVocabWord(vocab, OSIL::narrow(text).c_str(), &handle) != RECOG_SUCCESS)
        return false;
    makeTrainingHandlerCurrent();
    // The training thread takes the word by its position in the engine's vocabulary.
    const uint32_t position = TRAIN_vocabWordPosition(vocab, handle);
    const bool started = position != 0 && TRAIN_trainStartWord(position, pmsId.load()) == 0;
    deliverEvent(started ? RECOG_EVENT_TRAINING_STARTED : RECOG_EVENT_UPDATE_TRAINING_FAILED, 0);
    if (!started)
        return false;
    OSIL::Guard guard(mainLock);
    trainingInProgress = true;
    return true;
}

bool RecognizerServiceImplGreyfalcon::trainAllNumbers() {
    inactivateRecognition();
    makeTrainingHandlerCurrent();
    if (TRAIN_trainStartWithCallback(pmsId.load()) != 0)
        return false;
    OSIL::Guard guard(mainLock);
    trainingInProgress = true;
    return true;
}

} // namespace Recognizer
