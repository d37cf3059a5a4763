// The recognizer service proxy: every forwarded slot as one table against a recording
// implementation (arguments and results unchanged, out values passed back), the same table with no
// implementation (runtime error and its ERROR line), the diagnostic-event map answered without an
// implementation, and loading, reloading and unloading (also while a call runs on another thread).
#include "lib_vextrel/recognit/service/RecognizerServiceImplProxy.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "testing/support/CapturingLogger.h"

#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using DidaruzuDovodoro::LOG_LEVEL_DEBUG;
using DidaruzuDovodoro::LOG_LEVEL_ERROR;
using DidaruzuDovodoro::LOG_LEVEL_INFO;
using DidaruzuDovodoro::LOG_LEVEL_WARN;
using Recognizer::RecognizerServiceImplProxy;

// Tests the recognizer proxy through its service interface, with a factory that hands it recording
// implementations. A table of slots pairs a call with the text the implementation should record
// and the result the caller should see; the forwarding test and the no-implementation test both
// walk it. ProxyFixture ties together the log, the factory, raw pointers to the implementations
// made, and a lifecycle list that outlives them. That list puts construction, shutdown and
// destruction of successive objects into one comparable order. The remaining tests cover
// diagnostic events, reloading, a failing shutdown, unloading during a call, and the built-in
// recognizer.
class NoCallback : public RecognizerServiceCallbackV1 {
public:
    void onRecognizerEvent(const RecognitionEvent&) override {}
};

// One shared object, so the recording side can tell by pointer comparison that the very same
// callback came through.
const std::shared_ptr<RecognizerServiceCallbackV1> g_callback = std::make_shared<NoCallback>();
// The two lists differ on purpose: they are recorded as "a,b/b", so swapping or dropping one of
// them would change the text.
const VocabularyWordList g_words{{L"a", L"b"}, {L"b"}};
const std::vector<std::wstring> g_hints{L"h1", L"h2"};
// Built by a lambda that is called at once, which lets the event be const although its fields are
// set one by one. It is recorded as "10t": the type's number followed by the text.
const RecognitionEvent g_event = [] {
    RecognitionEvent event;
    event.type = RECOG_EVENT_VOCAB_RECOG;
    event.text = L"t";
    return event;
}();

// Joins with commas, so {h1, h2} becomes "h1,h2" and an empty container gives an empty string. The
// comma depends on the text so far being non-empty, so an empty first word leaves no trace in the
// result.
template <class C> std::wstring join(const C& words) {
    std::wstring text;
    for (const std::wstring& word : words)
        text += (text.empty() ? L"" : L",") + word;
    return text;
}

// Records each call as "operation|argument|..." and answers with values of its own per slot.
class RecordingImplementation : public RecognizerServiceV1 {
public:
    // The lifecycle vector is held by reference and written again by the destructor, so it has to
    // outlive the implementation. The number tells successive objects apart in the shared list.
    explicit RecordingImplementation(std::vector<std::wstring>& lifecycle, int number)
        : lifecycle(lifecycle), number(number) {
        lifecycle.push_back(L"construct " + std::to_wstring(number));
    }
    // Written at the moment of destruction, which lets a test see whether the old object was gone
    // before the next one was constructed.
    ~RecordingImplementation() override { lifecycle.push_back(L"destroy " + std::to_wstring(number)); }

    // Belongs to this object and vanishes with it, unlike lifecycle. Tests read it only while the
    // proxy still holds the implementation.
    std::vector<std::wstring> calls;
    std::vector<std::wstring>& lifecycle;
    int number;
    // Makes shutdown() throw after it has recorded itself. It stays set, so a repeated shutdown
    // fails again.
    bool throwOnShutdown = false;

