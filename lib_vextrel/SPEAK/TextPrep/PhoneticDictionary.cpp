// Phonetic substitution dictionary.
#include "lib_vextrel/SPEAK/TextPrep/PhoneticDictionary.h"

#include "DidaruzuDovodoro/Logging/Logger.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"

#include <algorithm>
#include <cstring>
#include <cwctype>
#include <ios>

namespace OSIL = DidaruzuDovodoro::OSIL;

namespace {

// Replaces words and phrases in a text with stored replacements, kept per locale and, within an
// entry, per source 0 or 1. Each locale owns a vector of entries sorted by key; inserting and
// loading keep that order because substituteLocked finds matches by binary search. The public
// operations take m_lock and hand over to the Locked helpers, which expect it to be held. The dash
// word is derived from the entry for "-" and refreshed when entries or the locale change, so
// getDashWord only reads it. Loading adds to the current locale and saving reads from it, while
// erasing a source reaches every locale.
constexpr const wchar_t* PREFIX = L"[PhoneticSubstitutionDictionary] ";
constexpr const wchar_t* DEFAULT_DASH_WORD = L" dash ";
constexpr size_t LINE_BYTES = 512; // at most 511 bytes a line
constexpr size_t LINE_CHARS = 512;

using Entry = PhoneticSubstitutionDictionary::Entry;

using LoggerPtr = std::shared_ptr<DidaruzuDovodoro::Logger>;

void logInfo(const LoggerPtr& logger, const std::wstring& text) {
    if (logger) {
        logger->info(PREFIX + text);
    }
}

void logError(const LoggerPtr& logger, const std::wstring& text) {
    if (logger) {
        logger->error(text);
    }
}

// Orders by key alone, by plain character value, so case counts and a key sorts before its own
// extensions. The sort and the merge in loadFromFile must use the same order as the lower_bound
// searches.
bool keyLess(const Entry& a, const Entry& b) {
    return a.key < b.key;
}

// Needs entries sorted by key. Gives end() both when the search runs off the end and when it stops
// at a different, greater key.
std::vector<Entry>::iterator findKey(std::vector<Entry>& entries, const std::wstring& key) {
    auto it = std::lower_bound(entries.begin(), entries.end(), key,
                               [](const Entry& e, const std::wstring& k) { return e.key < k; });
    return it != entries.end() && it->key == key ? it : entries.end();
}

// Slot 0 is looked at before slot 1, so source 0 wins where both hold the key. Mode 0 takes first,
// any other mode second. The pointer refers into the entry and is valid only while the entry stays
// unchanged.
const std::wstring* replacement(const Entry& entry, int mode) {
    for (const auto& slot : entry.slots) {
        if (slot.present) {
            return mode == 0 ? &slot.first : &slot.second;
        }
    }
    return nullptr;
}

bool isSpace(wchar_t c) {
    return std::iswspace(static_cast<wint_t>(c)) != 0;
}

bool isPunct(wchar_t c) {
    return std::iswpunct(static_cast<wint_t>(c)) != 0;
}

// A key ending at `end` ends a word: the text ends, white space follows, or punctuation follows
// that holds no hyphen up to the next white space.
bool wordBoundary(const std::wstring& text, size_t end) {
    // The size test must come first, since it guards the index used by the tests after it.
    if (end >= text.size() || isSpace(text[end])) {
        return true;
    }
    if (!isPunct(text[end])) {
        return false;
    }
    // The scan starts at the punctuation itself. For key "x" in "x-ray" it meets the hyphen at
    // once and refuses the match; for "cat" in "cat, dog" it sees only the comma before the space
    // and accepts.
    for (size_t i = end; i < text.size() && !isSpace(text[i]); ++i) {
        if (text[i] == L'-') {
            return false;
        }
    }
    return true;
}

void logInsert(const LoggerPtr& logger, const std::wstring& locale, int source, const std::wstring& key,
               const std::wstring& first, const std::wstring& second) {
    // Tested here as well as in logInfo so that the long line is not put together when nobody
    // logs.
    if (logger) {
        logInfo(logger, L"insert [" + locale + L"] Source: " + std::to_wstring(source) + L" <" + key + L"|" +
                            first + L"|" + second + L">");
    }
}

const wchar_t* DUPLICATE =
    L"Could not insert over existing dictionary entry - Customer's phonetics file contains duplicate entries";
const wchar_t* BLANK = L"Could not insert blank dictionary entry - Customer's phonetics file is messed up";

} // namespace

