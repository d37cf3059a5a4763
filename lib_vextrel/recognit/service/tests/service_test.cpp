// The recognizer service over a real engine instance (the engine's bypass mode answers a start
// with event 6 and a stop with event 8 at once, so no audio is needed): the grammar cache's LRU
// scenario with a limit of 2, the grammar in recognition surviving eviction and clearGrammar until
// the engine reports recognition stopped, clearing the vocabulary with grammars cached over it,
// bounded start and stop waits, the engine's events as recognition events, and a throwing
// callback and an unreadable word that leave the processing thread running.
#include "lib_vextrel/recognit/service/RecognizerServiceImplGreyfalcon.h"
#include "lib_vextrel/recognit/service/tests/ServiceTestSupport.h"

#include "ConfigurationMgr/ConfigMgr.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "lib_vextrel/CONFIG/SYSPARAM.h"
#include "lib_vextrel/SYSAUDIO/SYSAUDIO.h"
#include "lib_vextrel/SYSTEM/PROFILER.h"
#include "lib_vextrel/SYSTEM/SYSMSG.h"
#include "lib_vextrel/TMPLSEND/TmplSendInternal.h"
#include "lib_vextrel/platform/Pms.h"
#include "lib_vextrel/platform/VoiceClientTemplateUtilities.h"
#include "lib_vextrel/recognit/OperAPI/OPERDAT.h"
#include "lib_vextrel/recognit/base/RecogInstance.h"
#include "lib_vextrel/recognit/decoder/DECODERRESULTS.h"
#include "lib_vextrel/recognit/grammar/BUILDGRAMMAR.h"
#include "lib_vextrel/recognit/models/MODEL.h"
#include "lib_vextrel/recognit/models/RECOGEXT.h"
#include "lib_vextrel/recognit/testsupport/EngineTestEnvironment.h"
#include "lib_vextrel/recognit/vocab/RECOGDAT.h"
#include "lib_vextrel/recognit/vocab/RecogDatInternal.h"
#include "testing/support/CapturingLogger.h"
#include "testing/support/TempRegistry.h"
#include "testing/support/TestDataRoot.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace {

using DidaruzuDovodoro::LOG_LEVEL_ERROR;
using DidaruzuDovodoro::LOG_LEVEL_INFO;
using DidaruzuDovodoro::LOG_LEVEL_WARN;
using Recognizer::RecognizerServiceImplGreyfalcon;

const auto& g_root = testsupport::processDataRoot();
testsupport::TempRegistry g_registry("recog-service-registry");

constexpr uint32_t BOUND_MS = 10000;

// Keeps the events it receives; a test waits for a count with a bound.
class RecordingCallback : public RecognizerServiceCallbackV1 {
public:
    void onRecognizerEvent(const RecognitionEvent& event) override {
        std::lock_guard<std::mutex> lock(mutex);
        events.push_back(event);
        changed.notify_all();
        if (throwing)
            throw std::runtime_error("callback failed");
    }
    bool waitFor(size_t count) {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::milliseconds(BOUND_MS),
                                [&] { return events.size() >= count; });
    }
    std::vector<RecognitionEvent> received() {
        std::lock_guard<std::mutex> lock(mutex);
        return events;
    }
    bool throwing = false;

private:
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<RecognitionEvent> events;
};

bool engineHasGrammar(RECOG_HANDLE recog, RECOG_GRAMMAR grammar) {
    for (LIST_NODE* node = LIST_getFirst(&recog->grammarList); node != nullptr; node = LIST_getNext(node))
        if (reinterpret_cast<RECOG_GRAMMAR_LIST_ENTRY*>(node)->grammar == grammar)
            return true;
    return false;
}

// What template send's start logs.
constexpr const wchar_t* TEMPLATE_SEND_START = L"Attempting to spawn TPLS thread";

class RecognizerServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(RECOG_SUCCESS, env.createInstance());
        env.recog->bypassRecognizer = true;
        ASSERT_NO_FATAL_FAILURE(servicetest::startService(env, service, log, callback, templateUtilities));
    }
    void TearDown() override {
        service->clearVocabulary();
        service->shutdown();
        service.reset();
        // A test that started the system audio for the service's own start-up.
        SYSAUDIO_shutdown();
        // Template send runs until told to end (the next start-up starts it again).
        EXPECT_TRUE(TSND_shutdown(5000));
        servicetest::stopServiceThreads();
    }

    // A grammar with one node and a link labelled "one" to the terminal node.
    RecogGrammarId grammarWithNode(RecogGrammarNode& node) {
        const RecogGrammarId id = service->createGrammar();
        service->createGrammarNode(id, node);
        RecogGrammarLink link = 0;
        service->createGrammarLink(id, node, 0, L"one", 0, link);
        EXPECT_NE(0u, link);
        return id;
    }

    size_t count(int32_t type) {
        size_t n = 0;
        for (const RecognitionEvent& event : callback->received())
            n += event.type == type ? 1 : 0;
        return n;
    }

    recogtest::EngineTestEnvironment env;
    std::shared_ptr<testsupport::CapturingLogger> log = std::make_shared<testsupport::CapturingLogger>();
    std::shared_ptr<RecordingCallback> callback = std::make_shared<RecordingCallback>();
    std::unique_ptr<RecognizerServiceImplGreyfalcon> service;
    // The service's template utilities; none unless a test's fixture sets them before SetUp.
    std::shared_ptr<VoiceClientTemplateUtilities> templateUtilities;
};

