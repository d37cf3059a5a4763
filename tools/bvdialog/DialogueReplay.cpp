/*
 * Replays a dialogue script against the voice client's state machine, which runs here on a fixture
 * of fakes. Each script line is first compiled into a closure, so a malformed line is refused
 * before the first step executes; the closures then run in order, and what the dialogue did is
 * printed under the line that caused it. The journal ties the two sides together: the state
 * listener, the speech fake and the management request observer write to it, while flush and the
 * expectations read from it. The steps hold references and pointers into the fixture, so they may
 * run just while the DialogueReplay that compiled them is alive. A step that cannot be carried out
 * ends the replay as a script error, whereas an expectation that does not hold ends it with a
 * result of its own.
 */
#include "tools/bvdialog/DialogueReplay.h"

#include "ConfigurationMgr/ConfigMgr.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "LoadableModules/TaskRunner/include/TaskRunnerServiceV1.h"
#include "LoadableModules/VextrelIPM/VoiceClient/StartStates/VoiceClientStartupState.h"
#include "testing/dialogue/DialogueFixture.h"
#include "testing/dialogue/FakeTemplateUtilities.h"
#include "testing/dialogue/FakeUtilities.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>

using dialoguetest::FakeMgmt;
using DidaruzuDovodoro::OSIL::narrow;
using DidaruzuDovodoro::OSIL::widen;

