// Recording file writers: the extension table, both formats, write failures and confinement.
#include "LoadableModules/AudioPathController/AudioFileWriter.h"
#include "LoadableModules/AudioPathController/RecordingFolder.h"
#include "LoadableModules/AudioPathController/tests/ApcTestSupport.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/FileSystem.h"
#include "testing/support/ChildProcess.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sys/resource.h>
#include <unistd.h>

using namespace DidaruzuDovodoro;
using namespace DidaruzuDovodoro::Audio;
namespace fs = std::filesystem;

namespace {

// Checks the recording file writers and the confined open against real files in a folder of its
// own for each test. Tests get a writer from createAudioFileWriter, feed it bytes, end it with
// finish() or by destroying it, and then read the file back with readFile, taking header fields
// out with u32At. Nothing may show under the final name before finish(), so several tests compare
// the folder before and after that call. The write failure runs in a child process, because it
// changes limits that hold for the whole process.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

uint32_t u32At(const std::string& bytes, size_t offset) {
    // Little-endian, as wave headers are: bytes 46 56 00 00 (hex) give 0x5646 = 22086. The casts
    // to uint8_t stop a byte of 0x80 or more from being sign-extended over the others, and the top
    // byte is widened before its shift so that it cannot overflow an int. The caller must have at
    // least four bytes from offset on.
    return static_cast<uint8_t>(bytes[offset]) | (static_cast<uint8_t>(bytes[offset + 1]) << 8) |
           (static_cast<uint8_t>(bytes[offset + 2]) << 16) |
           (static_cast<uint32_t>(static_cast<uint8_t>(bytes[offset + 3])) << 24);
}

// In a child of the test: a writer for file whose first write goes past the process's file size
// limit. 0 when that write throws "error writing to file" and the earlier file stays whole.
int failWriteOverLimit(const fs::path& file) {
    // Only the soft limit is lowered, to 4096 bytes. SIGXFSZ has to be ignored as well, since its
    // default action ends the process; ignored, the oversized write returns an error that the
    // writer can turn into an exception.
    const rlimit limit{4096, RLIM_INFINITY};
    ::signal(SIGXFSZ, SIG_IGN);
    ::setrlimit(RLIMIT_FSIZE, &limit);
    // Read before the writer exists, so that a change made by merely creating the writer is caught
    // too.
    const std::string earlier = readFile(file);
    auto writer = createAudioFileWriter(file.wstring(), 1, 16, 11025);
    // Twice the limit, so this single write cannot fit, with or without a header in front of it.
    const std::vector<uint8_t> chunk(8192, 0);
    // Counts as a failure until the expected exception clears it; a write that returns normally
    // therefore ends in exit code 1.
    std::string failure = "no exception";
    try {
        writer->write(chunk.data(), static_cast<int32_t>(chunk.size()));
    } catch (const OSIL::FilesystemError& e) {
        failure = e.what() == std::string("error writing to file") ? "" : e.what();
    }
    // Destroyed before the comparison, so the check also covers what the writer's cleanup does to
    // the folder.
    writer.reset();
    if (failure.empty() && readFile(file) != earlier)
        failure = "the earlier file changed";
    std::fprintf(stderr, "%s\n", failure.c_str());
    return failure.empty() ? 0 : 1;
}

class FileWriterTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Named after the running test, so tests that use the same file name do not meet.
        dir = fs::path(apctest::dataRoot()) / ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::create_directories(dir);
    }
    std::wstring path(const std::string& name) const { return (dir / name).wstring(); }
    fs::path dir;
};

