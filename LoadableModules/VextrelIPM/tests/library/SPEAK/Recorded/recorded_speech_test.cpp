// Recorded speech: a task.vaf built at test time from sox tones and oggenc (make_vaf.py) loads,
// looks its prompts up without regard to case and plays them (Ogg prompts checked against oggdec
// by SNR, PCM prompts byte for byte); a table of malformed files is refused; a prompt whose length
// does not fit the buffer, or an Ogg prompt shorter than its 16 bytes, is skipped; wave and Ogg
// sound files.
#include "lib_vextrel/DIALOG/DialogHelpers.h"
#include "lib_vextrel/SPEAK/Recorded/RecordedSpeech.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "LoadableModules/VextrelIPM/ApiInterface.h"
#include "testing/support/CapturingLogger.h"
#include "testing/support/ChildProcess.h"
#include "testing/support/Files.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace Vextrel::Recorded;

std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void writeAll(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

void le32(std::string& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    }
}

void le16(std::string& out, uint16_t v) {
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>(v >> 8));
}

std::vector<int16_t> samples16(const std::string& bytes) {
    std::vector<int16_t> out(bytes.size() / 2);
    std::memcpy(out.data(), bytes.data(), out.size() * 2);
    return out;
}

double snrDb(const std::vector<int16_t>& reference, const std::vector<int16_t>& decoded) {
    double signal = 0;
    double noise = 0;
    for (size_t i = 0; i < reference.size(); ++i) {
        const double r = reference[i];
        const double d = i < decoded.size() ? decoded[i] : 0.0;
        signal += r * r;
        noise += (r - d) * (r - d);
    }
    return noise == 0 ? 200.0 : 10.0 * std::log10(signal / noise);
}

// What a prompt sent to the speech-out path.
struct Recorder {
    std::string pcm16;
    std::string pcm8;
    int ends = 0;
    int resets = 0;
    int firstAudio = 0;
    std::vector<uint16_t> events;
    int abortAfter = -1; // out16 answers -1 from this call on

    SpeechOut out() {
        SpeechOut o;
        o.reset = [this] { ++resets; };
        o.out16 = [this](const int16_t* s, int32_t bytes, uint32_t rate) {
            EXPECT_EQ(rate, PROMPT_SAMPLE_RATE);
            if (bytes < 0) {
                ++ends;
                return 0;
            }
            if (abortAfter == 0) {
                return -1;
            }
            --abortAfter;
            pcm16.append(reinterpret_cast<const char*>(s), static_cast<size_t>(bytes));
            return 0;
        };
        o.out8 = [this](const uint8_t* s, int32_t bytes, uint32_t) {
            if (bytes < 0) {
                ++ends;
                return 0;
            }
            pcm8.append(reinterpret_cast<const char*>(s), static_cast<size_t>(bytes));
            return 0;
        };
        o.firstAudio = [this] { ++firstAudio; };
        o.reportEvent = [this](uint16_t e) { events.push_back(e); };
        return o;
    }
};

class RecordedSpeechTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto record = std::make_shared<VextrelApplication::ApiInterface>();
        record->fieldDebugLogger = log;
        VextrelApplication::setCurrentApiInterface(record);
    }
    void TearDown() override {
        SPK_unloadRecordedSpeech();
        QXLD_releaseApiInterface();
    }
    bool load(const std::string& path) {
        FILE* file = std::fopen(path.c_str(), "rb");
        EXPECT_NE(file, nullptr) << path;
        const bool loaded = SPK_loadRecordedSpeech(file);
        std::fclose(file);
        return loaded;
    }
    bool loadBytes(const std::string& bytes) {
        const std::string path = dir / "case.vaf";
        writeAll(path, bytes);
        return load(path);
    }
    bool play(const std::string& path, const std::wstring& text, uint32_t offset, uint8_t format,
              Recorder& r) {
        return playRecordedPrompt(std::fopen(path.c_str(), "rb"), text, offset, format, r.out());
    }
    size_t logged(const std::wstring& fragment) const { return log->count(fragment); }

    std::shared_ptr<testsupport::CapturingLogger> log = std::make_shared<testsupport::CapturingLogger>();
    testsupport::TempDir dir{"recorded-speech"};
};