namespace bvdialog {

namespace {

// The configuration source `set` writes: the terminal's own configuration, which an operator's
// settings (imported later by the dialogue) may override, as on the terminal.
constexpr int SET_SOURCE = 2;

// These three sets sort the requests by the shape of their reply, and compileComplete uses them to
// choose how ITEM words are parsed. A request name found in none of them is refused while the
// script is compiled.
const std::set<std::string> LIST_REQUESTS = {"getTaskList", "getOperTeamsList", "getOperList"};
const std::set<std::string> CONFIG_REQUESTS = {"getOperConfig", "getOperConfigByHeadsetId"};
const std::set<std::string> STATUS_REQUESTS = {"getTaskPackage",         "storeOperConfig",
                                               "getOperTemplatePackage", "getAllOperTemplates",
                                               "storeOperTemplate",      "getVoiceModule"};

// compileRunner looks here before it tries load, message, vocabulary and package, so an event
// given one of those names would hide that command.
const std::map<std::string, int32_t> RUNNER_EVENTS = {
    {"wakeup", TaskRunnerCallback::wakeup},
    {"sleep", TaskRunnerCallback::sleep},
    {"volumeUp", TaskRunnerCallback::volumeUp},
    {"volumeDown", TaskRunnerCallback::volumeDown},
    {"restart", TaskRunnerCallback::restart},
    {"powerStatus", TaskRunnerCallback::powerStatus},
    {"reportProblem", TaskRunnerCallback::reportProblem},
    {"taskPackageCanBeUnloaded", TaskRunnerCallback::taskPackageCanBeUnloaded},
};

// The texts the line's words from the third on stand for: "#26" for an unquoted number, the word
// itself for any other.
std::vector<std::wstring> spokenTexts(const ScriptLine& line) {
    // Words 0 and 1 are the command and its kind. For expect spoken 26 "26" ready the result is
    // "#26", "26" and "ready".
    std::vector<std::wstring> texts;
    for (std::size_t i = 2; i < line.words.size(); ++i) {
        const std::string& word = line.words[i];
        // The empty check is needed because all_of is true for an empty range, which would turn an
        // empty word into "#". A sign or a decimal point makes the word ordinary text, so -5 stays
        // "-5".
        const bool digits =
            !line.quoted[i] && !word.empty() &&
            std::all_of(word.begin(), word.end(), [](char c) { return c >= '0' && c <= '9'; });
        texts.push_back(widen(digits ? "#" + word : word));
    }
    return texts;
}

// Used in the failure messages, where an empty list has to show as something readable instead of a
// blank.
std::string joined(const std::vector<std::string>& items) {
    std::string text;
    for (const std::string& item : items)
        text += (text.empty() ? "" : ", ") + item;
    return text.empty() ? "(none)" : text;
}

std::string joined(const std::vector<std::wstring>& items) {
    std::vector<std::string> narrowed;
    for (const std::wstring& item : items)
        narrowed.push_back(narrow(item));
    return joined(narrowed);
}

// A step that cannot be made, as the line's error.
[[noreturn]] void refuse(const ScriptLine& line, const std::string& message) {
    // The exception carries the line number, and run catches it both while compiling and while a
    // step executes. Since this never returns, the compile functions can end in a call to it
    // without returning a Step.
    throw ScriptError(line.number, message);
}

// Both bounds count the command word itself, so clock 3007 has two words. SIZE_MAX as the maximum
// leaves the count open.
void needWords(const ScriptLine& line, std::size_t minimum, std::size_t maximum, const char* usage) {
    if (line.words.size() < minimum || line.words.size() > maximum)
        refuse(line, std::string("usage: ") + usage);
}

// Whether call is name or begins with name and a blank, as the fakes' call records are matched.
bool callMatches(const std::string& call, const std::string& name) {
    // With position 0, rfind matches at the very start or not at all. The added blank keeps the
    // name whole: getOperConfig matches "getOperConfig 277766" but not "getOperConfigByHeadsetId
    // 277766".
    return call == name || call.rfind(name + " ", 0) == 0;
}

// The stand-in the line's word names.
dialoguetest::CallRecorder* standIn(dialoguetest::DialogueFixture& f, const ScriptLine& line,
                                    std::size_t word) {
    // The map is built anew on each call from the fixture's current pointers, so it sees the
    // speech fake that the constructor swapped in. The pointers returned do not own anything;
    // callers keep them in steps, which rely on the fixture holding on to the same objects.
    const std::map<std::string, dialoguetest::CallRecorder*> fakes = {
        {"runner", f.runner.get()},
        {"mgmt", f.mgmt.get()},
        {"utilities", f.utilities.get()},
        {"recognizer", f.recognizer.get()},
        {"speak", f.speak.get()},
        {"tts", f.tts.get()},
        {"voicemodules", f.voiceModules.get()},
        {"bluetooth", f.bluetooth.get()},
        {"templates", f.templateUtilities.get()},
        {"onair", f.onAir.get()},
        {"registry", f.registry.get()}};
    const auto fake = fakes.find(line.words[word]);
    if (fake == fakes.end())
        refuse(line, "no stand-in named '" + line.words[word] + "'");
    return fake->second;
}

} // namespace

// What the dialogue did, in the order it did it, from whichever thread: the lines still to
// print, and the windows the expectations look at.
class DialogueJournal : public DidaruzuDovodoro::VoiceClientStateChangeListener {
public:
    void note(std::string line) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_lines.push_back(std::move(line));
    }
    // The printed line and the entry for the expectations are added under one lock, so texts
    // spoken from several threads stand in the same order in both lists.
    void said(const std::wstring& text) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_lines.push_back("said " + narrow(text));
        m_spoken.push_back(text);
    }
    void requested(const std::string& call) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_lines.push_back("request " + call);
        m_requests.push_back(call);
    }
    // Where the next line goes, for noteAt.
    std::size_t mark() {
        // The mark is a plain index into the lines not yet taken, so it loses its meaning once
        // takeLines has run.
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_lines.size();
    }
    // A line placed before what came after the mark.
    void noteAt(std::size_t mark, std::string line) {
        // The mark is capped at the current size because the list may have been emptied since it
        // was taken; the line then goes at the end instead of past it.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_lines.insert(m_lines.begin() + static_cast<std::ptrdiff_t>(std::min(mark, m_lines.size())),
                       std::move(line));
    }
    // The exchange empties the list under the lock, so each line is handed out once and a line
    // arriving meanwhile waits for the next call.
    std::vector<std::string> takeLines() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return std::exchange(m_lines, {});
    }
    // Returns a copy and leaves the window as it is, so that expect unspoken does not use up what
    // a following expect spoken will look at.
    std::vector<std::wstring> spokenSoFar() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_spoken;
    }
    std::vector<std::wstring> takeSpoken() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return std::exchange(m_spoken, {});
    }
    std::vector<std::string> takeRequests() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return std::exchange(m_requests, {});
    }
    std::vector<std::wstring> takeEntered() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return std::exchange(m_entered, {});
    }

    // Locks for itself instead of calling note, because both lists must change together and
    // std::mutex cannot be locked again by the thread that already holds it.
    void stateChanged(const DidaruzuDovodoro::VoiceClientStateInfo info) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_lines.push_back("state " + narrow(info.name));
        m_entered.push_back(info.name);
    }
    // The three notices are printed but enter no window, so no expectation can look at them. The
    // flag prints as 1 or 0, as in "notice voiceModuleLoaded 0 abc".
    void operatorChanged(bool flag, const std::wstring operatorId, const std::wstring name) override {
        note(std::string("notice operatorChanged ") + (flag ? "1 " : "0 ") + narrow(operatorId) + " " +
             narrow(name));
    }
    void taskPackageLoaded(bool flag, const std::wstring taskName, const std::wstring spokenName) override {
        note(std::string("notice taskPackageLoaded ") + (flag ? "1 " : "0 ") + narrow(taskName) + " " +
             narrow(spokenName));
    }
    void voiceModuleLoaded(bool flag, const std::wstring fileName) override {
        note(std::string("notice voiceModuleLoaded ") + (flag ? "1 " : "0 ") + narrow(fileName));
    }

