// The operator's error-rate file on the flash file system: its name, reading it into the
// statistics, writing it as a whole, and the reset of all statistics.
#include "lib_vextrel/recognit/wer/WER.h"

#include "DidaruzuDovodoro/Logging/PeerText.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "lib_vextrel/SYSTEM/FLDBUG.h"
#include "lib_vextrel/recognit/base/HostInterfaces.h"
#include "lib_vextrel/recognit/base/RecogInstance.h"
#include "lib_vextrel/recognit/vocab/RECOGDAT.h"
#include "lib_vextrel/recognit/wer/WerInternal.h"

#include <errno.h>
#include <limits.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>

#include <string_view>

namespace OSIL = DidaruzuDovodoro::OSIL;

namespace {

// A record line longer than this is damaged (a written one holds at most about 360 bytes).
constexpr size_t MAX_LINE_BYTES = 1024;
// Word texts of a record hold at most this many characters.
constexpr size_t MAX_RECORD_WORD = 79;
// The file is read whole; a larger one is not an error-rate file.
constexpr uint32_t MAX_FILE_BYTES = 4u << 20;

// Takes the whole field as one non-negative decimal number. "12" gives 12, while "", "-1", "12x"
// and "12 " fail and leave out untouched.
bool parseCount(std::string_view field, int32_t* out) {
    const std::string text(field);
    if (text.empty())
        return false;
    char* end = nullptr;
    errno = 0;
    const long value = strtol(text.c_str(), &end, 10);
    // Where long is 64 bits, 2147483648 parses without an error and only the INT32_MAX test stops
    // it; where long is 32 bits, errno reports it.
    if (errno != 0 || end == text.c_str() || *end != '\0' || value < 0 || value > INT32_MAX)
        return false;
    *out = static_cast<int32_t>(value);
    return true;
}

bool parseReal(std::string_view field, float* out) {
    const std::string text(field);
    char* end = nullptr;
    errno = 0;
    const double value = strtod(text.c_str(), &end);
    if (errno != 0 || end == text.c_str())
        return false;
    // strtod skips leading blanks, which the padded number from fileText has, but not trailing
    // ones, so these are passed over before the end check.
    while (*end == ' ')
        ++end;
    if (*end != '\0' || !isfinite(value))
        return false;
    *out = static_cast<float>(value);
    return true;
}

// Empty fields are kept, so "a,,b" gives three fields and an empty line gives one. The views point
// into the caller's line and are valid only as long as its text.
std::vector<std::string_view> splitFields(std::string_view line) {
    std::vector<std::string_view> fields;
    size_t start = 0;
    for (;;) {
        const size_t comma = line.find(',', start);
        fields.push_back(
            line.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
        if (comma == std::string_view::npos)
            return fields;
        start = comma + 1;
    }
}

// One record line into record (its word still to be found); false for a damaged line.
bool parseRecord(std::string_view line, WER_WORD_STATS* record) {
    const std::vector<std::string_view> f = splitFields(line);
    // The field count is tested first because every f[...] index below relies on it.
    if (f.size() != WER_RECORD_FIELDS || f[0] != "1" || f[1].empty() || f[1].size() > MAX_RECORD_WORD)
        return false;
    record->text = std::string(f[1]);
    // The order here is the file's column order and must match the arguments of snprintf in
    // fileText. On a bad field the record stays partly filled, so the caller has to discard it.
    int32_t* const counts[] = {&record->observations, &record->deletions,     &record->insertions,
                               &record->falseRejects, &record->substitutions, &record->doubleSubstitutions,
                               &record->matchCount,   &record->hintLengthSum};
    size_t i = 2;
    for (int32_t* count : counts)
        if (!parseCount(f[i++], count))
            return false;
    if (!parseReal(f[i++], &record->energyMarginSum))
        return false;
    for (int32_t k = 0; k < WER_NUM_CATEGORIES; ++k)
        if (!parseCount(f[i++], &record->categories[k]))
            return false;
    return true;
}

bool readWholeFile(Recognizer::RecognizerFileIOInterface& io, const std::string& name, std::string* content) {
    FILE* file = io.open(name.c_str(), "rb", true);
    if (file == nullptr)
        return false;
    char chunk[4096];
    bool ok = true;
    for (;;) {
        uint32_t got = 0;
        const bool full = io.read(file, chunk, sizeof chunk, got);
        // The bytes are appended before the result is looked at, since the last, shorter chunk
        // also carries data.
        content->append(chunk, got);
        // Checked after each chunk, so content outgrows the limit by at most one chunk before
        // reading stops. The break still leads to the close below.
        if (content->size() > MAX_FILE_BYTES) {
            ok = false;
            break;
        }
        if (!full)
            break;
    }
    io.close(file);
    return ok;
}

// The record lines into the statistics; damaged lines and words outside the active vocabulary
// are logged and skipped.
void readRecords(WER_TRACKER* tracker, RECOG_HANDLE recog, std::string_view rest) {
    RECOG_VOCAB vocab = recog->activeVocabulary;
    size_t lineNumber = 1;
    while (!rest.empty()) {
        const size_t newline = rest.find('\n');
        std::string_view line = rest.substr(0, newline);
        rest = newline == std::string_view::npos ? std::string_view() : rest.substr(newline + 1);
        ++lineNumber;
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (line.empty())
            continue;
        WER_WORD_STATS record;
        if (line.size() > MAX_LINE_BYTES || !parseRecord(line, &record)) {
            FLDBUG_printfA("WER: error rate file line {} is damaged - skipped.\n", lineNumber);
            continue;
        }
        RECOG_WORD_STRUCT* word = nullptr;
        // The wildcard record is tied to the tracker's own word, so it loads even when no
        // vocabulary is active.
        if (record.text == WER_WILDCARD_TEXT)
            word = tracker->wildcardWord;
        else if (vocab != nullptr)
            word = RECOGDAT_findWordNode(vocab, record.text.c_str());
        if (word == nullptr) {
            FLDBUG_printfA("WER: error rate file line {}: word '{}' not in the vocabulary - skipped.\n",
                           lineNumber, DidaruzuDovodoro::loggablePeerTextUtf8(record.text));
            continue;
        }
        // The first record of a word wins; a later one is neither added to it nor put in its
        // place.
        if (WER_findWordStats(tracker, word) != nullptr) {
            FLDBUG_printfA("WER: error rate file line {}: word '{}' repeated - skipped.\n", lineNumber,
                           DidaruzuDovodoro::loggablePeerTextUtf8(record.text));
            continue;
        }
        record.word = word;
        record.type = word->type;
        tracker->wordStats.push_back(std::move(record));
    }
}

// Builds what WER_loadErrorRates reads back: the version line, then one comma-separated line per
// word. Without statistics the text is the version line alone. The caller holds the tracker's lock
// while the records are walked.
std::string fileText(const WER_TRACKER* tracker) {
    std::string text = std::to_string(WER_FILE_VERSION) + "\n";
    for (const WER_WORD_STATS& s : tracker->wordStats) {
        char head[512];
        // The margin is padded to 20 characters, so 12.5 is written with two leading blanks, which
        // parseReal accepts. The closing comma already separates it from the first category.
        snprintf(head, sizeof head, "%d,%s,%d,%d,%d,%d,%d,%d,%d,%d,%20.15f,", WER_RECORD_VERSION,
                 s.text.c_str(), s.observations, s.deletions, s.insertions, s.falseRejects, s.substitutions,
                 s.doubleSubstitutions, s.matchCount, s.hintLengthSum,
                 static_cast<double>(s.energyMarginSum));
        text += head;
        for (int32_t k = 0; k < WER_NUM_CATEGORIES; ++k) {
            if (k > 0)
                text += ',';
            text += std::to_string(s.categories[k]);
        }
        text += '\n';
    }
    return text;
}

} // namespace

// Needs an operator with a name; on failure the caller's string is left as it was.
bool WER_buildFileName(RECOG_HANDLE recog, std::string* name) {
    if (recog == nullptr || recog->user == nullptr || recog->user->name == nullptr || name == nullptr)
        return false;
    // The operator's file names: the prefix, "_", the name and the extension, encoded.
    char buffer[RECOG_MAX_MODEL_NAME_LENGTH];
    uint32_t size = sizeof buffer;
    if (RECOG_buildModelFileName(buffer, recog->user, "rewan", "dat", &size) != RECOG_SUCCESS)
        return false;
    *name = buffer;
    return true;
}

RECOG_STATUS WER_writeErrorRates(RECOG_HANDLE recog) {
    WER_TRACKER* tracker = wer::trackerOf(recog);
    if (tracker == nullptr)
        return RECOG_INVALID_PARAMETER;
    // No operator: nothing is written.
    if (recog->user == nullptr)
        return RECOG_SUCCESS;
    std::string name;
    auto io = RECOG_getFileIO();
    if (!io || !WER_buildFileName(recog, &name))
        return RECOG_FAILURE;
    // WER_saveAndClear calls in here with this lock already held, so the lock must be one that the
    // same thread can take again.
    OSIL::Guard guard(tracker->lock);
    const std::string text = fileText(tracker);
    if (!io->replace(name.c_str(), text.data(), static_cast<uint32_t>(text.size()), true))
        return RECOG_FAILURE;
    // Marks the statistics in memory as belonging to this file, so a later load for the same
    // operator keeps them. A failed write leaves the mark unchanged.
    tracker->loadedFileName = name;
    return RECOG_SUCCESS;
}

// Having no file access, no file name, no file or an unusable file is not an error here: the
// result is still success, and only a missing tracker fails.
RECOG_STATUS WER_loadErrorRates(RECOG_HANDLE recog) {
    WER_TRACKER* tracker = wer::trackerOf(recog);
    if (tracker == nullptr)
        return RECOG_INVALID_PARAMETER;
    std::string name;
    auto io = RECOG_getFileIO();
    if (!io || !WER_buildFileName(recog, &name))
        return RECOG_SUCCESS;
    OSIL::Guard guard(tracker->lock);
    // The statistics in memory are this operator's and newer than the file.
    if (tracker->loadedFileName == name)
        return RECOG_SUCCESS;
    // Another operator's statistics are not carried over.
    if (!tracker->loadedFileName.empty())
        wer::clearStatistics(tracker);
    // Set even when there is no file yet, so that a new operator's counts are kept by the next
    // load and not taken for someone else's.
    tracker->loadedFileName = name;
    if (!io->exists(name.c_str(), true))
        return RECOG_SUCCESS;
    std::string content;
    const bool read = readWholeFile(*io, name, &content);
    wer::clearStatistics(tracker);
    // Clearing also wiped the mark set above, so it is set again. It stays even if the version is
    // refused below, and the file is then not read again while the mark stands.
    tracker->loadedFileName = name;
    std::string_view text(content);
    const size_t newline = text.find('\n');
    std::string_view first = text.substr(0, newline);
    if (!first.empty() && first.back() == '\r')
        first.remove_suffix(1);
    int32_t version = 0;
    // parseCount refuses trailing blanks, so "3 " must become "3" first.
    while (!first.empty() && (first.back() == ' ' || first.back() == '\t'))
        first.remove_suffix(1);
    // An empty file also ends here, because its first line holds no number.
    if (!read || !parseCount(first, &version) || version != WER_FILE_VERSION) {
        FLDBUG_printfA("WER: error rate file version incorrect - resetting error counts.\n");
        return RECOG_SUCCESS;
    }
    readRecords(tracker, recog,
                newline == std::string_view::npos ? std::string_view() : text.substr(newline + 1));
    return RECOG_SUCCESS;
}

// The lock is held from the write to the clearing, so no count made under it can fall between the
// two and be lost.
RECOG_STATUS WER_saveAndClear(RECOG_HANDLE recog) {
    WER_TRACKER* tracker = wer::trackerOf(recog);
    if (tracker == nullptr)
        return RECOG_INVALID_PARAMETER;
    OSIL::Guard guard(tracker->lock);
    // Empty statistics are not written, which leaves an existing file as it is. If the write
    // fails, everything stays in memory for another try. With no operator the write reports
    // success, and the statistics are cleared unsaved.
    if (!tracker->wordStats.empty() && WER_writeErrorRates(recog) != RECOG_SUCCESS)
        return RECOG_FAILURE;
    wer::clearStatistics(tracker);
    WER_clearUtterance(tracker);
    return RECOG_SUCCESS;
}

RECOG_STATUS WER_resetErrorRates(RECOG_HANDLE recog) {
    WER_TRACKER* tracker = wer::trackerOf(recog);
    if (tracker == nullptr)
        return RECOG_INVALID_PARAMETER;
    {
        // The block ends the lock before the file is touched. Memory is therefore already cleared
        // when removing the file fails.
        OSIL::Guard guard(tracker->lock);
        wer::clearStatistics(tracker);
        WER_clearUtterance(tracker);
    }
    std::string name;
    auto io = RECOG_getFileIO();
    if (!io || !WER_buildFileName(recog, &name))
        return RECOG_SUCCESS;
    // A file that does not exist counts as reset; only one that is there and cannot be removed is
    // a failure.
    if (io->exists(name.c_str(), true) && !io->remove(name.c_str(), true))
        return RECOG_FAILURE;
    return RECOG_SUCCESS;
}