    void registerCallback(std::shared_ptr<RecognizerServiceCallbackV1> callback) override {
        // Records whether the pointer is the shared g_callback; a copy or another object would
        // show up as "other".
        calls.push_back(std::wstring(L"registerCallback") + L"|" +
                        (callback == g_callback ? std::wstring(L"callback") : std::wstring(L"other")));
    }
    void unregisterCallback(std::shared_ptr<RecognizerServiceCallbackV1> callback) override {
        calls.push_back(std::wstring(L"unregisterCallback") + L"|" +
                        (callback == g_callback ? std::wstring(L"callback") : std::wstring(L"other")));
    }
    void initialize() override { calls.push_back(std::wstring(L"initialize")); }
    void shutdown() override {
        calls.push_back(std::wstring(L"shutdown"));
        // Recorded in both lists: calls is lost with the object, while the lifecycle entry can
        // still be compared after the destruction.
        lifecycle.push_back(L"shutdown " + std::to_wstring(number));
        if (throwOnShutdown)
            throw std::runtime_error("shutdown failed");
    }
    int32_t getRecognitionDelay() override {
        calls.push_back(std::wstring(L"getRecognitionDelay"));
        // Signed results are -1000 minus the slot's number, here slot 5, and unsigned ones are
        // 2000 plus it, such as 2019 for slot 19. A call forwarded to a wrong numeric slot
        // therefore returns a recognizably wrong value.
        return -1005;
    }
    void setOperator(const std::wstring& operatorName, bool loadNow) override {
        calls.push_back(std::wstring(L"setOperator") + L"|" + operatorName + L"|" +
                        std::wstring(loadNow ? L"true" : L"false"));
    }
    bool isAvailable() override {
        calls.push_back(std::wstring(L"isAvailable"));
        return true;
    }
    void deleteTemplates() override { calls.push_back(std::wstring(L"deleteTemplates")); }
    bool loadUserTemplates() override {
        calls.push_back(std::wstring(L"loadUserTemplates"));
        return true;
    }
    void setOperNeedsTemplateDownload(bool needed) override {
        calls.push_back(std::wstring(L"setOperNeedsTemplateDownload") + L"|" +
                        std::wstring(needed ? L"true" : L"false"));
    }
    bool getOperNeedsTemplateDownload() override {
        calls.push_back(std::wstring(L"getOperNeedsTemplateDownload"));
        return true;
    }
    bool isTemplateSendFlagged() override {
        calls.push_back(std::wstring(L"isTemplateSendFlagged"));
        return false;
    }
    void clearAllGrammars() override { calls.push_back(std::wstring(L"clearAllGrammars")); }
    void clearVocabulary() override { calls.push_back(std::wstring(L"clearVocabulary")); }
    void replaceVocabulary(const VocabularyWordList& words) override {
        // The slash separates the two lists, so a word that moved from one list to the other
        // changes the record.
        calls.push_back(std::wstring(L"replaceVocabulary") + L"|" + join(words.words) + L"/" +
                        join(words.flaggedWords));
    }
    bool addVocabularyWord(const std::wstring& word, bool flag) override {
        calls.push_back(std::wstring(L"addVocabularyWord") + L"|" + word + L"|" +
                        std::wstring(flag ? L"true" : L"false"));
        // The table passes true for the flag and expects false back, so a proxy that returned the
        // argument would be noticed.
        return false;
    }
    int32_t addVocabularyWords(const VocabularyWordList& words) override {
        calls.push_back(std::wstring(L"addVocabularyWords") + L"|" + join(words.words) + L"/" +
                        join(words.flaggedWords));
        return -1017;
    }
    bool isVocabWordEnabled(const std::wstring& word) override {
        calls.push_back(std::wstring(L"isVocabWordEnabled") + L"|" + word);
        return false;
    }
    uint32_t getVocabularyTimestamp() override {
        calls.push_back(std::wstring(L"getVocabularyTimestamp"));
        return 2019u;
    }
    void clearControlWords() override { calls.push_back(std::wstring(L"clearControlWords")); }
    void setControlWord(uint32_t index, const std::wstring& word) override {
        calls.push_back(std::wstring(L"setControlWord") + L"|" + std::to_wstring(index) + L"|" + word);
    }
    void getVocabulary(std::set<std::wstring>& words) override {
        // An out parameter is recorded as the word "out" instead of its content. That the caller's
        // own object was reached is shown by the value assigned next.
        calls.push_back(std::wstring(L"getVocabulary") + L"|" + std::wstring(L"out"));
        words = {L"s22"};
    }
    RecogGrammarId createGrammar() override {
        calls.push_back(std::wstring(L"createGrammar"));
        return 2023u;
    }
    bool referenceGrammar(RecogGrammarId grammar) override {
        calls.push_back(std::wstring(L"referenceGrammar") + L"|" + std::to_wstring(grammar));
        return false;
    }
    // The node is a reference that the implementation fills. The value 20505 reaches the caller
    // only if the proxy passes the reference on and not a copy.
    void createGrammarNode(RecogGrammarId grammar, RecogGrammarNode& node) override {
        calls.push_back(std::wstring(L"createGrammarNode") + L"|" + std::to_wstring(grammar) + L"|" +
                        std::wstring(L"out"));
        node = 20505;
    }
    // Five inputs are recorded in parameter order, including the one named unused, so the proxy
    // has to hand that one on unchanged too.
    void createGrammarLink(RecogGrammarId grammar, RecogGrammarNode from, RecogGrammarNode to,
                           const std::wstring& word, int32_t unused, RecogGrammarLink& link) override {
        calls.push_back(std::wstring(L"createGrammarLink") + L"|" + std::to_wstring(grammar) + L"|" +
                        std::to_wstring(from) + L"|" + std::to_wstring(to) + L"|" + word + L"|" +
                        std::to_wstring(unused) + L"|" + std::wstring(L"out"));
        link = 20506;
    }
    void clearGrammar(RecogGrammarId grammar) override {
        calls.push_back(std::wstring(L"clearGrammar") + L"|" + std::to_wstring(grammar));
    }
    uint32_t getGrammarMemorySize(RecogGrammarId grammar) override {
        calls.push_back(std::wstring(L"getGrammarMemorySize") + L"|" + std::to_wstring(grammar));
        return 2028u;
    }
    bool startNoiseSample() override {
        calls.push_back(std::wstring(L"startNoiseSample"));
        return true;
    }
    int32_t abortNoiseSample() override {
        calls.push_back(std::wstring(L"abortNoiseSample"));
        return -1030;
    }
    bool prepareOperator() override {
        calls.push_back(std::wstring(L"prepareOperator"));
        return true;
    }
    void abortOperatorPreparation() override { calls.push_back(std::wstring(L"abortOperatorPreparation")); }
    bool isOperatorReady() override {
        calls.push_back(std::wstring(L"isOperatorReady"));
        return true;
    }
    void requestNoiseSample() override { calls.push_back(std::wstring(L"requestNoiseSample")); }
    void requestUpdateAllNumbers() override { calls.push_back(std::wstring(L"requestUpdateAllNumbers")); }
    void setUpdateWord(const std::wstring& word) override {
        calls.push_back(std::wstring(L"setUpdateWord") + L"|" + word);
    }
    // Answers in two ways, by the return value and by the out parameter, and the table checks both
    // in one result string.
    bool getNumberOfUntrainedWords(int32_t& count) override {
        calls.push_back(std::wstring(L"getNumberOfUntrainedWords") + L"|" + std::wstring(L"out"));
        count = 4037;
        return true;
    }
    bool hasUntrainedWords() override {
        calls.push_back(std::wstring(L"hasUntrainedWords"));
        return false;
    }
    bool isTemplateExtensionUnchanged() override {
        calls.push_back(std::wstring(L"isTemplateExtensionUnchanged"));
        return true;
    }
    bool saveTemplateExtension() override {
        calls.push_back(std::wstring(L"saveTemplateExtension"));
        return false;
    }
    bool trainUntrainedWords() override {
        calls.push_back(std::wstring(L"trainUntrainedWords"));
        return true;
    }
    bool reservedQuery(uint32_t value) override {
        calls.push_back(std::wstring(L"reservedQuery") + L"|" + std::to_wstring(value));
        return false;
    }
    bool trainWord(const std::wstring& word) override {
        calls.push_back(std::wstring(L"trainWord") + L"|" + word);
        return true;
    }
    bool trainAllNumbers() override {
        calls.push_back(std::wstring(L"trainAllNumbers"));
        return false;
    }
    int32_t abortTraining() override {
        calls.push_back(std::wstring(L"abortTraining"));
        return -1045;
    }
    int32_t deleteEmbeddedTrainingFile() override {
        calls.push_back(std::wstring(L"deleteEmbeddedTrainingFile"));
        return -1046;
    }
    int32_t appendEmbeddedTrainingPhrase(const std::vector<std::wstring>& words) override {
        calls.push_back(std::wstring(L"appendEmbeddedTrainingPhrase") + L"|" + join(words));
        return -1047;
    }
    int32_t buildEmbeddedTrainingPrompts() override {
        calls.push_back(std::wstring(L"buildEmbeddedTrainingPrompts"));
        return -1048;
    }
    bool isTrainingActive() override {
        calls.push_back(std::wstring(L"isTrainingActive"));
        return true;
    }
    void inactivateRecognition() override { calls.push_back(std::wstring(L"inactivateRecognition")); }
    // The four numbers are recorded in parameter order. The table passes 510, 511, -512 and -513,
    // so exchanging two of them would change the text.
    bool startRecognition(RecogGrammarId grammar, RecogGrammarNode startNode, int32_t startMode,
                          int32_t restartFrame, const std::vector<std::wstring>& hints) override {
        calls.push_back(std::wstring(L"startRecognition") + L"|" + std::to_wstring(grammar) + L"|" +
                        std::to_wstring(startNode) + L"|" + std::to_wstring(startMode) + L"|" +
                        std::to_wstring(restartFrame) + L"|" + join(hints));
        return true;
    }
    bool updateHint(RecogGrammarNode startNode, int32_t restartFrame,
                    const std::vector<std::wstring>& hints) override {
        calls.push_back(std::wstring(L"updateHint") + L"|" + std::to_wstring(startNode) + L"|" +
                        std::to_wstring(restartFrame) + L"|" + join(hints));
        return false;
    }
    bool startRecognitionPhrase(RecogGrammarId grammar, RecogGrammarNode startNode,
                                RecogGrammarNode stopNode) override {
        calls.push_back(std::wstring(L"startRecognitionPhrase") + L"|" + std::to_wstring(grammar) + L"|" +
                        std::to_wstring(startNode) + L"|" + std::to_wstring(stopNode));
        return true;
    }
    void stopRecognition() override { calls.push_back(std::wstring(L"stopRecognition")); }
    bool isRecognitionInactive() override {
        calls.push_back(std::wstring(L"isRecognitionInactive"));
        return true;
    }
    void noiseSampleDone(bool success) override {
        calls.push_back(std::wstring(L"noiseSampleDone") + L"|" + std::wstring(success ? L"true" : L"false"));
    }
    // Two neighbouring bools are easily swapped; the table calls this with true and false so that
    // an exchange shows as "false|true".
    void trainingDone(bool success, bool update) override {
        calls.push_back(std::wstring(L"trainingDone") + L"|" + std::wstring(success ? L"true" : L"false") +
                        L"|" + std::wstring(update ? L"true" : L"false"));
    }
    // The variable arguments are not read. The table has no row for this slot, and the
    // diagnostic-event test runs without an implementation.
    int32_t ciaReportEvent(int32_t, ...) override {
        calls.push_back(L"ciaReportEvent");
        return 0;
    }
    int32_t suspendAdaptation() override {
        calls.push_back(std::wstring(L"suspendAdaptation"));
        return -1059;
    }
    int32_t resumeAdaptation() override {
        calls.push_back(std::wstring(L"resumeAdaptation"));
        return -1060;
    }
    void disableResourceMonitoring() override { calls.push_back(std::wstring(L"disableResourceMonitoring")); }
    void enableResourceMonitoring() override { calls.push_back(std::wstring(L"enableResourceMonitoring")); }
    void setRecognitionSuppressed(bool suppressed) override {
        calls.push_back(std::wstring(L"setRecognitionSuppressed") + L"|" +
                        std::wstring(suppressed ? L"true" : L"false"));
    }
    bool isRecognitionSuppressed() override {
        calls.push_back(std::wstring(L"isRecognitionSuppressed"));
        return false;
    }
    bool setReadyAfterTrainingFlag(bool flag) override {
        calls.push_back(std::wstring(L"setReadyAfterTrainingFlag") + L"|" +
                        std::wstring(flag ? L"true" : L"false"));
        return true;
    }
    bool getReadyAfterTrainingFlag() override {
        calls.push_back(std::wstring(L"getReadyAfterTrainingFlag"));
        return false;
    }
    int32_t setConfidenceScoreOffset(float offset) override {
        // Printed with six decimals. The table passes 0.25, which a float holds exactly, so the
        // text is "0.250000" without rounding.
        calls.push_back(std::wstring(L"setConfidenceScoreOffset") + L"|" + std::to_wstring(offset));
        return -1067;
    }
    void setSpokenLanguage() override { calls.push_back(std::wstring(L"setSpokenLanguage")); }
    void notifyCallbacks(const RecognitionEvent& event) override {
        // Type and text are joined without a separator, which is why the expected record ends in
        // "10t".
        calls.push_back(std::wstring(L"notifyCallbacks") + L"|" + std::to_wstring(event.type) + event.text);
    }
    int32_t setAgcEnabled(bool enabled) override {
        calls.push_back(std::wstring(L"setAgcEnabled") + L"|" + std::wstring(enabled ? L"true" : L"false"));
        return -1070;
    }
    int32_t setAdaptationEnabled(bool enabled) override {
        calls.push_back(std::wstring(L"setAdaptationEnabled") + L"|" +
                        std::wstring(enabled ? L"true" : L"false"));
        return -1071;
    }
    bool updateVocabularyModels() override {
        calls.push_back(std::wstring(L"updateVocabularyModels"));
        return true;
    }
    bool setModelsChangedFlag(bool flag) override {
        calls.push_back(std::wstring(L"setModelsChangedFlag") + L"|" +
                        std::wstring(flag ? L"true" : L"false"));
        // Returns its argument, where most bool slots return a constant. The table calls it with
        // true and so expects true.
        return flag;
    }
    int32_t endOfTask() override {
        calls.push_back(std::wstring(L"endOfTask"));
        return -1074;
    }
};