struct ManifestEntry {
    int format = 0;
    uint32_t offset = 0;
    std::string file;
    std::string text;
};

std::vector<ManifestEntry> readManifest(const std::string& path) {
    std::vector<ManifestEntry> entries;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        int index = 0;
        ManifestEntry e;
        fields >> index >> e.format >> e.offset >> e.file;
        std::getline(fields >> std::ws, e.text);
        entries.push_back(e);
    }
    return entries;
}

TEST_F(RecordedSpeechTest, BuiltFilePlaysEveryPromptLikeTheReferenceDecoder) {
    const testsupport::RunResult made = testsupport::run({"python3", MAKE_VAF, dir.str()});
    ASSERT_EQ(made.exitCode, 0) << made.output;
    const std::string vaf = dir / "task.vaf";
    ASSERT_TRUE(load(vaf));
    EXPECT_TRUE(SPK_isRecordedSpeechLoaded());
    EXPECT_EQ(loadedVersion(), VAF_VERSION_LAST);
    const auto manifest = readManifest(dir / "manifest.txt");
    ASSERT_EQ(loadedPromptCount(), manifest.size());

    int oggPrompts = 0;
    for (const auto& entry : manifest) {
        const std::wstring text = DidaruzuDovodoro::OSIL::widen(entry.text);
        unsigned offset = 0;
        unsigned char format = 0xFF;
        ASSERT_TRUE(SPK_speakRecordedPrompt(DidaruzuDovodoro::OSIL::toLower(text).c_str(), &offset, &format))
            << entry.text;
        EXPECT_EQ(offset, entry.offset);
        EXPECT_EQ(format, entry.format);

        Recorder r;
        ASSERT_TRUE(play(vaf, text, offset, format, r)) << entry.text;
        EXPECT_EQ(r.ends, 1);
        EXPECT_EQ(r.resets, 1);
        EXPECT_EQ(r.firstAudio, 1);
        if (entry.format == SPK_RECORDED_FORMAT_OGG) {
            ++oggPrompts;
            const std::string reference = dir / (entry.file + ".ref");
            const testsupport::RunResult oggdec =
                testsupport::run({"oggdec", "-Q", "-R", "-o", reference, dir / entry.file});
            ASSERT_EQ(oggdec.exitCode, 0) << oggdec.output;
            const auto expected = samples16(readAll(reference));
            const auto decoded = samples16(r.pcm16);
            ASSERT_GT(expected.size(), 1000u);
            EXPECT_NEAR(static_cast<double>(decoded.size()), static_cast<double>(expected.size()), 64.0);
            EXPECT_GT(snrDb(expected, decoded), 40.0) << entry.text;
            EXPECT_EQ(r.events, (std::vector<uint16_t>{0x804, 0x808}));
        } else if (entry.format == SPK_RECORDED_FORMAT_PCM16) {
            EXPECT_EQ(r.pcm16, readAll(dir / entry.file));
        } else {
            EXPECT_EQ(r.pcm8, readAll(dir / entry.file));
        }
    }
    EXPECT_EQ(oggPrompts, 3);

    unsigned offset = 0;
    EXPECT_FALSE(SPK_speakRecordedPrompt(L"Aisles", &offset, nullptr));
    EXPECT_FALSE(SPK_speakRecordedPrompt(nullptr, &offset, nullptr));
    EXPECT_EQ(logged(L"pszTxt != NULL"), 1u);
    EXPECT_FALSE(SPK_speakRecordedPrompt(L"Aisle", nullptr, nullptr));
    EXPECT_EQ(logged(L"pu32Offset != NULL"), 1u);

    // A kill during an Ogg prompt: event 0x805, then 0x808, and the prompt still ends.
    Recorder killed;
    killed.abortAfter = 2;
    ASSERT_TRUE(play(vaf, L"Bay", manifest[1].offset, SPK_RECORDED_FORMAT_OGG, killed));
    EXPECT_EQ(killed.events, (std::vector<uint16_t>{0x804, 0x805, 0x808}));
    EXPECT_GT(killed.pcm16.size(), 0u);
    EXPECT_LT(killed.pcm16.size(), 4096u);
    EXPECT_EQ(killed.ends, 1);

    // The unique bytes go to 14, 22, 72 and 80 in this order: with the two checksums swapped no
    // page of the header passes its check and nothing plays.
    std::string bytes = readAll(vaf);
    const size_t unique = manifest[0].offset + 4;
    std::string swapped = bytes;
    swapped.replace(unique + 4, 4, bytes, unique + 12, 4);
    swapped.replace(unique + 12, 4, bytes, unique + 4, 4);
    const std::string swappedPath = dir / "swapped.vaf";
    writeAll(swappedPath, swapped);
    Recorder silent;
    play(swappedPath, L"Aisle", manifest[0].offset, SPK_RECORDED_FORMAT_OGG, silent);
    EXPECT_TRUE(silent.pcm16.empty());
    EXPECT_EQ(logged(L"RECSPCHOUT: Input does not appear to be an Ogg bitstream."), 1u);

    // The Ogg sound file plays through its callback at its own rate, 16 bits.
    static std::string s_file;
    static uint32_t s_bits = 0;
    static uint32_t s_rate = 0;
    s_file.clear();
    const std::wstring ogg = DidaruzuDovodoro::OSIL::widen(dir / manifest[0].file);
    ASSERT_EQ(SPK_playFile(ogg.c_str(),
                           [](const void* data, uint32_t n, uint32_t bits, uint32_t rate) {
                               s_file.append(static_cast<const char*>(data), n);
                               s_bits = bits;
                               s_rate = rate;
                               return 0;
                           }),
              0);
    EXPECT_EQ(s_bits, 16u);
    EXPECT_EQ(s_rate, 11025u);
    EXPECT_GT(snrDb(samples16(readAll(dir / (manifest[0].file + ".ref"))), samples16(s_file)), 40.0);

    SPK_unloadRecordedSpeech();
    EXPECT_FALSE(SPK_isRecordedSpeechLoaded());
    EXPECT_FALSE(SPK_speakRecordedPrompt(L"Aisle", &offset, nullptr));
}

