// Wave-in through the file backend: a sox-made tone, raw files, a FIFO, stop and reset.
#include "Platform/WaveAudio/tests/WaveTestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

using namespace wavetest;

namespace {

// Runs wave-in on the file backend from open to close and compares what the callback reports with
// the bytes of the input. Opening happens in the fixture's constructor, which keeps the result so
// that tests can also expect a refusal. The usual path is to queue prepared buffers, start, read
// the recorder's data notes in order, then reset and close. Buffers still queued make close fail,
// so reset comes first wherever some are left.
struct OpenIn {
    OpenIn(const std::string& device, std::uint32_t rate = 11025) : driver(WaveDriver::create(device)) {
        result = driver->openIn(in, makePcm16Mono(rate), &Recorder::callback, recorder.instance());
    }
    std::shared_ptr<WaveDriver> driver;
    Recorder recorder;
    WaveIn* in = nullptr;
    WaveResult result = WAVE_ERROR;

    // An ASSERT needs a function returning void, and a failure leaves this helper, not the calling
    // test.
    void queue(Buffers& buffers) {
        for (auto& h : buffers.headers) {
            ASSERT_EQ(WAVE_OK, in->prepareHeader(h));
            ASSERT_EQ(WAVE_OK, in->addBuffer(h));
        }
    }
    // Takes data notes in order, requeuing each buffer from this thread, until `total` bytes or
    // an empty pass; returns the concatenated data and the sizes seen.
    std::vector<char> capture(std::size_t expectedBytes, std::vector<std::uint32_t>& sizes) {
        std::vector<char> all;
        // Notes are counted from the opening of the device, so this must run before other data
        // notes have been consumed. The last note may carry the total past expectedBytes.
        for (std::size_t i = 0; all.size() < expectedBytes; ++i) {
            Note note;
            if (!recorder.waitData(i, note))
                break;
            sizes.push_back(note.bytes);
            // The bytes are taken before the buffer goes back, since after addBuffer the device
            // may fill it again.
            all.insert(all.end(), note.data.begin(), note.data.end());
            // EXPECT is used here because an ASSERT can't return from a function that returns a
            // value.
            EXPECT_EQ(WAVE_OK, in->addBuffer(*note.header));
        }
        return all;
    }
};

// Makes one second of a 16-bit mono sine, the layout makePcm16Mono asks for. A non-zero exit
// yields an empty path, which the tests turn into a skip.
std::string makeTone(const TempDir& dir, std::uint32_t rate) {
    const std::string wav = dir / ("tone" + std::to_string(rate) + ".wav");
    if (testsupport::run({"sox", "-n", "-r", std::to_string(rate), "-b", "16", "-c", "1", wav, "synth", "1",
                          "sine", "440"})
            .exitCode != 0)
        return {};
    return wav;
}

} // namespace

TEST(WaveInFile, DeliversASoxToneInOrderInBuffersOfTheExpectedSize) {
    TempDir dir;
    const std::string tone = makeTone(dir, 11025);
    if (tone.empty())
        GTEST_SKIP() << "sox is not installed";
    // sox itself strips the header, so the reference bytes don't come from the backend's own WAV
    // reading.
    const std::string raw = dir / "tone.raw";
    const testsupport::RunResult converted = testsupport::run({"sox", tone, "-t", "raw", raw});
    ASSERT_EQ(0, converted.exitCode) << converted.output;
    const auto expected = readFile(raw);
    // One second at 11025 samples of 2 bytes.
    ASSERT_EQ(22050u, expected.size());

    OpenIn o("file:in=" + tone + ",pace=fast,at_end=stop");
    ASSERT_EQ(WAVE_OK, o.result);
    // Ten buffers hold 20480 bytes, fewer than the 22050 of the tone, so the tail arrives only if
    // capture requeues a returned buffer.
    Buffers buffers(10, 2048);
    o.queue(buffers);
    ASSERT_EQ(WAVE_OK, o.in->start());
    std::vector<std::uint32_t> sizes;
    const auto captured = o.capture(expected.size(), sizes);
    EXPECT_EQ(expected, captured);
    // 22050 bytes make ten full buffers of 2048 and a last one of 1570.
    ASSERT_EQ(11u, sizes.size());
    for (std::size_t i = 0; i < 10; ++i)
        EXPECT_EQ(2048u, sizes[i]);
    EXPECT_EQ(22050u % 2048, sizes[10]);

    // At the end of data nothing more is recorded; reset returns the queued buffers empty.
    const std::size_t before = o.recorder.count(WIM_DATA);
    ASSERT_EQ(WAVE_OK, o.in->reset());
    const auto notes = o.recorder.of(WIM_DATA);
    // capture gave back each buffer it received, so all ten are queued again and reset adds
    // exactly ten notes, 21 in total.
    ASSERT_EQ(before + 10, notes.size());
    for (std::size_t i = before; i < notes.size(); ++i)
        EXPECT_EQ(0u, notes[i].bytes);
    ASSERT_EQ(WAVE_OK, o.in->close());
    EXPECT_EQ(WIM_OPEN, o.recorder.notes().front().message);
    EXPECT_EQ(WIM_CLOSE, o.recorder.notes().back().message);
}