// One row of the table. The call returns its result as text so that void, bool, integer and
// out-parameter slots can share one type and one comparison.
struct Slot {
    // Has to equal the proxy's method name: the expected trace lines are built from it, and both
    // TRACED and the exceptions in the no-implementation test are matched against it.
    const char* name;
    // Takes the interface, not the proxy class, so the call goes through virtual dispatch as it
    // does for the service's users.
    std::function<std::string(RecognizerServiceV1&)> call;
    // The single entry expected in the implementation's calls, with the arguments in order and
    // separated by bars.
    std::wstring record;
    // Empty for void slots, decimal digits for integers, "true" or "false" for bools. "+out" is
    // appended when the out value arrived and "-out" when it did not.
    std::string result;
};

// Every slot but the destructor, shutdown (4) and ciaReportEvent (58), in slot order.
const std::vector<Slot>& forwardedSlots() {
    // Built on the first call and shared by both tests that walk it. The lambdas capture nothing,
    // so the rows can be reused with other proxies.
    static const std::vector<Slot> slots = {
        {"registerCallback",
         [](RecognizerServiceV1& p) {
             p.registerCallback(g_callback);
             // A void slot yields an empty string, which lets the test compare results without a
             // special case.
             return std::string();
         },
         L"registerCallback|callback", ""},
        {"unregisterCallback",
         [](RecognizerServiceV1& p) {
             p.unregisterCallback(g_callback);
             return std::string();
         },
         L"unregisterCallback|callback", ""},
        {"initialize",
         [](RecognizerServiceV1& p) {
             p.initialize();
             return std::string();
         },
         L"initialize", ""},
        {"getRecognitionDelay",
         [](RecognizerServiceV1& p) {
             const auto r = p.getRecognitionDelay();
             return std::to_string(r);
         },
         L"getRecognitionDelay", "-1005"},
        {"setOperator",
         [](RecognizerServiceV1& p) {
             // Argument values are the slot's number times ten plus the argument's position: slot
             // 6 gets "w60", slot 21 gets 210 and "w211". An argument turning up in the wrong row
             // can be traced back by its number.
             p.setOperator(L"w60", true);
             return std::string();
         },
         L"setOperator|w60|true", ""},
        {"isAvailable",
         [](RecognizerServiceV1& p) {
             const bool r = p.isAvailable();
             return std::string(r ? "true" : "false");
         },
         L"isAvailable", "true"},
        {"deleteTemplates",
         [](RecognizerServiceV1& p) {
             p.deleteTemplates();
             return std::string();
         },
         L"deleteTemplates", ""},
        {"loadUserTemplates",
         [](RecognizerServiceV1& p) {
             const bool r = p.loadUserTemplates();
             return std::string(r ? "true" : "false");
         },
         L"loadUserTemplates", "true"},
        {"setOperNeedsTemplateDownload",
         [](RecognizerServiceV1& p) {
             // Passes false, while most other flags in the table are true, so a proxy that
             // forwarded a constant true would fail here.
             p.setOperNeedsTemplateDownload(false);
             return std::string();
         },
         L"setOperNeedsTemplateDownload|false", ""},
        {"getOperNeedsTemplateDownload",
         [](RecognizerServiceV1& p) {
             const bool r = p.getOperNeedsTemplateDownload();
             return std::string(r ? "true" : "false");
         },
         L"getOperNeedsTemplateDownload", "true"},
        {"isTemplateSendFlagged",
         [](RecognizerServiceV1& p) {
             const bool r = p.isTemplateSendFlagged();
             return std::string(r ? "true" : "false");
         },
         L"isTemplateSendFlagged", "false"},
        {"clearAllGrammars",
         [](RecognizerServiceV1& p) {
             p.clearAllGrammars();
             return std::string();
         },
         L"clearAllGrammars", ""},
        {"clearVocabulary",
         [](RecognizerServiceV1& p) {
             p.clearVocabulary();
             return std::string();
         },
         L"clearVocabulary", ""},
        {"replaceVocabulary",
         [](RecognizerServiceV1& p) {
             p.replaceVocabulary(g_words);
             return std::string();
         },
         L"replaceVocabulary|a,b/b", ""},
        {"addVocabularyWord",
         [](RecognizerServiceV1& p) {
             const bool r = p.addVocabularyWord(L"w160", true);
             return std::string(r ? "true" : "false");
         },
         L"addVocabularyWord|w160|true", "false"},
        {"addVocabularyWords",
         [](RecognizerServiceV1& p) {
             const auto r = p.addVocabularyWords(g_words);
             return std::to_string(r);
         },
         L"addVocabularyWords|a,b/b", "-1017"},
        {"isVocabWordEnabled",
         [](RecognizerServiceV1& p) {
             const bool r = p.isVocabWordEnabled(L"w180");
             return std::string(r ? "true" : "false");
         },
         L"isVocabWordEnabled|w180", "false"},
        {"getVocabularyTimestamp",
         [](RecognizerServiceV1& p) {
             const auto r = p.getVocabularyTimestamp();
             return std::to_string(r);
         },
         L"getVocabularyTimestamp", "2019"},
        {"clearControlWords",
         [](RecognizerServiceV1& p) {
             p.clearControlWords();
             return std::string();
         },
         L"clearControlWords", ""},
        {"setControlWord",
         [](RecognizerServiceV1& p) {
             p.setControlWord(210u, L"w211");
             return std::string();
         },
         L"setControlWord|210|w211", ""},
        {"getVocabulary",
         [](RecognizerServiceV1& p) {
             // Starts empty, so finding "s22" afterwards proves that the implementation wrote into
             // this very set.
             std::set<std::wstring> out;
             p.getVocabulary(out);
             return std::string() + (out.count(L"s22") ? "+out" : "-out");
         },
         L"getVocabulary|out", "+out"},
        {"createGrammar",
         [](RecognizerServiceV1& p) {
             const auto r = p.createGrammar();
             return std::to_string(r);
         },
         L"createGrammar", "2023"},
        {"referenceGrammar",
         [](RecognizerServiceV1& p) {
             const bool r = p.referenceGrammar(240u);
             return std::string(r ? "true" : "false");
         },
         L"referenceGrammar|240", "false"},
        {"createGrammarNode",
         [](RecognizerServiceV1& p) {
             // Zero differs from the 20505 the implementation assigns, so a reference that was not
             // passed on gives "-out".
             RecogGrammarNode out = 0;
             p.createGrammarNode(250u, out);
             return std::string() + (out == 20505 ? "+out" : "-out");
         },
         L"createGrammarNode|250|out", "+out"},
        {"createGrammarLink",
         [](RecognizerServiceV1& p) {
             RecogGrammarLink out = 0;
             // Three unsigned ids, a word and a negative number, 260 to 264 by position, show both
             // the order of the arguments and that the sign survives.
             p.createGrammarLink(260u, 261u, 262u, L"w263", -264, out);
             return std::string() + (out == 20506 ? "+out" : "-out");
         },
         L"createGrammarLink|260|261|262|w263|-264|out", "+out"},
        {"clearGrammar",
         [](RecognizerServiceV1& p) {
             p.clearGrammar(270u);
             return std::string();
         },
         L"clearGrammar|270", ""},
        {"getGrammarMemorySize",
         [](RecognizerServiceV1& p) {
             const auto r = p.getGrammarMemorySize(280u);
             return std::to_string(r);
         },
         L"getGrammarMemorySize|280", "2028"},
        {"startNoiseSample",
         [](RecognizerServiceV1& p) {
             const bool r = p.startNoiseSample();
             return std::string(r ? "true" : "false");
         },
         L"startNoiseSample", "true"},
        {"abortNoiseSample",
         [](RecognizerServiceV1& p) {
             const auto r = p.abortNoiseSample();
             return std::to_string(r);
         },
         L"abortNoiseSample", "-1030"},
        {"prepareOperator",
         [](RecognizerServiceV1& p) {
             const bool r = p.prepareOperator();
             return std::string(r ? "true" : "false");
         },
         L"prepareOperator", "true"},
        {"abortOperatorPreparation",
         [](RecognizerServiceV1& p) {
             p.abortOperatorPreparation();
             return std::string();
         },
         L"abortOperatorPreparation", ""},
        {"isOperatorReady",
         [](RecognizerServiceV1& p) {
             const bool r = p.isOperatorReady();
             return std::string(r ? "true" : "false");
         },
         L"isOperatorReady", "true"},
        {"requestNoiseSample",
         [](RecognizerServiceV1& p) {
             p.requestNoiseSample();
             return std::string();
         },
         L"requestNoiseSample", ""},
        {"requestUpdateAllNumbers",
         [](RecognizerServiceV1& p) {
             p.requestUpdateAllNumbers();
             return std::string();
         },
         L"requestUpdateAllNumbers", ""},
        {"setUpdateWord",
         [](RecognizerServiceV1& p) {
             p.setUpdateWord(L"w360");
             return std::string();
         },
         L"setUpdateWord|w360", ""},
        {"getNumberOfUntrainedWords",
         [](RecognizerServiceV1& p) {
             int32_t out = 0;
             const bool r = p.getNumberOfUntrainedWords(out);
             // Combines both answers: "true+out" needs the return value and the count 4037 to
             // arrive. Losing the count alone would give "true-out".
             return std::string(r ? "true" : "false") + (out == 4037 ? "+out" : "-out");
         },
         L"getNumberOfUntrainedWords|out", "true+out"},
        {"hasUntrainedWords",
         [](RecognizerServiceV1& p) {
             const bool r = p.hasUntrainedWords();
             return std::string(r ? "true" : "false");
         },
         L"hasUntrainedWords", "false"},
        {"isTemplateExtensionUnchanged",
         [](RecognizerServiceV1& p) {
             const bool r = p.isTemplateExtensionUnchanged();
             return std::string(r ? "true" : "false");
         },
         L"isTemplateExtensionUnchanged", "true"},
        {"saveTemplateExtension",
         [](RecognizerServiceV1& p) {
             const bool r = p.saveTemplateExtension();
             return std::string(r ? "true" : "false");
         },
         L"saveTemplateExtension", "false"},
        {"trainUntrainedWords",
         [](RecognizerServiceV1& p) {
             const bool r = p.trainUntrainedWords();
             return std::string(r ? "true" : "false");
         },
         L"trainUntrainedWords", "true"},
        {"reservedQuery",
         [](RecognizerServiceV1& p) {
             const bool r = p.reservedQuery(420u);
             return std::string(r ? "true" : "false");
         },
         L"reservedQuery|420", "false"},
        {"trainWord",
         [](RecognizerServiceV1& p) {
             const bool r = p.trainWord(L"w430");
             return std::string(r ? "true" : "false");
         },
         L"trainWord|w430", "true"},
        {"trainAllNumbers",
         [](RecognizerServiceV1& p) {
             const bool r = p.trainAllNumbers();
             return std::string(r ? "true" : "false");
         },
         L"trainAllNumbers", "false"},
        {"abortTraining",
         [](RecognizerServiceV1& p) {
             const auto r = p.abortTraining();
             return std::to_string(r);
         },
         L"abortTraining", "-1045"},
        {"deleteEmbeddedTrainingFile",
         [](RecognizerServiceV1& p) {
             const auto r = p.deleteEmbeddedTrainingFile();
             return std::to_string(r);
         },
         L"deleteEmbeddedTrainingFile", "-1046"},
        {"appendEmbeddedTrainingPhrase",
         [](RecognizerServiceV1& p) {
             const auto r = p.appendEmbeddedTrainingPhrase(g_hints);
             // The words arrive as "h1,h2", which shows that both were passed and kept their
             // order.
             return std::to_string(r);
         },
         L"appendEmbeddedTrainingPhrase|h1,h2", "-1047"},
        {"buildEmbeddedTrainingPrompts",
         [](RecognizerServiceV1& p) {
             const auto r = p.buildEmbeddedTrainingPrompts();
             return std::to_string(r);
         },
         L"buildEmbeddedTrainingPrompts", "-1048"},
        {"isTrainingActive",
         [](RecognizerServiceV1& p) {
             const bool r = p.isTrainingActive();
             return std::string(r ? "true" : "false");
         },
         L"isTrainingActive", "true"},
        {"inactivateRecognition",
         [](RecognizerServiceV1& p) {
             p.inactivateRecognition();
             return std::string();
         },
         L"inactivateRecognition", ""},
        {"startRecognition",
         [](RecognizerServiceV1& p) {
             // Mixes unsigned ids with negative integers and a list, so a wrong order or a lost
             // sign shows in the recorded text.
             const bool r = p.startRecognition(510u, 511u, -512, -513, g_hints);
             return std::string(r ? "true" : "false");
         },
         L"startRecognition|510|511|-512|-513|h1,h2", "true"},
        {"updateHint",
         [](RecognizerServiceV1& p) {
             const bool r = p.updateHint(520u, -521, g_hints);
             return std::string(r ? "true" : "false");
         },
         L"updateHint|520|-521|h1,h2", "false"},
        {"startRecognitionPhrase",
         [](RecognizerServiceV1& p) {
             const bool r = p.startRecognitionPhrase(530u, 531u, 532u);
             return std::string(r ? "true" : "false");
         },
         L"startRecognitionPhrase|530|531|532", "true"},
        {"stopRecognition",
         [](RecognizerServiceV1& p) {
             p.stopRecognition();
             return std::string();
         },
         L"stopRecognition", ""},
        {"isRecognitionInactive",
         [](RecognizerServiceV1& p) {
             const bool r = p.isRecognitionInactive();
             return std::string(r ? "true" : "false");
         },
         L"isRecognitionInactive", "true"},
        {"noiseSampleDone",
         [](RecognizerServiceV1& p) {
             p.noiseSampleDone(false);
             return std::string();
         },
         L"noiseSampleDone|false", ""},
        {"trainingDone",
         [](RecognizerServiceV1& p) {
             // Differing values, so exchanging the two flags would not go unnoticed.
             p.trainingDone(true, false);
             return std::string();
         },
         L"trainingDone|true|false", ""},
        {"suspendAdaptation",
         [](RecognizerServiceV1& p) {
             const auto r = p.suspendAdaptation();
             return std::to_string(r);
         },
         L"suspendAdaptation", "-1059"},
        {"resumeAdaptation",
         [](RecognizerServiceV1& p) {
             const auto r = p.resumeAdaptation();
             return std::to_string(r);
         },
         L"resumeAdaptation", "-1060"},
        {"disableResourceMonitoring",
         [](RecognizerServiceV1& p) {
             p.disableResourceMonitoring();
             return std::string();
         },
         L"disableResourceMonitoring", ""},
        {"enableResourceMonitoring",
         [](RecognizerServiceV1& p) {
             p.enableResourceMonitoring();
             return std::string();
         },
         L"enableResourceMonitoring", ""},
        {"setRecognitionSuppressed",
         [](RecognizerServiceV1& p) {
             p.setRecognitionSuppressed(true);
             return std::string();
         },
         L"setRecognitionSuppressed|true", ""},
        {"isRecognitionSuppressed",
         [](RecognizerServiceV1& p) {
             const bool r = p.isRecognitionSuppressed();
             return std::string(r ? "true" : "false");
         },
         L"isRecognitionSuppressed", "false"},
        {"setReadyAfterTrainingFlag",
         [](RecognizerServiceV1& p) {
             const bool r = p.setReadyAfterTrainingFlag(true);
             return std::string(r ? "true" : "false");
         },
         L"setReadyAfterTrainingFlag|true", "true"},
        {"getReadyAfterTrainingFlag",
         [](RecognizerServiceV1& p) {
             const bool r = p.getReadyAfterTrainingFlag();
             return std::string(r ? "true" : "false");
         },
         L"getReadyAfterTrainingFlag", "false"},
        {"setConfidenceScoreOffset",
         [](RecognizerServiceV1& p) {
             const auto r = p.setConfidenceScoreOffset(0.25f);
             return std::to_string(r);
         },
         L"setConfidenceScoreOffset|0.250000", "-1067"},
        {"setSpokenLanguage",
         [](RecognizerServiceV1& p) {
             p.setSpokenLanguage();
             return std::string();
         },
         L"setSpokenLanguage", ""},
        {"notifyCallbacks",
         [](RecognizerServiceV1& p) {
             // The event is recorded by type and text only; its other fields are not compared.
             p.notifyCallbacks(g_event);
             return std::string();
         },
         L"notifyCallbacks|10t", ""},
        {"setAgcEnabled",
         [](RecognizerServiceV1& p) {
             const auto r = p.setAgcEnabled(false);
             return std::to_string(r);
         },
         L"setAgcEnabled|false", "-1070"},
        {"setAdaptationEnabled",
         [](RecognizerServiceV1& p) {
             const auto r = p.setAdaptationEnabled(true);
             return std::to_string(r);
         },
         L"setAdaptationEnabled|true", "-1071"},
        {"updateVocabularyModels",
         [](RecognizerServiceV1& p) {
             const bool r = p.updateVocabularyModels();
             return std::string(r ? "true" : "false");
         },
         L"updateVocabularyModels", "true"},
        {"setModelsChangedFlag",
         [](RecognizerServiceV1& p) {
             const bool r = p.setModelsChangedFlag(true);
             return std::string(r ? "true" : "false");
         },
         L"setModelsChangedFlag|true", "true"},
        {"endOfTask",
         [](RecognizerServiceV1& p) {
             // With an implementation loaded its own -1074 comes back. The proxy's
             // END_OF_TASK_FAILED is expected only when there is none.
             const auto r = p.endOfTask();
             return std::to_string(r);
         },
         L"endOfTask", "-1074"},
    };
    return slots;
}