TEST_F(RecognizerServiceTest, TheLeastRecentlyUsedGrammarIsEvictedAndTheCountsRenormalised) {
    service->setGrammarCacheLimit(2);
    EXPECT_EQ(100u, service->createGrammar());
    EXPECT_EQ(101u, service->createGrammar());
    const RECOG_GRAMMAR evicted = service->lookupGrammar(101);
    EXPECT_TRUE(service->referenceGrammar(100));
    EXPECT_TRUE(service->referenceGrammar(100)); // already the last referenced: no new count
    EXPECT_EQ(3u, service->getLruCounter());
    EXPECT_EQ(102u, service->createGrammar());

    uint32_t lru = 99;
    EXPECT_FALSE(service->getLruCount(101, lru));
    EXPECT_FALSE(engineHasGrammar(env.recog, evicted));
    ASSERT_TRUE(service->getLruCount(100, lru));
    EXPECT_EQ(0u, lru);
    ASSERT_TRUE(service->getLruCount(102, lru));
    EXPECT_EQ(1u, lru);
    EXPECT_EQ(1u, service->getLruCounter());
    EXPECT_FALSE(service->referenceGrammar(101));
    EXPECT_TRUE(log->has(LOG_LEVEL_INFO, L"Grammar ID-->(\"101\") added with LRU Count=2"));
    EXPECT_TRUE(log->has(LOG_LEVEL_INFO, L"Grammar ID-->(\"100\") being referenced. LRU Count=3"));
    EXPECT_TRUE(log->has(LOG_LEVEL_INFO, L"clearing Grammar ID-->(\"101\")"));
    EXPECT_EQ(1u, log->count(LOG_LEVEL_INFO, L"Grammar ID-->(\"100\") being referenced. LRU Count=3"));

    // Cleared ids stay invalid; a limit of 0 means 64.
    service->clearGrammar(100);
    EXPECT_EQ(nullptr, service->lookupGrammar(100));
    EXPECT_EQ(103u, service->createGrammar());
    service->setGrammarCacheLimit(0);
    EXPECT_EQ(64u, service->getGrammarCacheLimit());
    RecogGrammarNode node = 99;
    service->createGrammarNode(101, node);
    EXPECT_EQ(0u, node);
    EXPECT_TRUE(log->has(LOG_LEVEL_ERROR, L"Failed to createGrammarNode:bad GRAMMAR_ID = 101"));
}

// Counts are distinct in use; set to tie, the lowest count of the lower id goes, whichever of
// the tied grammars was created or referenced first.
TEST_F(RecognizerServiceTest, AnLruTieEvictsTheLowerId) {
    struct Case {
        std::vector<uint32_t> counts; // of the first, second and third grammar
        size_t evicted;
    };
    const Case cases[] = {
        {{5, 2, 2}, 1},
        {{2, 5, 2}, 0},
        {{7, 7, 7}, 0},
        {{3, 4, 1}, 2},
    };
    service->setGrammarCacheLimit(3);
    for (const Case& c : cases) {
        std::vector<RecogGrammarId> ids;
        for (int i = 0; i < 3; ++i)
            ids.push_back(service->createGrammar());
        // The first one referenced last: neither creation nor use order decides a tie.
        EXPECT_TRUE(service->referenceGrammar(ids[0]));
        for (size_t i = 0; i < ids.size(); ++i)
            ASSERT_TRUE(service->setLruCount(ids[i], c.counts[i]));
        const RecogGrammarId added = service->createGrammar();
        uint32_t lru = 0;
        for (size_t i = 0; i < ids.size(); ++i)
            EXPECT_EQ(i != c.evicted, service->getLruCount(ids[i], lru))
                << "case " << c.evicted << ", grammar " << i;
        for (const RecogGrammarId id : ids)
            service->clearGrammar(id);
        service->clearGrammar(added);
    }
    EXPECT_FALSE(service->setLruCount(1, 0));
}

TEST_F(RecognizerServiceTest, TheGrammarInRecognitionIsNeitherEvictedNorDestroyedUntilRecognitionStops) {
    service->setGrammarCacheLimit(2);
    RecogGrammarNode node = 0;
    const RecogGrammarId active = grammarWithNode(node);
    const RecogGrammarId other = service->createGrammar();
    const RECOG_GRAMMAR activeHandle = service->lookupGrammar(active);
    ASSERT_TRUE(service->startRecognition(active, node, 0, 0, {L"one"}));
    EXPECT_FALSE(service->isRecognitionInactive());

    // The grammar in recognition is the least recently used one, yet the other one goes.
    EXPECT_TRUE(service->referenceGrammar(other));
    const RecogGrammarId third = service->createGrammar();
    EXPECT_EQ(activeHandle, service->lookupGrammar(active));
    EXPECT_EQ(nullptr, service->lookupGrammar(other));
    EXPECT_NE(nullptr, service->lookupGrammar(third));

    // Clearing it retires it: the id is gone, the engine grammar stays until the stop report.
    service->clearGrammar(active);
    EXPECT_EQ(nullptr, service->lookupGrammar(active));
    EXPECT_TRUE(engineHasGrammar(env.recog, activeHandle));
    service->stopRecognition();
    EXPECT_TRUE(service->isRecognitionInactive());
    EXPECT_FALSE(engineHasGrammar(env.recog, activeHandle));
    EXPECT_TRUE(callback->waitFor(1));
    EXPECT_EQ(1u, count(RECOG_EVENT_RECOG_STOPPED));
}

TEST_F(RecognizerServiceTest, ClearingTheVocabularyClearsTheGrammarsCachedOverIt) {
    const RecogGrammarId first = service->createGrammar();
    const RecogGrammarId second = service->createGrammar();
    const RECOG_GRAMMAR handles[] = {service->lookupGrammar(first), service->lookupGrammar(second)};
    // The engine waits for a vocabulary's grammars before it frees it: bounded here.
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> cleared = done->get_future();
    std::thread([this, done] {
        service->clearVocabulary();
        done->set_value();
    }).detach();
    if (cleared.wait_for(std::chrono::milliseconds(BOUND_MS)) != std::future_status::ready) {
        // The clearing thread is stuck in the engine; nothing after this could run.
        fprintf(stderr, "clearVocabulary did not return within %u ms\n", BOUND_MS);
        std::_Exit(1);
    }
    for (const RECOG_GRAMMAR handle : handles)
        EXPECT_FALSE(engineHasGrammar(env.recog, handle));
    EXPECT_EQ(nullptr, service->lookupGrammar(first));
    EXPECT_EQ(nullptr, RECOG_getActiveVocab(env.recog));
    std::set<std::wstring> words{L"stale"};
    service->getVocabulary(words);
    EXPECT_TRUE(words.empty());
    // A new vocabulary and grammar after it; ids are not reused.
    EXPECT_TRUE(service->addVocabularyWord(L"two", false));
    EXPECT_EQ(102u, service->createGrammar());
}

