// Stand-ins for the recognizer service proxy and the recognition-event notifier.
#include "LoadableModules/VextrelIPM/standin/RecognizerStandin.h"

#include "DidaruzuDovodoro/Logging/Logger.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "LoadableModules/VextrelIPM/standin/StandinLog.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

using VextrelApplication::standin::record;

RecognizerServiceImplProxy::RecognizerServiceImplProxy(std::shared_ptr<DidaruzuDovodoro::Logger> logger,
                                                       std::shared_ptr<VoiceClientTemplateUtilities>,
                                                       std::shared_ptr<SocketSendServiceV1>)
    : m_logger(std::move(logger)) {}

void RecognizerServiceImplProxy::loadRecognizer(bool unload) {
    record("RecognizerServiceImplProxy::loadRecognizer", unload ? L"unload" : L"load");
}

void RecognizerServiceImplProxy::missingImplementation(const char* operation) {
    record("RecognizerServiceImplProxy::missingImplementation", DidaruzuDovodoro::OSIL::widen(operation));
    if (DidaruzuDovodoro::isLoggingOn(m_logger))
        m_logger->error(DidaruzuDovodoro::OSIL::widen(NO_IMPLEMENTATION));
    throw std::runtime_error(NO_IMPLEMENTATION);
}

void RecognizerServiceImplProxy::registerCallback(std::shared_ptr<RecognizerServiceCallbackV1> callback) {
    std::lock_guard<std::mutex> lock(m_callbackMutex);
    for (const auto& entry : m_callbacks)
        if (entry.lock() == callback)
            return;
    m_callbacks.push_back(callback);
}

void RecognizerServiceImplProxy::unregisterCallback(std::shared_ptr<RecognizerServiceCallbackV1> callback) {
    std::lock_guard<std::mutex> lock(m_callbackMutex);
    m_callbacks.erase(std::remove_if(m_callbacks.begin(), m_callbacks.end(),
                                     [&](const auto& entry) { return entry.lock() == callback; }),
                      m_callbacks.end());
}

void RecognizerServiceImplProxy::notifyCallbacks(const RecognitionEvent& event) {
    std::vector<std::weak_ptr<RecognizerServiceCallbackV1>> callbacks;
    {
        std::lock_guard<std::mutex> lock(m_callbackMutex);
        callbacks = m_callbacks;
    }
    for (const auto& entry : callbacks)
        if (const auto callback = entry.lock())
            callback->onRecognizerEvent(event);
}

void RecognizerServiceImplProxy::initialize() {
    record("RecognizerServiceImplProxy::initialize");
    if (DidaruzuDovodoro::isLoggingOn(m_logger)) {
        m_logger->debug(L"RecognizerServiceImplProxy::initialize()");
        m_logger->error(DidaruzuDovodoro::OSIL::widen(NO_IMPLEMENTATION));
    }
}

void RecognizerServiceImplProxy::shutdown() {
    record("RecognizerServiceImplProxy::shutdown");
}

int32_t RecognizerServiceImplProxy::getRecognitionDelay() {
    return RECOGNITION_DELAY_MS;
}

bool RecognizerServiceImplProxy::isAvailable() {
    return false;
}

int32_t RecognizerServiceImplProxy::ciaReportEvent(int32_t index, ...) {
    record("RecognizerServiceImplProxy::ciaReportEvent", std::to_wstring(index));
    return 0;
}

void RecognizerServiceImplProxy::setOperator(const std::wstring&, bool) {
    missingImplementation("setOperator");
}

void RecognizerServiceImplProxy::deleteTemplates() {
    missingImplementation("deleteTemplates");
}

bool RecognizerServiceImplProxy::loadUserTemplates() {
    missingImplementation("loadUserTemplates");
}

void RecognizerServiceImplProxy::setOperNeedsTemplateDownload(bool) {
    missingImplementation("setOperNeedsTemplateDownload");
}

bool RecognizerServiceImplProxy::getOperNeedsTemplateDownload() {
    missingImplementation("getOperNeedsTemplateDownload");
}

bool RecognizerServiceImplProxy::isTemplateSendFlagged() {
    missingImplementation("isTemplateSendFlagged");
}

void RecognizerServiceImplProxy::clearAllGrammars() {
    missingImplementation("clearAllGrammars");
}

void RecognizerServiceImplProxy::clearVocabulary() {
    missingImplementation("clearVocabulary");
}