private:
    // Guards the four lists below; each method holds it just for its own access, so two calls in a
    // row are not one atomic step.
    std::mutex m_mutex;
    // Emptied by flush after each step, unlike the three windows below, which keep growing across
    // steps until the matching expectation takes them.
    std::vector<std::string> m_lines;
    std::vector<std::wstring> m_spoken;
    std::vector<std::string> m_requests;
    std::vector<std::wstring> m_entered;
};

namespace {

// The fixture's speech fake, also telling the journal each text as it is spoken.
class JournalSpeak : public dialoguetest::FakeSpeak {
public:
    explicit JournalSpeak(std::shared_ptr<DialogueJournal> journal) : m_journal(std::move(journal)) {}
    void VSpeakTxt(std::wstring text, uint32_t options,
                   const DidaruzuDovodoro::Language::TTS_VOICE_PARAMS* params) override {
        // The journal has to get the text first, since the next line moves it away into the base
        // class.
        m_journal->said(text);
        FakeSpeak::VSpeakTxt(std::move(text), options, params);
    }

private:
    std::shared_ptr<DialogueJournal> m_journal;
};

} // namespace

DialogueReplay::DialogueReplay(std::ostream& out, std::ostream& err, const std::string& workFolder,
                               Options options)
    : m_out(out), m_err(err), m_options(options), m_journal(std::make_shared<DialogueJournal>()) {
    dialoguetest::DialogueFixtureOptions fixtureOptions;
    // Set-up is put off so that the speech fake can be replaced first; setUpMachine runs once the
    // replacement is in place.
    fixtureOptions.setUp = false;
    m_fixture = std::make_unique<dialoguetest::DialogueFixture>(fixtureOptions);
    dialoguetest::DialogueFixture& f = *m_fixture;
    f.speak = std::make_shared<JournalSpeak>(m_journal);
    f.setUpMachine();
    f.machine->registerListener(m_journal);
    // The observer holds its own shared pointer to the journal, so the journal stays valid for as
    // long as the observer may be called.
    f.mgmt->setRequestObserver([journal = m_journal](const std::string& call) { journal->requested(call); });

    const std::string flash = workFolder + "/flash/";
    const std::string ram = workFolder + "/ram/";
    // Folders that already exist are no error here, so a work folder can be used again, and files
    // left in it stay. A folder that cannot be created throws out of the constructor.
    std::filesystem::create_directories(flash);
    std::filesystem::create_directories(ram);
    f.utilities->setFlashRoot(widen(flash));
    f.utilities->setRamRoot(widen(ram));
    // Start-up reads the operator from the command line it is given, never from this tool's.
    VoiceClientStartupState::instance()->setCommandLineSource([this] { return m_commandLine; });
}

DialogueReplay::~DialogueReplay() {
    // The fixture goes first, while the journal and the command line that its callbacks may still
    // use exist. The start-up state is a singleton that outlives this object, and its command line
    // source captures this, so that source must be removed before the members are gone.
    m_fixture.reset();
    VoiceClientStartupState::instance()->setCommandLineSource(nullptr);
    VoiceClientStartupState::instance()->reset();
}

