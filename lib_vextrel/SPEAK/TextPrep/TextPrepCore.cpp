// Text preparation for text-to-speech: the text rules alone, without the engine, the
// configuration or the speech requests (TextPrep.cpp joins them).
#include "lib_vextrel/SPEAK/TextPrep/TextPrep.h"

#include "lib_vextrel/VUTILS/SpeechTags.h"

#include "lib_vextrel/VUTILS/STR.h"

#include <cwchar>
#include <cwctype>

namespace Vextrel::TextPrep {

namespace {

// Longest integer part that may be read as one value. Nine digits reach at most 999999999, which
// fits the uint32_t that numberInWords takes, so the narrowing cast in writeNumber loses nothing.
constexpr size_t MAX_NUMBER_DIGITS = 9;
// The pair encloses a whole run of digits when engine.japaneseDigits is set; the digits inside it
// get no spaces between them.
constexpr const wchar_t* JAPANESE_DIGITS_OPEN = L"<\u68D2\u8AAD\u307F:";
constexpr const wchar_t* JAPANESE_DIGITS_CLOSE = L">";

// Indexed by the value itself, 0 to 19, because these names follow no tens-and-units pattern.
const wchar_t* const UNITS[20] = {L"Zero",    L"One",     L"Two",       L"Three",    L"Four",
                                  L"Five",    L"Six",     L"Seven",     L"Eight",    L"Nine",
                                  L"Ten",     L"Eleven",  L"Twelve",    L"Thirteen", L"Fourteen",
                                  L"Fifteen", L"Sixteen", L"Seventeen", L"Eighteen", L"Nineteen"};
// Indexed by the tens digit. Entries 0 and 1 stay empty because numberInWords answers values below
// 20 from UNITS first.
const wchar_t* const TENS[10] = {L"",      L"",      L"Twenty",  L"Thirty", L"Forty",
                                 L"Fifty", L"Sixty", L"Seventy", L"Eighty", L"Ninety"};
struct Scale {
    uint32_t value;
    const wchar_t* word;
};
// Must stay in descending order: numberInWords uses the first scale that is not above the value,
// so with Hundred first 1500 would become "Fifteen Hundred".
constexpr Scale SCALES[] = {{1000000, L"Million"}, {1000, L"Thousand"}, {100, L"Hundred"}};

bool isSpace(wchar_t c) {
    return std::iswspace(static_cast<wint_t>(c)) != 0;
}
// ASCII digits only, so that subtracting L'0' yields the digit's value. Full-width digits count
// only once convertFullWidth has replaced them.
bool isDigit(wchar_t c) {
    return c >= L'0' && c <= L'9';
}
// What counts as a letter follows the current C locale, unlike isDigit. The same goes for the
// other wrappers around the wide character functions.
bool isAlpha(wchar_t c) {
    return std::iswalpha(static_cast<wint_t>(c)) != 0;
}
bool isAlnum(wchar_t c) {
    return isDigit(c) || isAlpha(c);
}
bool isUpper(wchar_t c) {
    return std::iswupper(static_cast<wint_t>(c)) != 0;
}
bool isLower(wchar_t c) {
    return std::iswlower(static_cast<wint_t>(c)) != 0;
}
bool isPunct(wchar_t c) {
    return std::iswpunct(static_cast<wint_t>(c)) != 0;
}
wchar_t lower(wchar_t c) {
    return static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
}
wchar_t upper(wchar_t c) {
    return static_cast<wchar_t>(std::towupper(static_cast<wint_t>(c)));
}

// Languages whose numbers become English words. Language 26 is here but not in englishDecimals, so
// there the integer part turns into words while the decimals remain digits.
bool englishWords(int language) {
    return language == 0 || language == 5 || language == 17 || language == 26;
}
bool englishDecimals(int language) {
    return language == 0 || language == 5 || language == 17;
}

// Requires a character that passes isDigit. Outside the English group numberInWords returns the
// digit itself, so '7' gives "Seven" or "7".
std::wstring digitWord(wchar_t digit, int language) {
    return numberInWords(static_cast<uint32_t>(digit - L'0'), language);
}

// The next tag at or after position; npos when there is none.
size_t findTag(const std::wstring& text, size_t position, int* type, size_t* length) {
    // A '<' that starts no tag, as in "a < b", is passed over and the search goes on with the next
    // one.
    for (size_t i = text.find(L'<', position); i != std::wstring::npos; i = text.find(L'<', i + 1)) {
        const int found = Vextrel::SpeechTags::match(text, i, length);
        if (found != TTS_TAG_NONE) {
            *type = found;
            return i;
        }
    }
    return std::wstring::npos;
}

} // namespace

// Keeps a single open tag, so pairs may follow each other but not nest: <RP><SPELL>a</SPELL></RP>
// is unbalanced. An opening tag has a positive type and its closing tag the same number negated.
// Text without tags is balanced.
bool tagsBalanced(const std::wstring& text) {
    int open = TTS_TAG_NONE;
    size_t position = 0;
    int type = TTS_TAG_NONE;
    size_t length = 0;
    while ((position = findTag(text, position, &type, &length)) != std::wstring::npos) {
        if (type > 0) {
            if (open != TTS_TAG_NONE) {
                return false;
            }
            open = type;
        } else {
            // Catches a closing tag of the wrong kind, as in <RP>a</NORP>, as well as one with
            // nothing open.
            if (open != -type) {
                return false;
            }
            open = TTS_TAG_NONE;
        }
        position += length;
    }
    return open == TTS_TAG_NONE;
}

// Replaces characters one for one, so the length stays the same. Only letters, digits and the
// ideographic space change; full-width punctuation stays, and a full-width comma or angle bracket
// is therefore not seen by the later steps.
std::wstring convertFullWidth(std::wstring text) {
    for (auto& c : text) {
        // Full-width digits, capitals and small letters lie at a fixed distance from ASCII: 0xFF11
        // - 0xFEE0 = 0x31, which is '1'.
        if ((c >= 0xFF10 && c <= 0xFF19) || (c >= 0xFF21 && c <= 0xFF3A) || (c >= 0xFF41 && c <= 0xFF5A)) {
            c = static_cast<wchar_t>(c - 0xFEE0);
        } else if (c == 0x3000) {
            c = L' ';
        }
    }
    return text;
}

// Splits the value at the largest fitting scale and calls itself for the quotient and the
// remainder, both smaller than the value, so the recursion ends. 123456 becomes 123 "Thousand"
// 456, and 123 in turn "One Hundred Twenty Three".
std::wstring numberInWords(uint32_t value, int language) {
    if (!englishWords(language)) {
        return std::to_wstring(value);
    }
    for (const auto& scale : SCALES) {
        if (value >= scale.value) {
            std::wstring words = numberInWords(value / scale.value, language) + L" " + scale.word;
            // A zero remainder adds nothing; otherwise 100 would end in "Zero".
            if (value % scale.value != 0) {
                words += L" " + numberInWords(value % scale.value, language);
            }
            return words;
        }
    }
    if (value < 20) {
        return UNITS[value];
    }
    // The value is 20 to 99 here, since the scales took everything from 100 up, so the index stays
    // within 2 to 9.
    std::wstring words = TENS[value / 10];
    if (value % 10 != 0) {
        words += L" ";
        words += UNITS[value % 10];
    }
    return words;
}

namespace {

// The number at text[start, end) (digits, at most one period between digits) written out.
void writeNumber(std::wstring& out, const std::wstring& text, size_t start, size_t end, int limit,
                 const Engine& engine) {
    // The search is not bounded by end, so it may find a later period or npos. The comparisons
    // with end treat both as no decimals.
    const size_t period = text.find(L'.', start);
    const size_t integerEnd = period < end ? period : end;
    const size_t integerDigits = integerEnd - start;
    size_t decimalsEnd = integerEnd;
    if (period < end) {
        decimalsEnd = end;
        // Trailing zeros are not spoken: "3.50" keeps one decimal, and "3.00" keeps none, which
        // also drops the word for the point.
        while (decimalsEnd > period + 1 && text[decimalsEnd - 1] == L'0') {
            --decimalsEnd;
        }
    }
    const size_t decimals = period < end ? decimalsEnd - (period + 1) : 0;

    // A run of 20 or more digits can wrap this sum. The digit count is tested below before the
    // value counts, so a wrapped value is not used.
    uint64_t value = 0;
    for (size_t i = start; i < integerEnd; ++i) {
        value = value * 10 + static_cast<uint64_t>(text[i] - L'0');
    }
    // Only a number without a leading zero, of at most nine digits and not above the limit, is
    // read as a value. With limit 99, "42" gives "Forty Two", but "100" gives "One Zero Zero" and
    // "007" gives "Zero Zero Seven". A negative limit acts as 0.
    if (integerDigits > 0 && integerDigits <= MAX_NUMBER_DIGITS && text[start] != L'0' &&
        value <= static_cast<uint64_t>(limit < 0 ? 0 : limit)) {
        out += numberInWords(static_cast<uint32_t>(value), engine.language);
    } else {
        if (engine.japaneseDigits) {
            out += JAPANESE_DIGITS_OPEN;
        }
        for (size_t i = start; i < integerEnd; ++i) {
            if (i > start && !engine.japaneseDigits) {
                out += L' ';
            }
            out += digitWord(text[i], engine.language);
        }
        if (engine.japaneseDigits) {
            out += JAPANESE_DIGITS_CLOSE;
        }
    }
    // Decimals are spoken one at a time whatever the limit, so "3.14" gives "Three", the point
    // word, "One Four". For ".5" the integer loop wrote no digits, and in English the result
    // starts with this space.
    if (decimals > 0) {
        out += L' ';
        out += engine.pointWord;
        for (size_t i = period + 1; i < decimalsEnd; ++i) {
            out += L' ';
            if (englishDecimals(engine.language)) {
                out += digitWord(text[i], engine.language);
            } else {
                out += text[i];
            }
        }
    }
}

// The end of the leading number of the word at start (digits with at most one period between
// digits); start when the word is not a number.
size_t numberEnd(const std::wstring& text, size_t start) {
    // The scanner only decides whether the word counts as a number. The position it leaves in
    // cursor is not used; the loops below measure the length again.
    const wchar_t* cursor = text.c_str() + start;
    if (!TEXT_scanNumberWord(&cursor, nullptr)) {
        return start;
    }
    const size_t length = text.size();
    size_t i = start;
    while (i < length && isDigit(text[i])) {
        ++i;
    }
    // The period belongs to the number only if a digit follows. In "aisle 7." the number ends
    // after the 7 and the period remains as punctuation.
    if (i + 1 < length && text[i] == L'.' && isDigit(text[i + 1])) {
        ++i;
        while (i < length && isDigit(text[i])) {
            ++i;
        }
    }
    return i;
}

} // namespace

// Scans once from left to right, taking at each position a tag, a single other character, a number
// or a whole word. SPELL and NOSPELL tags are consumed and change the state for the text up to
// their closing tag; other tags are copied because splitPhrases needs them later.
std::wstring prepareNumbersAndSpelling(const std::wstring& text, int maxSpeakAsNumber, const Engine& engine) {
    std::wstring out;
    out.reserve(text.size() * 2);
    bool spell = false;
    bool noSpell = false;
    int limit = maxSpeakAsNumber;
    size_t i = 0;
    const size_t length = text.size();
    while (i < length) {
        size_t tagLength = 0;
        const int tag = Vextrel::SpeechTags::match(text, i, &tagLength);
        if (tag != TTS_TAG_NONE) {
            if (tag == TTS_TAG_SPELL) {
                out += L' ';
                spell = true;
                // With limit 0 writeNumber reads every number digit by digit, so a spelled 12
                // becomes "One Two".
                limit = 0;
            } else if (tag == TTS_TAG_NOSPELL) {
                noSpell = true;
                // Raises the limit so that numbers are read as values even above the caller's
                // maximum, such as 123456 when that is 99.
                limit = MAX_SPEAK_AS_NUMBER_LIMIT;
            } else if (tag == -TTS_TAG_SPELL || tag == -TTS_TAG_NOSPELL) {
                // Either closing tag resets both states. That relies on pairs that match and do
                // not nest, which prepare checks with tagsBalanced beforehand.
                spell = false;
                noSpell = false;
                limit = maxSpeakAsNumber;
            } else {
                out.append(text, i, tagLength);
            }
            i += tagLength;
            continue;
        }
        const wchar_t c = text[i];
        const bool startsNumber = c == L'.' && i + 1 < length && isDigit(text[i + 1]);
        // Punctuation is copied singly, so what follows it is examined afresh: "12:30" becomes
        // "Twelve:Thirty".
        if (!isAlnum(c) && !startsNumber) {
            out += c;
            ++i;
            continue;
        }
        const size_t end = numberEnd(text, i);
        if (end > i) {
            writeNumber(out, text, i, end, limit, engine);
            if (spell) {
                out += L' ';
            }
            i = end;
            continue;
        }
        // Any other word runs to white space or a tag.
        size_t wordEnd = i;
        // Taking the word whole keeps digits inside it from being read as numbers, so "A1B" and
        // "1.2.3" stay as they are. At least one character is consumed, which keeps the outer loop
        // moving.
        while (
            wordEnd < length && !isSpace(text[wordEnd]) &&
            !(text[wordEnd] == L'<' && Vextrel::SpeechTags::match(text, wordEnd, nullptr) != TTS_TAG_NONE)) {
            ++wordEnd;
        }
        for (; i < wordEnd; ++i) {
            const wchar_t w = text[i];
            if (spell && isAlnum(w)) {
                out += upper(w);
                out += L' ';
            } else if (noSpell) {
                out += lower(w);
            } else {
                out += w;
            }
        }
    }
    return out;
}

// Turns each run of two or more commas into pause text from the engine. A single comma and a run
// at the very end of the text are copied unchanged.
std::wstring insertPauseForCommas(const std::wstring& text, const Engine& engine) {
    std::wstring out;
    out.reserve(text.size() + 16);
    const size_t length = text.size();
    size_t i = 0;
    while (i < length) {
        if (text[i] != L',') {
            out += text[i++];
            continue;
        }
        size_t run = i;
        while (run < length && text[run] == L',') {
            ++run;
        }
        const size_t commas = run - i;
        if (commas < 2 || run == length) {
            out.append(text, i, commas);
            i = run;
            continue;
        }
        const bool afterWord = i > 0 && !isSpace(text[i - 1]);
        // One pause covers at most nine commas, so twelve become a pause of 9 and one of 3. After
        // a word each group gets its own space in front.
        for (size_t left = commas; left > 0;) {
            const size_t group = left > 9 ? 9 : left;
            if (afterWord) {
                out += L' ';
            }
            // Without a longPause function the commas of the run are dropped.
            if (engine.longPause) {
                out += engine.longPause(static_cast<int>(group));
            }
            left -= group;
        }
        i = run;
    }
    return out;
}

// Edits the string's own buffer; the length does not change, and the terminating null stops the
// loop at the end.
void replaceLeadingCommasWithSpaces(std::wstring& text) {
    PszReplaceLeadingCommasWithSpaces(text.data());
}

// Cuts the text at RP and NORP pairs and gives each piece its own flags, without the tags
// themselves. Text outside the pairs is marked for word-by-word recordings.
std::vector<Phrase> splitPhrases(const std::wstring& text, unsigned flags, std::wstring* unexpectedTag) {
    constexpr unsigned FLAG_TTS_ONLY = SPK_FLAG_TTS_ONLY;
    std::vector<Phrase> phrases;
    // The two bits that choose between speech and recordings are cleared from the caller's flags
    // because each phrase sets its own; the other bits pass through.
    const unsigned base = flags & ~static_cast<unsigned>(SPK_FLAG_TTS_ONLY | SPK_FLAG_RECORDED_WORD_BY_WORD);
    const unsigned words = base | SPK_FLAG_RECORDED_WORD_BY_WORD;
    auto add = [&](std::wstring phrase, unsigned phraseFlags) {
        if (!phrase.empty()) {
            phrases.push_back({std::move(phrase), phraseFlags});
        }
    };
    size_t position = 0;
    while (position < text.size()) {
        int type = TTS_TAG_NONE;
        size_t length = 0;
        const size_t tag = findTag(text, position, &type, &length);
        if (tag == std::wstring::npos) {
            add(text.substr(position), words);
            break;
        }
        if (tag > position) {
            add(text.substr(position, tag - position), words);
            position = tag;
            continue;
        }
        // The tag stands exactly at position here. Anything but an opening RP or NORP ends the
        // split: the rest is reported through unexpectedTag and added as one phrase, tag included.
        if (type != TTS_TAG_RP && type != TTS_TAG_NORP) {
            if (unexpectedTag != nullptr) {
                *unexpectedTag = text.substr(position);
            }
            add(text.substr(position), words);
            break;
        }
        const size_t start = position + length;
        int closeType = TTS_TAG_NONE;
        size_t closeLength = 0;
        const size_t close = findTag(text, start, &closeType, &closeLength);
        // Without a closing tag the rest becomes an ordinary phrase; only the opening tag is lost.
        if (close == std::wstring::npos) {
            add(text.substr(start), words);
            break;
        }
        // The closing tag decides, not the opening one: </NORP> gives speech only, </RP> neither
        // of the two bits, and any other tag leaves the word-by-word flag.
        unsigned phraseFlags = words;
        if (closeType == -TTS_TAG_NORP) {
            phraseFlags = base | FLAG_TTS_ONLY;
        } else if (closeType == -TTS_TAG_RP) {
            phraseFlags = base;
        }
        add(text.substr(start, close - start), phraseFlags);
        position = close + closeLength;
    }
    return phrases;
}

// Runs up to three passes, each over the result of the one before: hyphens, then capitals, then
// the optional lower-casing and splitting. Capitals inside dashWord therefore go through the
// second pass too.
std::wstring applySubstitutionRules(const std::wstring& text, const std::wstring& dashWord,
                                    bool avoidIntelligentSubstitution, bool hyphenBeforeDigitsIsDash) {
    constexpr wchar_t ESC = 0x1B;
    // Hyphens.
    std::wstring hyphens;
    hyphens.reserve(text.size() + 8);
    for (size_t i = 0; i < text.size(); ++i) {
        const wchar_t c = text[i];
        if (c != L'-') {
            hyphens += c;
            continue;
        }
        const bool startsWord = i == 0 || isSpace(text[i - 1]);
        const bool next = i + 1 < text.size();
        // "-north", "B-12" and "9-5" get the dash word and "well-known" keeps its hyphen. "go -5"
        // changes only when hyphenBeforeDigitsIsDash is set.
        const bool dash = (startsWord && next && isAlpha(text[i + 1])) ||
                          (i > 0 && (isUpper(text[i - 1]) || isDigit(text[i - 1]))) ||
                          (hyphenBeforeDigitsIsDash && startsWord && next && isDigit(text[i + 1]));
        if (dash) {
            hyphens += dashWord;
        } else {
            hyphens += c;
        }
    }
    // Capitals.
    std::wstring capitals;
    capitals.reserve(hyphens.size() + 8);
    for (size_t i = 0; i < hyphens.size(); ++i) {
        const wchar_t c = hyphens[i];
        capitals += c;
        // Only the character directly after ESC or a backquote is exempt: "`ABC" becomes "`AB C".
        const bool escaped = i > 0 && (hyphens[i - 1] == ESC || hyphens[i - 1] == L'`');
        if (isUpper(c) && !escaped && i + 1 < hyphens.size()) {
            const wchar_t n = hyphens[i + 1];
            // Separates a capital from what follows, so "ABC" becomes "A B C", while "Abc" and
            // "A'b" stay whole.
            if (!isLower(n) && !isSpace(n) && n != L'\'') {
                capitals += L' ';
            }
        }
    }
    if (!avoidIntelligentSubstitution) {
        return capitals;
    }
    std::wstring out;
    out.reserve(capitals.size() + 8);
    for (size_t i = 0; i < capitals.size(); ++i) {
        const wchar_t c = capitals[i];
        const bool escaped = i > 0 && (capitals[i - 1] == ESC || capitals[i - 1] == L'`');
        const bool last = i + 1 == capitals.size();
        const wchar_t n = last ? 0 : capitals[i + 1];
        // Applies to a capital that ends a word. "Go A." arrives here as "Go A ." from the second
        // pass and leaves as "Go a .".
        if (isUpper(c) && (last || isSpace(n) || isPunct(n))) {
            out += lower(c);
        } else if (isDigit(c) && !last && isAlpha(n)) {
            out += c;
            out += L' ';
            out += lower(n);
            // The letter after the digit is already written, so it is skipped: "5kg" gives "5 kg".
            ++i;
        } else if (isAlpha(c) && !escaped && !last && isDigit(n)) {
            out += lower(c);
            out += L' ';
        } else {
            out += c;
        }
    }
    return out;
}

// The order matters: width conversion comes first so that full-width digits count as numbers, and
// the phrases are cut last. result.text is taken before the pauses go in, so it holds none of the
// engine's pause text.
Prepared prepare(const std::wstring& input, unsigned flags, const Options& options, const Engine& engine) {
    Prepared result;
    std::wstring copy = options.convertFullWidth ? convertFullWidth(input) : input;
    if (!tagsBalanced(copy)) {
        result.tagsOk = false;
        // Unbalanced text is returned as one phrase with the caller's flags and no number or pause
        // handling. The phrase is copied before copy is moved from.
        result.phrases.push_back({copy, flags});
        result.text = std::move(copy);
        return result;
    }
    result.text = prepareNumbersAndSpelling(copy, options.maxSpeakAsNumber, engine);
    std::wstring paused = insertPauseForCommas(result.text, engine);
    // Must follow the pauses: a leading ",," has already become a pause by now, whereas the
    // reverse order would blank it out.
    replaceLeadingCommasWithSpaces(paused);
    result.phrases = splitPhrases(paused, flags, &result.unexpectedTag);
    return result;
}

int genderOfVoice(const std::wstring& voice) {
    std::wstring text = voice;
    for (auto& c : text) {
        c = lower(c);
    }
    // "female" contains "male", so the second search is needed. A name with neither word gives 1.
    return text.find(L"male") != std::wstring::npos && text.find(L"female") == std::wstring::npos ? 2 : 1;
}

// Starts from the engine's params and replaces a value only when the configured one is usable.
// Pitch and volume outside 1 to 9 are ignored, while the rate is clamped instead.
TTS_VOICE_PARAMS applyVoiceConfig(TTS_VOICE_PARAMS params, int maxRate, const VoiceConfig& config) {
    if (config.pitch && *config.pitch >= 1 && *config.pitch <= 9) {
        params.pitch = *config.pitch;
    }
    int rateMin = config.rateMin.value_or(1);
    int rateMax = config.rateMax.value_or(maxRate);
    if (rateMin < 1 || rateMin > maxRate - 1) {
        rateMin = 1;
    }
    if (rateMax > maxRate || rateMax < 2) {
        rateMax = maxRate;
    }
    // An empty or reversed range discards both ends: with maximum 10, limits 7 and 7 become 1 and
    // 10.
    if (rateMin >= rateMax) {
        rateMin = 1;
        rateMax = maxRate;
    }
    const int rate = config.rate.value_or(params.speed);
    // The engine's own speed is clamped as well when no rate is configured.
    params.speed = rate < rateMin ? rateMin : (rate > rateMax ? rateMax : rate);
    if (config.volume && *config.volume >= 1 && *config.volume <= 9) {
        params.volume = *config.volume;
    }
    return params;
}

} // namespace Vextrel::TextPrep

// Works in place and returns the pointer it was given, null included. Commas turn into spaces
// until the first character that is neither, so ", ,,a, b" keeps the comma after the a.
extern "C" wchar_t* PszReplaceLeadingCommasWithSpaces(wchar_t* text) {
    if (text == nullptr) {
        return nullptr;
    }
    for (wchar_t* p = text; *p != 0; ++p) {
        if (*p == L',') {
            *p = L' ';
        } else if (*p != L' ') {
            break;
        }
    }
    return text;
}
