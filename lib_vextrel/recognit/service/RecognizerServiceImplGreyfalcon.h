// The recognizer service over the engine: vocabulary, the least-recently-used grammar cache,
// recognition control, and the "Recognizer Processing" thread that turns the engine's events into
// recognition events for every registered callback.
#pragma once

#include "DidaruzuDovodoro/Logging/Logger.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Event.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Mutex.h"
#include "lib_vextrel/recognit/RecognizerServiceV1.h"
#include "lib_vextrel/recognit/vocab/RECOGDAT.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

class VoiceClientTemplateUtilities;

namespace Recognizer {

class RecognizerThread;
class RecognizerServiceImplGreyfalcon;

// The source the processing thread reads in one step of its loop.
class RecognitionMessageHandler {
public:
    explicit RecognitionMessageHandler(RecognizerServiceImplGreyfalcon* service) : service(service) {}
    virtual ~RecognitionMessageHandler() = default;
    virtual void handleMessages() = 0;

protected:
    // Takes the next message of the service's node (waiting up to a tenth of a second); true when
    // it is of that type: its first 32 bits in status (kept when the message is shorter) and the
    // byte after them in tail (kept when there is none).
    bool receiveEnd(uint16_t type, int32_t& status, uint8_t& tail);

    RecognizerServiceImplGreyfalcon* service;
};

// The engine's decoder events.
class RecognitionMsgHandlerRecogs : public RecognitionMessageHandler {
public:
    using RecognitionMessageHandler::RecognitionMessageHandler;
    void handleMessages() override;
    virtual void clearMessages();
};

class RecognizerServiceImplGreyfalcon : public RecognizerServiceV1 {
public:
    // Grammar ids are handed out from here up and never reused.
    static constexpr RecogGrammarId FIRST_GRAMMAR_ID = 100;
    static constexpr uint32_t DEFAULT_GRAMMAR_CACHE_LIMIT = 64;
    static constexpr int32_t RECOGNITION_DELAY_MS = 47;
    // Waits for the engine: recognition started, decoder inactive.
    static constexpr uint32_t DEFAULT_ENGINE_WAIT_MS = 5000;
    // clearGrammar waits this many sleeps of 100 ms for the decoder.
    // One read of the engine's event queue waits at most this long.
    static constexpr uint32_t EVENT_POLL_MS = 50;

    // The thrower of a callback is dropped from the hub; this text starts its WARN line.
    static constexpr const wchar_t* CALLBACK_THREW =
        L"Recognizer service callback threw; it is unregistered: ";
    static constexpr const char* NO_WORD_STRING =
        "Could not get the word string associated with a recognition.";
    // The service's PMS node and its message length.
    static constexpr const char* PMS_NODE_NAME = "RecognizerService";
    static constexpr uint16_t PMS_MAX_MESSAGE_LENGTH = 5000;
    static constexpr uint16_t NO_PMS_ID = 0xFFFF;
    // The interval handed to the platform's resource monitor.
    static constexpr int RESOURCE_MONITOR_INTERVAL = 2000;
    // Content words get engine word ids from here up, in the order they are added: above every
    // id the engine gives its own words (the silence, wildcard and garbage words), so a control
    // word's id names one word only. 0 stays "no word".
    static constexpr uint32_t FIRST_TASK_WORD_ID = 0x10000;

    RecognizerServiceImplGreyfalcon(std::shared_ptr<DidaruzuDovodoro::Logger> logger,
                                    std::shared_ptr<VoiceClientTemplateUtilities> templateUtilities);
    ~RecognizerServiceImplGreyfalcon() override;

