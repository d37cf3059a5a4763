// Recognizer control and judging on a built (not woken) task: the test thread drives the
// operations directly, with the dialog "main" entered at a chosen node. The judged line with its
// tail read back through the host's own decryption, the diagnostic events, the start refusals and
// restart points, wake-up listening, stops, hint moves, suppression, noise samples and the
// training-done callback.
#include "LoadableModules/TaskRunner/tests/tonewright_task_support.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "LoadableModules/TaskRunner/Tonewright/GilGuards.h"
#include "LoadableModules/TaskRunner/Tonewright/Runtime/VoiceApplication.h"
#include "Main/Utilities/Base64Utils.h"
#include "Main/Utilities/DataEncryptionServiceImpl.h"
#include "Main/Utilities/Encryptor.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace Tonewright {

// Reaches the task's recognizer operations and run fields.
struct RecognitionTestProbe {
    // A reference, not an owner: the probe must not outlive the task. The struct has no
    // constructor, so it is made with braces around the task.
    TonewrightTask& task;

    void judge(const RecognitionEvent& record, RecogDisposition disposition) {
        task.judge(record, disposition);
    }
    void startRecognizer() { task.startRecognizer(); }
    void startWakewordListening() { task.startWakewordListening(); }
    void stopRecognizer(bool stopOnly) { task.stopRecognizer(stopOnly); }
    // Takes the recognizer from the caller, while stopRecognizer looks the service up itself and
    // warns when there is none.
    void stopRecognizerIfRunning(RecognizerServiceV1& recognizer) {
        task.stopRecognizerIfRunning(recognizer);
    }
    void updateHint(const NodeInstance& node) { task.updateHint(node); }
    void setWakeupGrammarNodes(uint32_t grammar, uint32_t vextrel, uint32_t wakeup) {
        task.setWakeupGrammarNodes(grammar, vextrel, wakeup);
    }
    VoiceApplication& runtime() { return *task.m_voiceApplication; }
    RexEventQueue& queue() { return task.m_rexEventQueue; }

    // These accessors return references, so a test can both prepare a state and read the result.
    // They take no lock, which fits a task that is not woken and has no script thread changing the
    // same fields.
    uint32_t& startHandle() { return task.m_startGrammarHandle; }
    uint32_t& midHandle() { return task.m_midGrammarHandle; }
    uint32_t& wakewordHandle() { return task.m_wakewordGrammarHandle; }
    int32_t& forceRestart() { return task.m_forceRestart; }
    uint32_t& restartPoint() { return task.m_restartPoint; }
    bool& restartRequired() { return task.m_recognizerRestartRequired; }
    bool& firstContentWordSeen() { return task.m_firstContentWordSeen; }
    bool& rejectionLatch() { return task.m_rejectionLatch; }
    bool& discardLatch() { return task.m_discardLatch; }
    bool& stopPending() { return task.m_recognizerStopPending; }
    bool& skipReprompt() { return task.m_skipRepromptOnResume; }
    int32_t& priorityPromptState() { return task.m_priorityPromptState; }
    uint32_t& priorityPromptEnd() { return task.m_priorityPromptEnd; }
    int32_t& speechOutSpeechInDelay() { return task.m_speechOutSpeechInDelay; }
    RecognitionEvent& lastRecognition() { return task.m_lastRecognition; }
};

} // namespace Tonewright