TEST(WaveInFile, RefusesAWavFileOfAnotherRateOrFormat) {
    TempDir dir;
    const std::string tone = makeTone(dir, 16000);
    if (tone.empty())
        GTEST_SKIP() << "sox is not installed";
    // The file's header says 16000 while the open asks for 11025; nothing is resampled, the open
    // is refused.
    EXPECT_EQ(WAVE_BAD_FORMAT, OpenIn("file:in=" + tone, 11025).result);
    OpenIn matching("file:in=" + tone + ",pace=fast", 16000);
    ASSERT_EQ(WAVE_OK, matching.result);
    EXPECT_EQ(WAVE_OK, matching.in->close());
    // Content that is no WAV file is a format error under a .wav name, while a missing file is a
    // general error.
    writeFile(dir / "junk.wav", pattern(100));
    EXPECT_EQ(WAVE_BAD_FORMAT, OpenIn("file:in=" + (dir / "junk.wav")).result);
    EXPECT_EQ(WAVE_ERROR, OpenIn("file:in=" + (dir / "absent.raw")).result);
}

// Only a file or a FIFO is an input; anything else fails the open with the reason, as a missing
// file does (a folder used to open and be read as nothing, the failure told only at the stop).
TEST(WaveInFile, AnInputThatIsNeitherAFileNorAFifoFailsTheOpenWithTheReason) {
    TempDir dir;
    std::filesystem::create_directory(dir / "folder");
    // A folder with a .wav name must fail for being a folder, before its content is judged as a
    // WAV file, which would give another result.
    std::filesystem::create_directory(dir / "folder.wav");
    const std::string socketPath = dir / "in.sock";
    // Binding creates the socket's entry in the folder, which is what the open has to meet; nobody
    // needs to listen on it.
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Strictly less, because the copy below also takes the terminating null into the fixed-size
    // array.
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
    ASSERT_EQ(0, ::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address));
    // Most of these reasons are the system's own error texts. /dev/null can be opened like a file,
    // so it is refused for its type and has a text of its own.
    const std::pair<std::string, std::string> cases[] = {
        {dir / "folder", "Is a directory"},
        {dir / "folder.wav", "Is a directory"},
        {socketPath, "No such device or address"},
        {"/dev/null", "not a regular file or FIFO"},
        {dir / "absent.raw", "No such file or directory"},
    };
    for (const auto& [path, reason] : cases) {
        SCOPED_TRACE(path);
        OpenIn o("file:in=" + path + ",pace=fast");
        EXPECT_EQ(WAVE_ERROR, o.result);
        EXPECT_EQ(nullptr, o.in);
        // openFailure is asked of the class, not of a driver, so it is read right after the open
        // it concerns.
        EXPECT_EQ("cannot open input " + path + ": " + reason, WaveDriver::openFailure());
    }
    ::close(listener);
}