// The slots for which the proxy writes an entry and an exit line at debug level. The other rows
// have to leave the log empty, so giving a further slot a trace means adding its name here.
// shutdown() traces as well but is not a row of the table.
const std::set<std::string> TRACED = {"initialize", "deleteTemplates", "loadUserTemplates",
                                      "clearAllGrammars", "clearVocabulary"};

// Member order matters: log, lifecycle and made are constructed before the proxy and destroyed
// after it. An implementation still held when the fixture ends can therefore write its last
// lifecycle entries into a live vector.
struct ProxyFixture {
    std::shared_ptr<testsupport::CapturingLogger> log = std::make_shared<testsupport::CapturingLogger>();
    std::vector<std::wstring> lifecycle;
    // Non-owning pointers in order of creation. An entry dangles once the proxy has let go of that
    // implementation; the size stays usable as a count.
    std::vector<RecordingImplementation*> made;
    // The factory captures this, so the fixture must not be moved. Its two parameters are ignored.
    RecognizerServiceImplProxy proxy{log, nullptr, nullptr, [this](auto, auto) {
                                         // Numbers start at 1: made is still empty at the first
                                         // load, so that object logs "construct 1" and the next
                                         // one "construct 2".
                                         auto implementation = std::make_unique<RecordingImplementation>(
                                             lifecycle, static_cast<int>(made.size()) + 1);
                                         // Taken before the return hands ownership to the proxy,
                                         // since the proxy gives the test no access to the object.
                                         made.push_back(implementation.get());
                                         return implementation;
                                     }};
};

