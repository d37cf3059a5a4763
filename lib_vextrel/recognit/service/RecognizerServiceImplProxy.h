// The object registered as "RecognizerServiceV1": it forwards every operation to the one
// recognizer implementation it loads and unloads, and answers recognizer diagnostic events itself.
#pragma once

#include "DidaruzuDovodoro/Logging/Logger.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/DrainingSlot.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Mutex.h"
#include "lib_vextrel/recognit/RecognizerServiceV1.h"

#include <cstdarg>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>

class SocketSendServiceV1;
class VoiceClientTemplateUtilities;

namespace Recognizer {

class RecognizerServiceImplProxy : public RecognizerServiceV1 {
public:
    static constexpr const char* NO_IMPLEMENTATION =
        "No recognizer service object found in the recognizer proxy";
    // The only kind with an implementation.
    static constexpr int32_t GREYFALCON_RECOGNIZER = 0;
    // What endOfTask answers without an implementation (it logs NO_IMPLEMENTATION, never throws).
    static constexpr int32_t END_OF_TASK_FAILED = 7;

    // Makes the implementation of kind 0 (by default the GreyFalcon recognizer).
    using ImplementationFactory = std::function<std::unique_ptr<RecognizerServiceV1>(
        std::shared_ptr<DidaruzuDovodoro::Logger>, std::shared_ptr<VoiceClientTemplateUtilities>)>;
    // Reports a diagnostics-link event with the values of its format; 0 when taken or when the
    // link is inactive, 1 when sending failed. By default the link is inactive.
    using DiagnosticsReporter = std::function<int32_t(uint16_t eventId, va_list values)>;

    RecognizerServiceImplProxy(std::shared_ptr<DidaruzuDovodoro::Logger> logger,
                               std::shared_ptr<SocketSendServiceV1> socketSend,
                               std::shared_ptr<VoiceClientTemplateUtilities> templateUtilities,
                               ImplementationFactory factory = nullptr,
                               DiagnosticsReporter reporter = nullptr);
    ~RecognizerServiceImplProxy() override;

    // Unloads the implementation, then makes a new one for kind 0; any other kind leaves none.
    void loadRecognizer(int32_t kind);
    // Shuts the implementation down and destroys it, once the calls running on it have ended;
    // calls from then on find none.
    void unloadRecognizer();
    bool hasImplementation() const { return implementation.holds(); }
    // The diagnostics-link event id of a recognizer diagnostic event; false outside the table.
    static bool diagnosticsEventId(int32_t index, uint16_t& eventId);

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
    bool updateVocabularyModels() override;
    bool setModelsChangedFlag(bool flag) override;
    int32_t endOfTask() override;

private:
    using Implementation = DidaruzuDovodoro::OSIL::DrainingSlot<RecognizerServiceV1>;
    // The implementation for one call; throws without one.
    Implementation::Use target();

    std::shared_ptr<DidaruzuDovodoro::Logger> logger;
    Implementation implementation;
    std::shared_ptr<SocketSendServiceV1> socketSend;
    std::shared_ptr<VoiceClientTemplateUtilities> templateUtilities;
    DidaruzuDovodoro::OSIL::Mutex mutex;
    ImplementationFactory factory;
    DiagnosticsReporter reporter;
};

} // namespace Recognizer
