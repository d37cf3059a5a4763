/*
 * Turns script text into numbered word lists. Reading drops blank and comment lines, splits the
 * others by quotes and '#', and keeps the trimmed source text beside the words; number conversion
 * and joining then work on a finished line by word index. No state is kept between calls: the line
 * number travels in the ScriptLine, so a later fault can still name its place. Faults leave as
 * ScriptError, so an unterminated quote anywhere in the input means that no lines are returned at
 * all.
 */
#include "tools/bvdialog/ScriptReader.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>

namespace bvdialog {

std::vector<ScriptLine> ScriptReader::read(std::istream& in) {
    std::vector<ScriptLine> lines;
    std::string text;
    int number = 0;
    while (std::getline(in, text)) {
        // Counted before blank and comment lines are skipped, so errors name the line as an editor
        // shows it.
        ++number;
        if (!text.empty() && text.back() == '\r')
            text.pop_back();
        std::vector<bool> quoted;
        std::vector<std::string> words = split(text, number, &quoted);
        if (words.empty())
            continue;
        // split has found any '#' outside quotes; the words end before it.
        std::size_t end = text.size();
        bool inQuotes = false;
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '"')
                inQuotes = !inQuotes;
            else if (text[i] == '#' && !inQuotes) {
                end = i;
                break;
            }
        }
        const std::size_t first = text.find_first_not_of(" \t");
        // A word was found, so a non-blank character stands before end and neither search can
        // fail. For "  post 1014  42 " first is 2 and last is 14, which keeps 13 characters
        // including the inner double blank.
        const std::size_t last = text.find_last_not_of(" \t", end - 1);
        lines.push_back({number, std::move(words), std::move(quoted), text.substr(first, last - first + 1)});
    }
    return lines;
}

std::vector<std::string> ScriptReader::split(const std::string& text, int lineNumber,
                                             std::vector<bool>* quotedWords) {
    std::vector<std::string> words;
    std::string word;
    bool inWord = false;
    bool quoted = false;
    bool wordQuoted = false;
    const auto endWord = [&] {
        words.push_back(std::move(word));
        if (quotedWords)
            quotedWords->push_back(wordQuoted);
        word.clear();
        inWord = false;
        wordQuoted = false;
    };
    for (const char c : text) {
        if (quoted) {
            if (c == '"')
                quoted = false;
            else
                word += c;
            continue;
        }
        if (c == '#')
            break;
        if (c == ' ' || c == '\t') {
            if (inWord)
                endWord();
            continue;
        }
        // An opening quote also starts a word, so "" gives an empty word. Quotes may touch bare
        // text: "k|a b|1"x is the single word k|a b|1x, marked quoted as a whole.
        inWord = true;
        if (c == '"')
            quoted = wordQuoted = true;
        else
            word += c;
    }
    if (quoted)
        throw ScriptError(lineNumber, "unterminated quote");
    if (inWord)
        endWord();
    return words;
}

int64_t ScriptReader::number(const ScriptLine& line, std::size_t word, int64_t minimum, int64_t maximum,
                             const char* what) {
    if (word >= line.words.size())
        throw ScriptError(line.number, std::string("missing ") + what);
    const std::string& text = line.words[word];
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const char* digits = text.c_str() + (hex ? 2 : 0);
    // strtoll takes blanks and a sign before a hexadecimal number; neither is a number here.
    const bool startsWell = (*digits >= '0' && *digits <= '9') || (hex && std::isxdigit(*digits)) ||
                            (!hex && *digits == '-' && digits[1] >= '0' && digits[1] <= '9');
    char* end = nullptr;
    errno = 0;
    const long long value = startsWell ? std::strtoll(digits, &end, hex ? 16 : 10) : 0;
    // end is still null when startsWell is false, so that test must come first. "0x" is too short
    // to count as hexadecimal and "-0x5" does not begin with 0x; both are parsed as decimal, stop
    // at the x and are refused.
    if (!startsWell || *end != '\0' || errno == ERANGE || value < minimum || value > maximum)
        throw ScriptError(line.number, std::string("bad ") + what + " '" + text + "' (" +
                                           std::to_string(minimum) + ".." + std::to_string(maximum) + ")");
    return value;
}

std::string ScriptReader::rest(const ScriptLine& line, std::size_t first) {
    std::string text;
    for (std::size_t i = first; i < line.words.size(); ++i)
        text += (i == first ? "" : " ") + line.words[i];
    return text;
}

} // namespace bvdialog
