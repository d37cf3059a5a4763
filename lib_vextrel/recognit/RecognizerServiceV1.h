// Service "RecognizerServiceV1": the speaker-dependent recognizer. Results arrive asynchronously
// as RecognitionEvent records handed to every registered RecognizerServiceCallbackV1.
#pragma once

#include "DidaruzuDovodoro/ServiceDirectory/Service.h"

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

// A grammar handed out by createGrammar (from 100 up); 0: none.
using RecogGrammarId = uint32_t;
// A grammar node: its number within its grammar (from 1 up), the number a recognition result
// names as the node its word was decoded from (RecognitionEvent::resultValue1); 0: none.
using RecogGrammarNode = uintptr_t;
// An opaque engine handle, stored and passed back by the caller; 0: none.
using RecogGrammarLink = uintptr_t;

enum RecognitionEventType : int32_t {
    RECOG_EVENT_NOISE_SAMPLE_COMPLETE = 0,
    RECOG_EVENT_NOISE_SAMPLE_FAILED = 1,
    RECOG_EVENT_OPER_PREP_COMPLETE = 2,
    RECOG_EVENT_OPER_PREP_FAILED = 3,
    RECOG_EVENT_TRAINING_COMPLETE = 4,
    RECOG_EVENT_TRAINING_FAILED = 5,
    RECOG_EVENT_UPDATE_TRAINING_COMPLETE = 6,
    RECOG_EVENT_UPDATE_TRAINING_FAILED = 7,
    RECOG_EVENT_HINT_UPDATED = 8,
    RECOG_EVENT_RECOG_STOPPED = 9,
    RECOG_EVENT_VOCAB_RECOG = 10,
    RECOG_EVENT_NOISE_SAMPLE_STARTED = 11,
    RECOG_EVENT_OPER_PREP_STARTED = 12,
    RECOG_EVENT_TRAINING_STARTED = 13,
    RECOG_EVENT_UPDATE_TRAINING_STARTED = 14,
};

// status of RECOG_EVENT_VOCAB_RECOG.
enum RecognitionStatus : int32_t {
    RECOG_STATUS_ACCEPTED = 0,
    RECOG_STATUS_REJECTED = 1,
    RECOG_STATUS_IGNORED = 2,
    RECOG_STATUS_ACCEPTED_BY_HINT = 3,
    RECOG_STATUS_INJECTED = 4,
    RECOG_STATUS_REJECTED_BY_WORD_THRESHOLD = 5,
};

// Filled on the raising thread's stack and valid during the callbacks only. Fields after detail
// are set for RECOG_EVENT_VOCAB_RECOG only; fields a type does not use are not cleared.
struct RecognitionEvent {
    int32_t type = 0;
    // RECOG_EVENT_OPER_PREP_COMPLETE: 0 nothing needed, 3 trained untrained words, 4 update
    // training, 5 trained with the ready-after-training flag set.
    int32_t detail = 0;
    int32_t status = 0;
    int32_t resultValue1 = 0;
    int32_t firstFrame = 0;
    int32_t lastFrame = 0;
    uint32_t startTick = 0;
    int32_t resultValue2 = 0;
    int32_t resultValue3 = 0;
    // False for silence, wildcard and garbage.
    bool isVocabularyWord = false;
    float confidence = 0.0f;
    float threshold = 0.0f;
    std::wstring text;
};

// The words in the order they are added, and those whose engine word flag is set.
struct VocabularyWordList {
    std::vector<std::wstring> words;
    std::set<std::wstring> flaggedWords;
};

class RecognizerServiceCallbackV1 {
public:
    virtual ~RecognizerServiceCallbackV1() = default;
    // On the thread that raised the event, holding none of the service's locks: a callback may
    // call the service, or wait for a thread that does (the events after it wait too). A
    // callback that throws is logged and unregistered; the other callbacks still get the event.
    virtual void onRecognizerEvent(const RecognitionEvent& event) = 0;
};

class RecognizerServiceV1 : public virtual DidaruzuDovodoro::Service {
public:
    static constexpr const wchar_t* REGISTRATION_NAME = L"RecognizerServiceV1";

    RecognizerServiceV1() = default;
    RecognizerServiceV1(const RecognizerServiceV1&) = delete;
    RecognizerServiceV1& operator=(const RecognizerServiceV1&) = delete;

    // The service keeps a weak reference.
    virtual void registerCallback(std::shared_ptr<RecognizerServiceCallbackV1> callback) = 0;
    virtual void unregisterCallback(std::shared_ptr<RecognizerServiceCallbackV1> callback) = 0;
    // Once per object; throws on failure.
    virtual void initialize() = 0;
    virtual void shutdown() = 0;
    // Milliseconds; 47.
    virtual int32_t getRecognitionDelay() = 0;
    virtual void setOperator(const std::wstring& operatorName, bool loadNow) = 0;
    virtual bool isAvailable() = 0;
    virtual void deleteTemplates() = 0;
    virtual bool loadUserTemplates() = 0;
    virtual void setOperNeedsTemplateDownload(bool needed) = 0;
    virtual bool getOperNeedsTemplateDownload() = 0;
    virtual bool isTemplateSendFlagged() = 0;