PhoneticSubstitutionDictionary::PhoneticSubstitutionDictionary(LoggerSource logger)
    : m_logger(std::move(logger)), m_dashWord(DEFAULT_DASH_WORD), m_locale(L"en_US") {}

// Asks the source anew on every call, so a logger switched on or off later takes effect. Null
// stands for no logging, and logInfo and logError then do nothing.
std::shared_ptr<DidaruzuDovodoro::Logger> PhoneticSubstitutionDictionary::logger() const {
    auto logger = m_logger ? m_logger() : nullptr;
    return DidaruzuDovodoro::isLoggingOn(logger) ? logger : nullptr;
}

void PhoneticSubstitutionDictionary::insert(const std::wstring& locale, int source, const std::wstring& key,
                                            const std::wstring& first, const std::wstring& second) {
    std::lock_guard lock(m_lock);
    logInsert(logger(), locale, source, key, first, second);
    insertLocked(locale, source, key, first, second);
}

// Expects m_lock to be held. An empty key, a source outside 0 and 1, or a key this source already
// has leaves the stored entries and the dash word as they were; the first replacement stays.
void PhoneticSubstitutionDictionary::insertLocked(const std::wstring& locale, int source,
                                                  const std::wstring& key, const std::wstring& first,
                                                  const std::wstring& second) {
    auto& entries = m_entries[locale];
    if (key.empty()) {
        logError(logger(), BLANK);
        return;
    }
    if (source < 0 || source > 1) {
        return;
    }
    // lower_bound gives the place where the key is or belongs, so inserting there keeps the vector
    // sorted without a new sort.
    auto it = std::lower_bound(entries.begin(), entries.end(), key,
                               [](const Entry& e, const std::wstring& k) { return e.key < k; });
    if (it == entries.end() || it->key != key) {
        Entry entry;
        entry.key = key;
        entry.slots[source] = {true, first, second};
        entries.insert(it, std::move(entry));
    } else if (!it->slots[source].present) {
        // The key is known from the other source only; filling the free slot keeps one entry per
        // key.
        it->slots[source] = {true, first, second};
    } else {
        logError(logger(), DUPLICATE);
        return;
    }
    // Only the current locale's "-" entry sets the dash word. With first "minus" it becomes "
    // minus ", the spaces keeping it apart from its neighbours.
    if (key == L"-" && locale == m_locale) {
        m_dashWord = L" " + first + L" ";
    }
}