void RecognizerServiceImplProxy::replaceVocabulary(const VocabularyWordList&) {
    missingImplementation("replaceVocabulary");
}

bool RecognizerServiceImplProxy::addVocabularyWord(const std::wstring&, bool) {
    missingImplementation("addVocabularyWord");
}

int32_t RecognizerServiceImplProxy::addVocabularyWords(const VocabularyWordList&) {
    missingImplementation("addVocabularyWords");
}

bool RecognizerServiceImplProxy::isVocabWordEnabled(const std::wstring&) {
    missingImplementation("isVocabWordEnabled");
}

uint32_t RecognizerServiceImplProxy::getVocabularyTimestamp() {
    missingImplementation("getVocabularyTimestamp");
}

void RecognizerServiceImplProxy::clearControlWords() {
    missingImplementation("clearControlWords");
}

void RecognizerServiceImplProxy::setControlWord(uint32_t, const std::wstring&) {
    missingImplementation("setControlWord");
}

void RecognizerServiceImplProxy::getVocabulary(std::set<std::wstring>&) {
    missingImplementation("getVocabulary");
}

RecogGrammarId RecognizerServiceImplProxy::createGrammar() {
    missingImplementation("createGrammar");
}

bool RecognizerServiceImplProxy::referenceGrammar(RecogGrammarId) {
    missingImplementation("referenceGrammar");
}

void RecognizerServiceImplProxy::createGrammarNode(RecogGrammarId, RecogGrammarNode&) {
    missingImplementation("createGrammarNode");
}

void RecognizerServiceImplProxy::createGrammarLink(RecogGrammarId, RecogGrammarNode, RecogGrammarNode,
                                                   const std::wstring&, int32_t, RecogGrammarLink&) {
    missingImplementation("createGrammarLink");
}

void RecognizerServiceImplProxy::clearGrammar(RecogGrammarId) {
    missingImplementation("clearGrammar");
}

uint32_t RecognizerServiceImplProxy::getGrammarMemorySize(RecogGrammarId) {
    missingImplementation("getGrammarMemorySize");
}

bool RecognizerServiceImplProxy::startNoiseSample() {
    missingImplementation("startNoiseSample");
}

int32_t RecognizerServiceImplProxy::abortNoiseSample() {
    missingImplementation("abortNoiseSample");
}

bool RecognizerServiceImplProxy::prepareOperator() {
    missingImplementation("prepareOperator");
}

void RecognizerServiceImplProxy::abortOperatorPreparation() {
    missingImplementation("abortOperatorPreparation");
}

bool RecognizerServiceImplProxy::isOperatorReady() {
    missingImplementation("isOperatorReady");
}

void RecognizerServiceImplProxy::requestNoiseSample() {
    missingImplementation("requestNoiseSample");
}

void RecognizerServiceImplProxy::requestUpdateAllNumbers() {
    missingImplementation("requestUpdateAllNumbers");
}

void RecognizerServiceImplProxy::setUpdateWord(const std::wstring&) {
    missingImplementation("setUpdateWord");
}

bool RecognizerServiceImplProxy::getNumberOfUntrainedWords(int32_t&) {
    missingImplementation("getNumberOfUntrainedWords");
}

bool RecognizerServiceImplProxy::hasUntrainedWords() {
    missingImplementation("hasUntrainedWords");
}

bool RecognizerServiceImplProxy::isTemplateExtensionUnchanged() {
    missingImplementation("isTemplateExtensionUnchanged");
}

bool RecognizerServiceImplProxy::saveTemplateExtension() {
    missingImplementation("saveTemplateExtension");
}

bool RecognizerServiceImplProxy::trainUntrainedWords() {
    missingImplementation("trainUntrainedWords");
}

bool RecognizerServiceImplProxy::reservedQuery(uint32_t) {
    missingImplementation("reservedQuery");
}

bool RecognizerServiceImplProxy::trainWord(const std::wstring&) {
    missingImplementation("trainWord");
}

bool RecognizerServiceImplProxy::trainAllNumbers() {
    missingImplementation("trainAllNumbers");
}

int32_t RecognizerServiceImplProxy::abortTraining() {
    missingImplementation("abortTraining");
}

int32_t RecognizerServiceImplProxy::deleteEmbeddedTrainingFile() {
    missingImplementation("deleteEmbeddedTrainingFile");
}

