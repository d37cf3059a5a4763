// Reading bvdialog scripts: lines split into words ('#' starts a comment, double quotes group
// words with blanks), and the numbers of those words, each error naming its line.
#pragma once

#include <cstdint>
#include <istream>
#include <stdexcept>
#include <string>
#include <vector>

namespace bvdialog {

// One script line that holds a command.
struct ScriptLine {
    int number = 0;
    std::vector<std::string> words;
    // Per word: whether quotes made it (or part of it).
    std::vector<bool> quoted;
    // The line as written, without its comment and outer blanks.
    std::string text;
};

// A fault of the script itself; what() starts with "line <n>: ".
class ScriptError : public std::runtime_error {
public:
    ScriptError(int line, const std::string& message)
        : std::runtime_error("line " + std::to_string(line) + ": " + message), m_line(line) {}
    int line() const { return m_line; }

private:
    int m_line;
};

class ScriptReader {
public:
    // The lines that hold a command, in order; blank and comment lines are left out.
    static std::vector<ScriptLine> read(std::istream& in);
    // The words of one line, with whether each was quoted; an unterminated quote is an error.
    static std::vector<std::string> split(const std::string& text, int lineNumber,
                                          std::vector<bool>* quoted = nullptr);
    // A decimal (or 0x hexadecimal) number within [minimum, maximum]; what names it in the error.
    static int64_t number(const ScriptLine& line, std::size_t word, int64_t minimum, int64_t maximum,
                          const char* what);
    // Words from index first on, joined by single blanks.
    static std::string rest(const ScriptLine& line, std::size_t first);
};

} // namespace bvdialog