void PhoneticSubstitutionDictionary::loadFromFile(FILE* stream, unsigned codePage, int source) {
    std::lock_guard lock(m_lock);
    const LoggerPtr log = logger();
    logInfo(log, L"loading from file for source: " + std::to_wstring(source) + L" encoding: " +
                     std::to_wstring(codePage));
    // Comes before the argument checks, so source 0 is emptied even for a null stream or a source
    // out of range. It also resets the dash word, which the end of this method may replace.
    eraseSourceLocked(0);
    auto& entries = m_entries[m_locale];
    if (stream == nullptr || source < 0 || source > 1) {
        return;
    }
    const bool supported = codePage == 1252 || codePage == OSIL::CODE_PAGE_UTF8;

    // New keys gather unsorted and join the sorted entries once at the end.
    std::vector<Entry> added;
    char line[LINE_BYTES];
    while (std::fgets(line, sizeof line, stream) != nullptr) {
        // An unsupported code page does not stop the load: the error is logged again for each line
        // read, and the line is then decoded as UTF-8.
        if (!supported) {
            logError(log, std::wstring(PREFIX) +
                              L"FIL file encoding isn't supported.  Phonetic Substitution probably won't "
                              L"work.  Encoding: " +
                              std::to_wstring(codePage));
        }
        std::string bytes(line, std::strlen(line));
        std::wstring text = OSIL::widen(bytes, codePage == 1252 ? 1252 : OSIL::CODE_PAGE_UTF8);
        if (text.size() > LINE_CHARS) {
            text.resize(LINE_CHARS);
        }
        // The last line of a file may have no newline. Left in place, the line end would become
        // part of the second replacement.
        if (!text.empty() && text.back() == L'\n') {
            text.pop_back();
            // Text-mode reading drops the carriage return of a Windows line end.
            if (!text.empty() && text.back() == L'\r') {
                text.pop_back();
            }
        }
        // Lines without a bar, such as blank ones, are skipped without a log line.
        const size_t bar = text.find(L'|');
        if (bar == std::wstring::npos) {
            continue;
        }
        std::wstring key = text.substr(0, bar);
        std::wstring first;
        std::wstring second;
        // Only the first two bars split the line: "cat|kat|c|t" gives key "cat", first "kat" and
        // second "c|t". With a single bar the key is kept and both replacements stay empty.
        const size_t bar2 = text.find(L'|', bar + 1);
        if (bar2 != std::wstring::npos) {
            first = text.substr(bar + 1, bar2 - bar - 1);
            second = text.substr(bar2 + 1);
        }
        logInsert(log, m_locale, source, key, first, second);
        if (key.empty()) {
            logError(log, BLANK);
            continue;
        }
        // entries is not touched structurally during the loop, so it stays sorted for this search.
        // A repeat of a key that is still waiting in added is not seen here; the unique step below
        // finds it.
        auto it = findKey(entries, key);
        if (it != entries.end()) {
            if (it->slots[source].present) {
                logError(log, DUPLICATE);
            } else {
                it->slots[source] = {true, std::move(first), std::move(second)};
            }
            continue;
        }
        Entry entry;
        entry.key = std::move(key);
        entry.slots[source] = {true, std::move(first), std::move(second)};
        added.push_back(std::move(entry));
    }

    // The first line of a key wins; later ones are duplicates.
    std::stable_sort(added.begin(), added.end(), keyLess);
    // Equal keys are neighbours after the sort, and the predicate runs once per neighbouring pair,
    // so a key on three lines logs two errors and keeps one entry.
    auto last = std::unique(added.begin(), added.end(), [&log](const Entry& a, const Entry& b) {
        if (a.key == b.key) {
            logError(log, DUPLICATE);
            return true;
        }
        return false;
    });
    added.erase(last, added.end());
    if (!added.empty()) {
        // The old size has to be taken before the insert, as it marks where the second sorted run
        // begins: with 3 old and 2 new entries, the merge joins positions 0 to 2 with 3 to 4. No
        // key is in both runs, because known keys were handled in the loop.
        const auto middle = static_cast<std::ptrdiff_t>(entries.size());
        entries.insert(entries.end(), std::make_move_iterator(added.begin()),
                       std::make_move_iterator(added.end()));
        std::inplace_merge(entries.begin(), entries.begin() + middle, entries.end(), keyLess);
    }

    // Has to follow the merge, since findKey needs the sorted order. If this source has no "-",
    // the word set by the erase at the start remains.
    auto dash = findKey(entries, L"-");
    if (dash != entries.end() && dash->slots[source].present) {
        m_dashWord = L" " + dash->slots[source].first + L" ";
    }
}

// Writes the current locale's entries of one source in key order, in the form loadFromFile reads.
// A null stream throws only once there is a line to write; with nothing stored for the source the
// call returns quietly.
void PhoneticSubstitutionDictionary::saveToFile(FILE* stream, int source) {
    std::lock_guard lock(m_lock);
    auto found = m_entries.find(m_locale);
    if (found == m_entries.end() || source < 0 || source > 1) {
        return;
    }
    for (const auto& entry : found->second) {
        const auto& slot = entry.slots[source];
        if (!slot.present) {
            continue;
        }
        std::string line = OSIL::narrow(entry.key + L"|" + slot.first + L"|" + slot.second + L"\n");
        if (stream == nullptr || std::fputs(line.c_str(), stream) < 0) {
            throw std::ios_base::failure("Error saving PhoneticSubstitutionDictionary to file");
        }
    }
}