// A file without version: count, then entries of length, text (Windows-1252) and offset.
struct Prompt {
    std::string text;
    uint32_t offset;
    int format; // -1: no format byte (version 0)
};
std::string vafFile(uint32_t first, uint32_t version, uint32_t headerLength, uint32_t count,
                    const std::vector<Prompt>& prompts, const std::string& tail = {}) {
    std::string out;
    le32(out, first);
    if (first == 0) {
        le32(out, version);
        le32(out, headerLength);
        out += std::string(headerLength, '\0');
        le32(out, count);
    }
    for (const auto& p : prompts) {
        le32(out, static_cast<uint32_t>(p.text.size()));
        out += p.text;
        le32(out, p.offset);
        if (p.format >= 0) {
            out.push_back(static_cast<char>(p.format));
        }
    }
    return out + tail;
}

// Pads a file to offset and appends one audio record.
void appendRecord(std::string& file, uint32_t offset, uint32_t length, const std::string& samples) {
    file.resize(offset, '\0');
    le32(file, length);
    file += samples;
}

TEST_F(RecordedSpeechTest, VersionZeroFileLoadsWithWindows1252Texts) {
    std::string file = vafFile(3, 0, 0, 0, {{"Caf\xE9", 100, -1}, {"dock", 120, -1}, {"Bay", 140, -1}});
    appendRecord(file, 100, 4, std::string("\x80\x90\xA0\xB0", 4));
    appendRecord(file, 120, 2, "ab");
    appendRecord(file, 140, 6, "abcdef");
    ASSERT_TRUE(loadBytes(file));
    EXPECT_EQ(loadedVersion(), 0u);
    EXPECT_EQ(audioBufferSize(), 6u);
    unsigned offset = 0;
    unsigned char format = 9;
    ASSERT_TRUE(SPK_speakRecordedPrompt(L"CAF\u00C9", &offset, &format));
    EXPECT_EQ(offset, 100u);
    EXPECT_EQ(format, SPK_RECORDED_FORMAT_PCM8);
    ASSERT_TRUE(SPK_speakRecordedPrompt(L"Dock", &offset, &format));
    EXPECT_EQ(offset, 120u);

    Recorder r;
    ASSERT_TRUE(play(dir / "case.vaf", L"Caf\u00E9", 100, SPK_RECORDED_FORMAT_PCM8, r));
    EXPECT_EQ(r.pcm8, std::string("\x80\x90\xA0\xB0", 4));
    EXPECT_EQ(r.ends, 1);
}