TEST(RecognizerProxy, EverySlotIsForwardedWithItsArgumentsAndResultUnchanged) {
    ProxyFixture f;
    // Kind 0 is the kind that goes through the factory; the next line makes sure exactly one
    // object came of it.
    f.proxy.loadRecognizer(0);
    ASSERT_EQ(1u, f.made.size());
    // The slots are numbered up to 74 after the destructor, and leaving out shutdown and
    // ciaReportEvent makes 72. A row lost or added by mistake stops the test here.
    ASSERT_EQ(72u, forwardedSlots().size());
    for (const Slot& slot : forwardedSlots()) {
        // Both the calls and the log are emptied before a row, so what is found afterwards belongs
        // to this slot alone.
        f.made[0]->calls.clear();
        f.log->takeLines();
        const std::string result = slot.call(f.proxy);
        // Compares the whole list, so a slot that is forwarded twice, or that calls a second
        // operation on the way, fails too.
        EXPECT_EQ(std::vector<std::wstring>{slot.record}, f.made[0]->calls) << slot.name;
        EXPECT_EQ(slot.result, result) << slot.name;
        // For initialize this gives "> RecognizerServiceImplProxy::initialize()" on entry and the
        // same text after "< " on exit.
        const std::wstring trace =
            L"RecognizerServiceImplProxy::" + DidaruzuDovodoro::OSIL::widen(slot.name) + L"()";
        const std::vector<testsupport::LogLine> traced = {{LOG_LEVEL_DEBUG, L"> " + trace},
                                                          {LOG_LEVEL_DEBUG, L"< " + trace}};
        // Compares the full log and not just a search for the trace: a slot outside TRACED may not
        // write a line at any level.
        EXPECT_EQ(TRACED.count(slot.name) ? traced : std::vector<testsupport::LogLine>{}, f.log->records())
            << slot.name;
    }
}