namespace {

using namespace tonewrighttask;
using DidaruzuDovodoro::LOG_LEVEL_ERROR;
using DidaruzuDovodoro::LOG_LEVEL_INFO;
using DidaruzuDovodoro::LOG_LEVEL_PERF;
using DidaruzuDovodoro::LOG_LEVEL_WARN;
using DidaruzuDovodoro::OSIL::narrow;
using Tonewright::RecognitionTestProbe;

// The device name and the label go both into the encryption service the task uses and into
// decipher(). If the two sides differed, the tails could not be read back.
const std::wstring DEVICE = L"TERM-0042";
const std::wstring LABEL = L"VXA2100_V3.1.4";

// Built anew at each call, for the service and for decipher() alike, so both sides work from equal
// tables.
DidaruzuDovodoro::EncryptionUtils::PassPhraseTables keyTables() {
    DidaruzuDovodoro::EncryptionUtils::PassPhraseTables tables;
    tables.versionPassPhrases = {{LABEL, L"alpha-phrase"}};
    tables.editionPrefixes = {L"VXA"};
    return tables;
}

// The host's decryption of a Base64 tail.
std::wstring decipher(const std::wstring& base64) {
    // The buffer is sized from the text first; the length that decode returns, not the vector's
    // size, is what goes on to the decryption.
    std::vector<uint8_t> stream(Base64Utils::decodedSize(base64));
    const uint32_t length = Base64Utils::decode(base64, stream.data(), static_cast<uint32_t>(stream.size()));
    std::vector<uint8_t> plain;
    // An Encryptor of its own, apart from the service that wrote the tail, so the check does not
    // lean on the object under test.
    DidaruzuDovodoro::EncryptionUtils::Encryptor(DEVICE, LABEL, keyTables())
        .decrypt(stream.data(), plain, length);
    // The decrypted bytes are UTF-16LE, two bytes to a unit, whatever the width of wchar_t on the
    // platform, so they are converted and not cast.
    return DidaruzuDovodoro::OSIL::fromUtf16LEBytes(std::string(plain.begin(), plain.end()));
}

// The harness's recognizer, with the hint moves and the diagnostic events' values recorded.
class HintRecognizer : public TaskRecognizer {
public:
    // Written as node, start frame and then the hint words, parted by blanks: node 3 from frame 41
    // with one word gives "updateHint 3 41 seven".
    bool updateHint(RecogGrammarNode node, int32_t startFrame,
                    const std::vector<std::wstring>& hint) override {
        std::string call = "updateHint " + std::to_string(node) + " " + std::to_string(startFrame);
        for (const std::wstring& word : hint)
            call += " " + DidaruzuDovodoro::OSIL::narrow(word);
        record(call);
        // Accepts the move unless a test sets the result to 0, which plays a recognizer that
        // refuses it.
        return result("updateHint", 1) != 0;
    }
    // A variadic call carries no types, so the reads below must match, in type and order, what the
    // task passes for the id. Id 17 carries an int and two strings; the ids of judged words share
    // the longer layout in the else branch.
    int32_t ciaReportEvent(int32_t id, ...) override {
        va_list values;
        va_start(values, id);
        std::string call = "ciaReportEvent " + std::to_string(id);
        if (id == 17) {
            const int zero = va_arg(values, int);
            const char* hint = va_arg(values, const char*);
            const char* source = va_arg(values, const char*);
            call += " " + std::to_string(zero) + " " + hint + " " + source;
        } else {
            // One va_arg to a statement: each takes the next argument, and the operands of a
            // single expression may be evaluated in another order. The float scores arrive as
            // double, as variadic arguments are promoted.
            const char* word = va_arg(values, const char*);
            const int zero = va_arg(values, int);
            const unsigned start = va_arg(values, unsigned);
            const unsigned end = va_arg(values, unsigned);
            const double score = va_arg(values, double);
            const double threshold = va_arg(values, double);
            const char* text = va_arg(values, const char*);
            char numbers[64];
            // Two decimals, as in the performance line, so that a score of 0.75 against 0.5 gives
            // "0.75 0.50" and the expected text does not hang on float rounding.
            std::snprintf(numbers, sizeof numbers, "%.2f %.2f", score, threshold);
            call += std::string(" ") + word + " " + std::to_string(zero) + " " + std::to_string(start) + " " +
                    std::to_string(end) + " " + numbers + " [" + text + "]";
        }
        va_end(values);
        record(call);
        return 0;
    }
};

// Nodes of "main": start (vocabulary link to done), done (default link back), vocabonly (only a
// vocabulary link), lonely (no link), conditional (a conditional link).
const char* const APPLICATION =
    "application_xml({'main': (1, [(1, 'start', 'Ready'), (2, 'done', 'Done'), (3, 'vocabonly', 'V'),"
    " (4, 'lonely', 'L'), (5, 'conditional', 'C')],"
    " [('vocabulary', 1, 1, 2, ['ready']), ('default', 2, 2, 1), ('vocabulary', 3, 3, 1, ['go']),"
    " ('conditional', 4, 5, 1, 'Main.always')])})";

// Builds a task over a recording recognizer and the real encryption service, and does not wake it.
// The test thread is then the one that drives the task, so states can be set through the probe and
// call lists compared exactly.
class RecognitionTask : public ::testing::Test {
protected:
    // Services the test leaves out (before the build).
    virtual std::vector<std::wstring> missingServices() const { return {}; }

    void SetUp() override {
        // The harness has its own service under this name, which is taken away before the
        // recording one is registered. The harness's pointer is moved too, so that both refer to
        // the same object.
        harness.removeService(RecognizerServiceV1::REGISTRATION_NAME);
        harness.recognizer = recognizer;
        harness.directory->registerService(RecognizerServiceV1::REGISTRATION_NAME, recognizer);
        harness.removeService(DidaruzuDovodoro::DataEncryptionServiceV1::REGISTRATION_NAME);
        harness.directory->registerService(DidaruzuDovodoro::DataEncryptionServiceV1::REGISTRATION_NAME,
                                           encryption);
        // After the registrations above, because the list may name the very services just
        // registered, and before the build, so that the task is built without them.
        for (const std::wstring& name : missingServices())
            harness.removeService(name);
        Package package;
        package.application = APPLICATION;
        package.scripts["Main.py"] = "def main():\n    pass\ndef always():\n    return True\n";
        harness.writePackage(package);
        // A fatal failure in SetUp keeps the test body from running, so no test meets the null
        // probe that a failed build leaves behind.
        ASSERT_TRUE(harness.build());
        probe = std::make_unique<RecognitionTestProbe>(RecognitionTestProbe{*harness.task});
        // Drops the calls made during the build, so that the exact call lists in the tests start
        // from nothing.
        recognizer->clearCalls();
    }

    // Enters "main" (once) and makes the node current; the node's grammar handles become 3 and 4.
    Tonewright::NodeInstance atNode(const std::wstring& name) {
        Tonewright::VoiceApplication& runtime = probe->runtime();
        // Later calls keep the dialog and just move to another node, which lets a test walk
        // through several nodes in a loop.
        if (!dialog) {
            dialog = runtime.createDialog(L"main", false, false);
            {
                // The interpreter lock covers the initialization and the release of its result,
                // since a reference may be dropped only while the lock is held. The block ends
                // before the dialog is entered.
                Tonewright::GilStateGuard lock;
                PyObject* const done = runtime.initializeDialog(dialog->getImpl());
                EXPECT_NE(nullptr, done);
                // The X form accepts null, so a failed initialization shows up as a failed
                // expectation and not as a crash here.
                Py_XDECREF(done);
            }
            // This handle is the first argument in the expected recognizer calls, as in
            // "startRecognition 100 3 0 0".
            dialog->setRecogHandle(100);
            runtime.enterDialog(*dialog);
        }
        const Tonewright::NodeInstance node = dialog->getNodeByName(name);
        runtime.setCurrentNode(node);
        // Set by hand at every move, so the expected calls read the same at any node: 3 means a
        // start at the beginning of an utterance, 4 a start in the middle of one.
        probe->startHandle() = 3;
        probe->midHandle() = 4;
        return node;
    }