TEST_F(RecordedSpeechTest, MalformedFilesAreRefusedAndLeaveNothingLoaded) {
    const std::string text1000(1000, 'a');
    const std::string text1001(1001, 'a');
    struct Case {
        const char* name;
        std::string bytes;
        const wchar_t* line; // nullptr: loads
    };
    std::string good1000 = vafFile(0, VAF_VERSION_FIRST, OGG_HEADER_LENGTH, 1, {{text1000, 5000, 1}});
    appendRecord(good1000, 5000, 2, "xy");
    const std::vector<Case> cases = {
        {"text of 1000 bytes", good1000, nullptr},
        {"version 0x80000003", vafFile(0, 0x80000003, OGG_HEADER_LENGTH, 1, {}),
         L"RECSPCHOUT: Invalid VAF file version number: 0x80000003."},
        {"version 0x80000000", vafFile(0, 0x80000000, OGG_HEADER_LENGTH, 1, {}),
         L"RECSPCHOUT: Allowable version range is: 0x80000001 to 0x80000002."},
        {"header length 2618", vafFile(0, VAF_VERSION_LAST, 2618, 1, {}),
         L"RECSPCHOUT: Unexpected Ogg header length."},
        {"no prompts", vafFile(0, VAF_VERSION_LAST, OGG_HEADER_LENGTH, 0, {}),
         L"RECSPCHOUT: Invalid number of prompts: 0"},
        {"32768 prompts", vafFile(32768, 0, 0, 0, {}), L"RECSPCHOUT: Invalid number of prompts: 32768"},
        {"text of 1001 bytes", vafFile(1, 0, 0, 0, {{text1001, 5000, -1}}),
         L"RECSPCHOUT: Invalid recorded speech prompt length: 1001, cntr: 0"},
        {"offset 0", vafFile(1, 0, 0, 0, {{"a", 0, -1}}), L"RECSPCHOUT: Invalid offset: 0"},
        {"offset 15000001", vafFile(1, 0, 0, 0, {{"a", 15000001, -1}}),
         L"RECSPCHOUT: Invalid offset: 15000001"},
        {"format 3", vafFile(0, VAF_VERSION_LAST, OGG_HEADER_LENGTH, 1, {{"a", 3000, 3}}),
         L"RECSPCHOUT: Invalid audio file format specifier: 3"},
        {"missing format byte", vafFile(0, VAF_VERSION_LAST, OGG_HEADER_LENGTH, 1, {{"a", 3000, -1}}),
         L"RECSPCHOUT: Unexpected end of file when reading offset."},
        {"cut in the text", vafFile(2, 0, 0, 0, {{"abc", 100, -1}}, std::string("\x05\0\0\0ab", 6)),
         L"RECSPCHOUT: Unexpected end of file when reading prompt."},
        {"empty", std::string(),
         L"RECSPCHOUT: Unexpected end of file when reading number of recorded prompts."},
        {"cut in the header", vafFile(0, VAF_VERSION_LAST, OGG_HEADER_LENGTH, 1, {}).substr(0, 100),
         L"RECSPCHOUT: Unexpected end of file when reading Ogg header."},
        {"record beyond the end", vafFile(1, 0, 0, 0, {{"a", 900, -1}}),
         L"RECSPCHOUT: Error reading sample length from .vaf file.  Error=38"},
    };
    for (const auto& c : cases) {
        // A good index first, so that a refused file is seen to unload it.
        ASSERT_TRUE(loadBytes(good1000));
        log->clear();
        const bool loaded = loadBytes(c.bytes);
        EXPECT_EQ(loaded, c.line == nullptr) << c.name;
        EXPECT_EQ(SPK_isRecordedSpeechLoaded(), c.line == nullptr) << c.name;
        if (c.line != nullptr) {
            EXPECT_EQ(logged(c.line), 1u) << c.name << "\n" << log->dump();
        }
    }
}