int32_t RecognizerServiceImplProxy::appendEmbeddedTrainingPhrase(const std::vector<std::wstring>&) {
    missingImplementation("appendEmbeddedTrainingPhrase");
}

int32_t RecognizerServiceImplProxy::buildEmbeddedTrainingPrompts() {
    missingImplementation("buildEmbeddedTrainingPrompts");
}

bool RecognizerServiceImplProxy::isTrainingActive() {
    missingImplementation("isTrainingActive");
}

void RecognizerServiceImplProxy::inactivateRecognition() {
    missingImplementation("inactivateRecognition");
}

bool RecognizerServiceImplProxy::startRecognition(RecogGrammarId, RecogGrammarNode, int32_t, int32_t,
                                                  const std::vector<std::wstring>&) {
    missingImplementation("startRecognition");
}

bool RecognizerServiceImplProxy::updateHint(RecogGrammarNode, int32_t, const std::vector<std::wstring>&) {
    missingImplementation("updateHint");
}

bool RecognizerServiceImplProxy::startRecognitionPhrase(RecogGrammarId, RecogGrammarNode, RecogGrammarNode) {
    missingImplementation("startRecognitionPhrase");
}

void RecognizerServiceImplProxy::stopRecognition() {
    missingImplementation("stopRecognition");
}

bool RecognizerServiceImplProxy::isRecognitionInactive() {
    missingImplementation("isRecognitionInactive");
}

void RecognizerServiceImplProxy::noiseSampleDone(bool) {
    missingImplementation("noiseSampleDone");
}

void RecognizerServiceImplProxy::trainingDone(bool, bool) {
    missingImplementation("trainingDone");
}

int32_t RecognizerServiceImplProxy::suspendAdaptation() {
    missingImplementation("suspendAdaptation");
}

int32_t RecognizerServiceImplProxy::resumeAdaptation() {
    missingImplementation("resumeAdaptation");
}

void RecognizerServiceImplProxy::disableResourceMonitoring() {
    missingImplementation("disableResourceMonitoring");
}

void RecognizerServiceImplProxy::enableResourceMonitoring() {
    missingImplementation("enableResourceMonitoring");
}

void RecognizerServiceImplProxy::setRecognitionSuppressed(bool) {
    missingImplementation("setRecognitionSuppressed");
}

bool RecognizerServiceImplProxy::isRecognitionSuppressed() {
    missingImplementation("isRecognitionSuppressed");
}

bool RecognizerServiceImplProxy::setReadyAfterTrainingFlag(bool) {
    missingImplementation("setReadyAfterTrainingFlag");
}

bool RecognizerServiceImplProxy::getReadyAfterTrainingFlag() {
    missingImplementation("getReadyAfterTrainingFlag");
}

int32_t RecognizerServiceImplProxy::setConfidenceScoreOffset(float) {
    missingImplementation("setConfidenceScoreOffset");
}

void RecognizerServiceImplProxy::setSpokenLanguage() {
    missingImplementation("setSpokenLanguage");
}

int32_t RecognizerServiceImplProxy::setAgcEnabled(bool) {
    missingImplementation("setAgcEnabled");
}

int32_t RecognizerServiceImplProxy::setAdaptationEnabled(bool) {
    missingImplementation("setAdaptationEnabled");
}

WrenletRecogEventNotifier::WrenletRecogEventNotifier(std::shared_ptr<RecognizerServiceV1> recognizer)
    : m_recognizer(std::move(recognizer)) {}

std::shared_ptr<WrenletRecogEventNotifier>
WrenletRecogEventNotifier::publish(std::shared_ptr<DidaruzuDovodoro::Logger>,
                                   std::shared_ptr<RecognizerServiceV1> recognizer,
                                   std::shared_ptr<SocketSendServiceV1>) {
    auto notifier = std::make_shared<WrenletRecogEventNotifier>(recognizer);
    if (recognizer)
        recognizer->registerCallback(notifier);
    record("WrenletRecogEventNotifier::publish");
    return notifier;
}

void WrenletRecogEventNotifier::withdraw() {
    if (const auto recognizer = m_recognizer.lock())
        recognizer->unregisterCallback(shared_from_this());
    record("WrenletRecogEventNotifier::withdraw");
}

void WrenletRecogEventNotifier::onRecognizerEvent(const RecognitionEvent& event) {
    record("WrenletRecogEventNotifier::onRecognizerEvent", std::to_wstring(event.type) + L" " + event.text);
}