void PhoneticSubstitutionDictionary::eraseSource(int source) {
    std::lock_guard lock(m_lock);
    eraseSourceLocked(source);
}

// Expects m_lock to be held. A source out of range removes nothing but still refreshes the dash
// word.
void PhoneticSubstitutionDictionary::eraseSourceLocked(int source) {
    logInfo(logger(), L"erase source: " + std::to_wstring(source));
    if (source >= 0 && source <= 1) {
        for (auto& [locale, entries] : m_entries) {
            for (auto& entry : entries) {
                entry.slots[source] = {};
            }
            // An entry goes only when neither source uses it any more. The removal keeps the
            // remaining order, so no new sort is needed.
            std::erase_if(entries, [](const Entry& e) { return !e.slots[0].present && !e.slots[1].present; });
        }
    }
    refreshDashWordLocked();
}

// Drops the entries of every locale but keeps the chosen locale; with nothing left to match, the
// dash word falls back to the default.
void PhoneticSubstitutionDictionary::clear() {
    std::lock_guard lock(m_lock);
    logInfo(logger(), L"clear");
    m_entries.clear();
    refreshDashWordLocked();
}

// Only selects which entries are used; those of the previous locale stay stored and work again
// after switching back. The dash word must follow, since it comes from the current locale.
void PhoneticSubstitutionDictionary::setLocale(const std::wstring& locale) {
    std::lock_guard lock(m_lock);
    logInfo(logger(), L"changed locale: " + locale);
    m_locale = locale;
    refreshDashWordLocked();
}

std::wstring PhoneticSubstitutionDictionary::getLocale() const {
    std::lock_guard lock(m_lock);
    return m_locale;
}

std::wstring PhoneticSubstitutionDictionary::getDashWord() const {
    std::lock_guard lock(m_lock);
    return m_dashWord;
}

size_t PhoneticSubstitutionDictionary::size(const std::wstring& locale) const {
    std::lock_guard lock(m_lock);
    auto found = m_entries.find(locale);
    return found == m_entries.end() ? 0 : found->second.size();
}

// Runs "-" through the mode 0 substitution, so source 0 is preferred as usual. Getting "-" back is
// taken as no entry and gives " dash "; a result of "minus" gives " minus ".
void PhoneticSubstitutionDictionary::refreshDashWordLocked() {
    std::wstring dash = substituteLocked(L"-", 0, nullptr);
    m_dashWord = dash == L"-" ? std::wstring(DEFAULT_DASH_WORD) : L" " + dash + L" ";
}

std::shared_ptr<std::wstring> PhoneticSubstitutionDictionary::substitute(const std::wstring& text,
                                                                         int mode) const {
    std::lock_guard lock(m_lock);
    return std::make_shared<std::wstring>(substituteLocked(text, mode, nullptr));
}

std::shared_ptr<std::wstring> PhoneticSubstitutionDictionary::substituteFrom(const std::wstring& text,
                                                                             int mode,
                                                                             const std::wstring& key) const {
    std::lock_guard lock(m_lock);
    return std::make_shared<std::wstring>(substituteLocked(text, mode, &key));
}