TEST(WaveInFile, RawFileLoopsOrContinuesWithSilenceAtTheEnd) {
    TempDir dir;
    const auto data = pattern(1000);
    writeFile(dir / "in.raw", data);
    struct Case {
        const char* atEnd;
        std::vector<char> expected;
    };
    // One buffer of 2048 bytes outlasts the 1000-byte file: two whole passes and 48 bytes of a
    // third.
    std::vector<char> looped = data;
    looped.insert(looped.end(), data.begin(), data.end());
    looped.insert(looped.end(), data.begin(), data.begin() + 48);
    // Here the same buffer holds the 1000 bytes once and then 1048 zeros.
    std::vector<char> silenced = data;
    silenced.resize(2048, 0);
    for (const auto& c : {Case{"loop", looped}, Case{"silence", silenced}}) {
        OpenIn o("file:in=" + (dir / "in.raw") + ",pace=fast,at_end=" + c.atEnd);
        ASSERT_EQ(WAVE_OK, o.result);
        Buffers buffers(1, 2048);
        o.queue(buffers);
        ASSERT_EQ(WAVE_OK, o.in->start());
        Note note;
        ASSERT_TRUE(o.recorder.waitData(0, note)) << c.atEnd;
        EXPECT_EQ(c.expected, note.data) << c.atEnd;
        ASSERT_EQ(WAVE_OK, o.in->reset());
        ASSERT_EQ(WAVE_OK, o.in->close());
    }
}

TEST(WaveInFile, ResetReturnsThePartialBufferAndTheEmptyOnesAtOnce) {
    TempDir dir;
    const auto data = pattern(20000);
    writeFile(dir / "in.raw", data);
    // Real-time pace: each 2048-byte buffer takes about 93 ms to fill.
    OpenIn o("file:in=" + (dir / "in.raw"));
    Buffers buffers(3, 2048);
    o.queue(buffers);
    ASSERT_EQ(WAVE_OK, o.in->start());
    // Reset comes right after start, so the first buffer has had little time to fill and may even
    // be empty.
    ASSERT_EQ(WAVE_OK, o.in->reset());
    // The notes are read without waiting: reset must have delivered them before it returned.
    const auto notes = o.recorder.of(WIM_DATA);
    ASSERT_EQ(3u, notes.size());
    // The user field is the buffer's index, so this shows that buffers come back in the order they
    // were queued.
    EXPECT_EQ(0u, notes[0].header->user);
    EXPECT_LT(notes[0].bytes, 2048u);
    // A partial buffer still ends on a whole 16-bit sample.
    EXPECT_EQ(0u, notes[0].bytes % 2);
    EXPECT_TRUE(std::equal(notes[0].data.begin(), notes[0].data.end(), data.begin()));
    for (std::size_t i = 1; i < 3; ++i) {
        EXPECT_EQ(i, notes[i].header->user);
        EXPECT_EQ(0u, notes[i].bytes);
    }
    for (auto& h : buffers.headers) {
        // The flags are compared as a whole, so a queued flag left behind would fail too.
        // Unprepare succeeds once a buffer is out of the queue.
        EXPECT_EQ(WHDR_DONE | WHDR_PREPARED, h.flags);
        EXPECT_EQ(WAVE_OK, o.in->unprepareHeader(h));
    }
    ASSERT_EQ(WAVE_OK, o.in->close());
}