TEST(RecognizerProxy, WithoutAnImplementationEverySlotLogsAndThrowsButTheEndOfATaskAndAnUnregistering) {
    // Before any load, after loading a kind without implementation, after shutdown.
    const std::vector<std::function<void(RecognizerServiceImplProxy&)>> states = {
        [](RecognizerServiceImplProxy&) {},
        [](RecognizerServiceImplProxy& p) { p.loadRecognizer(1); },
        [](RecognizerServiceImplProxy& p) {
            // Loads first, so this state shows that a proxy emptied by shutdown() behaves like one
            // that never had an implementation.
            p.loadRecognizer(0);
            p.shutdown();
        },
    };
    for (size_t state = 0; state < states.size(); ++state) {
        // A new fixture per state, so nothing loaded or logged in one state reaches the next.
        ProxyFixture f;
        states[state](f.proxy);
        // Stops the test if a state left an implementation behind, since the checks below would
        // then say nothing about an empty proxy.
        ASSERT_FALSE(f.proxy.hasImplementation());
        for (const Slot& slot : forwardedSlots()) {
            // Without this the count of ERROR lines below would add up over the slots instead of
            // being one per call.
            f.log->takeLines();
            // The end of a task and the unregistering of a callback, called from a task's or the
            // runner's stop, have nothing to undo: they are only logged.
            const std::string name = slot.name;
            const bool throws = name != "endOfTask" && name != "unregisterCallback";
            try {
                const std::string result = slot.call(f.proxy);
                if (throws) {
                    // Reached when a call that should have thrown returned. The failure is not
                    // fatal, so the remaining slots are still checked and reported in the same
                    // run.
                    ADD_FAILURE() << slot.name << " did not throw in state " << state;
                } else if (name == "endOfTask") {
                    // A missing implementation is told to this caller by a result code instead of
                    // an exception. unregisterCallback has no result, so for it the log line is
                    // the one sign.
                    EXPECT_EQ(std::to_string(RecognizerServiceImplProxy::END_OF_TASK_FAILED), result);
                }
            } catch (const std::runtime_error& e) {
                // Other exception types are not caught here and would end the test as a failure,
                // so the type is checked along with the message.
                EXPECT_TRUE(throws) << slot.name;
                EXPECT_STREQ(RecognizerServiceImplProxy::NO_IMPLEMENTATION, e.what());
            }
            const auto level = throws ? LOG_LEVEL_ERROR : LOG_LEVEL_INFO;
            // Exactly one ERROR line for a throwing slot and none for the two tolerant ones, which
            // write the same text at INFO. Anything that watches the log for errors stays quiet
            // when a task ends.
            EXPECT_EQ(throws ? 1u : 0u, f.log->texts(LOG_LEVEL_ERROR).size()) << slot.name;
            EXPECT_TRUE(f.log->has(level, L"No recognizer service object found in the recognizer proxy"))
                << slot.name;
        }
    }
    // Without a logger it throws all the same.
    RecognizerServiceImplProxy quiet(nullptr, nullptr, nullptr);
    // The missing logger must not get in the way: the caller still gets the runtime_error and not
    // a null access.
    EXPECT_THROW(quiet.isAvailable(), std::runtime_error);
}