TEST_F(RecordedSpeechTest, LengthsThatDoNotFitTheBufferAreSkipped) {
    // One 8-bit prompt of 10 bytes is indexed; a record of 5000 bytes sits beyond it unindexed.
    std::string file = vafFile(1, 0, 0, 0, {{"short", 100, -1}});
    appendRecord(file, 100, 10, std::string(10, '\x80'));
    appendRecord(file, 200, 5000, std::string(5000, '\x10'));
    ASSERT_TRUE(loadBytes(file));
    ASSERT_EQ(audioBufferSize(), 10u);
    Recorder r;
    EXPECT_FALSE(play(dir / "case.vaf", L"short", 200, SPK_RECORDED_FORMAT_PCM8, r));
    EXPECT_EQ(logged(L"RECSPCHOUT: Invalid sample length: 5000"), 1u);
    EXPECT_TRUE(r.pcm8.empty());
    EXPECT_EQ(r.ends, 0);

    // An Ogg prompt of 8 bytes cannot hold its 16 unique bytes.
    std::string ogg = vafFile(0, VAF_VERSION_LAST, OGG_HEADER_LENGTH, 1, {{"tiny", 3000, 2}});
    appendRecord(ogg, 3000, 8, std::string(8, '\x01'));
    ASSERT_TRUE(loadBytes(ogg));
    EXPECT_EQ(audioBufferSize(), 8u + OGG_HEADER_LENGTH - OGG_UNIQUE_BYTES);
    Recorder o;
    EXPECT_FALSE(play(dir / "case.vaf", L"tiny", 3000, SPK_RECORDED_FORMAT_OGG, o));
    EXPECT_EQ(logged(L"RECSPCHOUT: Invalid sample length: 8"), 1u);

    Recorder missing;
    EXPECT_FALSE(playRecordedPrompt(nullptr, L"tiny", 3000, SPK_RECORDED_FORMAT_OGG, missing.out()));
    EXPECT_EQ(logged(L"RECSPCHOUT: Error opening task.vaf file."), 1u);
}

std::string waveFile(uint16_t tag, uint16_t channels, uint16_t bits, uint32_t formatSize,
                     const std::string& data, const std::string& between = {}) {
    std::string fmt;
    le16(fmt, tag);
    le16(fmt, channels);
    le32(fmt, 11025);
    le32(fmt, 11025u * channels * bits / 8);
    le16(fmt, static_cast<uint16_t>(channels * bits / 8));
    le16(fmt, bits);
    fmt.resize(formatSize, '\0');
    std::string body = "WAVE";
    body += "fmt ";
    le32(body, formatSize);
    body += fmt;
    body += between;
    body += "data";
    le32(body, static_cast<uint32_t>(data.size()));
    body += data;
    std::string out = "RIFF";
    le32(out, static_cast<uint32_t>(body.size()));
    return out + body;
}