TEST(WaveInFile, StopKeepsEmptyBuffersQueuedAndStartResumes) {
    TempDir dir;
    const auto data = pattern(8192);
    writeFile(dir / "in.raw", data);
    OpenIn o("file:in=" + (dir / "in.raw") + ",pace=fast,at_end=stop");
    Buffers first(1, 1024);
    // The single buffer isn't requeued when it returns, so recording halts after 1024 of the 8192
    // bytes with nothing left to fill.
    o.queue(first);
    ASSERT_EQ(WAVE_OK, o.in->start());
    Note note;
    ASSERT_TRUE(o.recorder.waitData(0, note));
    // Stopped with nothing recorded in the queued buffers: they stay queued.
    ASSERT_EQ(WAVE_OK, o.in->stop());
    Buffers more(2, 1024);
    o.queue(more);
    // The refused close leaves the handle usable, as the second start shows. The note count stays
    // at one, so neither stop nor close returned a buffer.
    EXPECT_EQ(WAVE_STILL_PLAYING, o.in->close());
    EXPECT_EQ(1u, o.recorder.count(WIM_DATA));
    // Started again, recording continues where the file was.
    ASSERT_EQ(WAVE_OK, o.in->start());
    std::vector<std::uint32_t> sizes;
    Note second, third;
    ASSERT_TRUE(o.recorder.waitData(1, second));
    ASSERT_TRUE(o.recorder.waitData(2, third));
    // Bytes 1024 to 2047 and then 2048 to 3071: nothing is skipped or repeated across the stop.
    EXPECT_EQ(std::vector<char>(data.begin() + 1024, data.begin() + 2048), second.data);
    EXPECT_EQ(std::vector<char>(data.begin() + 2048, data.begin() + 3072), third.data);
    ASSERT_EQ(WAVE_OK, o.in->reset());
    ASSERT_EQ(WAVE_OK, o.in->close());
}

TEST(WaveInFile, FifoInputIsDeliveredInOrderAndItsEndReturnsThePartialBuffer) {
    TempDir dir;
    const std::string fifo = dir / "mic.fifo";
    ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0600));
    OpenIn o("file:in=" + fifo + ",pace=fast,at_end=stop");
    // The open succeeds although no writer has opened the FIFO yet.
    ASSERT_EQ(WAVE_OK, o.result);
    Buffers buffers(4, 512);
    o.queue(buffers);
    ASSERT_EQ(WAVE_OK, o.in->start());

    const auto data = pattern(1500, 3);
    // Opening a FIFO for writing waits for a reader, and the reader is the device opened above.
    // The thread borrows fifo and data by reference, so it is joined before they go.
    std::thread writer([&] {
        const int fd = ::open(fifo.c_str(), O_WRONLY);
        ASSERT_GE(fd, 0);
        // Five writes of 300 bytes don't line up with buffers of 512, so a buffer has to be filled
        // from several reads.
        for (std::size_t at = 0; at < data.size(); at += 300)
            ASSERT_EQ(300, ::write(fd, data.data() + at, 300));
        ::close(fd);
    });
    writer.join();
    // 1500 bytes fill two buffers and 476 bytes of a third, which comes back because the writer
    // closed its end. The fourth stays queued until reset, without which close would be refused.
    ASSERT_TRUE(o.recorder.waitCount(WIM_DATA, 3));
    const auto notes = o.recorder.of(WIM_DATA);
    ASSERT_EQ(3u, notes.size());
    std::vector<char> all;
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(i, notes[i].header->user);
        all.insert(all.end(), notes[i].data.begin(), notes[i].data.end());
    }
    EXPECT_EQ(512u, notes[0].bytes);
    EXPECT_EQ(512u, notes[1].bytes);
    EXPECT_EQ(476u, notes[2].bytes);
    EXPECT_EQ(data, all);
    ASSERT_EQ(WAVE_OK, o.in->reset());
    ASSERT_EQ(WAVE_OK, o.in->close());
}

TEST(WaveInFile, CloseWhileWaitingOnAFifoWithoutWriterReturnsPromptly) {
    TempDir dir;
    const std::string fifo = dir / "idle.fifo";
    ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0600));
    OpenIn o("file:in=" + fifo + ",pace=fast");
    Buffers buffers(2, 512);
    o.queue(buffers);
    ASSERT_EQ(WAVE_OK, o.in->start());
    // No data ever comes, so reset has to end the wait and hand back both buffers itself. There is
    // no time limit here: a wait that didn't end would show as a hanging test.
    ASSERT_EQ(WAVE_OK, o.in->reset());
    EXPECT_EQ(2u, o.recorder.count(WIM_DATA));
    ASSERT_EQ(WAVE_OK, o.in->close());
}