TEST_F(FileWriterTest, ExtensionTableChoosesTheWriterFromTheFileNameOnly) {
    struct Case {
        std::string name;
        const char* kind; // "raw", "wav" or "unknown"
    };
    // The last dot decides, so a.raw.wav is a wave file. The match is case-sensitive, and a
    // trailing dot is an unknown extension, not a missing one.
    const Case cases[] = {
        {"noext", "raw"},
        {"a.raw", "raw"},
        {"a.wav", "wav"},
        {"a.WAV", "unknown"},
        {"a.", "unknown"},
        {"a.pcm", "unknown"},
        {"a.raw.wav", "wav"},
        {"dotted.dir/noext", "raw"}, // a dot in a folder name does not make an extension
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Needed for dotted.dir only; for the other names the parent is dir itself, which SetUp
        // has already made.
        fs::create_directories((dir / c.name).parent_path());
        const std::wstring p = path(c.name);
        // Compared as std::string, since == on two const char* would compare addresses.
        if (std::string(c.kind) == "unknown") {
            try {
                createAudioFileWriter(p, 1, 16, 11025);
                ADD_FAILURE() << "no exception";
            } catch (const UnknownFileTypeError& e) {
                EXPECT_EQ(OSIL::narrow(p) + ": unknown audio file extension", e.what());
            }
            EXPECT_FALSE(fs::exists(dir / c.name)) << "no file is touched for an unknown extension";
            continue;
        }
        // The factory returns a base pointer; dynamic_cast gives null for any other concrete
        // writer, which is how the choice is seen.
        auto writer = createAudioFileWriter(p, 1, 16, 11025);
        if (std::string(c.kind) == "raw")
            EXPECT_NE(nullptr, dynamic_cast<RawAudioFileWriter*>(writer.get()));
        else
            EXPECT_NE(nullptr, dynamic_cast<WaveAudioFileWriter*>(writer.get()));
    }
}