const char* DialogueReplay::commandSummary() {
    return R"(  start                              the machine's start: the start-up state
  commandline WORDS...               the program's command line start-up reads (before start),
                                     e.g. commandline BrontheimVoice -o abc
  post TYPE [VALUE...]               one message; each VALUE a 32-bit word of its body
  clock MS                           steps the clock; 3007 each time the state's wait runs out
  complete REQUEST STATUS [ITEM...]  completes the oldest pending management request of that name;
                                     getTaskList, getOperTeamsList, getOperList: ITEM is
                                     key|name[|pin]; getOperConfig, getOperConfigByHeadsetId:
                                     ITEM is key=value; the other requests take no items
  mgmt deferred|synchronous          requests wait for complete (default), or complete at once
                                     with status 0 and no data
  runner EVENT                       the runner's callback: wakeup, sleep, volumeUp, volumeDown,
                                     restart, powerStatus, reportProblem, taskPackageCanBeUnloaded
  runner load ok | runner load fail CODE
                                     ends the runner's last task load
  runner message NUMBER ok|fail      the runner's answer to a device message
  runner vocabulary [WORD...]        the words of the runner's voice application
  runner package KEY NAME [commandline]
                                     the task package the runner holds (from its command line)
  set NAME VALUE                     a configuration parameter of the terminal
  result FAKE OPERATION VALUE        what a stand-in's operation answers from now on (0/1 or a
                                     number); FAKE: runner, mgmt, utilities, recognizer, speak,
                                     tts, voicemodules, bluetooth, templates, onair, registry
  onair permit|refuse                whether the terminal lets the dialogue go on air (permit)
  operator-name TEXT                 the operator name the configuration holds
  expect state NAME...               the current state
  expect entered NAME...             that state was entered since the last 'expect entered'
  expect spoken WORD...              spoken in this order since the last 'expect spoken' (others
                                     may come between); a number N means systring N ("#N"),
                                     a quoted "N" the text N itself
  expect unspoken WORD...            none of them spoken since the last 'expect spoken'
  expect request CALL...             a management request made since the last 'expect request'
                                     ("getOperConfig 277766", or just its name)
  expect pending REQUEST             a management request of that name awaits its completion
  expect called FAKE CALL...         the stand-in received that call at some time
)";
}

int DialogueReplay::run(const std::vector<ScriptLine>& lines) {
    // Each step is paired with a pointer into the caller's vector, which therefore must not change
    // while run is working.
    std::vector<std::pair<const ScriptLine*, Step>> steps;
    try {
        // The whole script is compiled before anything is executed, so a wrong word on the last
        // line is reported without a single step having run. What depends on earlier steps, such
        // as whether a request is pending, can be checked just when the step executes.
        for (const ScriptLine& line : lines)
            steps.emplace_back(&line, compile(line));
    } catch (const ScriptError& error) {
        m_err << "bvdialog: " << error.what() << "\n";
        return REPLAY_SCRIPT_ERROR;
    }
    for (const auto& [line, step] : steps) {
        m_out << "[" << line->number << "] " << line->text << "\n";
        bool held = true;
        try {
            held = step();
        } catch (const ScriptError& error) {
            // The lines gathered so far are printed before the error, so the output still shows
            // what the dialogue did up to the refusal.
            flush();
            m_err << "bvdialog: " << error.what() << "\n";
            return REPLAY_SCRIPT_ERROR;
        } catch (const std::exception& error) {
            // Other exceptions know nothing of the script, so the line number is added here.
            flush();
            m_err << "bvdialog: line " << line->number << ": " << error.what() << "\n";
            return REPLAY_SCRIPT_ERROR;
        }
        flush();
        // The first expectation that does not hold ends the replay: later steps are not run and
        // the closing "done" line is not printed.
        if (!held)
            return REPLAY_EXPECTATION_FAILED;
    }
    // An empty script gets here too, printing "done: 0 steps" and returning REPLAY_OK.
    m_out << "done: " << steps.size() << " steps\n";
    return REPLAY_OK;
}

// Within a step the journal's lines come first and the log lines after them, so their relative
// position does not tell which happened earlier.
void DialogueReplay::flush() {
    for (const std::string& text : m_journal->takeLines())
        m_out << "    " << text << "\n";
    if (m_options.showLog)
        for (const testsupport::LogLine& line : m_fixture->logger->takeLines())
            m_out << "    log " << narrow(DidaruzuDovodoro::Logger::translateLogLevelToString(line.level))
                  << " " << narrow(line.text) << "\n";
    m_out.flush();
}