TEST(RecognizerProxy, DiagnosticEventsAreAnsweredFromTheTableWithTheirValues) {
    // What the reporting function received: the event id the proxy looked up and the two variable
    // arguments it passed on.
    struct Reported {
        uint16_t id;
        int first;
        int second;
    };
    std::vector<Reported> reported;
    int answer = 0;
    // The fifth constructor argument receives the looked-up id and the caller's arguments as a
    // va_list. No implementation is loaded, so an answer has to come from the proxy itself.
    RecognizerServiceImplProxy proxy(nullptr, nullptr, nullptr, nullptr, [&](uint16_t id, va_list values) {
        // Reads two ints in the order they were passed. Count and types have to match the calls
        // below, as a va_list carries neither.
        const int first = va_arg(values, int);
        const int second = va_arg(values, int);
        reported.push_back({id, first, second});
        // Captured by reference, so the value set just before a call is the one returned from it.
        return answer;
    });
    // The expected id for each index. The ids are not consecutive and not in rising order (13
    // gives 0x0534, 14 gives 0x051F), so they cannot be computed from the index and are written
    // out.
    const std::vector<std::pair<int32_t, uint16_t>> table = {
        {0, 0x0502},  {1, 0x0503},  {2, 0x0504},  {3, 0x0508},  {4, 0x0513},  {5, 0x052A},  {6, 0x052B},
        {7, 0x052C},  {8, 0x052D},  {9, 0x052E},  {10, 0x0530}, {11, 0x0531}, {12, 0x0532}, {13, 0x0534},
        {14, 0x051F}, {15, 0x0533}, {16, 0x0535}, {17, 0x0528}, {18, 0x0901},
    };
    for (const auto& [index, id] : table) {
        reported.clear();
        // Alternates between 0 and 1, so a proxy that returned a constant would fail on every
        // second row.
        answer = index % 2;
        // For index 5 the reporter answers 1 and receives id 0x052A with the values 15 and -7. The
        // first value changes with the index, so arguments left over from an earlier call would be
        // noticed.
        EXPECT_EQ(index % 2, proxy.ciaReportEvent(index, index * 3, -7)) << index;
        ASSERT_EQ(1u, reported.size()) << index;
        EXPECT_EQ(id, reported[0].id) << index;
        EXPECT_EQ(index * 3, reported[0].first) << index;
        EXPECT_EQ(-7, reported[0].second) << index;
    }
    // The last row's report is still held, and the emptiness check below needs a clean start.
    reported.clear();
    // Index 19 is just past the last entry and -1 just before the first. Both return 1 without
    // reaching the reporter; its answer is 0 at this point, after index 18, so the 1 is the
    // proxy's own.
    EXPECT_EQ(1, proxy.ciaReportEvent(19, 1, 2));
    EXPECT_EQ(1, proxy.ciaReportEvent(-1, 1, 2));
    EXPECT_TRUE(reported.empty());
}

// The old implementation has to be gone completely before the next is constructed, so two of them
// never exist side by side during a reload.
TEST(RecognizerProxy, ReloadShutsTheOldImplementationDownAndDestroysItBeforeTheNewOne) {
    ProxyFixture f;
    f.proxy.loadRecognizer(0);
    f.proxy.loadRecognizer(0);
    // "construct 2" comes last: shutdown and destruction of the first object both happen before
    // the factory is called again.
    EXPECT_EQ((std::vector<std::wstring>{L"construct 1", L"shutdown 1", L"destroy 1", L"construct 2"}),
              f.lifecycle);
    ASSERT_EQ(2u, f.made.size());
    // Loading does not initialize. The new implementation has received no call, so whoever reloads
    // has to call initialize() on the proxy afterwards.
    EXPECT_EQ(std::vector<std::wstring>{}, f.made[1]->calls);
    f.proxy.shutdown();
    // shutdown() on the proxy also destroys the implementation; it does not merely pass the call
    // on.
    EXPECT_EQ(L"destroy 2", f.lifecycle.back());
    // A second shutdown finds nothing and only traces.
    f.log->takeLines();
    EXPECT_NO_THROW(f.proxy.shutdown());
    for (const testsupport::LogLine& line : f.log->records())
        EXPECT_EQ(LOG_LEVEL_DEBUG, line.level) << line.text;
    // Confirms that something was logged, as the loop above would also pass on an empty log.
    EXPECT_TRUE(f.log->has(LOG_LEVEL_DEBUG, L"> RecognizerServiceImplProxy::shutdown()"));
}