    virtual void clearAllGrammars() = 0;
    virtual void clearVocabulary() = 0;
    virtual void replaceVocabulary(const VocabularyWordList& words) = 0;
    // False when the engine refused the word.
    virtual bool addVocabularyWord(const std::wstring& word, bool flag) = 0;
    // The number of words that were new.
    virtual int32_t addVocabularyWords(const VocabularyWordList& words) = 0;
    virtual bool isVocabWordEnabled(const std::wstring& word) = 0;
    virtual uint32_t getVocabularyTimestamp() = 0;
    virtual void clearControlWords() = 0;
    // index 0 to 31.
    virtual void setControlWord(uint32_t index, const std::wstring& word) = 0;
    virtual void getVocabulary(std::set<std::wstring>& words) = 0;

    virtual RecogGrammarId createGrammar() = 0;
    virtual bool referenceGrammar(RecogGrammarId grammar) = 0;
    virtual void createGrammarNode(RecogGrammarId grammar, RecogGrammarNode& node) = 0;
    // to 0 links to the grammar's termination node.
    virtual void createGrammarLink(RecogGrammarId grammar, RecogGrammarNode from, RecogGrammarNode to,
                                   const std::wstring& word, int32_t unused, RecogGrammarLink& link) = 0;
    virtual void clearGrammar(RecogGrammarId grammar) = 0;
    virtual uint32_t getGrammarMemorySize(RecogGrammarId grammar) = 0;

    virtual bool startNoiseSample() = 0;
    virtual int32_t abortNoiseSample() = 0;
    virtual bool prepareOperator() = 0;
    virtual void abortOperatorPreparation() = 0;
    virtual bool isOperatorReady() = 0;
    virtual void requestNoiseSample() = 0;
    virtual void requestUpdateAllNumbers() = 0;
    virtual void setUpdateWord(const std::wstring& word) = 0;
    virtual bool getNumberOfUntrainedWords(int32_t& count) = 0;
    virtual bool hasUntrainedWords() = 0;
    virtual bool isTemplateExtensionUnchanged() = 0;
    virtual bool saveTemplateExtension() = 0;
    virtual bool trainUntrainedWords() = 0;
    virtual bool reservedQuery(uint32_t value) = 0;
    // Empty word: the one given to setUpdateWord.
    virtual bool trainWord(const std::wstring& word) = 0;
    virtual bool trainAllNumbers() = 0;
    virtual int32_t abortTraining() = 0;
    virtual int32_t deleteEmbeddedTrainingFile() = 0;
    virtual int32_t appendEmbeddedTrainingPhrase(const std::vector<std::wstring>& words) = 0;
    virtual int32_t buildEmbeddedTrainingPrompts() = 0;
    virtual bool isTrainingActive() = 0;

    virtual void inactivateRecognition() = 0;
    // startMode 1 restarts at restartFrame; any other value starts.
    virtual bool startRecognition(RecogGrammarId grammar, RecogGrammarNode startNode, int32_t startMode,
                                  int32_t restartFrame, const std::vector<std::wstring>& hints) = 0;
    virtual bool updateHint(RecogGrammarNode startNode, int32_t restartFrame,
                            const std::vector<std::wstring>& hints) = 0;
    virtual bool startRecognitionPhrase(RecogGrammarId grammar, RecogGrammarNode startNode,
                                        RecogGrammarNode stopNode) = 0;
    virtual void stopRecognition() = 0;
    virtual bool isRecognitionInactive() = 0;
    virtual void noiseSampleDone(bool success) = 0;
    virtual void trainingDone(bool success, bool update) = 0;

    // A recognizer diagnostic event by index, followed by the values its format takes.
    virtual int32_t ciaReportEvent(int32_t index, ...) = 0;
    virtual int32_t suspendAdaptation() = 0;
    virtual int32_t resumeAdaptation() = 0;
    virtual void disableResourceMonitoring() = 0;
    virtual void enableResourceMonitoring() = 0;
    virtual void setRecognitionSuppressed(bool suppressed) = 0;
    virtual bool isRecognitionSuppressed() = 0;
    // Returns the value set.
    virtual bool setReadyAfterTrainingFlag(bool flag) = 0;
    virtual bool getReadyAfterTrainingFlag() = 0;
    virtual int32_t setConfidenceScoreOffset(float offset) = 0;
    virtual void setSpokenLanguage() = 0;
    // Delivers the record to every registered callback now, on the caller's thread.
    virtual void notifyCallbacks(const RecognitionEvent& event) = 0;
    virtual int32_t setAgcEnabled(bool enabled) = 0;
    virtual int32_t setAdaptationEnabled(bool enabled) = 0;

    // Rebuilds the word models of the vocabulary from the operator's model pools; true when some
    // word is left without models (it needs training), false otherwise or without a vocabulary.
    virtual bool updateVocabularyModels() = 0;
    // A flag kept for the service's users (the word models changed); returns the value set.
    virtual bool setModelsChangedFlag(bool flag) = 0;
    // A voice-application task has ended: the engine is told the task's name. The status of reading
    // it: 0 configured, 3 the default, 7 a failure. Never throws.
    virtual int32_t endOfTask() = 0;
};