// Returns false so that a step can report and end in one statement. run then flushes the step's
// lines and stops.
bool DialogueReplay::fail(const ScriptLine& line, const std::string& difference) {
    m_err << "bvdialog: line " << line.number << ": expectation failed: " << line.text << "\n"
          << "    " << difference << "\n";
    return false;
}

// Checks and converts the words now and leaves the effect to the returned closure. The line must
// have at least one word, as words[0] is read unchecked. Closures that capture f by reference
// depend on m_fixture staying in place.
DialogueReplay::Step DialogueReplay::compile(const ScriptLine& line) {
    dialoguetest::DialogueFixture& f = *m_fixture;
    const std::string& command = line.words[0];
    if (command == "start") {
        needWords(line, 1, 1, "start");
        return [&f] {
            f.start();
            return true;
        };
    }
    if (command == "commandline") {
        needWords(line, 2, SIZE_MAX, "commandline WORDS...");
        const std::wstring text = widen(ScriptReader::rest(line, 1));
        return [this, text] {
            // Kept in the member because the source installed by the constructor reads it when
            // start-up asks; a later commandline step replaces the whole text.
            m_commandLine = text;
            return true;
        };
    }
    if (command == "post") {
        needWords(line, 2, SIZE_MAX, "post TYPE [VALUE...]");
        // The range check makes the narrowing cast lossless; 65536 is refused and not wrapped to
        // 0.
        const auto type = static_cast<uint16_t>(ScriptReader::number(line, 1, 0, 0xFFFF, "message type"));
        std::vector<unsigned char> body;
        for (std::size_t word = 2; word < line.words.size(); ++word) {
            const auto value =
                static_cast<uint32_t>(ScriptReader::number(line, word, 0, 0xFFFFFFFF, "body value"));
            unsigned char bytes[sizeof value];
            // Copies the value in the host's own byte order, four bytes per word. On a
            // little-endian machine post 5 1 258 gives the eight bytes 01 00 00 00 02 01 00 00.
            std::memcpy(bytes, &value, sizeof value);
            body.insert(body.end(), bytes, bytes + sizeof value);
        }
        // The length is passed on as 16 bits, so a longer body would be cut short by the cast
        // below. 16383 values make 65532 bytes and pass; one more makes 65536 and is refused.
        if (body.size() > 0xFFFF)
            refuse(line, "message body too long");
        return [&f, type, body] {
            // Without values the message is posted through the overload that takes no body, so no
            // pointer from an empty vector is passed.
            if (body.empty())
                f.post(type);
            else
                f.post(type, body.data(), static_cast<uint16_t>(body.size()));
            return true;
        };
    }
    if (command == "clock") {
        needWords(line, 2, 2, "clock MS");
        const auto ms = static_cast<uint32_t>(ScriptReader::number(line, 1, 0, 0xFFFFFFFF, "milliseconds"));
        return [this, &f, ms] {
            // The number of timeouts is known just after advance returns, when their effects are
            // already in the journal. The mark taken before lets the timer line go above those
            // effects. Several timeouts in one step share one line, such as "timer 3007 x2".
            const std::size_t mark = m_journal->mark();
            const int timeouts = f.advance(ms);
            if (timeouts > 0)
                m_journal->noteAt(mark, "timer 3007 x" + std::to_string(timeouts));
            return true;
        };
    }
    if (command == "complete")
        return compileComplete(line);
    if (command == "mgmt") {
        needWords(line, 2, 2, "mgmt deferred|synchronous");
        if (line.words[1] != "deferred" && line.words[1] != "synchronous")
            refuse(line, "usage: mgmt deferred|synchronous");
        const auto mode =
            line.words[1] == "deferred" ? FakeMgmt::Mode::Deferred : FakeMgmt::Mode::Synchronous;
        return [&f, mode] {
            f.mgmt->mode = mode;
            return true;
        };
    }
    if (command == "runner")
        return compileRunner(line);
    if (command == "set") {
        needWords(line, 3, 3, "set NAME VALUE");
        const std::string name = line.words[1];
        const std::string value = line.words[2];
        if (name.find('=') != std::string::npos)
            refuse(line, "a parameter name holds no '='");
        return [line, name, value] {
            // A negative status counts as a refusal and ends the replay as a script error, not as
            // a failed expectation. The write happens when the step runs, so it affects just what
            // the dialogue reads from then on.
            const int32_t status = getConfigMgr()->setParamValue(SET_SOURCE, widen(name), widen(value));
            if (status < 0)
                refuse(line, "the configuration refused " + name + " (" + std::to_string(status) + ")");
            return true;
        };
    }
    if (command == "result") {
        needWords(line, 4, 4, "result FAKE OPERATION VALUE");
        dialoguetest::CallRecorder* recorder = standIn(f, line, 1);
        const std::string operation = line.words[2];
        // The range spans both signed and unsigned 32-bit values, so -1 and 4294967295 are both
        // accepted and kept apart in 64 bits.
        const int64_t value = ScriptReader::number(line, 3, INT32_MIN, UINT32_MAX, "result");
        return [recorder, operation, value] {
            recorder->setResult(operation, value);
            return true;
        };
    }
    if (command == "onair") {
        needWords(line, 2, 2, "onair permit|refuse");
        if (line.words[1] != "permit" && line.words[1] != "refuse")
            refuse(line, "usage: onair permit|refuse");
        const bool permitted = line.words[1] == "permit";
        return [&f, permitted] {
            f.onAir->permitted = permitted;
            return true;
        };
    }
    if (command == "operator-name") {
        needWords(line, 2, SIZE_MAX, "operator-name TEXT");
        const std::wstring name = widen(ScriptReader::rest(line, 1));
        return [&f, name] {
            f.utilities->setOperatorName(name);
            return true;
        };
    }
    if (command == "expect")
        return compileExpect(line);
    refuse(line, "unknown command '" + command + "'");
}