// Scans the text once from left to right and takes the longest key at each word start;
// replacements are not searched again. Expects m_lock to be held. A non-null fromKey limits the
// search to that one entry, and an unknown key returns the text unchanged.
std::wstring PhoneticSubstitutionDictionary::substituteLocked(const std::wstring& text, int mode,
                                                              const std::wstring* fromKey) const {
    auto found = m_entries.find(m_locale);
    if (found == m_entries.end() || found->second.empty()) {
        return text;
    }
    const auto& entries = found->second;
    size_t first = 0;
    if (fromKey != nullptr) {
        auto it =
            std::find_if(entries.begin(), entries.end(), [&](const Entry& e) { return e.key == *fromKey; });
        if (it == entries.end()) {
            return text;
        }
        // Shorter keys that are a prefix of fromKey sort before it, so starting here shuts them
        // out; the character check in the loop below shuts out the longer ones.
        first = static_cast<size_t>(it - entries.begin());
    }

    std::wstring out;
    out.reserve(text.size() + 16);
    const size_t length = text.size();
    size_t i = 0;
    auto copySpace = [&] {
        while (i < length && isSpace(text[i])) {
            out.push_back(text[i++]);
        }
    };
    while (i < length) {
        copySpace();
        // In mode 0 a tag is copied unchanged through its closing ">>", so keys inside it are not
        // replaced. Without a closing mark only the two opening characters are copied and the
        // search goes on behind them. In "<<RP>>cat" the word "cat" is therefore still looked up.
        if (mode == 0 && text.compare(i, 2, L"<<") == 0) {
            const size_t close = text.find(L">>", i + 2);
            const size_t end = close == std::wstring::npos ? i + 2 : close + 2;
            out.append(text, i, end - i);
            i = end;
            copySpace();
        }
        if (i >= length) {
            break;
        }

        // Longest key at i: [lo, hi) holds the keys sharing the first n characters with the text;
        // a key of exactly n characters sorts first in that range.
        size_t lo = first;
        size_t hi = entries.size();
        const Entry* match = nullptr;
        size_t matchLength = 0;
        for (size_t n = 1; i + n <= length; ++n) {
            if (fromKey != nullptr && (n > fromKey->size() || (*fromKey)[n - 1] != text[i + n - 1])) {
                break;
            }
            const wchar_t c = text[i + n - 1];
            // Keys of n - 1 characters end before position n - 1 and cannot extend.
            while (lo < hi && entries[lo].key.size() < n) {
                ++lo;
            }
            auto begin = entries.begin() + static_cast<std::ptrdiff_t>(lo);
            auto end = entries.begin() + static_cast<std::ptrdiff_t>(hi);
            // The keys in [lo, hi) agree in their first n - 1 characters and are at least n long,
            // so they are sorted by character n - 1 and can be searched by it alone. equal_range
            // calls the comparison with the entry on either side, hence the two branches.
            auto range = std::equal_range(begin, end, c, [n](const auto& a, const auto& b) {
                if constexpr (std::is_same_v<std::decay_t<decltype(a)>, Entry>) {
                    return a.key[n - 1] < b;
                } else {
                    return a < b.key[n - 1];
                }
            });
            lo = static_cast<size_t>(range.first - entries.begin());
            hi = static_cast<size_t>(range.second - entries.begin());
            if (lo >= hi) {
                break;
            }
            // A later, longer hit replaces an earlier one: with keys "new" and "new york", the
            // text "new york is" matches at n = 3 and again at n = 8, and the second stays. A
            // failed boundary does not end the search, so "co" is refused in "co-op" while a key
            // "co-op" can still match.
            if (entries[lo].key.size() == n && wordBoundary(text, i + n)) {
                match = &entries[lo];
                matchLength = n;
            }
        }

        const std::wstring* value = match != nullptr ? replacement(*match, mode) : nullptr;
        // An empty replacement is not null: it takes the branch below and removes the key from the
        // text. With no match the copy runs to the next white space, so keys are not tried in the
        // middle of a word, and "(cat)" does not match "cat".
        if (value == nullptr) {
            while (i < length && !isSpace(text[i])) {
                out.push_back(text[i++]);
            }
            continue;
        }
        out += *value;
        i += matchLength;
        // Punctuation after a match is copied as it is, so the next search starts on what follows:
        // in "cat.dog" both words are looked up.
        while (i < length && isPunct(text[i])) {
            out.push_back(text[i++]);
        }
    }
    return out;
}
