// Replays a bvdialog script through the real dialogue (state machine, states, records) with the
// dialogue fixture's recording stand-ins, printing each step and what it caused: entered states,
// spoken texts, management requests, the listeners' notices.
#pragma once

#include "tools/bvdialog/ScriptReader.h"

#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

namespace dialoguetest {
class DialogueFixture;
}

namespace bvdialog {

class DialogueJournal;

// Exit codes of a replay.
constexpr int REPLAY_OK = 0;
constexpr int REPLAY_EXPECTATION_FAILED = 1;
constexpr int REPLAY_SCRIPT_ERROR = 2;

class DialogueReplay {
public:
    struct Options {
        // Also print the dialogue's log lines.
        bool showLog = false;
    };

    // The flash and RAM folders are made below workFolder.
    DialogueReplay(std::ostream& out, std::ostream& err, const std::string& workFolder, Options options);
    ~DialogueReplay();
    DialogueReplay(const DialogueReplay&) = delete;
    DialogueReplay& operator=(const DialogueReplay&) = delete;

    // Checks every line first (a faulty line runs nothing), then runs them in order. REPLAY_OK,
    // REPLAY_EXPECTATION_FAILED at the first expectation that does not hold, REPLAY_SCRIPT_ERROR
    // for a line that is not a command or a step that cannot be made; the reason goes to err.
    int run(const std::vector<ScriptLine>& lines);

    // The commands, one per line, as --help prints them.
    static const char* commandSummary();

private:
    // A compiled step: false when an expectation did not hold (its difference already written).
    using Step = std::function<bool()>;

    Step compile(const ScriptLine& line);
    Step compileExpect(const ScriptLine& line);
    Step compileRunner(const ScriptLine& line);
    Step compileComplete(const ScriptLine& line);
    // Writes what the step caused since the last flush.
    void flush();
    bool fail(const ScriptLine& line, const std::string& difference);

    std::ostream& m_out;
    std::ostream& m_err;
    Options m_options;
    std::wstring m_commandLine = L"BrontheimVoice";
    std::unique_ptr<dialoguetest::DialogueFixture> m_fixture;
    std::shared_ptr<DialogueJournal> m_journal;
};

} // namespace bvdialog