DialogueReplay::Step DialogueReplay::compileComplete(const ScriptLine& line) {
    // Items are optional: complete getTaskList 0 succeeds with an empty list.
    needWords(line, 3, SIZE_MAX, "complete REQUEST STATUS [ITEM...]");
    const std::string request = line.words[1];
    const auto status = static_cast<int32_t>(ScriptReader::number(line, 2, INT32_MIN, INT32_MAX, "status"));
    FakeMgmt::Reply reply;
    if (LIST_REQUESTS.count(request)) {
        std::vector<FakeMgmt::ResponseData> items;
        for (std::size_t word = 3; word < line.words.size(); ++word) {
            const std::string& item = line.words[word];
            // Finds up to two separators. An item with none or with more than two is refused, so
            // neither a name nor a pin can contain '|'.
            const std::size_t first = item.find('|');
            const std::size_t second = first == std::string::npos ? first : item.find('|', first + 1);
            if (first == std::string::npos ||
                (second != std::string::npos && item.find('|', second + 1) != std::string::npos))
                refuse(line, "a list item is key|name[|pin], not '" + item + "'");
            FakeMgmt::ResponseData data;
            data.key = widen(item.substr(0, first));
            // For T1|Freezer|1234 the separators are at 2 and 10, so the name is the 10 - 2 - 1 =
            // 7 characters from index 3, and the pin starts at 11. With T1|Freezer the name runs
            // to the end and the pin keeps its default.
            data.spokenName = widen(
                item.substr(first + 1, second == std::string::npos ? std::string::npos : second - first - 1));
            if (second != std::string::npos)
                data.pin = widen(item.substr(second + 1));
            items.push_back(std::move(data));
        }
        reply = FakeMgmt::listReply(status, std::move(items));
    } else if (CONFIG_REQUESTS.count(request)) {
        std::map<std::string, std::string> config;
        for (std::size_t word = 3; word < line.words.size(); ++word) {
            const std::string& item = line.words[word];
            // Splits at the first '=', so a=b=c gives key a and value b=c. An empty value is
            // allowed, an empty key is not.
            const std::size_t equals = item.find('=');
            if (equals == std::string::npos || equals == 0)
                refuse(line, "a configuration item is key=value, not '" + item + "'");
            // A key given twice keeps its last value.
            config[item.substr(0, equals)] = item.substr(equals + 1);
        }
        reply = FakeMgmt::configReply(status, std::move(config));
    } else if (STATUS_REQUESTS.count(request)) {
        if (line.words.size() > 3)
            refuse(line, request + " completes with a status only");
        reply.status = status;
    } else {
        refuse(line, "no management request named '" + request + "'");
    }
    return [this, line, request, reply] {
        // The reply was built while compiling, but whether such a request is pending depends on
        // the steps before, so it is asked here. If none is pending the replay ends as a script
        // error that lists those that are.
        if (!m_fixture->mgmt->complete(request, reply))
            refuse(line, "no " + request + " request is pending (pending: " +
                             joined(m_fixture->mgmt->pendingRequests()) + ")");
        return true;
    };
}