    // Bound of the waits for the engine (start, stop, inactivate).
    void setEngineWaitMs(uint32_t ms) { engineWaitMs = ms; }
    // The limit of the grammar cache (0: 64); prepareOperator sets it from the configuration.
    void setGrammarCacheLimit(uint32_t limit);
    uint32_t getGrammarCacheLimit();
    // The engine grammar of a cached id (0 when not cached), its LRU count, and the LRU counter.
    RECOG_GRAMMAR lookupGrammar(RecogGrammarId grammar);
    bool getLruCount(RecogGrammarId grammar, uint32_t& count);
    uint32_t getLruCounter();
    // Sets a cached grammar's LRU count (false when not cached). Counts are handed out one by
    // one and stay distinct, so only a test can make two of them tie.
    bool setLruCount(RecogGrammarId grammar, uint32_t count);
    RECOG_HANDLE getRecognizerHandle() const { return recognizer.load(); }
    uint16_t getPmsId() const { return pmsId.load(); }
    bool isGrammarDebugEnabled() const { return grammarDebug; }
    // The engine user of the operator (null: none) and the engine vocabulary (null: none).
    RECOG_USER getUserHandle();
    RECOG_VOCAB getVocabularyHandle();

    // Slot 72 and 73 of the implementation: one engine event, and emptying the engine's queue.
    virtual void processRecognizerEvent();
    virtual void clearEventQueue();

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
    // Weak references to the callbacks in registration order; a callback that throws is dropped.
    class NotificationHub {
    public:
        explicit NotificationHub(std::shared_ptr<DidaruzuDovodoro::Logger> logger)
            : logger(std::move(logger)) {}
        void registerCallback(const std::shared_ptr<RecognizerServiceCallbackV1>& callback);
        void unregisterCallback(const std::shared_ptr<RecognizerServiceCallbackV1>& callback);
        void onRecognizerEvent(const RecognitionEvent& event);

    private:
        DidaruzuDovodoro::OSIL::Mutex lock;
        std::vector<std::weak_ptr<RecognizerServiceCallbackV1>> callbacks;
        std::shared_ptr<DidaruzuDovodoro::Logger> logger;
    };

    struct GrammarEntry {
        uint32_t lruCount = 0;
        RECOG_GRAMMAR handle = nullptr;
        int32_t nodeCount = 0; // node ids are 1, 2, ... within the grammar
    };

    static uint32_t processingRoutine(void* self);
    uint32_t processingLoop();
    void setCurrentHandler(std::shared_ptr<RecognitionMessageHandler> handler);
    // Tells the callbacks now; a step of the processing loop keeps its events to tell them once
    // it has let go of the handler lock (see processingLoop).
    void deliver(const RecognitionEvent& event);
    void recognitionResult(const uint8_t* data);
    void recognitionStopped();
    bool startEngine(RecogGrammarId grammar, RecogGrammarNode startNode, RecogGrammarNode stopNode,
                     uint32_t mode, int32_t restartFrame, const std::vector<std::wstring>& hints,
                     const char* caller);
    // Asks the engine to make the decoder inactive (unless it is) and waits for its report with
    // the bound; throws std::runtime_error with the failure's text.
    void inactivateDecoder();
    void awaitDecoderInactive(const char* text);
    bool ensureVocabulary();
    void addGrammarToCache(RECOG_GRAMMAR handle, RecogGrammarId& id);
    void renormalise();
    // Destroys an engine grammar now, or once the decoder has stopped when it may still use it.
    void releaseGrammar(RecogGrammarId id, RECOG_GRAMMAR handle);
    void createUser();
    // Operator preparation: the noise sample is due or too old, the next step of a preparation
    // (true when a noise sample or training run will continue it), and its end.
    bool noiseSampleDue();
    bool noiseSampleTooOld();
    bool continuePreparation();
    void endPreparation(int32_t type, int32_t detail = 0);
    void deliverEvent(int32_t type, int32_t detail = 0);
    // A new training handler becomes the processing thread's current one.
    void makeTrainingHandlerCurrent();
    int32_t spokenLanguage();
    std::string embeddedFileName();

    void logError(const std::wstring& text);
    void logWarn(const std::wstring& text);
    void logInfo(const std::wstring& text);
    void logDebug(const std::wstring& text);

