// Recorded speech: the "task.vaf" index, prompt playback and sound files.
#include "lib_vextrel/SPEAK/Recorded/RecordedSpeech.h"

#include "lib_vextrel/FILESYS/FILESYS.h"
#include "lib_vextrel/SPEAK/SPK.h"
#include "lib_vextrel/SYSTEM/FLDBUG.h"
#include "lib_vextrel/SockSend/SOCKSEND.h"

#include "DidaruzuDovodoro/Logging/PeerText.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Time.h"
#include "lib_vextrel/CIA/CIA.h"
#include "lib_vextrel/platform/Qxld.h"

#include <tremor/ivorbisfile.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>

namespace OSIL = DidaruzuDovodoro::OSIL;

namespace Vextrel::Recorded {

namespace {

// Loads a prompt file into a sorted index, looks prompts up by text and plays them through a set
// of output hooks. A lookup yields only an offset and a format; playback opens the file again,
// reads the sample at that offset into a buffer sized at load time, and sends it out as PCM or
// through the Ogg decoder. The index and that buffer are shared state under g_lock, which is held
// for the whole playback, so loading, unloading and lookups wait until a prompt has finished.
// Sound files take a separate path that does not use the index: a player is chosen by file
// extension and passes decoded blocks to a callback until the data ends or the callback refuses
// more.
constexpr uint32_t ERROR_HANDLE_EOF = 38;
constexpr size_t OGG_BLOCK_BYTES = 512;
constexpr size_t FILE_BLOCK_BYTES = 8192;
// Header bytes the 16 unique bytes of a prompt replace, four at each.
constexpr size_t OGG_PATCH_OFFSETS[4] = {14, 22, 72, 80};

// prompts point into texts and sorted points into prompts, so neither of the first two may grow
// once the pointers are set. With an index set by SPK_setRecordedSpeechIndex, sorted points at the
// caller's entries instead.
struct Index {
    bool loaded = false;
    uint32_t version = 0;
    std::vector<std::wstring> texts;          // owned texts of a loaded file
    std::vector<SPK_RECORDED_PROMPT> prompts; // their entries
    std::vector<const SPK_RECORDED_PROMPT*> sorted;
    std::vector<uint8_t> oggHeader;
    // Sized once at load and never enlarged by playback, so playLocked has to check each length
    // against it.
    std::vector<uint8_t> audio; // the largest prompt, with the Ogg header
    uint32_t largestSample = 0;
};

std::mutex g_lock;
Index g_index;

// The caller holds g_lock. Replacing the whole structure drops the pointers together with what
// they point to.
void unloadLocked() {
    g_index = Index{};
}

// Gives errno only when the stream itself reports an error, and otherwise the fixed value 5.
int lastError(FILE* file) {
    return file != nullptr && std::ferror(file) && errno != 0 ? errno : 5;
}

enum class Read { Ok, Error, End };

Read readBytes(FILE* file, void* buffer, size_t count) {
    if (count == 0) {
        return Read::Ok;
    }
    const size_t got = std::fread(buffer, 1, count, file);
    if (got == count) {
        return Read::Ok;
    }
    // A short read without a stream error counts as the end of the file, even when some bytes did
    // arrive.
    return std::ferror(file) ? Read::Error : Read::End;
}

Read readWord(FILE* file, uint32_t& value) {
    uint8_t bytes[4];
    const Read result = readBytes(file, bytes, 4);
    // The file is little-endian whatever the host is: 01 02 00 00 becomes 0x201, which is 513.
    // Callers use the value only after an Ok result.
    value = static_cast<uint32_t>(bytes[0]) | (static_cast<uint32_t>(bytes[1]) << 8) |
            (static_cast<uint32_t>(bytes[2]) << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
    return result;
}

// Reads count bytes or logs the error or end-of-file line of the field.
bool readBlock(FILE* file, void* buffer, size_t count, const wchar_t* errorText, const wchar_t* endText) {
    switch (readBytes(file, buffer, count)) {
    case Read::Ok:
        return true;
    case Read::Error:
        FLDBUG_sendPrintf(L"RECSPCHOUT: Error reading {} from .vaf file.  Error={}", errorText,
                          lastError(file));
        return false;
    case Read::End:
        FLDBUG_sendPrintf(L"RECSPCHOUT: Unexpected end of file when reading {}.", endText);
        return false;
    }
    return false;
}

// Does the same as readWord but logs failures by field name, and leaves value untouched when it
// fails.
bool readField(FILE* file, uint32_t& value, const wchar_t* errorText, const wchar_t* endText) {
    uint8_t bytes[4];
    if (!readBlock(file, bytes, 4, errorText, endText)) {
        return false;
    }
    value = static_cast<uint32_t>(bytes[0]) | (static_cast<uint32_t>(bytes[1]) << 8) |
            (static_cast<uint32_t>(bytes[2]) << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
    return true;
}

// Expects g_lock held and an index just emptied. It fills g_index as it reads, so after false the
// index may be half built and the caller must unload it.
bool loadLocked(FILE* file) {
    uint32_t first = 0;
    if (!readField(file, first, L"number of recorded prompts", L"number of recorded prompts")) {
        return false;
    }
    uint32_t count = first;
    uint32_t version = 0;
    // A non-zero first word is itself the prompt count, as in 250 for 250 prompts, and the file
    // has neither version nor Ogg header. Zero announces the longer layout: version, header
    // length, header, then the count.
    if (first == 0) {
        if (!readField(file, version, L"vaf file version number", L"VAF file version")) {
            return false;
        }
        if (version < VAF_VERSION_FIRST || version > VAF_VERSION_LAST) {
            FLDBUG_sendPrintf(L"RECSPCHOUT: Invalid VAF file version number: 0x{:08X}.", version);
            FLDBUG_sendPrintf(L"RECSPCHOUT: Allowable version range is: 0x{:08X} to 0x{:08X}.",
                              VAF_VERSION_FIRST, VAF_VERSION_LAST);
            return false;
        }
        uint32_t headerLength = 0;
        if (!readField(file, headerLength, L"ogg header length", L"Ogg header length")) {
            return false;
        }
        // The length is fixed because the patch offsets apply to one known header; the last patch
        // ends at byte 84.
        if (headerLength != OGG_HEADER_LENGTH) {
            FLDBUG_sendPrintf(L"RECSPCHOUT: Unexpected Ogg header length.");
            return false;
        }
        g_index.oggHeader.resize(headerLength);
        if (!readBlock(file, g_index.oggHeader.data(), headerLength, L"ogg header", L"Ogg header")) {
            return false;
        }
        if (!readField(file, count, L"number of recorded prompts", L"number of recorded prompts")) {
            return false;
        }
    }
    // Checked before the count is used to reserve memory and to drive the loop.
    if (count == 0 || count > MAX_PROMPTS) {
        FLDBUG_sendPrintf(L"RECSPCHOUT: Invalid number of prompts: {}", count);
        return false;
    }
    // Only the newest version stores its texts as UTF-8; the others, including files without a
    // version, use Windows-1252.
    const unsigned codePage =
        version == VAF_VERSION_LAST ? OSIL::CODE_PAGE_UTF8 : OSIL::CODE_PAGE_WINDOWS_1252;
    g_index.texts.reserve(count);
    g_index.prompts.reserve(count);
    std::string bytes;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t length = 0;
        if (!readField(file, length, L"prompt length", L"prompt length")) {
            return false;
        }
        // The length comes from the file and sizes the buffer below, so it is limited first.
        if (length == 0 || length > MAX_PROMPT_TEXT) {
            FLDBUG_sendPrintf(L"RECSPCHOUT: Invalid recorded speech prompt length: {}, cntr: {}", length, i);
            return false;
        }
        bytes.resize(length);
        if (!readBlock(file, bytes.data(), length, L"Prompt", L"prompt")) {
            return false;
        }
        g_index.texts.push_back(OSIL::widen(bytes, codePage));
        uint32_t offset = 0;
        if (!readField(file, offset, L"offset", L"offset")) {
            return false;
        }
        if (offset == 0 || offset > MAX_OFFSET) {
            FLDBUG_sendPrintf(L"RECSPCHOUT: Invalid offset: {}", offset);
            return false;
        }
        // Files without a version carry no format byte, and their prompts count as 8-bit PCM.
        uint8_t format = SPK_RECORDED_FORMAT_PCM8;
        if (version != 0) {
            if (!readBlock(file, &format, 1, L"audio format", L"offset")) {
                return false;
            }
            // The formats are compared as numbers, with Ogg as the highest accepted value.
            if (format > SPK_RECORDED_FORMAT_OGG) {
                FLDBUG_sendPrintf(L"RECSPCHOUT: Invalid audio file format specifier: {}", format);
                return false;
            }
        }
        // The text pointer stays null for now and is filled in after the loop, once texts has its
        // final contents.
        g_index.prompts.push_back({nullptr, offset, format});
    }
    for (size_t i = 0; i < g_index.prompts.size(); ++i) {
        g_index.prompts[i].text = g_index.texts[i].data();
        g_index.sorted.push_back(&g_index.prompts[i]);
    }
    // Texts that differ only in case compare equal. The stable sort keeps them in file order, so a
    // lookup finds the one that came first in the file. SPK_speakRecordedPrompt must search with
    // the same comparison.
    std::stable_sort(g_index.sorted.begin(), g_index.sorted.end(),
                     [](const SPK_RECORDED_PROMPT* a, const SPK_RECORDED_PROMPT* b) {
                         return OSIL::compareNoCase(a->text, b->text) < 0;
                     });

    uint32_t largest = 0;
    // Visits each sample's length field to find the largest buffer playback will need; the samples
    // themselves are not read.
    for (const auto* prompt : g_index.sorted) {
        if (std::fseek(file, static_cast<long>(prompt->offset), SEEK_SET) != 0) {
            FLDBUG_sendPrintf(L"RECSPCHOUT: Error setting file pointer in .vaf file.  Error={}",
                              lastError(file));
            return false;
        }
        uint32_t sampleLength = 0;
        const Read read = readWord(file, sampleLength);
        if (read != Read::Ok) {
            FLDBUG_sendPrintf(L"RECSPCHOUT: Error reading sample length from .vaf file.  Error={}",
                              read == Read::End ? static_cast<int>(ERROR_HANDLE_EOF) : lastError(file));
            return false;
        }
        // A length that playback refuses anyway does not size the buffer.
        if (sampleLength <= MAX_SAMPLE_LENGTH) {
            largest = std::max(largest, sampleLength);
        }
    }
    g_index.largestSample = largest;
    if (largest != 0) {
        // An Ogg prompt's 16 unique bytes are patched into the header and not stored after it.
        // With a largest sample of 5000, the buffer takes the full header plus the remaining 4984
        // bytes.
        const size_t header = g_index.oggHeader.empty() ? 0 : g_index.oggHeader.size() - OGG_UNIQUE_BYTES;
        g_index.audio.resize(largest + header);
    }
    g_index.version = version;
    // Set as the last step, so a load that failed earlier never looks complete.
    g_index.loaded = true;
    return true;
}

// The firstAudio, reset and reportEvent hooks may be left empty and are tested before use; out8
// and out16 are called untested and must be set.
void firstAudioMark(const SpeechOut& out) {
    if (out.firstAudio) {
        out.firstAudio();
    }
}

void report(const SpeechOut& out, uint16_t event) {
    if (out.reportEvent) {
        out.reportEvent(event);
    }
}

void playOgg(size_t size, const SpeechOut& out) {
    // The stream and its callbacks live on this stack frame, so the decoder has to be cleared
    // before the function returns.
    OGG_MEMORY_STREAM stream{g_index.audio.data(), static_cast<uint32_t>(size), 0};
    // The seek callback reports failure and there is no tell callback, so the decoder treats the
    // memory as a source it can only read forwards.
    ov_callbacks callbacks{DIALOG_oggMemoryRead, DIALOG_oggMemorySeek, DIALOG_oggMemoryClose, nullptr};
    OggVorbis_File vorbis;
    if (ov_open_callbacks(&stream, &vorbis, nullptr, 0, callbacks) != 0) {
        FLDBUG_sendPrintf(L"RECSPCHOUT: Input does not appear to be an Ogg bitstream.\n");
        return;
    }
    if (out.reset) {
        out.reset();
    }
    // The decoder writes 16-bit samples into this char array, and the alignment allows it to be
    // read as int16_t.
    alignas(int16_t) char block[OGG_BLOCK_BYTES];
    bool first = true;
    int bitstream = 0;
    for (;;) {
        const long decoded = ov_read(&vorbis, block, static_cast<int>(sizeof block), &bitstream);
        if (decoded < 0) {
            FLDBUG_sendPrintf(L"RECSPCHOUT: Error detected during Ogg decoding: {}\n", decoded);
            break;
        }
        if (decoded == 0) {
            break;
        }
        // The first-audio mark is set when the first block has been decoded, not when the stream
        // is opened.
        if (first) {
            firstAudioMark(out);
            report(out, CIA_EVENT_PROMPT_FIRST_AUDIO);
            first = false;
        }
        // The byte count is made even so that no half sample goes out: 511 becomes 510. A non-zero
        // result from the output ends playback.
        if (out.out16(reinterpret_cast<const int16_t*>(block), static_cast<int32_t>(decoded & ~1L),
                      PROMPT_SAMPLE_RATE) != 0) {
            report(out, CIA_EVENT_PROMPT_STOPPED);
            break;
        }
    }
    // Reported after a stop or a decoding error too, so a stopped prompt yields both events. The
    // null call with -1 follows the last samples, as it does for the PCM formats.
    report(out, CIA_EVENT_PROMPT_DONE);
    out.out16(nullptr, -1, PROMPT_SAMPLE_RATE);
    ov_clear(&vorbis);
}

// The caller holds g_lock for the whole call, because the sample is read into the shared audio
// buffer and played from there.
bool playLocked(FILE* file, const std::wstring& text, uint32_t offset, uint8_t format, const SpeechOut& out) {
    // The start is marked before the file is checked, so it is recorded for prompts that then fail
    // to play as well.
    QXLD_markPromptStart(text, OSIL::getTickCount());
    if (file == nullptr) {
        FLDBUG_sendPrintf(L"RECSPCHOUT: Error opening task.vaf file.");
        return false;
    }
    if (std::fseek(file, static_cast<long>(offset), SEEK_SET) != 0) {
        FLDBUG_sendPrintf(L"RECSPCHOUT: Error seeking offset in .vaf file.");
        return false;
    }
    uint32_t sampleLength = 0;
    // The length is read again because the load kept only the largest one, and the file has been
    // opened anew since.
    if (readWord(file, sampleLength) != Read::Ok) {
        FLDBUG_sendPrintf(L"RECSPCHOUT: Error reading sample length from .vaf file.");
        return false;
    }
    // The length must fit the buffer sized at load, and an Ogg prompt holds at least its 16 bytes.
    const bool ogg = format == SPK_RECORDED_FORMAT_OGG;
    // The test against 16 must come before the subtraction, which would wrap for a shorter length.
    // An index without a loaded Ogg header cannot play Ogg prompts, and an empty audio buffer
    // admits no prompt at all.
    const bool fits =
        ogg ? !g_index.oggHeader.empty() && sampleLength >= OGG_UNIQUE_BYTES &&
                  sampleLength - OGG_UNIQUE_BYTES + g_index.oggHeader.size() <= g_index.audio.size()
            : sampleLength <= g_index.audio.size();
    if (sampleLength == 0 || sampleLength > MAX_SAMPLE_LENGTH || !fits) {
        FLDBUG_sendPrintf(L"RECSPCHOUT: Invalid sample length: {}", sampleLength);
        return false;
    }
    if (ogg) {
        const size_t header = g_index.oggHeader.size();
        // The header is copied afresh for each prompt, since the previous one overwrote this
        // buffer with its own patches or samples.
        std::memcpy(g_index.audio.data(), g_index.oggHeader.data(), header);
        uint8_t unique[OGG_UNIQUE_BYTES];
        if (readBytes(file, unique, sizeof unique) != Read::Ok) {
            FLDBUG_sendPrintf(L"RECSPCHOUT: Error reading unique Ogg header bytes from .vaf file.");
            return false;
        }
        // Spreads the 16 bytes in groups of four: 0 to 3 go to offset 14, 4 to 7 to 22, 8 to 11 to
        // 72 and 12 to 15 to 80.
        for (size_t i = 0; i < 4; ++i) {
            std::memcpy(g_index.audio.data() + OGG_PATCH_OFFSETS[i], unique + 4 * i, 4);
        }
        if (readBytes(file, g_index.audio.data() + header, sampleLength - OGG_UNIQUE_BYTES) != Read::Ok) {
            FLDBUG_sendPrintf(L"RECSPCHOUT: Error reading samples from .vaf file.");
            return false;
        }
        // The decoder sees one continuous stream made of the patched header and the rest of the
        // sample.
        playOgg(sampleLength - OGG_UNIQUE_BYTES + header, out);
        return true;
    }
    if (readBytes(file, g_index.audio.data(), sampleLength) != Read::Ok) {
        FLDBUG_sendPrintf(L"RECSPCHOUT: Error reading samples from .vaf file.");
        return false;
    }
    if (format == SPK_RECORDED_FORMAT_PCM8) {
        firstAudioMark(out);
        if (out.reset) {
            out.reset();
        }
        out.out8(g_index.audio.data(), static_cast<int32_t>(sampleLength), PROMPT_SAMPLE_RATE);
        out.out8(nullptr, -1, PROMPT_SAMPLE_RATE);
        return true;
    }
    if (format == SPK_RECORDED_FORMAT_PCM16) {
        firstAudioMark(out);
        if (out.reset) {
            out.reset();
        }
        // An odd trailing byte is cut off, as it would be half a sample.
        out.out16(reinterpret_cast<const int16_t*>(g_index.audio.data()),
                  static_cast<int32_t>(sampleLength & ~1u), PROMPT_SAMPLE_RATE);
        out.out16(nullptr, -1, PROMPT_SAMPLE_RATE);
        return true;
    }
    // Reached for a format number outside the three known ones. The caller supplies the format, so
    // it need not have passed the check made at load.
    FLDBUG_sendPrintf(L"RECSPCHOUT: Unknown audio file format.\n");
    return false;
}

} // namespace

// Takes ownership of vaf and closes it whether or not the prompt could be played. A null file is
// accepted and gives false.
bool playRecordedPrompt(FILE* vaf, const std::wstring& text, uint32_t offset, uint8_t format,
                        const SpeechOut& out) {
    bool played = false;
    {
        std::lock_guard lock(g_lock);
        played = playLocked(vaf, text, offset, format, out);
    }
    // Closed after the lock is released, so others do not wait for it.
    if (vaf != nullptr) {
        std::fclose(vaf);
    }
    return played;
}

// Connects the hooks to the real speech output, the timing marks and the event reports.
// playRecordedPrompt knows only the hooks, so a caller can pass different ones.
SpeechOut speechOutPath() {
    SpeechOut out;
    out.reset = [] { SPK_speechOutReset(); };
    out.out16 = [](const int16_t* samples, int32_t bytes, uint32_t rate) {
        return static_cast<int>(SPK_output16BitSamples(samples, bytes, static_cast<int32_t>(rate)));
    };
    out.out8 = [](const uint8_t* samples, int32_t bytes, uint32_t rate) {
        return static_cast<int>(SPK_output8BitSamples(samples, bytes, static_cast<int32_t>(rate)));
    };
    out.firstAudio = [] { QXLD_markFirstAudioBuffer(OSIL::getTickCount()); };
    out.reportEvent = [](uint16_t event) { CIA_ReportEvent(event); };
    return out;
}

// Zero means either that no file is loaded or that the loaded one has no version field.
uint32_t loadedVersion() {
    std::lock_guard lock(g_lock);
    return g_index.version;
}

// Counts the searchable entries, so an index set by SPK_setRecordedSpeechIndex is included.
uint32_t loadedPromptCount() {
    std::lock_guard lock(g_lock);
    return static_cast<uint32_t>(g_index.sorted.size());
}

size_t audioBufferSize() {
    std::lock_guard lock(g_lock);
    return g_index.audio.size();
}

} // namespace Vextrel::Recorded

using namespace Vextrel::Recorded;

namespace {

// Returns the lower-case text after the last dot, so "a.b.WAV" gives "wav". A name without a dot
// gives an empty string.
std::wstring extensionOf(const std::wstring& name) {
    const size_t dot = name.rfind(L'.');
    return dot == std::wstring::npos ? std::wstring() : OSIL::toLower(name.substr(dot + 1));
}

// Compares exactly four bytes with no terminator needed, so both pointers must have four readable
// bytes.
bool sameTag(const char* bytes, const char* tag) {
    return std::memcmp(bytes, tag, 4) == 0;
}

uint32_t le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

uint16_t le16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

} // namespace

extern "C" {

bool SPK_loadRecordedSpeech(FILE* file) {
    std::lock_guard lock(g_lock);
    // The old index goes first, so a failed load leaves nothing loaded and not the previous
    // prompts. The file is not closed here and stays with the caller.
    unloadLocked();
    if (file == nullptr || !loadLocked(file)) {
        unloadLocked();
        return false;
    }
    return true;
}

void SPK_unloadRecordedSpeech(void) {
    std::lock_guard lock(g_lock);
    unloadLocked();
}

bool SPK_isRecordedSpeechLoaded(void) {
    std::lock_guard lock(g_lock);
    return g_index.loaded;
}

// Only looks the text up; the caller passes the offset and format on to SPK_playRecordedPrompt.
// format may be null, text and offset may not. The outputs are written only when the prompt is
// found.
bool SPK_speakRecordedPrompt(const wchar_t* text, unsigned* offset, unsigned char* format) {
    if (!Vextrel::Fldbug::check(text != nullptr, "pszTxt != NULL", __FILE__, __LINE__) ||
        !Vextrel::Fldbug::check(offset != nullptr, "pu32Offset != NULL", __FILE__, __LINE__)) {
        return false;
    }
    std::lock_guard lock(g_lock);
    if (!g_index.loaded || g_index.sorted.empty()) {
        return false;
    }
    auto it = std::lower_bound(g_index.sorted.begin(), g_index.sorted.end(), text,
                               [](const SPK_RECORDED_PROMPT* entry, const wchar_t* key) {
                                   return OSIL::compareNoCase(entry->text, key) < 0;
                               });
    // lower_bound gives the first entry that is not smaller than the text, which may be a
    // different prompt, so equality is tested separately.
    if (it == g_index.sorted.end() || OSIL::compareNoCase((*it)->text, text) != 0) {
        return false;
    }
    *offset = (*it)->offset;
    if (format != nullptr) {
        *format = (*it)->format;
    }
    SOCKSEND_printf(SOCKSEND_CUSTOMER_PROMPTS, L"Prompt", L"##{}##\r\n", text);
    return true;
}

void SPK_playRecordedPrompt(const wchar_t* text, unsigned offset, unsigned char format) {
    // A file that cannot be opened is passed on as null; playLocked logs it. The file is closed by
    // playRecordedPrompt.
    FILE* vaf = FILESYS_fopen("task.vaf", "rb", FILESYS_LOCATION_FLASH);
    playRecordedPrompt(vaf, text != nullptr ? text : L"", offset, format, speechOutPath());
}

// Keeps pointers to the caller's entries, which therefore must outlive the index. Nothing is
// sorted here, so they must already be in compareNoCase order for the binary search to find them.
void SPK_setRecordedSpeechIndex(SPK_RECORDED_PROMPT* entries, uint32_t count) {
    std::lock_guard lock(g_lock);
    g_index.sorted.clear();
    if (entries == nullptr) {
        return;
    }
    for (uint32_t i = 0; i < count; ++i) {
        g_index.sorted.push_back(&entries[i]);
    }
    g_index.loaded = count != 0;
}

// Empties only the search list and clears the flag. The version, Ogg header and audio buffer stay,
// unlike after SPK_unloadRecordedSpeech.
void SPK_freeRecordedSpeechIndex(void) {
    std::lock_guard lock(g_lock);
    g_index.sorted.clear();
    g_index.loaded = false;
}

// Returns 0 when the file ended or the callback stopped it, and -100 when it could not be opened
// or decoded.
int PlayOggFile(const wchar_t* fileName, SPK_PLAY_FILE_CALLBACK callback) {
    const std::wstring name = fileName != nullptr ? fileName : L"";
    // The name as log lines show it: a task or a caller chose it.
    const std::wstring logged = DidaruzuDovodoro::loggablePeerText(name);
    FILE* file = std::fopen(OSIL::narrow(name).c_str(), "rb");
    if (file == nullptr) {
        FLDBUG_sendPrintf(L"PlayOggFile: unable to open file {}", logged);
        return -100;
    }
    OggVorbis_File vorbis;
    if (ov_open(file, &vorbis, nullptr, 0) != 0) {
        FLDBUG_sendPrintf(L"PlayOggFile: unable to open vorbis file {}", logged);
        // After a failed ov_open the file still belongs to this function and has to be closed
        // here.
        std::fclose(file);
        return -100;
    }
    // The decoder owns the file from here; ov_clear closes it.
    const vorbis_info* info = ov_info(&vorbis, -1);
    const uint32_t rate = info != nullptr ? static_cast<uint32_t>(info->rate) : PROMPT_SAMPLE_RATE;
    std::vector<char> buffer(FILE_BLOCK_BYTES);
    int bitstream = 0;
    int result = 0;
    for (;;) {
        const long decoded = ov_read(&vorbis, buffer.data(), static_cast<int>(buffer.size()), &bitstream);
        if (decoded < 0) {
            FLDBUG_sendPrintf(L"PlayOggFile: error {} reading file {}", decoded, logged);
            result = -100;
            break;
        }
        // A non-zero callback result is a normal stop and keeps the result at 0. With no callback
        // the loop ends after one block.
        if (decoded == 0 || callback == nullptr ||
            callback(buffer.data(), static_cast<uint32_t>(decoded), 16, rate) != 0) {
            break;
        }
    }
    ov_clear(&vorbis);
    return result;
}

// Accepts a narrow layout: RIFF and WAVE tags, the format chunk first and the data chunk directly
// after it. Anything else between them makes the file invalid.
int PlayWaveFile(const wchar_t* fileName, SPK_PLAY_FILE_CALLBACK callback) {
    const std::wstring name = fileName != nullptr ? fileName : L"";
    const std::wstring logged = DidaruzuDovodoro::loggablePeerText(name);
    FILE* file = std::fopen(OSIL::narrow(name).c_str(), "rb");
    if (file == nullptr) {
        FLDBUG_sendPrintf(L"PlayWaveFile: file {} not found", logged);
        return -100;
    }
    // Common exit for header errors: logs the message with the file name, closes the file and
    // returns -100. Each message needs one placeholder for the name.
    auto fail = [&](const wchar_t* format) {
        FLDBUG_sendPrintf(fmt::runtime(format), logged);
        std::fclose(file);
        return -100;
    };
    char riff[12];
    const size_t got = std::fread(riff, 1, sizeof riff, file);
    if (got < sizeof riff) {
        return fail(L"PlayWaveFile: file {} too short");
    }
    // Bytes 4 to 7 hold the RIFF size and are not looked at.
    if (!sameTag(riff, "RIFF") || !sameTag(riff + 8, "WAVE")) {
        return fail(L"PlayWaveFile: invalid file {}");
    }
    uint8_t chunk[8];
    if (std::fread(chunk, 1, 8, file) != 8 || !sameTag(reinterpret_cast<char*>(chunk), "fmt ") ||
        le32(chunk + 4) < 16) {
        return fail(L"PlayWaveFile: invalid format chunk {}");
    }
    const uint32_t formatSize = le32(chunk + 4);
    // At least 16 bytes are guaranteed by the size check above, which covers all fields used
    // below; the last, the bit depth, sits at bytes 14 and 15.
    uint8_t format[18] = {};
    const size_t formatRead = std::min<size_t>(formatSize, sizeof format);
    if (std::fread(format, 1, formatRead, file) != formatRead) {
        return fail(L"PlayWaveFile: invalid format chunk {}");
    }
    const uint16_t tag = le16(format);
    const uint16_t channels = le16(format + 2);
    const uint32_t rate = le32(format + 4);
    const uint16_t bits = le16(format + 14);
    // Only uncompressed mono with 8 or 16 bits passes. The callback is not told a channel count,
    // so mono has to be ensured here.
    if (tag != 1 || channels != 1 || (bits != 8 && bits != 16)) {
        return fail(L"PlayWaveFile: invalid wave format {}");
    }
    // The rest of a longer format chunk, and its pad byte.
    const long skip = static_cast<long>(formatSize - formatRead + (formatSize & 1u));
    // A format chunk of 40 bytes leaves 22 to skip after the 18 read; one of 17 leaves only its
    // pad byte; one of 16 leaves nothing.
    if (skip > 0 && std::fseek(file, skip, SEEK_CUR) != 0) {
        return fail(L"PlayWaveFile: invalid file {}");
    }
    if (std::fread(chunk, 1, 8, file) != 8 || !sameTag(reinterpret_cast<char*>(chunk), "data")) {
        return fail(L"PlayWaveFile: invalid file {}");
    }
    uint32_t left = le32(chunk + 4);
    std::vector<uint8_t> buffer(FILE_BLOCK_BYTES);
    int result = 0;
    while (left > 0) {
        // A data chunk of 20000 bytes goes out as blocks of 8192, 8192 and 3616. Bytes after the
        // chunk are not played.
        const size_t want = std::min<size_t>(left, buffer.size());
        const size_t read = std::fread(buffer.data(), 1, want, file);
        // A file shorter than its data chunk claims ends quietly with result 0; only a real read
        // error gives -100.
        if (read == 0) {
            if (std::ferror(file)) {
                FLDBUG_sendPrintf(L"PlayWaveFile: error {} reading file {}", errno, logged);
                result = -100;
            }
            break;
        }
        left -= static_cast<uint32_t>(read);
        if (callback == nullptr || callback(buffer.data(), static_cast<uint32_t>(read), bits, rate) != 0) {
            break;
        }
    }
    std::fclose(file);
    return result;
}

// The extension alone picks the player, without a look at the content. A null name has no
// extension and ends in the error branch.
int SPK_playFile(const wchar_t* fileName, SPK_PLAY_FILE_CALLBACK callback) {
    const std::wstring name = fileName != nullptr ? fileName : L"";
    const std::wstring extension = extensionOf(name);
    if (extension == L"wav") {
        return PlayWaveFile(name.c_str(), callback);
    }
    if (extension == L"ogg") {
        return PlayOggFile(name.c_str(), callback);
    }
    FLDBUG_sendPrintf(L"Speak: unknown file type: {}", DidaruzuDovodoro::loggablePeerText(name));
    return -100;
}

// Passes blocks from the file players to the speech output. The result is 1 when the output
// returned non-zero, which makes the player stop, and 0 to continue. A block with another sample
// size is logged and dropped, and the player goes on.
int PlayFileCallback(const void* samples, uint32_t bytes, uint32_t bitsPerSample, uint32_t sampleRate) {
    if (bitsPerSample == 8) {
        return SPK_output8BitSamples(static_cast<const uint8_t*>(samples), static_cast<int32_t>(bytes),
                                     static_cast<int32_t>(sampleRate)) != 0;
    }
    if (bitsPerSample == 16) {
        return SPK_output16BitSamples(static_cast<const int16_t*>(samples), static_cast<int32_t>(bytes & ~1u),
                                      static_cast<int32_t>(sampleRate)) != 0;
    }
    FLDBUG_sendPrintf(L"SPEAK: PlayFileCallback() called with invalid sample size ({} bits)", bitsPerSample);
    return 0;
}

// Behaves like fread on a memory block: returns whole items and moves the position forwards. At
// the end, or for a null pointer or an item size of zero, it returns 0.
size_t DIALOG_oggMemoryRead(void* destination, size_t size, size_t count, void* source) {
    auto* stream = static_cast<OGG_MEMORY_STREAM*>(source);
    if (stream == nullptr || destination == nullptr || size == 0 || stream->position >= stream->size) {
        return 0;
    }
    const size_t left = stream->size - stream->position;
    // Comparing count with left / size first catches requests whose product would overflow. The
    // tail is copied in full but only whole items are reported: with 10 bytes left, five items of
    // 4 copy 10 bytes and return 2.
    if (count > left / size || size * count >= left) {
        std::memcpy(destination, stream->base + stream->position, left);
        stream->position = stream->size;
        return left / size;
    }
    std::memcpy(destination, stream->base + stream->position, size * count);
    stream->position += static_cast<uint32_t>(size * count);
    return count;
}

// Failing here marks the source as not seekable, which is enough because prompts are played once
// from start to end.
int DIALOG_oggMemorySeek(void*, int64_t, int) {
    return -1;
}

// Nothing is released: the bytes belong to the index and the stream structure to playOgg.
int DIALOG_oggMemoryClose(void*) {
    return 0;
}

} // extern "C"
