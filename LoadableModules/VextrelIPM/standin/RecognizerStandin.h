// Stand-ins for the recognizer service proxy the module registers and the recognition-event
// notifier it publishes, until the recognizer is ported. The proxy holds no implementation: it
// answers the recognition delay, keeps its callbacks, and every other operation logs and throws.
#pragma once

#include "lib_vextrel/recognit/RecognizerServiceV1.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace DidaruzuDovodoro {
class Logger;
}
class SocketSendServiceV1;
class VoiceClientTemplateUtilities;

class RecognizerServiceImplProxy : public RecognizerServiceV1 {
public:
    static constexpr const char* NO_IMPLEMENTATION =
        "No recognizer service object found in the recognizer proxy";
    // The recognizer's delay in milliseconds.
    static constexpr int32_t RECOGNITION_DELAY_MS = 47;

    RecognizerServiceImplProxy(std::shared_ptr<DidaruzuDovodoro::Logger> logger,
                               std::shared_ptr<VoiceClientTemplateUtilities> templateUtilities,
                               std::shared_ptr<SocketSendServiceV1> socketSend);

    // Loads (false) or unloads (true) the implementation; the stand-in has none to load.
    void loadRecognizer(bool unload = false);

    void registerCallback(std::shared_ptr<RecognizerServiceCallbackV1> callback) override;
    void unregisterCallback(std::shared_ptr<RecognizerServiceCallbackV1> callback) override;
    void initialize() override;
    void shutdown() override;
    int32_t getRecognitionDelay() override;
    void setOperator(const std::wstring& operatorName, bool loadNow) override;
    bool isAvailable() override;
    void deleteTemplates() override;
    bool loadUserTemplates() override;
    void setOperNeedsTemplateDownload(bool needed) override;
    bool getOperNeedsTemplateDownload() override;
    bool isTemplateSendFlagged() override;
    void clearAllGrammars() override;
    void clearVocabulary() override;
    void replaceVocabulary(const VocabularyWordList& words) override;
    bool addVocabularyWord(const std::wstring& word, bool flag) override;
    int32_t addVocabularyWords(const VocabularyWordList& words) override;
    bool isVocabWordEnabled(const std::wstring& word) override;
    uint32_t getVocabularyTimestamp() override;
    void clearControlWords() override;
    void setControlWord(uint32_t index, const std::wstring& word) override;
    void getVocabulary(std::set<std::wstring>& words) override;
    RecogGrammarId createGrammar() override;
    bool referenceGrammar(RecogGrammarId grammar) override;
    void createGrammarNode(RecogGrammarId grammar, RecogGrammarNode& node) override;
    void createGrammarLink(RecogGrammarId grammar, RecogGrammarNode from, RecogGrammarNode to,
                           const std::wstring& word, int32_t unused, RecogGrammarLink& link) override;
    void clearGrammar(RecogGrammarId grammar) override;
    uint32_t getGrammarMemorySize(RecogGrammarId grammar) override;
    bool startNoiseSample() override;
    int32_t abortNoiseSample() override;
    bool prepareOperator() override;
    void abortOperatorPreparation() override;
    bool isOperatorReady() override;
    void requestNoiseSample() override;
    void requestUpdateAllNumbers() override;
    void setUpdateWord(const std::wstring& word) override;
    bool getNumberOfUntrainedWords(int32_t& count) override;
    bool hasUntrainedWords() override;
    bool isTemplateExtensionUnchanged() override;
    bool saveTemplateExtension() override;
    bool trainUntrainedWords() override;
    bool reservedQuery(uint32_t value) override;
    bool trainWord(const std::wstring& word) override;
    bool trainAllNumbers() override;
    int32_t abortTraining() override;
    int32_t deleteEmbeddedTrainingFile() override;
    int32_t appendEmbeddedTrainingPhrase(const std::vector<std::wstring>& words) override;
    int32_t buildEmbeddedTrainingPrompts() override;
    bool isTrainingActive() override;
    void inactivateRecognition() override;
    bool startRecognition(RecogGrammarId grammar, RecogGrammarNode startNode, int32_t startMode,
                          int32_t restartFrame, const std::vector<std::wstring>& hints) override;
    bool updateHint(RecogGrammarNode startNode, int32_t restartFrame,
                    const std::vector<std::wstring>& hints) override;
    bool startRecognitionPhrase(RecogGrammarId grammar, RecogGrammarNode startNode,
                                RecogGrammarNode stopNode) override;
    void stopRecognition() override;
    bool isRecognitionInactive() override;
    void noiseSampleDone(bool success) override;
    void trainingDone(bool success, bool update) override;
    int32_t ciaReportEvent(int32_t index, ...) override;
    int32_t suspendAdaptation() override;
    int32_t resumeAdaptation() override;
    void disableResourceMonitoring() override;
    void enableResourceMonitoring() override;
    void setRecognitionSuppressed(bool suppressed) override;
    bool isRecognitionSuppressed() override;
    bool setReadyAfterTrainingFlag(bool flag) override;
    bool getReadyAfterTrainingFlag() override;
    int32_t setConfidenceScoreOffset(float offset) override;
    void setSpokenLanguage() override;
    void notifyCallbacks(const RecognitionEvent& event) override;
    int32_t setAgcEnabled(bool enabled) override;
    int32_t setAdaptationEnabled(bool enabled) override;

private:
    [[noreturn]] void missingImplementation(const char* operation);

    std::shared_ptr<DidaruzuDovodoro::Logger> m_logger;
    std::mutex m_callbackMutex;
    std::vector<std::weak_ptr<RecognizerServiceCallbackV1>> m_callbacks;
};

// Forwards recognition events to a socket-send customer; the stand-in only records them.
class WrenletRecogEventNotifier : public RecognizerServiceCallbackV1,
                                  public std::enable_shared_from_this<WrenletRecogEventNotifier> {
public:
    // Creates the notifier and registers it with the recognizer.
    static std::shared_ptr<WrenletRecogEventNotifier>
    publish(std::shared_ptr<DidaruzuDovodoro::Logger> logger, std::shared_ptr<RecognizerServiceV1> recognizer,
            std::shared_ptr<SocketSendServiceV1> socketSend);
    // Unregisters it from the recognizer.
    void withdraw();
    void onRecognizerEvent(const RecognitionEvent& event) override;

    WrenletRecogEventNotifier(std::shared_ptr<RecognizerServiceV1> recognizer);

private:
    std::weak_ptr<RecognizerServiceV1> m_recognizer;
};
