// The recognizer service proxy: loading and unloading the implementation, forwarding, and the
// recognizer's diagnostic events.
#include "lib_vextrel/recognit/service/RecognizerServiceImplProxy.h"

#include "DidaruzuDovodoro/Logging/FunctionTrace.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "lib_vextrel/recognit/service/RecognizerServiceImplGreyfalcon.h"

#include <stdexcept>

namespace Recognizer {

namespace OSIL = DidaruzuDovodoro::OSIL;

namespace {
// Recognizer diagnostic event index -> diagnostics-link event id (table in the high byte).
const std::map<int32_t, uint16_t> DIAGNOSTICS_EVENTS = {
    {0, 0x0502},  {1, 0x0503},  {2, 0x0504},  {3, 0x0508},  {4, 0x0513},  {5, 0x052A},  {6, 0x052B},
    {7, 0x052C},  {8, 0x052D},  {9, 0x052E},  {10, 0x0530}, {11, 0x0531}, {12, 0x0532}, {13, 0x0534},
    {14, 0x051F}, {15, 0x0533}, {16, 0x0535}, {17, 0x0528}, {18, 0x0901},
};
} // namespace

RecognizerServiceImplProxy::RecognizerServiceImplProxy(
    std::shared_ptr<DidaruzuDovodoro::Logger> logger, std::shared_ptr<SocketSendServiceV1> socketSend,
    std::shared_ptr<VoiceClientTemplateUtilities> templateUtilities, ImplementationFactory factory,
    DiagnosticsReporter reporter)
    : logger(std::move(logger)), socketSend(std::move(socketSend)),
      templateUtilities(std::move(templateUtilities)), factory(std::move(factory)),
      reporter(std::move(reporter)) {
    if (!this->factory)
        this->factory = [](std::shared_ptr<DidaruzuDovodoro::Logger> implLogger,
                           std::shared_ptr<VoiceClientTemplateUtilities> utilities) {
            return std::make_unique<RecognizerServiceImplGreyfalcon>(std::move(implLogger),
                                                                     std::move(utilities));
        };
    if (!this->reporter)
        this->reporter = [](uint16_t, va_list) { return 0; };
}

RecognizerServiceImplProxy::~RecognizerServiceImplProxy() {
    try {
        BRONTHEIM_LOG(logger, info, L"In RecognizerServiceImplProxy::~RecognizerServiceImplProxy()");
        shutdown();
    } catch (...) {
        BRONTHEIM_LOG(logger, warn,
                      L"Caught an unexpected exception in the RecognizerServiceImplProxy destructor");
    }
    // An implementation whose shutdown threw is destroyed all the same (by the member).
}

void RecognizerServiceImplProxy::loadRecognizer(int32_t kind) {
    DidaruzuDovodoro::FunctionTrace trace(logger, L"RecognizerServiceImplProxy::loadRecognizer()");
    OSIL::Guard guard(mutex);
    unloadRecognizer();
    if (kind != GREYFALCON_RECOGNIZER)
        return;
    BRONTHEIM_LOG(logger, info, L"Loading the GreyFalcon recognizer");
    implementation.put(factory(logger, templateUtilities));
}

void RecognizerServiceImplProxy::unloadRecognizer() {
    DidaruzuDovodoro::FunctionTrace trace(logger, L"RecognizerServiceImplProxy::unloadRecognizer()");
    OSIL::Guard guard(mutex);
    std::unique_ptr<RecognizerServiceV1> unloaded = implementation.take();
    if (unloaded == nullptr)
        return;
    // A shutdown that throws leaves the implementation loaded.
    try {
        unloaded->shutdown();
    } catch (...) {
        implementation.put(std::move(unloaded));
        throw;
    }
}

void RecognizerServiceImplProxy::shutdown() {
    DidaruzuDovodoro::FunctionTrace trace(logger, L"RecognizerServiceImplProxy::shutdown()");
    OSIL::Guard guard(mutex);
    unloadRecognizer();
}

bool RecognizerServiceImplProxy::diagnosticsEventId(int32_t index, uint16_t& eventId) {
    const auto found = DIAGNOSTICS_EVENTS.find(index);
    if (found == DIAGNOSTICS_EVENTS.end())
        return false;
    eventId = found->second;
    return true;
}

int32_t RecognizerServiceImplProxy::ciaReportEvent(int32_t index, ...) {
    uint16_t eventId = 0;
    if (!diagnosticsEventId(index, eventId))
        return 1;
    va_list values;
    va_start(values, index);
    const int32_t result = reporter(eventId, values);
    va_end(values);
    return result;
}

RecognizerServiceImplProxy::Implementation::Use RecognizerServiceImplProxy::target() {
    if (Implementation::Use use = implementation.use())
        return use;
    BRONTHEIM_LOG(logger, error, OSIL::widen(NO_IMPLEMENTATION));
    throw std::runtime_error(NO_IMPLEMENTATION);
}

void RecognizerServiceImplProxy::registerCallback(std::shared_ptr<RecognizerServiceCallbackV1> callback) {
    target()->registerCallback(std::move(callback));
}

void RecognizerServiceImplProxy::unregisterCallback(std::shared_ptr<RecognizerServiceCallbackV1> callback) {
    // Without an implementation no callback is held, so there is nothing to undo: the task
    // runner's stop unregisters whether or not a recognizer was ever loaded.
    const Implementation::Use use = implementation.use();
    if (!use) {
        BRONTHEIM_LOG(logger, info, OSIL::widen(NO_IMPLEMENTATION));
        return;
    }
    use->unregisterCallback(std::move(callback));
}

void RecognizerServiceImplProxy::initialize() {
    DidaruzuDovodoro::FunctionTrace trace(logger, L"RecognizerServiceImplProxy::initialize()");
    target()->initialize();
}

int32_t RecognizerServiceImplProxy::getRecognitionDelay() {
    return target()->getRecognitionDelay();
}

void RecognizerServiceImplProxy::setOperator(const std::wstring& operatorName, bool loadNow) {
    target()->setOperator(operatorName, loadNow);
}

bool RecognizerServiceImplProxy::isAvailable() {
    return target()->isAvailable();
}

void RecognizerServiceImplProxy::deleteTemplates() {
    DidaruzuDovodoro::FunctionTrace trace(logger, L"RecognizerServiceImplProxy::deleteTemplates()");
    target()->deleteTemplates();
}

bool RecognizerServiceImplProxy::loadUserTemplates() {
    DidaruzuDovodoro::FunctionTrace trace(logger, L"RecognizerServiceImplProxy::loadUserTemplates()");
    return target()->loadUserTemplates();
}

void RecognizerServiceImplProxy::setOperNeedsTemplateDownload(bool needed) {
    target()->setOperNeedsTemplateDownload(needed);
}

bool RecognizerServiceImplProxy::getOperNeedsTemplateDownload() {
    return target()->getOperNeedsTemplateDownload();
}

bool RecognizerServiceImplProxy::isTemplateSendFlagged() {
    return target()->isTemplateSendFlagged();
}

void RecognizerServiceImplProxy::clearAllGrammars() {
    DidaruzuDovodoro::FunctionTrace trace(logger, L"RecognizerServiceImplProxy::clearAllGrammars()");
    target()->clearAllGrammars();
}

void RecognizerServiceImplProxy::clearVocabulary() {
    DidaruzuDovodoro::FunctionTrace trace(logger, L"RecognizerServiceImplProxy::clearVocabulary()");
    target()->clearVocabulary();
}

void RecognizerServiceImplProxy::replaceVocabulary(const VocabularyWordList& words) {
    target()->replaceVocabulary(words);
}

bool RecognizerServiceImplProxy::addVocabularyWord(const std::wstring& word, bool flag) {
    return target()->addVocabularyWord(word, flag);
}

int32_t RecognizerServiceImplProxy::addVocabularyWords(const VocabularyWordList& words) {
    return target()->addVocabularyWords(words);
}

bool RecognizerServiceImplProxy::isVocabWordEnabled(const std::wstring& word) {
    return target()->isVocabWordEnabled(word);
}

uint32_t RecognizerServiceImplProxy::getVocabularyTimestamp() {
    return target()->getVocabularyTimestamp();
}

void RecognizerServiceImplProxy::clearControlWords() {
    target()->clearControlWords();
}

void RecognizerServiceImplProxy::setControlWord(uint32_t index, const std::wstring& word) {
    target()->setControlWord(index, word);
}

void RecognizerServiceImplProxy::getVocabulary(std::set<std::wstring>& words) {
    target()->getVocabulary(words);
}

RecogGrammarId RecognizerServiceImplProxy::createGrammar() {
    return target()->createGrammar();
}

bool RecognizerServiceImplProxy::referenceGrammar(RecogGrammarId grammar) {
    return target()->referenceGrammar(grammar);
}

void RecognizerServiceImplProxy::createGrammarNode(RecogGrammarId grammar, RecogGrammarNode& node) {
    target()->createGrammarNode(grammar, node);
}

void RecognizerServiceImplProxy::createGrammarLink(RecogGrammarId grammar, RecogGrammarNode from,
                                                   RecogGrammarNode to, const std::wstring& word,
                                                   int32_t unused, RecogGrammarLink& link) {
    target()->createGrammarLink(grammar, from, to, word, unused, link);
}

void RecognizerServiceImplProxy::clearGrammar(RecogGrammarId grammar) {
    target()->clearGrammar(grammar);
}

uint32_t RecognizerServiceImplProxy::getGrammarMemorySize(RecogGrammarId grammar) {
    return target()->getGrammarMemorySize(grammar);
}

bool RecognizerServiceImplProxy::startNoiseSample() {
    return target()->startNoiseSample();
}

int32_t RecognizerServiceImplProxy::abortNoiseSample() {
    return target()->abortNoiseSample();
}

bool RecognizerServiceImplProxy::prepareOperator() {
    return target()->prepareOperator();
}

void RecognizerServiceImplProxy::abortOperatorPreparation() {
    target()->abortOperatorPreparation();
}

bool RecognizerServiceImplProxy::isOperatorReady() {
    return target()->isOperatorReady();
}

void RecognizerServiceImplProxy::requestNoiseSample() {
    target()->requestNoiseSample();
}

void RecognizerServiceImplProxy::requestUpdateAllNumbers() {
    target()->requestUpdateAllNumbers();
}

void RecognizerServiceImplProxy::setUpdateWord(const std::wstring& word) {
    target()->setUpdateWord(word);
}

bool RecognizerServiceImplProxy::getNumberOfUntrainedWords(int32_t& count) {
    return target()->getNumberOfUntrainedWords(count);
}

bool RecognizerServiceImplProxy::hasUntrainedWords() {
    return target()->hasUntrainedWords();
}

bool RecognizerServiceImplProxy::isTemplateExtensionUnchanged() {
    return target()->isTemplateExtensionUnchanged();
}

bool RecognizerServiceImplProxy::saveTemplateExtension() {
    return target()->saveTemplateExtension();
}

bool RecognizerServiceImplProxy::trainUntrainedWords() {
    return target()->trainUntrainedWords();
}

bool RecognizerServiceImplProxy::reservedQuery(uint32_t value) {
    return target()->reservedQuery(value);
}

bool RecognizerServiceImplProxy::trainWord(const std::wstring& word) {
    return target()->trainWord(word);
}

bool RecognizerServiceImplProxy::trainAllNumbers() {
    return target()->trainAllNumbers();
}

int32_t RecognizerServiceImplProxy::abortTraining() {
    return target()->abortTraining();
}

int32_t RecognizerServiceImplProxy::deleteEmbeddedTrainingFile() {
    return target()->deleteEmbeddedTrainingFile();
}

int32_t RecognizerServiceImplProxy::appendEmbeddedTrainingPhrase(const std::vector<std::wstring>& words) {
    return target()->appendEmbeddedTrainingPhrase(words);
}

int32_t RecognizerServiceImplProxy::buildEmbeddedTrainingPrompts() {
    return target()->buildEmbeddedTrainingPrompts();
}

bool RecognizerServiceImplProxy::isTrainingActive() {
    return target()->isTrainingActive();
}

void RecognizerServiceImplProxy::inactivateRecognition() {
    target()->inactivateRecognition();
}

bool RecognizerServiceImplProxy::startRecognition(RecogGrammarId grammar, RecogGrammarNode startNode,
                                                  int32_t startMode, int32_t restartFrame,
                                                  const std::vector<std::wstring>& hints) {
    return target()->startRecognition(grammar, startNode, startMode, restartFrame, hints);
}

bool RecognizerServiceImplProxy::updateHint(RecogGrammarNode startNode, int32_t restartFrame,
                                            const std::vector<std::wstring>& hints) {
    return target()->updateHint(startNode, restartFrame, hints);
}

bool RecognizerServiceImplProxy::startRecognitionPhrase(RecogGrammarId grammar, RecogGrammarNode startNode,
                                                        RecogGrammarNode stopNode) {
    return target()->startRecognitionPhrase(grammar, startNode, stopNode);
}

void RecognizerServiceImplProxy::stopRecognition() {
    target()->stopRecognition();
}

bool RecognizerServiceImplProxy::isRecognitionInactive() {
    return target()->isRecognitionInactive();
}

void RecognizerServiceImplProxy::noiseSampleDone(bool success) {
    target()->noiseSampleDone(success);
}

void RecognizerServiceImplProxy::trainingDone(bool success, bool update) {
    target()->trainingDone(success, update);
}

int32_t RecognizerServiceImplProxy::suspendAdaptation() {
    return target()->suspendAdaptation();
}

int32_t RecognizerServiceImplProxy::resumeAdaptation() {
    return target()->resumeAdaptation();
}

void RecognizerServiceImplProxy::disableResourceMonitoring() {
    target()->disableResourceMonitoring();
}

void RecognizerServiceImplProxy::enableResourceMonitoring() {
    target()->enableResourceMonitoring();
}

void RecognizerServiceImplProxy::setRecognitionSuppressed(bool suppressed) {
    target()->setRecognitionSuppressed(suppressed);
}

bool RecognizerServiceImplProxy::isRecognitionSuppressed() {
    return target()->isRecognitionSuppressed();
}

bool RecognizerServiceImplProxy::setReadyAfterTrainingFlag(bool flag) {
    return target()->setReadyAfterTrainingFlag(flag);
}

bool RecognizerServiceImplProxy::getReadyAfterTrainingFlag() {
    return target()->getReadyAfterTrainingFlag();
}

int32_t RecognizerServiceImplProxy::setConfidenceScoreOffset(float offset) {
    return target()->setConfidenceScoreOffset(offset);
}

void RecognizerServiceImplProxy::setSpokenLanguage() {
    target()->setSpokenLanguage();
}

void RecognizerServiceImplProxy::notifyCallbacks(const RecognitionEvent& event) {
    target()->notifyCallbacks(event);
}

int32_t RecognizerServiceImplProxy::setAgcEnabled(bool enabled) {
    return target()->setAgcEnabled(enabled);
}

int32_t RecognizerServiceImplProxy::setAdaptationEnabled(bool enabled) {
    return target()->setAdaptationEnabled(enabled);
}

bool RecognizerServiceImplProxy::updateVocabularyModels() {
    return target()->updateVocabularyModels();
}

bool RecognizerServiceImplProxy::setModelsChangedFlag(bool flag) {
    return target()->setModelsChangedFlag(flag);
}

int32_t RecognizerServiceImplProxy::endOfTask() {
    // A task's shutdown goes on whatever the answer. Without an implementation there is nothing
    // to end (no recognizer was loaded, or it has already stopped): logged as information.
    const Implementation::Use use = implementation.use();
    if (!use) {
        BRONTHEIM_LOG(logger, info, OSIL::widen(NO_IMPLEMENTATION));
        return END_OF_TASK_FAILED;
    }
    return use->endOfTask();
}

} // namespace Recognizer