TEST(RecognizerProxy, AThrowingShutdownKeepsTheImplementationUntilTheDestructorLogsAndDestroysIt) {
    // Declared outside the inner scope, as is the log, so both can be read after the proxy's
    // destructor has run and the implementation has written its last entry.
    std::vector<std::wstring> lifecycle;
    auto log = std::make_shared<testsupport::CapturingLogger>();
    {
        RecognizerServiceImplProxy proxy(log, nullptr, nullptr, [&](auto, auto) {
            auto implementation = std::make_unique<RecordingImplementation>(lifecycle, 1);
            // Set inside the factory, because ownership passes to the proxy with the return.
            implementation->throwOnShutdown = true;
            return implementation;
        });
        proxy.loadRecognizer(0);
        // The exception reaches the caller instead of being swallowed, and the next line shows
        // that the implementation is still held.
        EXPECT_THROW(proxy.shutdown(), std::runtime_error);
        EXPECT_TRUE(proxy.hasImplementation());
        // The exit line is written although the call ended by an exception, so the trace lines
        // stay paired.
        EXPECT_TRUE(log->has(LOG_LEVEL_DEBUG, L"< RecognizerServiceImplProxy::shutdown()"));
    }
    EXPECT_TRUE(log->has(LOG_LEVEL_INFO, L"In RecognizerServiceImplProxy::~RecognizerServiceImplProxy()"));
    // The flag is still set, so the shutdown fails again during destruction. There the exception
    // is caught and logged, since one leaving a destructor would terminate the program.
    EXPECT_TRUE(log->has(LOG_LEVEL_WARN,
                         L"Caught an unexpected exception in the RecognizerServiceImplProxy destructor"));
    // The failed shutdown does not keep the object alive: it is destroyed together with the proxy.
    EXPECT_EQ(L"destroy 1", lifecycle.back());
}

// The module's shutdown unloads the recognizer while the voice client's thread may be inside a
// call (its start-up adding the task's words): the implementation is shut down and destroyed only
// once that call has ended; the call ends after the proxy has let go of the implementation.
TEST(RecognizerProxy, AnUnloadWaitsForTheCallRunningOnTheImplementation) {
    // An implementation whose addVocabularyWord stays inside the call until the proxy has let go
    // of it, which fixes the overlap of call and unload without sleeps.
    struct BlockingImplementation : RecordingImplementation {
        BlockingImplementation(std::vector<std::wstring>& lifecycle, RecognizerServiceImplProxy*& proxy)
            : RecordingImplementation(lifecycle, 1), proxy(proxy) {}
        bool addVocabularyWord(const std::wstring&, bool) override {
            // Tells the test that the call is now inside the implementation. A promise can be set
            // once, so this object supports a single call.
            entered.set_value();
            // Ends once the proxy no longer reports an implementation. The proxy thus has to clear
            // its pointer first and wait for the call afterwards; in the opposite order both
            // threads would wait for each other and the test would hang.
            while (proxy->hasImplementation())
                std::this_thread::yield();
            // Pushed from the caller's thread, while shutdown and destruction push from the
            // unloading one. The list has no lock of its own and relies on the proxy keeping these
            // steps apart.
            lifecycle.push_back(L"call ends");
            return true;
        }
        // A reference to the test's pointer variable, because the factory is written before the
        // proxy's address can be taken.
        RecognizerServiceImplProxy*& proxy;
        std::promise<void> entered;
    };
    std::vector<std::wstring> lifecycle;
    RecognizerServiceImplProxy* proxyAddress = nullptr;
    BlockingImplementation* made = nullptr;
    RecognizerServiceImplProxy proxy(
        std::make_shared<testsupport::CapturingLogger>(), nullptr, nullptr, [&](auto, auto) {
            auto implementation = std::make_unique<BlockingImplementation>(lifecycle, proxyAddress);
            // Kept for reaching the promise. Not to be used after the unload, which destroys the
            // object.
            made = implementation.get();
            return implementation;
        });
    // Has to come before the load, so that the implementation finds a valid address when its call
    // begins to poll.
    proxyAddress = &proxy;
    proxy.loadRecognizer(0);
    ASSERT_NE(made, nullptr);
    // Taken before the thread starts and while the object certainly exists.
    std::future<void> entered = made->entered.get_future();
    // Written by the caller's thread and read after join(), which orders the two accesses, so a
    // plain bool is enough.
    bool added = false;
    std::thread caller([&] { added = proxy.addVocabularyWord(L"ready", false); });
    // Without this wait the unload could come first. The call would then throw in the thread, and
    // an exception leaving a thread's function terminates the program.
    entered.wait();
    // Returns only after the running call has ended, since shutdown and destruction have to follow
    // it.
    proxy.unloadRecognizer();
    caller.join();
    // The call that was running keeps its result: it returns true to its caller although the proxy
    // was emptied meanwhile.
    EXPECT_TRUE(added);
    // "call ends" stands before "shutdown 1", which is the point of the test: the implementation
    // is not shut down underneath a running call.
    EXPECT_EQ((std::vector<std::wstring>{L"construct 1", L"call ends", L"shutdown 1", L"destroy 1"}),
              lifecycle);
    // A call that starts after the unload is refused like one on a proxy that was never loaded.
    EXPECT_THROW(proxy.addVocabularyWord(L"ready", false), std::runtime_error);
}

// Uses no factory argument, so this test covers the real creation path that the others replace.
TEST(RecognizerProxy, KindZeroLoadsTheGreyFalconRecognizer) {
    auto log = std::make_shared<testsupport::CapturingLogger>();
    RecognizerServiceImplProxy proxy(log, nullptr, nullptr);
    proxy.loadRecognizer(0);
    EXPECT_TRUE(log->has(LOG_LEVEL_INFO, L"Loading the GreyFalcon recognizer"));
    // Shows that a real implementation answers. initialize() has not been called, so the delay and
    // the availability can be asked for right after loading.
    EXPECT_EQ(47, proxy.getRecognitionDelay());
    EXPECT_TRUE(proxy.isAvailable());
    // Unloads the real recognizer without it having been initialized, which must not throw.
    proxy.shutdown();
    EXPECT_FALSE(proxy.hasImplementation());
}

} // namespace