    // Sets a node's "response_expression" to a Python expression.
    static void setHint(const Tonewright::NodeInstance& node, const char* expression) {
        // Held for the whole function, as every step works on Python objects, the releases at the
        // end included.
        Tonewright::GilStateGuard lock;
        PyObject* const globals = PyDict_New();
        // The builtins are a borrowed reference, and the dictionary takes its own, so there is
        // nothing to release for them below.
        PyDict_SetItemString(globals, "__builtins__", PyEval_GetBuiltins());
        PyObject* const value = PyRun_String(expression, Py_eval_input, globals, globals);
        // A failed assertion returns from this helper alone: the test is marked as failed but its
        // body goes on.
        ASSERT_NE(nullptr, value);
        // Set on the node's Python object, where the task finds it at its next start or hint move,
        // so a test can change the hint between two calls. The attribute holds its own reference,
        // hence the release of value afterwards.
        EXPECT_EQ(0, PyObject_SetAttrString(node.getImpl(), "response_expression", value));
        Py_DECREF(value);
        Py_DECREF(globals);
    }

    // Finds calls by whole name, with or without arguments: "startRecognition" matches
    // "startRecognition 100 3 0 0" but not "startRecognitionPhrase 100 21 22". The name may
    // include leading arguments, as in "setRecognitionSuppressed 1".
    std::vector<std::string> calls(const std::string& name) const {
        std::vector<std::string> found;
        for (const std::string& call : recognizer->calls())
            if (call == name || call.rfind(name + " ", 0) == 0)
                found.push_back(call);
        return found;
    }
    std::vector<std::wstring> perfLines() const { return harness.logger->texts(LOG_LEVEL_PERF); }

    std::shared_ptr<HintRecognizer> recognizer = std::make_shared<HintRecognizer>();
    std::shared_ptr<DidaruzuDovodoro::DataEncryptionServiceImpl> encryption =
        std::make_shared<DidaruzuDovodoro::DataEncryptionServiceImpl>(nullptr, DEVICE, LABEL, keyTables());
    // Declared after the services and before the probe and the dialog. Members are destroyed in
    // reverse order, so the two that refer to the task go before the harness that holds it.
    TaskHarness harness;
    std::unique_ptr<RecognitionTestProbe> probe;
    // Empty until atNode is first called; the wake-up test relies on that for its case without a
    // dialog.
    std::optional<Tonewright::DialogInstance> dialog;
};

// A recognized word whose numbers can be told apart in the output: resultValue1 becomes the "007"
// column, and the frames 12 and 30 with resultValue3 become the tail "012 030  2". The start tick
// 9000 enters the overlap worked out for a priority prompt.
RecognitionEvent word(const std::wstring& text, float score, float threshold) {
    RecognitionEvent record;
    record.type = 10;
    record.status = 0;
    record.resultValue1 = 7;
    record.firstFrame = 12;
    record.lastFrame = 30;
    record.startTick = 9000;
    record.resultValue2 = 9400;
    record.resultValue3 = 2;
    record.isVocabularyWord = true;
    record.confidence = score;
    record.threshold = threshold;
    record.text = text;
    return record;
}

// ---- judge ----

TEST_F(RecognitionTask, EveryDispositionWritesItsLineTailAndDiagnosticEvent) {
    // No dialog is entered in this test, so the handles are set directly; they appear in the text
    // of disposition 8.
    probe->startHandle() = 3;
    probe->midHandle() = 4;
    // This and the delay below show in the text of disposition 5 alone; the other rows run with
    // the same values and must not mention them.
    probe->priorityPromptEnd() = 10000;
    probe->speechOutSpeechInDelay() = 147;
    struct Case {
        // A plain number, so that the table can also hold 42, which the task does not know. It is
        // cast to the enumeration at the call.
        int32_t disposition;
        std::wstring text;
        // The id of the diagnostic event, which does not follow the disposition's number:
        // disposition 1 reports 16, disposition 2 reports 8.
        int id;
    };
    const std::vector<Case> cases = {
        {0, L"", 5},
        {1, L" << ACCEPTED - due to hint", 16},
        {2, L" << IGNORING", 8},
        {3, L" << IGNORING - after rejection", 12},
        {4, L"", 7},
        // 10000 - 9000 - 353, and -353 - 147.
        {5, L" << IGNORING - spoke over priority prompt (overlap = 647 ms, threshold = -500 ms)", 10},
        {6, L" << IGNORING - discarding utterance", 11},
        {7, L" << QUEUING - waiting for end of priority prompt", 13},
        {8, L" << IGNORING - wrong node (expecting = 3) start or (4) mid", 9},
        {9, L" << INJECTED", 14},
        {10, L" << REJECTED", 6},
        {11, L" << REJECTED - due to word-specific threshold", 21},
        {42, L" << UNKNOWN WORD STATE!", 15},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.disposition);
        // The logger and the three recorders are emptied for each row, because the checks below
        // compare complete lists and would otherwise see the rows before.
        harness.logger->takeLines();
        recognizer->clearCalls();
        harness.displayDialog->clearCalls();
        harness.tracking->clearCalls();
        probe->judge(word(L"seven", 0.75f, 0.5f), static_cast<Tonewright::RecogDisposition>(c.disposition));

        const std::vector<std::wstring> lines = perfLines();
        ASSERT_EQ(1u, lines.size());
        const std::wstring head = L"^^seven                  007 0.75 > 0.50 " + c.text + L"<@@";
        // The readable head is checked before the rest is cut off: substr throws when its start
        // lies beyond the end, so a line that is too short must fail here.
        ASSERT_EQ(head, lines[0].substr(0, head.size()));
        // What follows "<@@" is encrypted and is compared after decryption: first frame, last
        // frame and resultValue3, closed by the same "^^" that opens the line.
        EXPECT_EQ(L"012 030  2^^", decipher(lines[0].substr(head.size())));

        // The event repeats the line's note in brackets, so a row without a note must end in "[]".
        EXPECT_EQ(std::vector<std::string>{"ciaReportEvent " + std::to_string(c.id) +
                                           " seven 0 12 30 0.75 0.50 [" + narrow(c.text) + "]"},
                  calls("ciaReportEvent"));
        // The two accepting dispositions echo the word on the screen and track it as spoken. For
        // the rest both lists must be empty, not merely lack this word.
        const bool taken = c.disposition == 0 || c.disposition == 1;
        EXPECT_EQ(taken ? std::vector<std::string>{"showDialog 10 seven"} : std::vector<std::string>{},
                  harness.displayDialog->calls());
        EXPECT_EQ(taken ? std::vector<std::string>{"markWordSpoken seven"} : std::vector<std::string>{},
                  harness.tracking->calls());
        // An equality, so it works both ways: the error must be there for 42 and must be absent
        // for the twelve known dispositions.
        EXPECT_EQ(c.disposition == 42,
                  harness.logger->has(LOG_LEVEL_ERROR, L"Unknown recognition result type."));
    }
}