TEST_F(RecognizerServiceTest, StartAndStopWaitForTheEngineWithABound) {
    RecogGrammarNode node = 0;
    const RecogGrammarId id = grammarWithNode(node);
    // A bad id: false, the bad-id line, the decoder still inactive.
    EXPECT_FALSE(service->startRecognition(999, node, 0, 0, {}));
    EXPECT_TRUE(log->has(LOG_LEVEL_ERROR, L"Failed to startRecognition:bad GRAMMAR_ID = 999"));
    EXPECT_TRUE(service->isRecognitionInactive());
    // Stop while inactive asks nothing of the engine: one run later gives one stop report.
    service->stopRecognition();
    ASSERT_TRUE(service->startRecognition(id, node, 0, 0, {}));
    service->stopRecognition();
    ASSERT_TRUE(callback->waitFor(1));
    EXPECT_EQ(1u, count(RECOG_EVENT_RECOG_STOPPED));
    // Suppressed: a start is refused, a phrase start still runs.
    service->setRecognitionSuppressed(true);
    EXPECT_TRUE(service->isRecognitionSuppressed());
    EXPECT_FALSE(service->startRecognition(id, node, 0, 0, {}));
    EXPECT_TRUE(service->startRecognitionPhrase(id, node, 0));
    service->setRecognitionSuppressed(false);
    service->stopRecognition();
    EXPECT_TRUE(service->isRecognitionInactive());

    // The engine's reports go elsewhere: start and stop give up after the bound.
    uint16_t elsewhere = 0;
    ASSERT_EQ(PMS_SUCCESS, SYSMSG_connect("SVC_ELSEWHERE", RECOG_EVENT_MESSAGE_SIZE, &elsewhere));
    ASSERT_EQ(RECOG_SUCCESS, RECOG_registerSysmsgEvent(env.recog, RECOG_EVENT_CLASS_RECOGNITION, elsewhere));
    service->setEngineWaitMs(200);
    EXPECT_FALSE(service->startRecognition(id, node, 0, 0, {}));
    EXPECT_TRUE(log->has(LOG_LEVEL_ERROR, L"Recognizer service timed out waiting for recognition to start"));
    EXPECT_THROW(service->stopRecognition(), std::runtime_error);
    EXPECT_TRUE(log->has(LOG_LEVEL_ERROR, L"Recognizer service timed out stopping recognition"));
    EXPECT_THROW(service->inactivateRecognition(), std::runtime_error);
    ASSERT_EQ(RECOG_SUCCESS,
              RECOG_unregisterSysmsgEvent(env.recog, RECOG_EVENT_CLASS_RECOGNITION, elsewhere));
    SYSMSG_disconnect(elsewhere);
    service->setEngineWaitMs(BOUND_MS);
    service->stopRecognition();
    EXPECT_TRUE(service->isRecognitionInactive());
}

// A word result as the decoder posts it with event 3.
RECOG_WORD_RESULT wordResult(RECOG_WORD word, RECOG_GRAMMAR_NODE* node, int32_t status) {
    RECOG_WORD_RESULT result{};
    result.hVocabWord = word;
    result.hNode = node;
    result.u32AbsoluteStartFrame = 120;
    result.u32Length = 45;
    result.u32StartTime = 1415;
    result.u32EndTime = 1934;
    result.fConfidence = 0.75f;
    result.fThreshold = 0.4f;
    result.i32Status = status;
    result.i32Alternatives = 3;
    return result;
}

void post(RECOG_HANDLE recog, uint32_t number, const RECOG_WORD_RESULT* result = nullptr) {
    uint8_t data[RECOG_EVENT_DATA_SIZE] = {};
    if (result != nullptr)
        memcpy(data, result, sizeof *result);
    ASSERT_EQ(RECOG_SUCCESS, RECOGEVENT_reportEvent(recog, number, data));
}

RECOG_WORD vocabularyWord(RECOG_HANDLE recog, const char* text, uint32_t type) {
    RECOG_WORD word = nullptr;
    if (RECOG_findVocabWord(RECOG_getActiveVocab(recog), text, &word) != RECOG_SUCCESS) {
        EXPECT_EQ(RECOG_SUCCESS,
                  RECOG_addVocabWord(RECOG_getActiveVocab(recog), text, int32_t(type), false, 0, &word));
    }
    return word;
}

