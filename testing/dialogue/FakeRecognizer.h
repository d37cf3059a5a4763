// A recognizer that records every call and answers what the test set (false and 0 by default).
#pragma once

#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "lib_vextrel/recognit/RecognizerServiceV1.h"
#include "testing/dialogue/CallRecorder.h"

#include <atomic>
#include <set>
#include <string>
#include <vector>

namespace dialoguetest {

// Scripted answers are looked up by bare method name and are independent of the calls made: apart
// from the template-download flag, a setter does not change what a getter returns. Where a method
// records its arguments, the log entry is the name followed by those arguments, so a test has to
// match the full text there but set the result under the name alone.
class FakeRecognizer : public RecognizerServiceV1, public CallRecorder {
public:
    // The template-download flag is kept, as the states read back what they set.
    std::atomic<bool> operNeedsTemplateDownload{false};

    // The flag is appended as a digit: the name Ann with loadNow true is recorded as "setOperator
    // Ann 1".
    void setOperator(const std::wstring& name, bool loadNow) override {
        record("setOperator " + narrow(name) + (loadNow ? " 1" : " 0"));
    }
    void setOperNeedsTemplateDownload(bool needed) override {
        // The std::string is needed for the joining to compile, since two character pointers
        // cannot be added with +.
        record(std::string("setOperNeedsTemplateDownload ") + (needed ? "1" : "0"));
        operNeedsTemplateDownload = needed;
    }
    // The read is recorded as well, so it appears in the call log between the writes. The value is
    // the last one set, by the setter or directly through the public member.
    bool getOperNeedsTemplateDownload() override {
        record("getOperNeedsTemplateDownload");
        return operNeedsTemplateDownload;
    }
    // Succeeds unless the test sets another result, as the default here is 1 where the other
    // scripted answers in this class use 0. The word and flag are recorded first, for example
    // "addVocabularyWord yes 1".
    bool addVocabularyWord(const std::wstring& word, bool flag) override {
        record("addVocabularyWord " + narrow(word) + (flag ? " 1" : " 0"));
        return result("addVocabularyWord", 1) != 0;
    }
    // Returns false until a test sets a non-zero result for "trainWord". That one result covers
    // all words, so the answer cannot differ from word to word.
    bool trainWord(const std::wstring& word) override {
        record("trainWord " + narrow(word));
        return result("trainWord", 0) != 0;
    }
    void setUpdateWord(const std::wstring& word) override { record("setUpdateWord " + narrow(word)); }

