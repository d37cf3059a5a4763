// The recognizer service: construction, start-up and shutdown, the vocabulary and the engine
// settings. Grammars and recognition control are in RecognizerServiceGrammars.cpp, the processing
// thread and the callback hub in RecognizerServiceProcessing.cpp.
#include "lib_vextrel/recognit/service/RecognizerServiceImplGreyfalcon.h"

#include "ConfigurationMgr/ConfigMgr.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Assert.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Time.h"
#include "lib_vextrel/recognit/Recognizer/RecognizerThread.h"
#include "lib_vextrel/recognit/Recognizer/VextrelHostInterfaces.h"
#include "lib_vextrel/recognit/grammar/BUILDGRAMMAR.h"
#include "lib_vextrel/recognit/recogapi/RECOG.h"
#include "lib_vextrel/recognit/recogapi/RECOGEVENT.h"

#include <cwctype>
#include <stdexcept>

namespace Recognizer {

namespace OSIL = DidaruzuDovodoro::OSIL;
using DidaruzuDovodoro::isLoggingOn;

namespace {
constexpr const char* SOURCE = "RecognizerServiceImplGreyfalcon.cpp";
constexpr int32_t WORD_TYPE_CONTENT = RECOG_WORD_TYPE_CONTENT;

int configInt(const wchar_t* name, int defaultValue) {
    int value = defaultValue;
    if (const auto manager = getConfigMgr())
        manager->getIntParam(name, &value, defaultValue);
    return value;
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
    if (isLoggingOn(logger))
        logger->error(text);
}

void RecognizerServiceImplGreyfalcon::logWarn(const std::wstring& text) {
    if (isLoggingOn(logger))
        logger->warn(text);
}

void RecognizerServiceImplGreyfalcon::logInfo(const std::wstring& text) {
    if (isLoggingOn(logger))
        logger->info(text);
}

void RecognizerServiceImplGreyfalcon::logDebug(const std::wstring& text) {
    if (isLoggingOn(logger))
        logger->debug(text);
}

void RecognizerServiceImplGreyfalcon::notInThisBuild(const char* operation) {
    const std::string text = std::string("RecognizerServiceImplGreyfalcon::") + operation +
                             " needs the engine's training and noise sampling";
    logError(OSIL::widen(text));
    throw std::logic_error(text);
}

// ---- life cycle ---------------------------------------------------------------------------------

void RecognizerServiceImplGreyfalcon::initialize() {
    static constexpr const char* TWICE = "RecognizerServiceImplGreyfalcon::initialize called twice";
    if (recognizer.load() != RECOG_INVALID_HANDLE) {
        logError(OSIL::widen(TWICE));
        throw std::runtime_error(TWICE);
    }
    if (processingThread == nullptr) {
        stopEvent.reset();
        processingThread = RecognizerThread_create(&processingRoutine, this, "Recognizer Processing",
                                                   RECOG_THREAD_PRIORITY_NORMAL);
        if (processingThread == nullptr) {
            static constexpr const char* NO_THREAD =
                "Recognizer service failed to create a processing thread";
            logError(OSIL::widen(NO_THREAD));
            throw std::runtime_error(NO_THREAD);
        }
    }
    RECOG_setCodePage(RECOG_CODE_PAGE_UTF8);
    RECOG_HANDLE handle = RECOG_getRecognizer();
    if (handle == RECOG_INVALID_HANDLE) {
        RECOG_STATUS status = RECOG_initialize();
        if (status != RECOG_SUCCESS)
            logError(L"STARTUP_startAll -- Failed to initialize Recognition : ERROR " +
                     std::to_wstring(status));
        else if ((status = RECOG_createInstance(&handle, createVextrelHostInterfaces())) != RECOG_SUCCESS) {
            logError(L"STARTUP_startAll -- Failed to create recog instance : ERROR " +
                     std::to_wstring(status));
            handle = RECOG_INVALID_HANDLE;
        }
    }
    if (handle == RECOG_INVALID_HANDLE) {
        static constexpr const char* NO_INSTANCE =
            "Recognizer service failed to get the first recognizer instance";
        logError(OSIL::widen(NO_INSTANCE));
        throw std::runtime_error(NO_INSTANCE);
    }
    // The service reads the engine's own queue.
    RECOG_enableEventPolling(handle);
    recognizer.store(handle);
}

void RecognizerServiceImplGreyfalcon::shutdown() {
    if (processingThread != nullptr) {
        stopEvent.set();
        RecognizerThread_stopAndDelete(processingThread);
        processingThread = nullptr;
    }
    setCurrentHandler(nullptr);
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
    RECOG_WORD handle = nullptr;
    const RECOG_STATUS status =
        RECOG_addVocabWord(vocabularyHandle, OSIL::narrow(word).c_str(), WORD_TYPE_CONTENT, flag, 0, &handle);
    if (status != RECOG_SUCCESS && status != RECOG_WORD_EXISTS) {
        logError(L"Failed to addVocabWord:recogStatus = " + std::to_wstring(status));
        return false;
    }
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

// ---- operator, templates, noise sample and training: with the engine's trainer -------------------

void RecognizerServiceImplGreyfalcon::setOperator(const std::wstring&, bool) {
    notInThisBuild("setOperator");
}
void RecognizerServiceImplGreyfalcon::deleteTemplates() {
    notInThisBuild("deleteTemplates");
}
bool RecognizerServiceImplGreyfalcon::loadUserTemplates() {
    notInThisBuild("loadUserTemplates");
}
void RecognizerServiceImplGreyfalcon::setOperNeedsTemplateDownload(bool) {
    notInThisBuild("setOperNeedsTemplateDownload");
}
bool RecognizerServiceImplGreyfalcon::getOperNeedsTemplateDownload() {
    notInThisBuild("getOperNeedsTemplateDownload");
}
bool RecognizerServiceImplGreyfalcon::isTemplateSendFlagged() {
    notInThisBuild("isTemplateSendFlagged");
}
bool RecognizerServiceImplGreyfalcon::startNoiseSample() {
    notInThisBuild("startNoiseSample");
}
int32_t RecognizerServiceImplGreyfalcon::abortNoiseSample() {
    notInThisBuild("abortNoiseSample");
}
bool RecognizerServiceImplGreyfalcon::prepareOperator() {
    notInThisBuild("prepareOperator");
}
void RecognizerServiceImplGreyfalcon::abortOperatorPreparation() {
    notInThisBuild("abortOperatorPreparation");
}
bool RecognizerServiceImplGreyfalcon::isOperatorReady() {
    notInThisBuild("isOperatorReady");
}
bool RecognizerServiceImplGreyfalcon::getNumberOfUntrainedWords(int32_t&) {
    notInThisBuild("getNumberOfUntrainedWords");
}
bool RecognizerServiceImplGreyfalcon::hasUntrainedWords() {
    notInThisBuild("hasUntrainedWords");
}
bool RecognizerServiceImplGreyfalcon::isTemplateExtensionUnchanged() {
    notInThisBuild("isTemplateExtensionUnchanged");
}
bool RecognizerServiceImplGreyfalcon::saveTemplateExtension() {
    notInThisBuild("saveTemplateExtension");
}
bool RecognizerServiceImplGreyfalcon::trainUntrainedWords() {
    notInThisBuild("trainUntrainedWords");
}
bool RecognizerServiceImplGreyfalcon::trainWord(const std::wstring&) {
    notInThisBuild("trainWord");
}
bool RecognizerServiceImplGreyfalcon::trainAllNumbers() {
    notInThisBuild("trainAllNumbers");
}
int32_t RecognizerServiceImplGreyfalcon::abortTraining() {
    notInThisBuild("abortTraining");
}
int32_t RecognizerServiceImplGreyfalcon::deleteEmbeddedTrainingFile() {
    notInThisBuild("deleteEmbeddedTrainingFile");
}
int32_t RecognizerServiceImplGreyfalcon::appendEmbeddedTrainingPhrase(const std::vector<std::wstring>&) {
    notInThisBuild("appendEmbeddedTrainingPhrase");
}
int32_t RecognizerServiceImplGreyfalcon::buildEmbeddedTrainingPrompts() {
    notInThisBuild("buildEmbeddedTrainingPrompts");
}
bool RecognizerServiceImplGreyfalcon::isTrainingActive() {
    notInThisBuild("isTrainingActive");
}
void RecognizerServiceImplGreyfalcon::noiseSampleDone(bool) {
    notInThisBuild("noiseSampleDone");
}
void RecognizerServiceImplGreyfalcon::trainingDone(bool, bool) {
    notInThisBuild("trainingDone");
}
void RecognizerServiceImplGreyfalcon::setSpokenLanguage() {
    notInThisBuild("setSpokenLanguage");
}

} // namespace Recognizer