TEST_F(RecognizerServiceTest, EngineEventsBecomeRecognitionEvents) {
    RecogGrammarNode node = 0;
    const RecogGrammarId id = grammarWithNode(node);
    ASSERT_TRUE(service->startRecognition(id, node, 0, 0, {}));
    // The number the service hands out names the engine's node in its grammar.
    RECOG_GRAMMAR_NODE_HANDLE engineNode = nullptr;
    ASSERT_EQ(RECOG_SUCCESS,
              RECOG_findNodeById(service->lookupGrammar(id), static_cast<int32_t>(node), &engineNode));
    struct Case {
        const char* word;
        uint32_t type;
        int32_t status;
        std::wstring text;
        bool isVocabularyWord;
    };
    const std::vector<Case> cases = {
        {"one", RECOG_WORD_TYPE_CONTENT, 0, L"one", true},
        {"one", RECOG_WORD_TYPE_CONTENT, 5, L"one", true},
        {RECOG_SILENCE_WORD, RECOG_WORD_TYPE_SILENCE, 2, L"<sil>", false},
        {RECOG_WILDCARD_WORD, RECOG_WORD_TYPE_WILDCARD, 1, L"<wc>", false},
        {"&GARBAGE03", RECOG_WORD_TYPE_GARBAGE, 1, L"<garbage03>", false},
        {"&GARBAGE", RECOG_WORD_TYPE_GARBAGE, 1, L"<garbage>", false},
    };
    for (const Case& c : cases) {
        const RECOG_WORD_RESULT result =
            wordResult(vocabularyWord(env.recog, c.word, c.type), engineNode, c.status);
        post(env.recog, RECOG_EVENT_RECOGNITION, &result);
    }
    // Dropped: end of speech, front-end reset, model switched; then a taken hint and the stop.
    post(env.recog, RECOG_EVENT_SPEECH_END);
    post(env.recog, RECOG_EVENT_FRONTEND_RESET_DONE);
    post(env.recog, RECOG_EVENT_MODEL_SWITCHED);
    post(env.recog, RECOG_EVENT_RECOGNITION_END);
    service->stopRecognition();
    ASSERT_TRUE(callback->waitFor(cases.size() + 2));
    const std::vector<RecognitionEvent> events = callback->received();
    ASSERT_EQ(cases.size() + 2, events.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        const RecognitionEvent& e = events[i];
        EXPECT_EQ(RECOG_EVENT_VOCAB_RECOG, e.type) << i;
        EXPECT_EQ(cases[i].text, e.text) << i;
        EXPECT_EQ(cases[i].isVocabularyWord, e.isVocabularyWord) << i;
        EXPECT_EQ(cases[i].status, e.status) << i;
        // The first node of the grammar, named by the number the service handed out for it.
        EXPECT_EQ(1, e.resultValue1) << i;
        EXPECT_EQ(static_cast<int32_t>(node), e.resultValue1) << i;
        EXPECT_EQ(120, e.firstFrame) << i;
        EXPECT_EQ(164, e.lastFrame) << i;
        EXPECT_EQ(1415u, e.startTick) << i;
        EXPECT_EQ(1934, e.resultValue2) << i;
        EXPECT_EQ(3, e.resultValue3) << i;
        EXPECT_FLOAT_EQ(0.75f, e.confidence) << i;
        EXPECT_FLOAT_EQ(0.4f, e.threshold) << i;
    }
    EXPECT_EQ(RECOG_EVENT_HINT_UPDATED, events[cases.size()].type);
    EXPECT_EQ(L"", events[cases.size()].text);
    EXPECT_EQ(RECOG_EVENT_RECOG_STOPPED, events[cases.size() + 1].type);
}

TEST_F(RecognizerServiceTest, AThrowingCallbackIsDroppedAndAnUnreadableWordSkippedWhileProcessingGoesOn) {
    auto thrower = std::make_shared<RecordingCallback>();
    thrower->throwing = true;
    service->unregisterCallback(callback);
    service->registerCallback(thrower);
    service->registerCallback(callback);
    RecogGrammarNode node = 0;
    const RecogGrammarId id = grammarWithNode(node);
    ASSERT_TRUE(service->startRecognition(id, node, 0, 0, {}));
    // The number the service hands out names the engine's node in its grammar.
    RECOG_GRAMMAR_NODE_HANDLE engineNode = nullptr;
    ASSERT_EQ(RECOG_SUCCESS,
              RECOG_findNodeById(service->lookupGrammar(id), static_cast<int32_t>(node), &engineNode));
    const RECOG_WORD_RESULT unreadable = wordResult(nullptr, engineNode, 0);
    const RECOG_WORD_RESULT one =
        wordResult(vocabularyWord(env.recog, "one", RECOG_WORD_TYPE_CONTENT), engineNode, 0);
    post(env.recog, RECOG_EVENT_RECOGNITION, &unreadable);
    post(env.recog, RECOG_EVENT_RECOGNITION, &one);
    post(env.recog, RECOG_EVENT_RECOGNITION, &one);
    ASSERT_TRUE(callback->waitFor(2));
    // The thrower had the first readable word only; the other callback had both.
    EXPECT_EQ(1u, thrower->received().size());
    EXPECT_EQ(2u, count(RECOG_EVENT_VOCAB_RECOG));
    EXPECT_TRUE(log->has(LOG_LEVEL_ERROR, L"Could not get the word string associated with a recognition."));
    EXPECT_TRUE(log->has(LOG_LEVEL_WARN,
                         std::wstring(RecognizerServiceImplGreyfalcon::CALLBACK_THREW) + L"callback failed"));
    // Processing goes on: the stop report still ends the run.
    service->stopRecognition();
    EXPECT_TRUE(service->isRecognitionInactive());
}

// Told of the stop report, a callback runs a call of the service on another thread and waits for
// it with a bound; the thread is joined after the stop.
class WaitingCallback : public RecognizerServiceCallbackV1 {
public:
    explicit WaitingCallback(std::function<void()> call) : call(std::move(call)) {}
    void onRecognizerEvent(const RecognitionEvent& event) override {
        if (event.type != RECOG_EVENT_RECOG_STOPPED || caller.joinable())
            return;
        caller = std::thread([this] {
            call();
            finished.set_value();
        });
        done = finished.get_future().wait_for(std::chrono::seconds(2)) == std::future_status::ready;
        told.set_value();
    }
    std::function<void()> call;
    std::thread caller;
    std::promise<void> finished;
    std::promise<void> told;
    bool done = false;
};