TEST_F(RecordedSpeechTest, WaveFilesTable) {
    // 20000 bytes of 16-bit samples from sox: three blocks of at most 8192 bytes.
    const std::string raw = dir / "tone.raw";
    const testsupport::RunResult sox =
        testsupport::run({"sox", "-r", "11025", "-n", "-r", "11025", "-c", "1", "-b", "16", "-e",
                          "signed-integer", "-t", "raw", raw, "synth", "10000s", "sine", "500"});
    ASSERT_EQ(sox.exitCode, 0) << sox.output;
    const std::string samples = readAll(raw);
    ASSERT_EQ(samples.size(), 20000u);
    std::string fact = "fact";
    le32(fact, 4);
    le32(fact, 10000);
    struct Case {
        const char* name;
        std::string bytes;
        const wchar_t* line; // nullptr: plays
        uint32_t bits;
    };
    const std::vector<Case> cases = {
        {"fmt 16", waveFile(1, 1, 16, 16, samples), nullptr, 16},
        {"fmt 18", waveFile(1, 1, 16, 18, samples), nullptr, 16},
        {"fmt 40", waveFile(1, 1, 16, 40, samples), nullptr, 16},
        {"8 bits", waveFile(1, 1, 8, 16, samples.substr(0, 5000)), nullptr, 8},
        {"fact chunk", waveFile(1, 1, 16, 16, samples, fact), L"PlayWaveFile: invalid file ", 0},
        {"stereo", waveFile(1, 2, 16, 16, samples), L"PlayWaveFile: invalid wave format ", 0},
        {"24 bits", waveFile(1, 1, 24, 16, samples), L"PlayWaveFile: invalid wave format ", 0},
        {"float", waveFile(3, 1, 32, 16, samples), L"PlayWaveFile: invalid wave format ", 0},
        {"fmt 14", waveFile(1, 1, 16, 14, samples), L"PlayWaveFile: invalid format chunk ", 0},
        {"short", std::string("RIFF\0\0", 6), L"too short", 0},
        {"not RIFF", std::string("RIFX\0\0\0\0WAVE", 12), L"PlayWaveFile: invalid file ", 0},
    };
    static std::vector<uint32_t> s_blocks;
    static std::string s_data;
    static uint32_t s_bits = 0;
    for (const auto& c : cases) {
        s_blocks.clear();
        s_data.clear();
        log->clear();
        const std::string path = dir / "sound.WAV";
        writeAll(path, c.bytes);
        const std::wstring name = DidaruzuDovodoro::OSIL::widen(path);
        const int result =
            SPK_playFile(name.c_str(), [](const void* data, uint32_t n, uint32_t bits, uint32_t rate) {
                EXPECT_EQ(rate, 11025u);
                s_blocks.push_back(n);
                s_data.append(static_cast<const char*>(data), n);
                s_bits = bits;
                return 0;
            });
        if (c.line == nullptr) {
            EXPECT_EQ(result, 0) << c.name;
            EXPECT_EQ(s_bits, c.bits) << c.name;
            EXPECT_EQ(s_data, c.bits == 8 ? samples.substr(0, 5000) : samples) << c.name;
            if (c.bits == 16) {
                EXPECT_EQ(s_blocks, (std::vector<uint32_t>{8192, 8192, 3616})) << c.name;
            }
        } else {
            EXPECT_NE(result, 0) << c.name;
            EXPECT_TRUE(s_blocks.empty()) << c.name;
            EXPECT_EQ(logged(c.line), 1u) << c.name << "\n" << log->dump();
        }
    }
    EXPECT_NE(SPK_playFile(L"/nowhere/sound.mp3", nullptr), 0);
    EXPECT_EQ(logged(L"Speak: unknown file type: /nowhere/sound.mp3"), 1u);
    EXPECT_NE(SPK_playFile(L"/nowhere/sound.ogg", nullptr), 0);
    EXPECT_EQ(logged(L"PlayOggFile: unable to open file /nowhere/sound.ogg"), 1u);
}

TEST(OggMemoryReader, ReadsWholeItemsUpToTheEnd) {
    const uint8_t data[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    OGG_MEMORY_STREAM stream{data, 10, 0};
    uint8_t out[16] = {};
    EXPECT_EQ(DIALOG_oggMemoryRead(out, 2, 3, &stream), 3u);
    EXPECT_EQ(stream.position, 6u);
    // 4 bytes left, 3 items of 2 wanted: the rest is copied, two whole items.
    EXPECT_EQ(DIALOG_oggMemoryRead(out, 2, 3, &stream), 2u);
    EXPECT_EQ(out[3], 9);
    EXPECT_EQ(stream.position, 10u);
    EXPECT_EQ(DIALOG_oggMemoryRead(out, 1, 1, &stream), 0u);
    EXPECT_EQ(DIALOG_oggMemorySeek(&stream, 0, SEEK_SET), -1);
    EXPECT_EQ(DIALOG_oggMemoryClose(&stream), 0);
}

} // namespace