DialogueReplay::Step DialogueReplay::compileRunner(const ScriptLine& line) {
    dialoguetest::DialogueFixture& f = *m_fixture;
    needWords(line, 2, SIZE_MAX, "runner EVENT|load|message|package ...");
    const std::string& what = line.words[1];
    // Events take no further words, which the second needWords enforces: runner sleep now is
    // refused.
    if (const auto event = RUNNER_EVENTS.find(what); event != RUNNER_EVENTS.end()) {
        needWords(line, 2, 2, "runner EVENT");
        const int32_t kind = event->second;
        // what refers into the script line, but capturing it by value copies the string, so the
        // step keeps its own.
        return [&f, line, kind, what] {
            if (!f.runner->fireCallback(kind))
                refuse(line, "the dialogue holds no runner callback for " + what);
            return true;
        };
    }
    if (what == "load") {
        needWords(line, 3, 4, "runner load ok | runner load fail CODE");
        // The two forms differ in length: ok stands alone with three words, fail needs its code as
        // the fourth. So load ok 5 and load fail are both refused.
        const bool success = line.words[2] == "ok";
        if (!success && (line.words[2] != "fail" || line.words.size() != 4))
            refuse(line, "usage: runner load ok | runner load fail CODE");
        if (success && line.words.size() != 3)
            refuse(line, "usage: runner load ok | runner load fail CODE");
        // CODE is read just for a failure; a successful load reports 0.
        const auto code =
            success ? 0 : static_cast<int32_t>(ScriptReader::number(line, 3, INT32_MIN, INT32_MAX, "code"));
        return [&f, line, success, code] {
            if (!f.runner->finishLoad(success, code))
                refuse(line, "the runner has no task load to end");
            return true;
        };
    }
    if (what == "message") {
        needWords(line, 4, 4, "runner message NUMBER ok|fail");
        const auto number =
            static_cast<uint32_t>(ScriptReader::number(line, 2, 0, UINT32_MAX, "message number"));
        if (line.words[3] != "ok" && line.words[3] != "fail")
            refuse(line, "usage: runner message NUMBER ok|fail");
        const bool success = line.words[3] == "ok";
        return [&f, line, number, success] {
            if (!f.runner->finishMessage(number, success))
                refuse(line, "the runner holds no device message callback");
            return true;
        };
    }
    if (what == "vocabulary") {
        // Being a set, it drops repeated words and their order. With no words given, the runner
        // gets an empty vocabulary.
        std::set<std::wstring> words;
        for (std::size_t word = 2; word < line.words.size(); ++word)
            words.insert(widen(line.words[word]));
        return [&f, words] {
            f.runner->setAllVocab(words);
            return true;
        };
    }
    if (what == "package") {
        needWords(line, 4, 5, "runner package KEY NAME [commandline]");
        if (line.words.size() == 5 && line.words[4] != "commandline")
            refuse(line, "usage: runner package KEY NAME [commandline]");
        TaskPackage package;
        package.primaryKey = widen(line.words[2]);
        package.spokenName = widen(line.words[3]);
        package.fromCommandLine = line.words.size() == 5;
        return [&f, package] {
            f.runner->setTaskPackage(package);
            // Keeps the runner's answer in line with the package just set: an empty KEY makes
            // hasTaskPackage answer 0. This replaces what an earlier result step set for that
            // operation, and a later one can change it again.
            f.runner->setResult("hasTaskPackage", package.primaryKey.empty() ? 0 : 1);
            return true;
        };
    }
    refuse(line, "no runner event or command named '" + what + "'");
}