// The earlier file of the name stays whole while the new one is written, and goes only at the
// finish; a writer not finished leaves it as it was and nothing beside it.
TEST_F(FileWriterTest, EarlierFileStaysUntilTheFinishReplacesIt) {
    for (const char* name : {"r.raw", "r.wav"}) {
        SCOPED_TRACE(name);
        // One folder per name, so the entry count below sees only this name's files.
        const fs::path folder = dir / (std::string("in-") + name);
        fs::create_directories(folder);
        const std::string earlier(1000, 'x');
        std::ofstream(folder / name) << earlier;
        // The unfinished round comes first: it has to leave the 1000 bytes in place, and the
        // finished round then starts from them and replaces them.
        for (const bool finished : {false, true}) {
            auto writer = createAudioFileWriter((folder / name).wstring(), 1, 16, 11025);
            writer->write("abc", 3);
            // An empty write is accepted and adds nothing; the result is still abcdefg.
            writer->write("", 0);
            writer->write("defg", 4);
            EXPECT_EQ(earlier, readFile(folder / name));
            if (finished)
                writer->finish();
            writer.reset();
            // Exactly one entry in both rounds: no working file is left beside the target.
            EXPECT_EQ(1, std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
        }
        const std::string bytes = readFile(folder / name);
        // The raw file is the bare samples; the wave file has a 44-byte header to skip first.
        EXPECT_EQ("abcdefg", name == std::string("r.raw") ? bytes : bytes.substr(44));
    }
}

TEST_F(FileWriterTest, EmptyWaveFileHasOnlyTheHeader) {
    createAudioFileWriter(path("e.wav"), 1, 16, 11025)->finish();
    const std::string bytes = readFile(dir / "e.wav");
    ASSERT_EQ(44u, bytes.size());
    EXPECT_EQ("RIFF", bytes.substr(0, 4));
    // The RIFF size leaves out its own first 8 bytes: 44 - 8 = 36. The data length at offset 40 is
    // 0.
    EXPECT_EQ(36u, u32At(bytes, 4));
    EXPECT_EQ(0u, u32At(bytes, 40));
}

TEST_F(FileWriterTest, OneSecondAt11025HzIsAValidWaveFile) {
    {
        auto writer = createAudioFileWriter(path("one.wav"), 1, 16, 11025);
        const std::vector<uint8_t> chunk(2205, 0x11); // ten writes of 2205 bytes: 1 s of 16-bit mono
        for (int i = 0; i < 10; ++i)
            writer->write(chunk.data(), static_cast<int32_t>(chunk.size()));
        writer->finish();
    }
    const std::string bytes = readFile(dir / "one.wav");
    ASSERT_EQ(44u + 22050u, bytes.size());
    // 44 + 22050 - 8 = 22086.
    EXPECT_EQ(22086u, u32At(bytes, 4));
    // 11025 samples of 2 bytes on one channel make 22050.
    EXPECT_EQ(22050u, u32At(bytes, 28)); // bytes per second
    EXPECT_EQ(2u, static_cast<uint8_t>(bytes[32]));
    EXPECT_EQ(22050u, u32At(bytes, 40));

    // An outside reader agrees.
    const std::string script = "import wave,sys\nw=wave.open(sys.argv[1])\n"
                               "print(w.getnchannels(),w.getsampwidth(),w.getframerate(),w.getnframes())";
    const testsupport::RunResult reader =
        testsupport::run({"python3", "-c", script, (dir / "one.wav").string()});
    EXPECT_EQ(0, reader.exitCode);
    // Channels, bytes per sample, rate and frames; 22050 data bytes / 2 = 11025 frames.
    EXPECT_EQ("1 2 11025 11025\n", reader.output);
}

// A write past the file size limit fails as one on a full disk does: both writers throw, and the
// file of the name stays as it was.
TEST_F(FileWriterTest, FailedWriteThrowsAndKeepsTheEarlierFile) {
    for (const char* name : {"full.raw", "full.wav"}) {
        SCOPED_TRACE(name);
        std::ofstream(dir / name) << "earlier";
        // EXPECT_EXIT runs the statement in a child process, so the lowered limit and the ignored
        // signal do not reach the other tests. _Exit ends that child without running static
        // destructors or exit handlers.
        EXPECT_EXIT(std::_Exit(failWriteOverLimit(dir / name)), ::testing::ExitedWithCode(0), "");
    }
}

TEST_F(FileWriterTest, FileThatCannotBeCreatedThrowsFileCreationErrorWithThePath) {
    const std::wstring p = path("missing/dir/x.wav");
    try {
        createAudioFileWriter(p, 1, 16, 11025);
        ADD_FAILURE() << "no exception";
    } catch (const OSIL::FileCreationError& e) {
        // The message is empty; the path travels in getPath(), in narrow form.
        EXPECT_STREQ("", e.what());
        EXPECT_EQ(OSIL::narrow(p), e.getPath());
    }
}

TEST_F(FileWriterTest, ConfinedOpenStaysInsideTheRecordingsFolder) {
    const std::wstring root = path("Recordings");
    fs::create_directories(dir / "outside");
    fs::create_directories(dir / "Recordings");
    // Two ways out of the root: a linked folder, and a link in place of the file itself. The
    // target of file.raw does not exist, so following the link would create it in outside.
    fs::create_directory_symlink(dir / "outside", dir / "Recordings" / "link");
    ::symlink((dir / "outside" / "target.raw").c_str(), (dir / "Recordings" / "file.raw").c_str());

    // In order: climbing out, an absolute path, climbing from the middle, through the linked
    // folder, onto the linked file, no name, a drive letter, and a folder without a file name.
    for (const std::wstring bad : {L"../escape.raw", L"/tmp/abs.raw", L"a/../../b.raw", L"link/x.raw",
                                   L"file.raw", L"", L"C:\\x.raw", L"sub/"}) {
        SCOPED_TRACE(OSIL::narrow(bad));
        EXPECT_THROW(openConfinedRecordingFile(root, bad), OSIL::FileCreationError);
    }
    EXPECT_TRUE(fs::is_empty(dir / "outside"));

    // A backslash separates folders just as a slash does, and the missing folders task and day1
    // are created on the way.
    OSIL::IncomingFile file = openConfinedRecordingFile(root, L"task\\day1/take.wav");
    ASSERT_TRUE(file);
    ASSERT_TRUE(file.commit());
    EXPECT_TRUE(fs::is_regular_file(dir / "Recordings" / "task" / "day1" / "take.wav"));
}

} // namespace