    std::shared_ptr<VoiceClientTemplateUtilities> templateUtilities;
    std::atomic<RECOG_HANDLE> recognizer{RECOG_INVALID_HANDLE};
    std::atomic<uint16_t> pmsId{NO_PMS_ID};
    std::shared_ptr<DidaruzuDovodoro::Logger> logger;

    // Grammar cache (grammar lock).
    DidaruzuDovodoro::OSIL::Mutex grammarLock;
    std::map<RecogGrammarId, GrammarEntry> grammarCache;
    RecogGrammarId nextGrammarId = FIRST_GRAMMAR_ID;
    uint32_t lruCounter = 0;
    RecogGrammarId lastReferencedGrammar = 0;
    uint32_t grammarCacheLimit = DEFAULT_GRAMMAR_CACHE_LIMIT;
    bool grammarDebug = false;
    // Grammars handed to the decoder since it was last inactive, and cleared ones it may still
    // read: destroyed when the engine reports recognition stopped.
    std::set<RECOG_GRAMMAR> grammarsInUse;
    // The grammar the engine decodes since the last start, whose nodes hint moves name; null once
    // recognition has stopped. Guarded by grammarLock.
    RECOG_GRAMMAR runningGrammar = nullptr;
    std::vector<RECOG_GRAMMAR> retiredGrammars;

    // Vocabulary (main lock).
    DidaruzuDovodoro::OSIL::Mutex mainLock;
    RECOG_VOCAB vocabularyHandle = nullptr;
    std::map<std::wstring, bool> vocabulary;
    uint32_t vocabularyTimestamp = 0;
    bool readyAfterTrainingFlag = false;
    bool modelsChangedFlag = false;
    bool noiseSampleNeeded = true;
    bool updateAllNumbersPending = false;
    std::wstring updateWord;
    uint32_t nextTaskWordId = FIRST_TASK_WORD_ID;
    std::wstring operatorName;
    RECOG_USER userHandle = nullptr;
    bool templatesNeedLoading = false;
    bool operatorReady = false;
    bool preparationInProgress = false;
    bool noiseSampleInProgress = false;
    bool trainingInProgress = false;
    uint32_t lastNoiseSampleTick = 0;

    // Recognition control.
    DidaruzuDovodoro::OSIL::Mutex recognitionLock;
    bool recognitionSuppressed = false;
    DidaruzuDovodoro::OSIL::Mutex eventQueueLock;
    // The processing loop polls the queue under eventQueueLock and takes it again at once; other
    // takers go first between its polls (counted here), or a start could wait for minutes.
    std::atomic<int> eventQueueWaiters{0};
    class EventQueueTurn {
    public:
        explicit EventQueueTurn(RecognizerServiceImplGreyfalcon& service) : service(service) {
            ++service.eventQueueWaiters;
            service.eventQueueLock.lock();
            --service.eventQueueWaiters;
        }
        ~EventQueueTurn() { service.eventQueueLock.unlock(); }
        EventQueueTurn(const EventQueueTurn&) = delete;
        EventQueueTurn& operator=(const EventQueueTurn&) = delete;

    private:
        RecognizerServiceImplGreyfalcon& service;
    };
    DidaruzuDovodoro::OSIL::Event decoderInactive{true, true};
    DidaruzuDovodoro::OSIL::Event recognitionStarted{false, false};
    std::atomic<uint32_t> engineWaitMs{DEFAULT_ENGINE_WAIT_MS};

    // Processing thread and its handler.
    DidaruzuDovodoro::OSIL::Mutex handlerLock;
    // Threads waiting in setCurrentHandler: the processing loop lets them in between its steps.
    std::atomic<int> handlerChangesWaiting{0};
    std::shared_ptr<RecognitionMessageHandler> currentHandler;
    std::shared_ptr<RecognitionMsgHandlerRecogs> recognitionHandler;
    DidaruzuDovodoro::OSIL::Event stopEvent{true, false};
    RecognizerThread* processingThread = nullptr;

    NotificationHub hub;
};

} // namespace Recognizer