    // The callback is not kept, so the recognizer raises no events through it; a test that needs
    // an event has to call its target directly.
    void registerCallback(std::shared_ptr<RecognizerServiceCallbackV1>) override {
        record("registerCallback");
    }
    void unregisterCallback(std::shared_ptr<RecognizerServiceCallbackV1>) override {
        record("unregisterCallback");
    }
    void initialize() override { record("initialize"); }
    void shutdown() override { record("shutdown"); }
    // Scripted results are converted to the return type of the method, so a test should choose
    // values that fit in it.
    int32_t getRecognitionDelay() override { return static_cast<int32_t>(answer("getRecognitionDelay", 0)); }
    bool isAvailable() override { return answer("isAvailable", 0) != 0; }
    void deleteTemplates() override { record("deleteTemplates"); }
    bool loadUserTemplates() override { return answer("loadUserTemplates", 0) != 0; }
    bool isTemplateSendFlagged() override { return answer("isTemplateSendFlagged", 0) != 0; }
    void clearAllGrammars() override { record("clearAllGrammars"); }
    void clearVocabulary() override { record("clearVocabulary"); }
    // The word list is not recorded or stored, so a later getVocabulary() does not give it back.
    void replaceVocabulary(const VocabularyWordList&) override { record("replaceVocabulary"); }
    // The returned number is the scripted one and does not follow the length of the list: five
    // words still give 0 by default.
    int32_t addVocabularyWords(const VocabularyWordList&) override {
        return static_cast<int32_t>(answer("addVocabularyWords", 0));
    }
    bool isVocabWordEnabled(const std::wstring&) override { return answer("isVocabWordEnabled", 0) != 0; }
    uint32_t getVocabularyTimestamp() override {
        return static_cast<uint32_t>(answer("getVocabularyTimestamp", 0));
    }
    void clearControlWords() override { record("clearControlWords"); }
    void setControlWord(uint32_t, const std::wstring&) override { record("setControlWord"); }
    // Leaves the caller's set as it was, neither filling nor emptying it.
    void getVocabulary(std::set<std::wstring>&) override { record("getVocabulary"); }
    // Each call returns the same id until the test changes the result, so grammars created one
    // after another are not distinct by default.
    RecogGrammarId createGrammar() override {
        return static_cast<RecogGrammarId>(answer("createGrammar", 0));
    }
    bool referenceGrammar(RecogGrammarId) override { return answer("referenceGrammar", 0) != 0; }
    // The node reference is not written, so the caller keeps whatever value it held before the
    // call. createGrammarLink() treats its link the same way.
    void createGrammarNode(RecogGrammarId, RecogGrammarNode&) override { record("createGrammarNode"); }
    void createGrammarLink(RecogGrammarId, RecogGrammarNode, RecogGrammarNode, const std::wstring&, int32_t,
                           RecogGrammarLink&) override {
        record("createGrammarLink");
    }
    void clearGrammar(RecogGrammarId) override { record("clearGrammar"); }
    uint32_t getGrammarMemorySize(RecogGrammarId) override {
        return static_cast<uint32_t>(answer("getGrammarMemorySize", 0));
    }
    // Only answers; no sample runs and nothing reports its end, so noiseSampleDone() is not called
    // from here.
    bool startNoiseSample() override { return answer("startNoiseSample", 0) != 0; }
    int32_t abortNoiseSample() override { return static_cast<int32_t>(answer("abortNoiseSample", 0)); }
    // Preparing does not make isOperatorReady() true; the test has to set that answer separately.
    bool prepareOperator() override { return answer("prepareOperator", 0) != 0; }
    void abortOperatorPreparation() override { record("abortOperatorPreparation"); }
    bool isOperatorReady() override { return answer("isOperatorReady", 0) != 0; }
    void requestNoiseSample() override { record("requestNoiseSample"); }
    void requestUpdateAllNumbers() override { record("requestUpdateAllNumbers"); }
    // The count getNumberOfUntrainedWords gives when its answer is true.
    std::atomic<int32_t> untrainedWords{0};
    bool getNumberOfUntrainedWords(int32_t& count) override {
        const bool known = answer("getNumberOfUntrainedWords", 0) != 0;
        // The count is written only when the answer is true, so on false the caller's variable
        // keeps its old value. With the result set to 1 and untrainedWords at 4, the caller gets
        // true and 4.
        if (known)
            count = untrainedWords;
        return known;
    }
    bool hasUntrainedWords() override { return answer("hasUntrainedWords", 0) != 0; }
    bool isTemplateExtensionUnchanged() override { return answer("isTemplateExtensionUnchanged", 0) != 0; }
    bool saveTemplateExtension() override { return answer("saveTemplateExtension", 0) != 0; }
    bool trainUntrainedWords() override { return answer("trainUntrainedWords", 0) != 0; }
    bool reservedQuery(uint32_t) override { return answer("reservedQuery", 0) != 0; }
    bool trainAllNumbers() override { return answer("trainAllNumbers", 0) != 0; }
    int32_t abortTraining() override { return static_cast<int32_t>(answer("abortTraining", 0)); }
    int32_t deleteEmbeddedTrainingFile() override {
        return static_cast<int32_t>(answer("deleteEmbeddedTrainingFile", 0));
    }
    // The phrase itself is not recorded, so a test can see that a phrase was appended but not
    // which words it held.
    int32_t appendEmbeddedTrainingPhrase(const std::vector<std::wstring>&) override {
        return static_cast<int32_t>(answer("appendEmbeddedTrainingPhrase", 0));
    }
    int32_t buildEmbeddedTrainingPrompts() override {
        return static_cast<int32_t>(answer("buildEmbeddedTrainingPrompts", 0));
    }
    bool isTrainingActive() override { return answer("isTrainingActive", 0) != 0; }
    void inactivateRecognition() override { record("inactivateRecognition"); }
    // Grammar, node and hints are ignored: the log shows that recognition was started, not with
    // what. Starting also leaves isRecognitionInactive() at its scripted answer.
    bool startRecognition(RecogGrammarId, RecogGrammarNode, int32_t, int32_t,
                          const std::vector<std::wstring>&) override {
        return answer("startRecognition", 0) != 0;
    }
    bool updateHint(RecogGrammarNode, int32_t, const std::vector<std::wstring>&) override {
        return answer("updateHint", 0) != 0;
    }
    bool startRecognitionPhrase(RecogGrammarId, RecogGrammarNode, RecogGrammarNode) override {
        return answer("startRecognitionPhrase", 0) != 0;
    }
    void stopRecognition() override { record("stopRecognition"); }
    bool isRecognitionInactive() override { return answer("isRecognitionInactive", 0) != 0; }
    void noiseSampleDone(bool) override { record("noiseSampleDone"); }
    void trainingDone(bool, bool) override { record("trainingDone"); }
    // The variable arguments are not read, so their number and types do not matter here.
    int32_t ciaReportEvent(int32_t, ...) override {
        return static_cast<int32_t>(answer("ciaReportEvent", 0));
    }
    int32_t suspendAdaptation() override { return static_cast<int32_t>(answer("suspendAdaptation", 0)); }
    int32_t resumeAdaptation() override { return static_cast<int32_t>(answer("resumeAdaptation", 0)); }
    void disableResourceMonitoring() override { record("disableResourceMonitoring"); }
    void enableResourceMonitoring() override { record("enableResourceMonitoring"); }
    // The value is not kept: isRecognitionSuppressed() goes on giving its scripted answer, and the
    // recorded call does not show which value was passed.
    void setRecognitionSuppressed(bool) override { record("setRecognitionSuppressed"); }
    bool isRecognitionSuppressed() override { return answer("isRecognitionSuppressed", 0) != 0; }
    bool setReadyAfterTrainingFlag(bool) override { return answer("setReadyAfterTrainingFlag", 0) != 0; }
    bool getReadyAfterTrainingFlag() override { return answer("getReadyAfterTrainingFlag", 0) != 0; }
    int32_t setConfidenceScoreOffset(float) override {
        return static_cast<int32_t>(answer("setConfidenceScoreOffset", 0));
    }
    void setSpokenLanguage() override { record("setSpokenLanguage"); }
    // The event stops here, as no registered callbacks are held to pass it on to.
    void notifyCallbacks(const RecognitionEvent&) override { record("notifyCallbacks"); }
    int32_t setAgcEnabled(bool) override { return static_cast<int32_t>(answer("setAgcEnabled", 0)); }
    int32_t setAdaptationEnabled(bool) override {
        return static_cast<int32_t>(answer("setAdaptationEnabled", 0));
    }
    bool updateVocabularyModels() override { return answer("updateVocabularyModels", 0) != 0; }
    // Returns the flag it was given, so a test cannot script this result by name.
    bool setModelsChangedFlag(bool flag) override {
        record(std::string("setModelsChangedFlag ") + (flag ? "1" : "0"));
        return flag;
    }
    int32_t endOfTask() override { return static_cast<int32_t>(answer("endOfTask", 0)); }

private:
    // Shortens the conversion for the recording methods above, which need narrow text for the log.
    static std::string narrow(const std::wstring& text) { return DidaruzuDovodoro::OSIL::narrow(text); }
};

} // namespace dialoguetest