// The processing thread tells its events after the step that raised them has let go of the
// handler and event-queue locks: the callback's waits end without their bound.
TEST_F(RecognizerServiceTest, ACallbackWaitsForNoStepOfTheProcessingThread) {
    RecogGrammarNode node = 0;
    const RecogGrammarId id = grammarWithNode(node);
    const struct {
        const char* name;
        std::function<void()> call;
    } cases[] = {
        // Changes the processing thread's handler.
        {"inactivateRecognition", [&] { service->inactivateRecognition(); }},
        // Takes the event queue.
        {"updateHint", [&] { service->updateHint(node, 0, {}); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto waiting = std::make_shared<WaitingCallback>(c.call);
        service->registerCallback(waiting);
        ASSERT_TRUE(service->startRecognition(id, node, 0, 0, {}));
        service->stopRecognition();
        ASSERT_EQ(std::future_status::ready, waiting->told.get_future().wait_for(std::chrono::seconds(10)));
        waiting->caller.join();
        EXPECT_TRUE(waiting->done) << c.name << " waited for the processing thread's step";
        service->unregisterCallback(waiting);
    }
}

TEST_F(RecognizerServiceTest, CallbacksRegisterOnceAndExpiredOnesAreSkipped) {
    service->registerCallback(callback);
    EXPECT_TRUE(log->has(LOG_LEVEL_WARN,
                         L"Trying to register Recognizer service callback that's already registered"));
    auto gone = std::make_shared<RecordingCallback>();
    service->registerCallback(gone);
    gone.reset();
    service->unregisterCallback(nullptr);
    EXPECT_TRUE(log->has(LOG_LEVEL_WARN, L"Tried to unregister a recog svc callback that was NULL"));
    RecognitionEvent event;
    event.type = RECOG_EVENT_OPER_PREP_COMPLETE;
    event.detail = 4;
    service->notifyCallbacks(event);
    const std::vector<RecognitionEvent> events = callback->received();
    ASSERT_EQ(1u, events.size());
    EXPECT_EQ(4, events[0].detail);
    service->unregisterCallback(callback);
    service->notifyCallbacks(event);
    EXPECT_EQ(1u, callback->received().size());
    // The delay needs no initialisation.
    EXPECT_EQ(47, RecognizerServiceImplGreyfalcon(nullptr, nullptr).getRecognitionDelay());
}

namespace OSIL = DidaruzuDovodoro::OSIL;

std::string thrownText(const std::function<void()>& call) {
    try {
        call();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

TEST_F(RecognizerServiceTest, StartUpConnectsTheServiceNodeOnceAndShutdownDisconnectsIt) {
    uint16_t node = 0;
    ASSERT_EQ(PMS_SUCCESS, PMS_getIdFromName("RecognizerService", &node));
    EXPECT_EQ(node, service->getPmsId());
    EXPECT_FALSE(service->isGrammarDebugEnabled());
    EXPECT_EQ(1u, env.log().countLines(TEMPLATE_SEND_START));
    uint16_t templateSend = 0;
    EXPECT_EQ(PMS_SUCCESS, PMS_getIdFromName("V_TMPLSEND", &templateSend));
    EXPECT_EQ(1u, env.log().countLines(L"USERDATA_mainThread: Started UP!"));
    for (const std::wstring& line : log->texts(LOG_LEVEL_ERROR))
        ADD_FAILURE() << OSIL::narrow(line);

    // A second call throws and changes nothing.
    EXPECT_EQ("RecognizerServiceImplGreyfalcon::initialize called twice",
              thrownText([&] { service->initialize(); }));
    EXPECT_TRUE(log->has(LOG_LEVEL_ERROR, L"RecognizerServiceImplGreyfalcon::initialize called twice"));
    EXPECT_EQ(node, service->getPmsId());
    EXPECT_EQ(env.recog, service->getRecognizerHandle());
    EXPECT_EQ(1u, env.log().countLines(TEMPLATE_SEND_START));

    // Resource monitoring is set up once (the test host has no monitor, so the bridge notes the
    // call); shutdown leaves it to the engine.
    const std::wstring monitorCall = L"Attempt to register for resource monitor notification";
    EXPECT_EQ(1u, env.log().countLines(monitorCall));
    service->shutdown();
    EXPECT_EQ(1u, env.log().countLines(monitorCall));
    EXPECT_EQ(RecognizerServiceImplGreyfalcon::NO_PMS_ID, service->getPmsId());
    EXPECT_NE(PMS_SUCCESS, PMS_getIdFromName("RecognizerService", &node));
    service->shutdown();
}

TEST_F(RecognizerServiceTest, TheUserDataThreadOutlivesTheServiceAndEndsWhenToldTo) {
    service->shutdown();
    uint16_t node = 0;
    EXPECT_EQ(PMS_SUCCESS, PMS_getIdFromName("USERDATA", &node));
    ASSERT_TRUE(USERDATA_shutdown(5000));
    // Its node went before it ended; a second call finds none running.
    EXPECT_NE(PMS_SUCCESS, PMS_getIdFromName("USERDATA", &node));
    EXPECT_TRUE(USERDATA_shutdown(0));
}

TEST_F(RecognizerServiceTest, AFailedStartUpStepSkipsTheStepsAfterIt) {
    service->clearVocabulary();
    service->shutdown();
    const std::wstring userDataStarted = L"USERDATA_mainThread: Started UP!";
    struct Case {
        const char* what;
        bool withInstance;
        std::string thrown;
        std::wstring error;
        size_t templateSendStarts;
    };
    const Case cases[] = {
        // Template send failed (the fixture's start-up runs it already): logged only; the
        // user-data thread is not started.
        {"template send", true, "", L"STARTUP_startAll -- Failed to start TMPLSEND : ERROR -100", 1},
        // Without an instance the engine starts with the system audio, here already taken: no
        // recognizer, so initialize throws.
        {"audio", false, "Recognizer service failed to get the first recognizer instance",
         L"STARTUP_startAll -- Failed to open audio input device : ERROR 1", 0},
    };
    env.setParameter("System_GrammarDebugEnable", "1");
    for (const Case& c : cases) {
        if (!c.withInstance) {
            ASSERT_EQ(RECOG_SUCCESS, env.destroyInstance());
            ASSERT_EQ(0, SYSAUDIO_startup());
        }
        const size_t templateSendBefore = env.log().countLines(TEMPLATE_SEND_START);
        const size_t userDataBefore = env.log().countLines(userDataStarted);
        const size_t monitorBefore =
            env.log().countLines(L"Attempt to register for resource monitor notification");
        auto caseLog = std::make_shared<testsupport::CapturingLogger>();
        RecognizerServiceImplGreyfalcon other(caseLog, nullptr);
        EXPECT_EQ(c.thrown, thrownText([&] { other.initialize(); })) << c.what;
        EXPECT_TRUE(caseLog->has(LOG_LEVEL_ERROR, c.error)) << c.what;
        EXPECT_EQ(c.templateSendStarts, env.log().countLines(TEMPLATE_SEND_START) - templateSendBefore)
            << c.what;
        EXPECT_EQ(0u, env.log().countLines(userDataStarted) - userDataBefore) << c.what;
        EXPECT_EQ(monitorBefore,
                  env.log().countLines(L"Attempt to register for resource monitor notification"))
            << c.what;
        EXPECT_EQ(c.withInstance ? env.recog : nullptr, other.getRecognizerHandle()) << c.what;
        // The grammar debug flag is read after a start-up that did not throw.
        EXPECT_EQ(c.thrown.empty(), other.isGrammarDebugEnabled()) << c.what;
        // The node stays until shutdown, also after a throw.
        EXPECT_NE(RecognizerServiceImplGreyfalcon::NO_PMS_ID, other.getPmsId()) << c.what;
        other.shutdown();
    }
}

TEST_F(RecognizerServiceTest, ControlWordsAreKnownByTheirTaskWordIds) {
    ASSERT_TRUE(service->addVocabularyWord(L"two", false));
    RECOG_WORD one = nullptr;
    RECOG_WORD two = nullptr;
    ASSERT_EQ(RECOG_SUCCESS, RECOG_findVocabWord(service->getVocabularyHandle(), "one", &one));
    ASSERT_EQ(RECOG_SUCCESS, RECOG_findVocabWord(service->getVocabularyHandle(), "two", &two));
    EXPECT_NE(0u, RECOG_getWordId(one));
    EXPECT_NE(RECOG_getWordId(one), RECOG_getWordId(two));
    // Adding a word again keeps its id and the next word's.
    EXPECT_TRUE(service->addVocabularyWord(L"two", false));
    EXPECT_EQ(RECOG_getWordId(one) + 1, RECOG_getWordId(two));

    service->clearControlWords();
    service->setControlWord(3, L"two");
    service->setControlWord(4, L"absent");
    uint32_t id = 0;
    ASSERT_EQ(RECOG_SUCCESS, BUILDGRAMMAR_getControlWord(3, &id));
    EXPECT_EQ(RECOG_getWordId(two), id);
    ASSERT_EQ(RECOG_SUCCESS, BUILDGRAMMAR_getControlWord(4, &id));
    EXPECT_EQ(0u, id);
    EXPECT_TRUE(BUILDGRAMMAR_isControlWord(RECOG_getWordId(two)));
    EXPECT_FALSE(BUILDGRAMMAR_isControlWord(RECOG_getWordId(one)));
    service->setControlWord(32, L"one");
    EXPECT_TRUE(env.log().contains(L"BUILDGRAMMAR: error: control word count 32 > max 31 in task file."));
    EXPECT_FALSE(BUILDGRAMMAR_isControlWord(RECOG_getWordId(one)));

    // The embedded phrases mark their words for retraining, control words excepted.
    ASSERT_EQ(0, service->appendEmbeddedTrainingPhrase({L"one", L"two"}));
    EXPECT_EQ(RECOG_SUCCESS, service->buildEmbeddedTrainingPrompts());
    EXPECT_TRUE(RECOGDAT_needsRetrain(one));
    EXPECT_FALSE(RECOGDAT_needsRetrain(two));
    service->clearControlWords();
    EXPECT_EQ(0, service->deleteEmbeddedTrainingFile());
}

std::string fileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST_F(RecognizerServiceTest, EmbeddedPhrasesAreOneLineEachAndWordsWithLineCharactersAreRefused) {
    const std::string path = env.flashPath("TASK.EMB");
    ASSERT_EQ(0, service->appendEmbeddedTrainingPhrase({L"one", L"two"}));
    ASSERT_EQ(0, service->appendEmbeddedTrainingPhrase({L"caf\u00e9"}));
    const std::string written = "\tone\ttwo\t\r\n\tcaf\xc3\xa9\t\r\n";
    EXPECT_EQ(written, fileText(path));
    for (const wchar_t* bad : {L"a\tb", L"line\r", L"next\nline"}) {
        EXPECT_EQ(-100, service->appendEmbeddedTrainingPhrase({L"one", bad}));
        EXPECT_EQ(written, fileText(path));
    }
    EXPECT_EQ(0, service->deleteEmbeddedTrainingFile());
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_EQ(-100, service->deleteEmbeddedTrainingFile());

    // Another file name from the system parameter.
    env.setParameter("GreyFalcon_Train_ReplacementEmbeddedFileName", "OTHER.EMB");
    ASSERT_EQ(0, service->appendEmbeddedTrainingPhrase({L"one"}));
    EXPECT_EQ("\tone\t\r\n", fileText(env.flashPath("OTHER.EMB")));
    EXPECT_FALSE(std::filesystem::exists(path));
}

// A one-model template file of a word in the flash folder, as training writes it.
void writeTemplate(RECOG_HANDLE recog, const char* fileName, const char* word) {
    const uint32_t counts[MODEL_NUM_STREAMS] = {32, 32, 32, 32};
    MODEL_WORD_MODEL* model = nullptr;
    ASSERT_EQ(RECOG_SUCCESS, MODEL_createModel(word, counts, 0, &model, false));
    ASSERT_EQ(RECOG_SUCCESS, MODEL_allocStateData(model, 2));
    model->dwFileType = MODEL_FILE_TYPE_RAW;
    const uint32_t timestamp = recogdat::codebookTimestamp(recog);
    EXPECT_EQ(RECOG_SUCCESS, MODEL_writeModelFile(fileName, &timestamp, model, false));
    MODEL_destroyModel(model);
}

// The service over the voice client's template utilities, as the module creates it.
class RecognizerServiceTemplateUtilitiesTest : public RecognizerServiceTest {
protected:
    void SetUp() override {
        templateUtilities = VoiceClientTemplateUtilities::getInstance();
        RecognizerServiceTest::SetUp();
    }
};

// A template package from the management service is installed as the operator's model pool: the
// words it holds count as trained once the templates are loaded, with no word file of them.
TEST_F(RecognizerServiceTemplateUtilitiesTest, TheInstalledModelPoolIsLoaded) {
    env.setParameter("GreyFalcon_Train_UseQuantizedModelsEnable", "0");
    ASSERT_TRUE(service->addVocabularyWord(L"two", false));
    service->setOperator(L"op7", false);
    int32_t count = 0;
    ASSERT_TRUE(service->getNumberOfUntrainedWords(count));
    ASSERT_EQ(2, count);
    char templateExtension[RECOGEXT_BUFFER_SIZE] = {};
    char poolExtension[RECOGEXT_BUFFER_SIZE] = {};
    ASSERT_EQ(RECOG_SUCCESS, RECOGEXT_queryLast(templateExtension, poolExtension));
    char pool[RECOG_MAX_MODEL_NAME_LENGTH * 3] = {};
    uint32_t size = sizeof pool;
    ASSERT_EQ(RECOG_SUCCESS,
              RECOG_buildUserPoolFileName(pool, service->getUserHandle(), poolExtension, &size));
    writeTemplate(env.recog, pool, "two");

    EXPECT_TRUE(service->loadUserTemplates());
    ASSERT_TRUE(service->getNumberOfUntrainedWords(count));
    EXPECT_EQ(1, count) << pool;
}

TEST_F(RecognizerServiceTest, TheOperatorsUserAndTemplates) {
    env.setParameter("GreyFalcon_Train_UseQuantizedModelsEnable", "0");
    int32_t count = 42;
    EXPECT_FALSE(service->getNumberOfUntrainedWords(count));
    EXPECT_EQ(42, count);
    EXPECT_FALSE(service->hasUntrainedWords());
    EXPECT_FALSE(service->loadUserTemplates());

    ASSERT_TRUE(service->addVocabularyWord(L"two", false));
    service->setOperator(L"op7", false);
    const RECOG_USER user = service->getUserHandle();
    ASSERT_NE(nullptr, user);
    EXPECT_EQ(user, RECOG_getUser(env.recog));
    EXPECT_STREQ("op7", user->name);
    EXPECT_TRUE(service->hasUntrainedWords());
    ASSERT_TRUE(service->getNumberOfUntrainedWords(count));
    EXPECT_EQ(2, count);
    EXPECT_FALSE(service->isOperatorReady()); // a noise sample is needed

    // The template of one word is loaded; the other word stays untrained.
    writeTemplate(env.recog, "op7_two.bt2", "two");
    EXPECT_TRUE(service->loadUserTemplates());
    ASSERT_TRUE(service->getNumberOfUntrainedWords(count));
    EXPECT_EQ(1, count);
    writeTemplate(env.recog, "op7_one.bt1", "one");
    service->setOperator(L"op7", true);
    EXPECT_NE(nullptr, service->getUserHandle());
    EXPECT_FALSE(service->hasUntrainedWords());
    ASSERT_TRUE(service->getNumberOfUntrainedWords(count));
    EXPECT_EQ(0, count);

    // Deleting the templates removes the operator's files of the vocabulary's words.
    service->deleteTemplates();
    EXPECT_FALSE(std::filesystem::exists(env.flashPath("op7_two.bt2")));
    EXPECT_FALSE(std::filesystem::exists(env.flashPath("op7_one.bt1")));

    // A name the engine refuses: no user, and the error.
    EXPECT_EQ("Recognizer service failed to create user",
              thrownText([&] { service->setOperator(std::wstring(64, L'x'), false); }));
    EXPECT_EQ(nullptr, service->getUserHandle());
    EXPECT_FALSE(service->getNumberOfUntrainedWords(count));
}

TEST_F(RecognizerServiceTest, TemplateDownloadAndSendFlags) {
    const auto config = getConfigMgr();
    for (const bool needed : {true, false}) {
        service->setOperNeedsTemplateDownload(needed);
        EXPECT_EQ(needed, service->getOperNeedsTemplateDownload());
        int stored = -1;
        config->getIntParamFromSource(L"OperNeedsTemplateDownload", 6, stored, -1);
        EXPECT_EQ(needed ? 1 : 0, stored);
    }
    config->deleteParam(6, L"OperNeedsTemplateDownload");
    // Template send stopped, so its busy flag stays as set here.
    ASSERT_TRUE(TSND_shutdown(5000));
    for (const bool flagged : {true, false}) {
        Vextrel::Tsnd::moduleState().busy = flagged;
        EXPECT_EQ(flagged, service->isTemplateSendFlagged());
    }
}

TEST_F(RecognizerServiceTest, OperatorPreparationAsFarAsTheEngineServesIt) {
    using Events = std::vector<std::pair<int32_t, int32_t>>;
    struct Case {
        const char* what;
        const char* bypass; // "1": every word counts as trained
        const char* noiseSampleDisabled;
        const char* timeout;
        std::wstring updateWord;
        bool sampledBefore;
        bool result;
        Events events;
        std::wstring error;
        bool ready;
    };
    const int32_t STARTED = RECOG_EVENT_OPER_PREP_STARTED;
    const int32_t COMPLETE = RECOG_EVENT_OPER_PREP_COMPLETE;
    const int32_t FAILED = RECOG_EVENT_OPER_PREP_FAILED;
    const std::wstring prepFailed = L"Operator prep failed: ";
    const std::wstring badTimeout = prepFailed + L"Invalid noise sample timeout";
    const std::wstring noUpdate = prepFailed + L"Update word training failed to start";
    const Events completed = {{STARTED, 0}, {COMPLETE, 0}};
    const Events failed = {{STARTED, 0}, {FAILED, 0}};
    const Case cases[] = {
        {"nothing due", "1", "1", "300", L"", false, true, completed, L"", true},
        {"bad timeout", "1", "1", "-1", L"one", false, false, failed, badTimeout, false},
        {"update word unknown", "1", "1", "2000000000", L"absent", false, false, failed, noUpdate, false},
    };
    for (const Case& c : cases) {
        env.setParameter("GreyFalcon_System_BypassRecognizerEnable", c.bypass);
        env.setParameter("Disable_NoiseSample", c.noiseSampleDisabled);
        env.setParameter("NoiseSampleTimeout", c.timeout);
        service->setOperator(L"op7", false);
        service->setUpdateWord(c.updateWord);
        const size_t before = callback->received().size();
        if (c.sampledBefore)
            service->noiseSampleDone(true);
        EXPECT_EQ(c.result, service->prepareOperator()) << c.what;
        const std::vector<RecognitionEvent> all = callback->received();
        Events events;
        for (size_t i = before; i < all.size(); ++i)
            events.emplace_back(all[i].type, all[i].detail);
        EXPECT_EQ(c.events, events) << c.what;
        if (!c.error.empty()) {
            EXPECT_TRUE(log->has(LOG_LEVEL_ERROR, c.error)) << c.what;
        }
        EXPECT_EQ(c.ready, service->isOperatorReady()) << c.what;
    }
}

// While a sample runs on the terminal no other starts: the start fails with its event. (Whole
// noise samples and training runs: service_training_test.)
TEST_F(RecognizerServiceTest, ANoiseSampleStartFailsWhileOneRuns) {
    uint16_t running = PMS_INVALID_ID_NUM;
    ASSERT_EQ(PMS_SUCCESS, SYSMSG_connect("V_NOISE_SAMPLE", 16, &running));
    const size_t before = callback->received().size();
    EXPECT_FALSE(service->startNoiseSample());
    ASSERT_EQ(before + 1, callback->received().size());
    EXPECT_EQ(RECOG_EVENT_NOISE_SAMPLE_FAILED, callback->received().back().type);
    SYSMSG_disconnect(running);
}

TEST_F(RecognizerServiceTest, NoiseSampleAndTrainingEndsOutsideAPreparation) {
    env.setParameter("GreyFalcon_System_BypassRecognizerEnable", "1");
    service->setOperator(L"op7", false);
    service->setUpdateWord(L"one");
    service->requestUpdateAllNumbers();
    // A noise sample of its own that fails: only its event; the sample is still needed.
    service->noiseSampleDone(false);
    service->noiseSampleDone(true);
    ASSERT_EQ(2u, callback->received().size());
    EXPECT_EQ(RECOG_EVENT_NOISE_SAMPLE_FAILED, callback->received()[0].type);
    EXPECT_EQ(RECOG_EVENT_NOISE_SAMPLE_COMPLETE, callback->received()[1].type);
    EXPECT_FALSE(service->isOperatorReady()); // the update word and all numbers are pending
    // A training run ends: nothing delivered, the update requests are done.
    service->setReadyAfterTrainingFlag(true);
    service->trainingDone(true, false);
    EXPECT_EQ(2u, callback->received().size());
    EXPECT_TRUE(service->isOperatorReady());
    EXPECT_TRUE(service->getReadyAfterTrainingFlag());
    // Without a preparation there is nothing to abort.
    service->abortOperatorPreparation();
    EXPECT_EQ(2u, callback->received().size());
    // Suppressed recognition answers the readiness a preparation left: none has finished.
    service->setRecognitionSuppressed(true);
    EXPECT_FALSE(service->isOperatorReady());
    service->setRecognitionSuppressed(false);
}

TEST_F(RecognizerServiceTest, WordModelsAreRebuiltOnDemandAndWhenRecognitionIsUnsuppressed) {
    env.setParameter("GreyFalcon_Train_UseQuantizedModelsEnable", "0");
    // Without an operator there are no models to give.
    EXPECT_FALSE(service->updateVocabularyModels());
    service->setOperator(L"op8", false);
    EXPECT_TRUE(service->updateVocabularyModels());

    // The operator's template waits for a load: unsuppressing recognition loads it.
    writeTemplate(env.recog, "op8_one.bt1", "one");
    service->setRecognitionSuppressed(true);
    int32_t count = 0;
    ASSERT_TRUE(service->getNumberOfUntrainedWords(count));
    EXPECT_EQ(1, count);
    service->setRecognitionSuppressed(false);
    ASSERT_TRUE(service->getNumberOfUntrainedWords(count));
    EXPECT_EQ(0, count);
    EXPECT_FALSE(service->updateVocabularyModels());

    // A word added later has no models until it is trained.
    ASSERT_TRUE(service->addVocabularyWord(L"two", false));
    EXPECT_TRUE(service->updateVocabularyModels());
}

TEST_F(RecognizerServiceTest, TheEndOfATaskReadsTheTaskName) {
    EXPECT_EQ(static_cast<int32_t>(SYSPARAM_NOT_FOUND), service->endOfTask());
    EXPECT_TRUE(log->has(LOG_LEVEL_INFO, L"End of task TASK.TAS"));
    env.setParameter("TaskName", "PICKING.TAS");
    EXPECT_EQ(0, service->endOfTask());
    EXPECT_TRUE(log->has(LOG_LEVEL_INFO, L"End of task PICKING.TAS"));
    EXPECT_TRUE(service->setModelsChangedFlag(true));
    EXPECT_FALSE(service->setModelsChangedFlag(false));
}

} // namespace