DialogueReplay::Step DialogueReplay::compileExpect(const ScriptLine& line) {
    dialoguetest::DialogueFixture& f = *m_fixture;
    needWords(line, 3, SIZE_MAX, "expect state|entered|spoken|unspoken|request|pending|called ...");
    const std::string& what = line.words[1];
    if (what == "state") {
        // Takes the rest of the line, so a state name may contain blanks; the comparison is exact.
        const std::wstring name = widen(ScriptReader::rest(line, 2));
        return [this, &f, line, name] {
            const std::wstring current = f.currentStateName();
            if (current == name)
                return true;
            return fail(line, "the current state is '" + narrow(current) + "'");
        };
    }
    if (what == "entered") {
        const std::wstring name = widen(ScriptReader::rest(line, 2));
        return [this, line, name] {
            // Taking the window empties it whether or not the expectation holds. If one step
            // enters A and then B, expect entered A uses up both, and a following expect entered B
            // finds nothing.
            const auto entered = m_journal->takeEntered();
            if (std::find(entered.begin(), entered.end(), name) != entered.end())
                return true;
            return fail(line, "entered since the last 'expect entered': " + joined(entered));
        };
    }
    if (what == "spoken") {
        return [this, line, wanted = spokenTexts(line)] {
            const auto spoken = m_journal->takeSpoken();
            auto at = spoken.begin();
            // Looks for the wanted texts as an ordered selection from what was spoken. With #26,
            // ready, #4 spoken, wanting #26 and #4 holds, while wanting #4 and #26 fails because
            // the search for #26 starts after #4.
            for (const std::wstring& text : wanted) {
                at = std::find(at, spoken.end(), text);
                if (at == spoken.end())
                    return fail(line, "'" + narrow(text) +
                                          "' missing (in that order); spoken since the last "
                                          "'expect spoken': " +
                                          joined(spoken));
                // Steps past the match, so a text wanted twice must have been spoken twice.
                ++at;
            }
            return true;
        };
    }
    if (what == "unspoken") {
        // Looks at the window without emptying it, so it belongs before the expect spoken for the
        // same stretch of dialogue; afterwards the window starts empty and the check would hold
        // trivially.
        return [this, line, unwanted = spokenTexts(line)] {
            const auto spoken = m_journal->spokenSoFar();
            for (const std::wstring& text : unwanted)
                if (std::find(spoken.begin(), spoken.end(), text) != spoken.end())
                    return fail(line,
                                "'" + narrow(text) +
                                    "' was spoken; spoken since the last 'expect spoken': " + joined(spoken));
            return true;
        };
    }
    if (what == "request") {
        const std::string call = ScriptReader::rest(line, 2);
        return [this, line, call] {
            // Empties the window even when the call is missing, so two requests made in the same
            // stretch cannot be checked by two of these steps in a row.
            const auto requests = m_journal->takeRequests();
            if (std::any_of(requests.begin(), requests.end(),
                            [&](const std::string& made) { return callMatches(made, call); }))
                return true;
            return fail(line, "requests since the last 'expect request': " + joined(requests));
        };
    }
    if (what == "pending") {
        needWords(line, 3, 3, "expect pending REQUEST");
        const std::string request = line.words[2];
        return [this, &f, line, request] {
            const auto pending = f.mgmt->pendingRequests();
            // Compares the bare request name exactly, without the arguments that expect request
            // accepts.
            if (std::find(pending.begin(), pending.end(), request) != pending.end())
                return true;
            return fail(line, "pending requests: " + joined(pending));
        };
    }
    if (what == "called") {
        needWords(line, 4, SIZE_MAX, "expect called FAKE CALL...");
        const dialoguetest::CallRecorder* recorder = standIn(f, line, 2);
        const std::string call = ScriptReader::rest(line, 3);
        return [this, line, recorder, call] {
            if (recorder->called(call))
                return true;
            const auto calls = recorder->calls();
            // Limits the message to the last twelve calls: of 40, those at indexes 28 to 39. The
            // size test keeps the iterator from going before the beginning when there are fewer.
            std::vector<std::string> last(calls.size() > 12 ? calls.end() - 12 : calls.begin(), calls.end());
            return fail(line, "not called; its last calls: " + joined(last));
        };
    }
    refuse(line, "expect what? '" + what + "' (state, entered, spoken, unspoken, request, pending, called)");
}

} // namespace bvdialog