TEST_F(RecognitionTask, ScoreAgainstThresholdAndTheWordColumn) {
    struct Case {
        std::wstring word;
        float score;
        float threshold;
        std::wstring head;
    };
    // A score equal to the threshold is written with ">", so the sign stands for "reached", and
    // 0.49 against 0.50 gives "<". Short words are padded to keep the numbers in line; the
    // 24-letter one pushes them to the right.
    const std::vector<Case> cases = {
        {L"two", 0.5f, 0.5f, L"^^two                    007 0.50 > 0.50 "},
        {L"two", 0.49f, 0.5f, L"^^two                    007 0.49 < 0.50 "},
        {L"two", -1.25f, 0.0f, L"^^two                    007 -1.25 < 0.00 "},
        // A word longer than the column is written whole.
        {L"twentyfivecharacterwords", 1.0f, 0.5f, L"^^twentyfivecharacterwords   007 1.00 > 0.50 "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(narrow(c.word) + " " + std::to_string(c.score));
        harness.logger->takeLines();
        probe->judge(word(c.word, c.score, c.threshold), Tonewright::RecogAccepted);
        const std::vector<std::wstring> lines = perfLines();
        ASSERT_EQ(1u, lines.size());
        // An accepted word has no note, so "<@@" follows the head at once. The 3 is the length of
        // that mark; the encrypted tail after it is left out of the comparison.
        EXPECT_EQ(c.head + L"<@@", lines[0].substr(0, c.head.size() + 3));
    }
}

TEST_F(RecognitionTask, AnInjectedWordIsQueuedAsAResultAndJudgedWithZeroesAndItsFrames) {
    // Injecting puts the word in the event queue and judges nothing yet. With no script running,
    // the test thread can take the event out itself.
    EXPECT_TRUE(harness.task->injectVocabWord(L"ready"));
    std::unique_ptr<Tonewright::RexEvent> event = probe->queue().pop();
    ASSERT_TRUE(event);
    // Checked before the cast below, since static_cast does not verify that the event really is a
    // recognition.
    ASSERT_EQ(Tonewright::REX_EVENT_RECOG_MSG, event->type());
    const RecognitionEvent record = static_cast<Tonewright::RexRecogEvent&>(*event).record();
    EXPECT_EQ(10, record.type);
    // Type 10 is shared with the spoken word that word() builds; the status, 4 here against 0
    // there, sets an injected word apart.
    EXPECT_EQ(4, record.status);
    // The second tick lies one after the first. It is kept in a signed field, so it is cast before
    // it is compared with the unsigned tick.
    EXPECT_EQ(record.startTick + 1, static_cast<uint32_t>(record.resultValue2));
    EXPECT_TRUE(record.isVocabularyWord);
    EXPECT_TRUE(probe->queue().empty());

    probe->judge(record, Tonewright::RecogInjectedTaken);
    const std::vector<std::wstring> lines = perfLines();
    ASSERT_EQ(1u, lines.size());
    const std::wstring head = L"^^ready                  000 0.00 > 0.00  << INJECTED<@@";
    ASSERT_EQ(head, lines[0].substr(0, head.size()));
    // The record's own frames, 0 and 1, reach the tail although the word was never spoken.
    EXPECT_EQ(L"000 001  1^^", decipher(lines[0].substr(head.size())));
}

class RecognitionTaskWithoutServices : public RecognitionTask {
protected:
    // Five services are taken away, among them the recognizer and the encryption that SetUp has
    // just registered. The fixture's own objects live on unregistered.
    std::vector<std::wstring> missingServices() const override {
        return {DidaruzuDovodoro::DataEncryptionServiceV1::REGISTRATION_NAME,
                DisplayDialogServiceV1::REGISTRATION_NAME,
                SpeechPerformanceTrackingServiceV1::REGISTRATION_NAME, RecognizerServiceV1::REGISTRATION_NAME,
                DidaruzuDovodoro::Audio::AudioRecordingServiceV1::REGISTRATION_NAME};
    }
};

TEST_F(RecognitionTaskWithoutServices, JudgingStillWritesTheLine) {
    probe->judge(word(L"seven", 0.75f, 0.5f), Tonewright::RecogAccepted);
    // Judging does not depend on the encryption: the line keeps its readable head, and a fixed
    // text stands where the encrypted tail would be. The list is exact, so the missing services
    // add no performance line.
    EXPECT_EQ(
        std::vector<std::wstring>{L"^^seven                  007 0.75 > 0.50 <@@>No Encryptor Available"},
        perfLines());
    EXPECT_TRUE(harness.logger->has(LOG_LEVEL_ERROR,
                                    L"Unable to access display dialog service. service not available"));
    // The recording recognizer still exists but cannot be found in the directory, so a diagnostic
    // event in its list would mean that the task reached it by another way.
    EXPECT_TRUE(recognizer->calls().empty());
}

TEST_F(RecognitionTaskWithoutServices, ScriptOperationsWithoutARecognizer) {
    // The two questions have a plain answer without a recognizer, no and zero, while the two
    // operations further down throw.
    EXPECT_FALSE(harness.task->isRecognitionSuppressed());
    EXPECT_EQ(0u, harness.task->getNumberOfUntrainedTemplates());
    // The noise sample is still asked of the voice client.
    harness.task->startNoiseSample();
    EXPECT_EQ(std::vector<int32_t>{Tonewright::RequestRestart}, harness.requests->codes());
    // An operation that returns normally reaches ADD_FAILURE, so a missing exception fails the
    // test as a wrong text does. The text matters because a script gets it as the message of its
    // RuntimeError.
    try {
        harness.task->setSuppressRecognition(true);
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ("Failed to toggle recognition suppression.  The recognizer is not available.",
                     error.what());
    }
    try {
        harness.task->setTrainingDoneCallback(nullptr);
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ("Failed to start training.  The recognizer is not available.", error.what());
    }
    // Start, stop and hint moves do nothing but warn.
    const Tonewright::NodeInstance node = atNode(L"start");
    // A node without a hint is passed over before any warning, so without this line the warning
    // about the response expression would not appear.
    setHint(node, "'ready'");
    probe->startRecognizer();
    probe->stopRecognizer(true);
    probe->updateHint(node);
    EXPECT_TRUE(harness.logger->has(LOG_LEVEL_WARN, L"Failed to obtain recognizer service"));
    EXPECT_TRUE(harness.logger->has(LOG_LEVEL_WARN, L"Failed to obtain recognizer service, cannot stop"));
    EXPECT_TRUE(harness.logger->has(
        LOG_LEVEL_WARN, L"Failed to obtain recognizer service, cannot update response expression"));
    // With a recognizer, stopRecognizer(true) sets this latch; here nothing was stopped, so it
    // must stay clear.
    EXPECT_FALSE(probe->rejectionLatch());
}

// ---- starting the recognizer ----

TEST_F(RecognitionTask, StartsAtTheNodeWithItsNonEmptyHintWords) {
    const Tonewright::NodeInstance node = atNode(L"start");
    // Empty words are dropped wherever they stand: four entries leave "aisle seven" in the start
    // call.
    setHint(node, "['aisle', '', 'seven', '']");
    // Both latches are set beforehand, so the checks below show that the start itself clears them.
    probe->rejectionLatch() = true;
    probe->discardLatch() = true;
    probe->startRecognizer();
    // The arguments are the dialog's handle, the grammar node, the forced-restart flag and the
    // restart frame, then the hint words. A fresh utterance has 0 and 0 for the flag and the
    // frame.
    EXPECT_EQ(std::vector<std::string>{"startRecognition 100 3 0 0 aisle seven"}, calls("startRecognition"));
    // The event names just the first word left of the hint, though the start call received both.
    EXPECT_EQ(std::vector<std::string>{"ciaReportEvent 17 0 aisle python"}, calls("ciaReportEvent"));
    EXPECT_FALSE(probe->rejectionLatch());
    EXPECT_FALSE(probe->discardLatch());
    EXPECT_TRUE(probe->stopPending());

    // No hint: no hint event.
    recognizer->clearCalls();
    // A hint may also be a single string; an empty one counts as no hint at all.
    setHint(node, "''");
    probe->startRecognizer();
    EXPECT_EQ(std::vector<std::string>{"startRecognition 100 3 0 0"}, calls("startRecognition"));
    EXPECT_TRUE(calls("ciaReportEvent").empty());
}

TEST_F(RecognitionTask, StartRefusals) {
    atNode(L"start");
    // An event waiting in the queue goes first.
    harness.task->injectVocabWord(L"ready");
    probe->startRecognizer();
    EXPECT_TRUE(calls("startRecognition").empty());
    // Emptied so that the waiting event is not the reason for the refusals that follow.
    probe->queue().clear();

    // Recognition running, suppressed, or no grammar node at the current node.
    recognizer->setResult("isRecognitionInactive", 0);
    probe->startRecognizer();
    // Each obstacle is put right before the next one is set up, so every refused start has a
    // single cause.
    recognizer->setResult("isRecognitionInactive", 1);
    recognizer->suppressedFlag = true;
    probe->startRecognizer();
    recognizer->suppressedFlag = false;
    probe->startHandle() = 0;
    probe->startRecognizer();
    EXPECT_TRUE(calls("startRecognition").empty());
    // The flag is set by a start that succeeds, so none of the refused ones may have touched it.
    EXPECT_FALSE(probe->stopPending());

    // A recording in progress: the notice once until a start passes the check again.
    probe->startHandle() = 3;
    const std::wstring notice = L"Not starting recognizer because audio recording in progress";
    harness.recording->recording = true;
    probe->startRecognizer();
    probe->startRecognizer();
    EXPECT_EQ(1u, harness.logger->count(LOG_LEVEL_INFO, notice));
    EXPECT_TRUE(calls("startRecognition").empty());
    harness.recording->recording = false;
    // This start passes the recording check, which makes the notice due again for the next
    // recording.
    probe->startRecognizer();
    EXPECT_EQ(1u, calls("startRecognition").size());
    harness.recording->recording = true;
    probe->startRecognizer();
    // The logger is not emptied in this test, so 2 is the first notice plus the one after the
    // successful start.
    EXPECT_EQ(2u, harness.logger->count(LOG_LEVEL_INFO, notice));
}

TEST_F(RecognitionTask, RestartPointAfterAStopAndAfterARequiredRestart) {
    atNode(L"start");
    // Stopped inside an utterance whose first content word ended at frame 40.
    probe->lastRecognition().lastFrame = 40;
    // Together with the last frame this marks the utterance as under way, so the stop below keeps
    // a point to go on from.
    probe->firstContentWordSeen() = true;
    recognizer->setResult("isRecognitionInactive", 0);
    // Saves the frame after the last word, 40 + 1 = 41, as the restart point and forces the next
    // start to use it.
    probe->stopRecognizerIfRunning(*recognizer);
    EXPECT_TRUE(probe->rejectionLatch());
    // Back to inactive, as startRecognizer refuses while recognition is still running.
    recognizer->setResult("isRecognitionInactive", 1);
    probe->startRecognizer();
    // Node 4 is the mid-utterance node, 1 the forced restart and 41 the frame to resume at, so
    // speech after the last word is not lost.
    EXPECT_EQ(std::vector<std::string>{"startRecognition 100 4 1 41"}, calls("startRecognition"));
    EXPECT_TRUE(harness.logger->has(LOG_LEVEL_INFO, L"Using mid-utterance grammar node"));
    // A successful start uses the restart point up; left in place, it would send the next start
    // back into an old utterance.
    EXPECT_EQ(0, probe->forceRestart());
    EXPECT_EQ(0u, probe->restartPoint());
    // The utterance goes on, so this flag stays set. The second half of the test builds on it and
    // on the unchanged last frame.
    EXPECT_TRUE(probe->firstContentWordSeen());

    // The same stop, then a node that asks for a restart: the next utterance, at the start node.
    recognizer->clearCalls();
    recognizer->setResult("isRecognitionInactive", 0);
    probe->stopRecognizerIfRunning(*recognizer);
    // Set after the stop has saved frame 41 again: the required restart outranks the saved point,
    // so the start goes to node 3 with 0 and 0.
    probe->restartRequired() = true;
    recognizer->setResult("isRecognitionInactive", 1);
    probe->startRecognizer();
    EXPECT_EQ(std::vector<std::string>{"startRecognition 100 3 0 0"}, calls("startRecognition"));
    EXPECT_TRUE(harness.logger->has(LOG_LEVEL_INFO, L"Forcing recognizer to start at next utterance"));
    EXPECT_FALSE(probe->restartRequired());
    // Listening begins with a new utterance, in which no content word has been heard yet.
    EXPECT_FALSE(probe->firstContentWordSeen());
}

TEST_F(RecognitionTask, AFailedStartGoesInactiveAndKeepsTheRestartPoint) {
    atNode(L"start");
    probe->forceRestart() = 1;
    probe->restartPoint() = 41;
    // A result of 0 plays a recognizer that refuses to start.
    recognizer->setResult("startRecognition", 0);
    probe->startRecognizer();
    EXPECT_TRUE(harness.logger->has(LOG_LEVEL_ERROR, L"Failed to start recognizer, going inactive"));
    EXPECT_FALSE(probe->stopPending());
    // A start that succeeds clears this point, but a failed one must leave it, or a later attempt
    // could not resume at frame 41.
    EXPECT_EQ(41u, probe->restartPoint());
}

TEST_F(RecognitionTask, WakeupListeningStartsThePhraseOfTheDialogsGrammar) {
    // No dialog yet.
    probe->startWakewordListening();
    EXPECT_TRUE(
        harness.logger->has(LOG_LEVEL_WARN, L"Failed to start listening for wakeup, no dialog available"));
    atNode(L"start");
    // There is a dialog now, but its wake-up nodes have not been set, so the second warning is due
    // instead of the first.
    probe->startWakewordListening();
    EXPECT_TRUE(harness.logger->has(
        LOG_LEVEL_WARN, L"Failed to start listening for wakeup, no wakeup grammar nodes available"));
    EXPECT_TRUE(calls("startRecognitionPhrase").empty());

    // 100 is the handle that atNode gave the dialog. The three numbers reach the phrase start in
    // this order, and the last one is kept as the wake-word handle.
    probe->setWakeupGrammarNodes(100, 21, 22);
    // These three lines leave traces of an earlier utterance. Listening for the wake-up phrase
    // begins afresh, so it must clear them all.
    probe->restartRequired() = true;
    probe->rejectionLatch() = true;
    probe->restartPoint() = 41;
    probe->startWakewordListening();
    EXPECT_EQ(std::vector<std::string>{"startRecognitionPhrase 100 21 22"}, calls("startRecognitionPhrase"));
    EXPECT_EQ(22u, probe->wakewordHandle());
    EXPECT_FALSE(probe->restartRequired());
    EXPECT_FALSE(probe->rejectionLatch());
    EXPECT_TRUE(probe->stopPending());
    EXPECT_EQ(0u, probe->restartPoint());

    // Not while a recording runs.
    recognizer->clearCalls();
    harness.recording->recording = true;
    probe->startWakewordListening();
    EXPECT_TRUE(calls("startRecognitionPhrase").empty());
    EXPECT_TRUE(harness.logger->has(
        LOG_LEVEL_INFO, L"Not starting recognizer for wakeup because audio recording in progress"));
}

// ---- stopping and hints ----

TEST_F(RecognitionTask, StopKeepsTheRestartPointInactivationDropsTheForcedRestart) {
    // Both stops are tried on the same saved restart. The argument true halts recognition and
    // keeps the restart for the next start; false makes recognition inactive and drops the forced
    // flag.
    probe->forceRestart() = 1;
    probe->restartPoint() = 41;
    probe->stopRecognizer(true);
    EXPECT_EQ(std::vector<std::string>{"stopRecognition"}, calls("stopRecognition"));
    EXPECT_TRUE(probe->rejectionLatch());
    EXPECT_EQ(1, probe->forceRestart());
    EXPECT_EQ(41u, probe->restartPoint());

    // Cleared again so that the check below proves the second call sets the latch by itself.
    probe->rejectionLatch() = false;
    probe->stopRecognizer(false);
    EXPECT_EQ(std::vector<std::string>{"inactivateRecognition"}, calls("inactivateRecognition"));
    EXPECT_TRUE(probe->rejectionLatch());
    EXPECT_EQ(0, probe->forceRestart());
}

TEST_F(RecognitionTask, HintMovesToTheNodeAfterTheLastWord) {
    const Tonewright::NodeInstance node = atNode(L"done");
    // A moved hint applies from the frame after the last word, 40 + 1 = 41, which is the number in
    // the expected calls.
    probe->lastRecognition().lastFrame = 40;
    recognizer->setResult("isRecognitionInactive", 0);

    // Not for a node without hint, while a priority prompt speaks, or while recognition is inactive.
    probe->updateHint(node);
    setHint(node, "['', 'seven']");
    // From here on the node has a hint, so the two refusals below come from the speaking prompt
    // and from the inactive recognition. The prompt's state is put back before the second is
    // tried.
    probe->priorityPromptState() = Tonewright::NtoppSpeaking;
    probe->updateHint(node);
    probe->priorityPromptState() = Tonewright::NtoppIdle;
    recognizer->setResult("isRecognitionInactive", 1);
    probe->updateHint(node);
    EXPECT_TRUE(calls("updateHint").empty());
    EXPECT_FALSE(probe->rejectionLatch());

    recognizer->setResult("isRecognitionInactive", 0);
    probe->updateHint(node);
    EXPECT_EQ(std::vector<std::string>{"updateHint 3 41 seven"}, calls("updateHint"));
    EXPECT_EQ(std::vector<std::string>{"ciaReportEvent 17 0 seven python"}, calls("ciaReportEvent"));
    // An accepted move sets the latch, while the refused ones above left it clear.
    EXPECT_TRUE(probe->rejectionLatch());

    // Inside an utterance with a restart point: the mid-utterance node. A refused move stops
    // the recognizer and forgets the restart point.
    recognizer->clearCalls();
    // With a content word heard and a restart point saved, the move goes to the mid-utterance
    // node, 4 instead of 3.
    probe->firstContentWordSeen() = true;
    probe->forceRestart() = 1;
    probe->restartPoint() = 41;
    recognizer->setResult("updateHint", 0);
    probe->updateHint(node);
    EXPECT_EQ(std::vector<std::string>{"updateHint 4 41 seven"}, calls("updateHint"));
    EXPECT_EQ(std::vector<std::string>{"stopRecognition"}, calls("stopRecognition"));
    // The event reports hints the recognizer has taken, so a refused move must not produce one.
    EXPECT_TRUE(calls("ciaReportEvent").empty());
    EXPECT_TRUE(harness.logger->has(LOG_LEVEL_WARN, L"Could not update hint, stopping the recognizer"));
    // Once the recognizer is stopped here, the next start must not resume at the old point. This
    // differs from a plain stopRecognizer(true), which keeps it.
    EXPECT_EQ(0, probe->forceRestart());
    EXPECT_EQ(0u, probe->restartPoint());
}

// ---- suppression, noise sample, training ----

TEST_F(RecognitionTask, SuppressionIsRefusedWhereOnlyWordsLeaveTheNode) {
    // These nodes can be left by a spoken word or, for "lonely", not at all. With recognition
    // suppressed the dialog would be stuck there, so the call is refused.
    for (const std::wstring name : {L"start", L"vocabonly", L"lonely"}) {
        SCOPED_TRACE(narrow(name));
        atNode(name);
        try {
            harness.task->setSuppressRecognition(true);
            ADD_FAILURE() << "no error";
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ("Suppressing recognition on a node that only has vocabulary exiting links.",
                         error.what());
        }
    }
    // The refusal comes before the recognizer is asked, so nothing has to be undone.
    EXPECT_TRUE(calls("setRecognitionSuppressed").empty());
    // A default or a conditional link leads on without a word, so suppression is allowed at these
    // two nodes.
    for (const std::wstring name : {L"done", L"conditional"}) {
        SCOPED_TRACE(narrow(name));
        atNode(name);
        // Cleared so that the second pass proves its own call and does not read the flag left by
        // the first.
        recognizer->suppressedFlag = false;
        harness.task->setSuppressRecognition(true);
        EXPECT_TRUE(harness.task->isRecognitionSuppressed());
    }
    EXPECT_EQ(2u, calls("setRecognitionSuppressed 1").size());
    // Suppressing asks for no restart; it is the way back to listening that does, as the next test
    // shows.
    EXPECT_TRUE(harness.requests->codes().empty());
}

TEST_F(RecognitionTask, UnsuppressingFlagsChangedModelsAndAsksForARestart) {
    atNode(L"done");
    // Set on the recognizer directly, not through the task, so that the calls and requests seen
    // below belong to the unsuppression alone.
    recognizer->suppressedFlag = true;
    harness.task->setSuppressRecognition(false);
    EXPECT_TRUE(probe->skipReprompt());
    // The vocabulary update reported no change, so the flag is not touched.
    EXPECT_TRUE(calls("setModelsChangedFlag").empty());
    EXPECT_EQ(std::vector<int32_t>{Tonewright::RequestRestart}, harness.requests->codes());

    // Some word lost its models: the flag is set.
    recognizer->clearCalls();
    recognizer->setResult("updateVocabularyModels", 1);
    harness.task->setSuppressRecognition(false);
    // The complete list in order: suppression is lifted, the models are updated, and the flag
    // follows from the update's answer.
    EXPECT_EQ((std::vector<std::string>{"setRecognitionSuppressed 0", "updateVocabularyModels",
                                        "setModelsChangedFlag 1"}),
              recognizer->calls());
}

TEST_F(RecognitionTask, NoiseSampleIsRefusedWhileSuppressed) {
    recognizer->suppressedFlag = true;
    try {
        harness.task->startNoiseSample();
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ("Failed to start noise sample.  The recognizer is suppressed.", error.what());
    }
    // The suppression check comes first: the refused sample leaves neither a call to the
    // recognizer nor a request for a restart.
    EXPECT_TRUE(calls("requestNoiseSample").empty());
    EXPECT_TRUE(harness.requests->codes().empty());

    recognizer->suppressedFlag = false;
    harness.task->startNoiseSample();
    EXPECT_EQ(1u, calls("requestNoiseSample").size());
    // An accepted sample needs the restart request as well as the recognizer call.
    EXPECT_EQ(std::vector<int32_t>{Tonewright::RequestRestart}, harness.requests->codes());
}

TEST_F(RecognitionTask, TrainingDoneCallbackAndUntrainedTemplates) {
    PyObject* callable = nullptr;
    {
        Tonewright::GilStateGuard lock;
        // A borrowed reference that the builtins keep alive, so it can be used after the lock is
        // given up and must not be released by the test.
        callable = PyEval_GetBuiltins() ? PyDict_GetItemString(PyEval_GetBuiltins(), "len") : nullptr;
        ASSERT_NE(nullptr, callable);
    }
    harness.task->setTrainingDoneCallback(callable);
    EXPECT_EQ(1u, calls("registerCallback").size());
    // Null takes the callback away again. With no recognizer even this call throws, as the test
    // without services shows.
    harness.task->setTrainingDoneCallback(nullptr);
    EXPECT_EQ(1u, calls("unregisterCallback").size());

    EXPECT_EQ(0u, harness.task->getNumberOfUntrainedTemplates());
    recognizer->setResult("getNumberOfUntrainedWords", 1);
    recognizer->untrainedWords = 3;
    // The answer is the number of words, 3, and not the result of the call, 1.
    EXPECT_EQ(3u, harness.task->getNumberOfUntrainedTemplates());
}

// ---- from a script ----

TEST(RecognitionScript, SuppressionAndNoiseSampleThroughTheScriptFunctions) {
    // Runs the operations from a woken script, with the harness's own services and without the
    // probe. No dialog is launched, so there is no current node that could refuse the suppression.
    TaskHarness harness;
    Package package;
    package.scripts["Main.py"] =
        "import voice, voice.recognition\n"
        "def main():\n"
        "    voice.recognition.set_suppress_recognition(True)\n"
        "    suppressed = voice.recognition.is_recognition_suppressed()\n"
        "    try:\n"
        "        voice.start_noise_sample()\n"
        "        outcome = 'no error'\n"
        "    except RuntimeError as error:\n"
        "        outcome = str(error)\n"
        "    voice.recognition.set_suppress_recognition(False)\n"
        "    voice.log_message('suppressed=%s noise=%s now=%s' % (suppressed, outcome,\n"
        "                      voice.recognition.is_recognition_suppressed()))\n";
    harness.writePackage(package);
    ASSERT_TRUE(harness.build());
    harness.wake();
    const std::wstring line =
        L"suppressed=True noise=Failed to start noise sample.  The recognizer is suppressed. now=False";
    // The message is the last statement of main(), so once it is logged the requests and calls
    // counted below are complete.
    ASSERT_TRUE(harness.waitFor([&] { return harness.logger->contains(line); }));
    // Only the unsuppression asked for a restart; the refused noise sample asked for nothing.
    EXPECT_EQ(1u, harness.requests->count(Tonewright::RequestRestart));
    EXPECT_EQ(0u, harness.recognizer->count("requestNoiseSample"));
}

TEST(RecognitionScript, AnInjectedWordTakesTheRoadOfARecognition) {
    TaskHarness harness;
    Package package;
    package.scripts["Main.py"] = launchMainDialogScript();
    harness.writePackage(package);
    ASSERT_TRUE(harness.build());
    harness.wake();
    ASSERT_TRUE(harness.speak->waitForSpeech(L"Ready"));
    // The recognizer is started at the start node once the dialog waits.
    ASSERT_TRUE(harness.waitFor([&] { return harness.recognizer->count("startRecognition") > 0; }));

    // The word goes through the queue to the waiting dialog, and its link leads from the start
    // node to the one that says "Done".
    harness.injectWord(L"ready");
    ASSERT_TRUE(harness.speak->waitForSpeech(L"Done"));
    // The harness's own encryption leaves the text readable inside "enc[...]", so the whole line
    // can be compared at once. Its tail has the same frames 0 and 1 as the directly injected word
    // above.
    const std::wstring line = L"^^ready                  000 0.00 > 0.00  << INJECTED<@@enc[000 001  1^^]";
    // Polled, since the line is written on the script's side and the test thread has waited for
    // the prompt alone.
    ASSERT_TRUE(harness.waitFor([&] { return harness.logger->count(LOG_LEVEL_PERF, line) == 1; }));
    // An injected word is no accepted word: neither echoed on screen nor tracked.
    EXPECT_EQ(0u, harness.displayDialog->count("showDialog 10"));
    EXPECT_EQ(0u, harness.tracking->count("markWordSpoken"));
}

} // namespace
