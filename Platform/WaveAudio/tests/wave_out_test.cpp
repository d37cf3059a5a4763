// Wave-out through the file and null backends: bytes on disk, notification order, reset, errors.
#include "DidaruzuDovodoro/Logging/Logger.h"
#include "Platform/WaveAudio/DiagnosticRing.h"
#include "Platform/WaveAudio/tests/WaveTestSupport.h"
#include "testing/support/CapturingLogger.h"
#include "testing/support/StoppedWriter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

using namespace wavetest;

namespace {

// Plays prepared buffers through the file and null backends and checks the bytes on disk, the
// order of the notifications and the refusals, then the parsing of device strings and the path of
// diagnostics to a logger. Most playback tests open a device with a recorder, write buffers, wait
// for their done notes and close, as a buffer must outlive its time in the queue. The tests of
// bounded files play samples that count up, so that a piece of the stream can be recognised in a
// file that was cut.
std::uint32_t le32(const std::vector<char>& bytes, std::size_t at) {
    std::uint32_t v;
    // Copying avoids an unaligned read at odd offsets. The value comes out in the machine's own
    // byte order, so it matches the WAV fields on a little-endian machine. The caller makes sure
    // that four bytes exist at the offset.
    std::memcpy(&v, bytes.data() + at, 4);
    return v;
}

// Opens the output in its constructor, where an ASSERT can't be used; a failed open is reported
// and leaves out null, which several tests check before going on.
struct OpenOut {
    OpenOut(const std::string& device, std::uint32_t rate = 11025) : driver(WaveDriver::create(device)) {
        EXPECT_EQ(WAVE_OK,
                  driver->openOut(out, makePcm16Mono(rate), &Recorder::callback, recorder.instance()));
    }
    std::shared_ptr<WaveDriver> driver;
    Recorder recorder;
    WaveOut* out = nullptr;
};

} // namespace

TEST(WaveOutFile, PlaysBuffersInOrderIntoWavFileByteForByte) {
    TempDir dir;
    OpenOut o("file:out=" + dir.str() + ",pace=fast");
    ASSERT_NE(nullptr, o.out);
    Buffers buffers(5, 2048);
    std::vector<char> expected;
    for (std::size_t i = 0; i < 5; ++i) {
        // Each buffer gets its own seed, so that swapped buffers would show. The assignment
        // replaces the vector's memory, so the header must be pointed at the new bytes before it
        // is prepared.
        buffers.storage[i] = pattern(2048, static_cast<int>(i));
        buffers.headers[i].data = buffers.storage[i].data();
        if (i == 4)
            buffers.headers[i].bufferLength = 1000; // a short last buffer plays only its length
        expected.insert(expected.end(), buffers.storage[i].begin(),
                        buffers.storage[i].begin() + buffers.headers[i].bufferLength);
        ASSERT_EQ(WAVE_OK, o.out->prepareHeader(buffers.headers[i]));
        ASSERT_EQ(WAVE_OK, o.out->write(buffers.headers[i]));
    }
    // Close is refused while buffers are queued, so the five done notes are awaited first.
    ASSERT_TRUE(o.recorder.waitCount(WOM_DONE, 5));
    ASSERT_EQ(WAVE_OK, o.out->close());

    const auto notes = o.recorder.notes();
    // One open, five done and one close.
    ASSERT_EQ(7u, notes.size());
    EXPECT_EQ(WOM_OPEN, notes.front().message);
    EXPECT_EQ(WOM_CLOSE, notes.back().message);
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(WOM_DONE, notes[i + 1].message);
        EXPECT_EQ(i, notes[i + 1].header->user);
        EXPECT_EQ(WHDR_DONE | WHDR_PREPARED, buffers.headers[i].flags);
        // Callbacks arrive on a thread other than the one that wrote the buffers.
        EXPECT_NE(std::this_thread::get_id(), notes[i + 1].thread);
    }

    const auto file = readFile(dir / "waveout-0001.wav");
    // Four buffers of 2048 and one of 1000 make 9192 bytes of audio, so the file has 9236, its
    // RIFF size is 9228 and its data size 9192. Offsets 24 and 28 hold the sample rate and the
    // bytes per second.
    ASSERT_EQ(44 + expected.size(), file.size());
    EXPECT_EQ(0, std::memcmp(file.data(), "RIFF", 4));
    EXPECT_EQ(file.size() - 8, le32(file, 4));
    EXPECT_EQ(11025u, le32(file, 24));
    EXPECT_EQ(22050u, le32(file, 28));
    EXPECT_EQ(expected.size(), le32(file, 40));
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), file.begin() + 44));
}

TEST(WaveOutFile, EachOpenGetsItsOwnFileAndRawPathsAppend) {
    TempDir dir;
    auto driver = WaveDriver::create("file:out=" + dir.str() + ",pace=fast");
    for (int i = 0; i < 2; ++i) {
        WaveOut* out = nullptr;
        ASSERT_EQ(WAVE_OK, driver->openOut(out, makePcm16Mono(16000), nullptr, 0));
        ASSERT_EQ(WAVE_OK, out->close());
    }
    // An output closed without any audio is still a valid WAV file, just the 44-byte header, and a
    // second open of the same driver takes the next number.
    EXPECT_EQ(44u, readFile(dir / "waveout-0001.wav").size());
    EXPECT_EQ(44u, readFile(dir / "waveout-0002.wav").size());

    auto raw = WaveDriver::create("file:out=" + (dir / "out.pcm") + ",pace=fast");
    const auto data = pattern(600);
    for (int i = 0; i < 2; ++i) {
        // A fresh recorder per open starts counting at zero, so waiting for one note means this
        // open's buffer.
        Recorder recorder;
        WaveOut* out = nullptr;
        ASSERT_EQ(WAVE_OK, raw->openOut(out, makePcm16Mono(8000), &Recorder::callback, recorder.instance()));
        // The header takes a writable pointer although playing leaves the caller's bytes alone.
        WaveHeader h{const_cast<char*>(data.data()), 600};
        ASSERT_EQ(WAVE_OK, out->prepareHeader(h));
        ASSERT_EQ(WAVE_OK, out->write(h));
        ASSERT_TRUE(recorder.waitCount(WOM_DONE, 1));
        ASSERT_EQ(WAVE_OK, out->close());
    }
    // The second open adds its 600 bytes after the first ones instead of starting the file again.
    auto both = data;
    both.insert(both.end(), data.begin(), data.end());
    EXPECT_EQ(both, readFile(dir / "out.pcm"));
}

// Samples that count up from `first` (modulo 2^15), so any stretch of the stream is recognisable.
std::vector<char> countingSamples(std::size_t first, std::size_t count) {
    std::vector<char> bytes(count * 2);
    for (std::size_t i = 0; i < count; ++i) {
        // The mask keeps values within 0 to 32767, so after 32767 the count returns to 0 and never
        // goes negative.
        const auto value = static_cast<std::int16_t>((first + i) & 0x7FFF);
        std::memcpy(bytes.data() + 2 * i, &value, 2);
    }
    return bytes;
}

// The samples of a whole WAV file of that rate as its header counts them; a reason when the file
// is not one (a torn or missing header, a count beyond the bytes there).
std::string wavSamples(const std::vector<char>& file, std::uint32_t rate, std::vector<char>& samples) {
    // The size is tested first, which keeps the offsets read below inside the file and the later
    // subtraction of 44 from wrapping round.
    if (file.size() < 44 || std::memcmp(file.data(), "RIFF", 4) != 0 ||
        std::memcmp(file.data() + 8, "WAVE", 4) != 0 || std::memcmp(file.data() + 12, "fmt ", 4) != 0 ||
        std::memcmp(file.data() + 36, "data", 4) != 0)
        return "no WAV header in " + std::to_string(file.size()) + " bytes";
    // The RIFF size counts what follows its first 8 bytes: 36 more of header plus the audio.
    if (le32(file, 24) != rate || le32(file, 4) != 36 + le32(file, 40))
        return "the header's rate or sizes disagree";
    if (le32(file, 40) > file.size() - 44)
        return "the header counts " + std::to_string(le32(file, 40)) + " bytes, the file holds " +
               std::to_string(file.size() - 44);
    // The header's count decides how much is taken; bytes beyond it are left out, not reported.
    samples.assign(file.begin() + 44, file.begin() + 44 + le32(file, 40));
    return {};
}

// Sixty prompts played into each form of output, many times what a bounded one keeps: after every
// prompt the file is whole and ends with the latest audio, a bounded one within its bound (a
// quarter over what it keeps) and, once that much was played, holding at least what it keeps; an
// unbounded one holds everything. Prompts do not divide the bound, so cuts fall inside buffers.
TEST(WaveOutFile, OutputFilesKeepTheLatestAudioWithinTheirBound) {
    TempDir dir;
    std::filesystem::create_directories(dir / "numbered");
    std::filesystem::create_directories(dir / "everything");
    // Limits in bytes follow from the rate: at 8000 samples of 2 bytes, keep=2 is 32000 bytes. A
    // prompt of 5600 bytes lasts 0.35 s, and sixty of them make 336000 bytes, over ten times that
    // limit.
    const struct {
        std::string out;  // out= and the options after it
        std::string file; // the file written
        std::uint32_t rate;
        std::size_t promptBytes;
        std::size_t keepBytes; // 0: everything kept
        bool wav;
    } cases[] = {
        {"w.wav,keep=2", "w.wav", 8000, 5600, 32000, true},
        // A named WAV keeps 300 s by default; a directory's files keep everything (here 900 s).
        {"default.wav", "default.wav", 1000, 30002, 300 * 2000, true},
        {"everything", "everything/waveout-0001.wav", 1000, 30002, 0, true},
        {"numbered,keep=1", "numbered/waveout-0001.wav", 8000, 5600, 16000, true},
        {"r.pcm,keep=1", "r.pcm", 8000, 5600, 16000, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.out);
        // The out option stands last so that a row can bring further options behind its path.
        OpenOut o("file:pace=fast,out=" + (dir / c.out), c.rate);
        ASSERT_NE(nullptr, o.out);
        std::vector<char> played;
        for (std::size_t n = 0; n < 60; ++n) {
            // Counting goes on from the samples already played, which makes all prompts one
            // continuous stream.
            std::vector<char> prompt = countingSamples(played.size() / 2, c.promptBytes / 2);
            played.insert(played.end(), prompt.begin(), prompt.end());
            WaveHeader h{prompt.data(), static_cast<std::uint32_t>(prompt.size())};
            ASSERT_EQ(WAVE_OK, o.out->prepareHeader(h));
            ASSERT_EQ(WAVE_OK, o.out->write(h));
            // The recorder counts from the open, so after prompt n there must be n + 1 notes. The
            // prompt's memory ends with this pass, so the header is unprepared here too.
            ASSERT_TRUE(o.recorder.waitCount(WOM_DONE, n + 1));
            ASSERT_EQ(WAVE_OK, o.out->unprepareHeader(h));

            // Read while the output is still open: the file must be whole after each done note,
            // not just after close.
            const auto file = readFile(dir / c.file);
            // A raw file is all samples. For a WAV file the next step replaces this with the audio
            // alone.
            std::vector<char> held = file;
            if (c.wav) {
                ASSERT_EQ("", wavSamples(file, c.rate, held)) << "after prompt " << n;
            }
            if (c.keepBytes == 0) {
                ASSERT_EQ(played.size(), held.size()) << "after prompt " << n;
            } else {
                // For keep=2 the ceiling is 40000 bytes: seven prompts make 39200 and fit, the
                // eighth would make 44800, so a cut must have happened by then.
                ASSERT_LE(held.size(), c.keepBytes + c.keepBytes / 4) << "after prompt " << n;
                // A cut may not take too much either: until the limit has been played everything
                // is there, and after that at least the limit.
                ASSERT_GE(held.size(), std::min(played.size(), c.keepBytes)) << "after prompt " << n;
            }
            // What is held must equal the end of the stream, so old audio goes and the newest
            // stays.
            ASSERT_TRUE(
                std::equal(held.begin(), held.end(), played.end() - static_cast<std::ptrdiff_t>(held.size())))
                << "after prompt " << n;
        }
        ASSERT_EQ(WAVE_OK, o.out->close());
    }
    // No file of the cuts is left beside the outputs.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.str()))
        EXPECT_NE('.', entry.path().filename().string().front()) << entry.path();
}

// A writer into the folder stopped in the middle of a file: the next open there removes its
// temporary file once it is dead, never while it runs; the earlier take stays whole until then.
TEST(WaveOutFile, AnOpenSweepsOnlyADeadWritersTemporary) {
    for (const bool killed : {true, false}) {
        SCOPED_TRACE(killed ? "killed writer" : "live writer");
        TempDir dir;
        const std::string path = dir / "w.wav";
        { std::ofstream(path, std::ios::binary) << "earlier"; }
        testsupport::StoppedWriter writer = testsupport::stopWriterMidFile(path);
        // Without the temporary file in place, the check after the open would pass for a killed
        // writer without any sweeping.
        ASSERT_TRUE(std::filesystem::exists(writer.temporary));
        if (killed)
            writer.process.kill();
        // The unfinished writer has not touched the target, which still holds the earlier content.
        EXPECT_EQ(readFile(path), std::vector<char>({'e', 'a', 'r', 'l', 'i', 'e', 'r'}));

        OpenOut o("file:pace=fast,out=" + path, 8000);
        ASSERT_NE(nullptr, o.out);
        // A dead writer's temporary is gone after the open and a live one's remains.
        EXPECT_EQ(std::filesystem::exists(writer.temporary), !killed);
        ASSERT_EQ(WAVE_OK, o.out->close());
        // Nothing was played, so the new output is a bare header in place of the earlier content,
        // whether or not the other writer lives.
        EXPECT_EQ(44u, readFile(path).size());
    }
}

// A reader taking the file over and over while prompts play into it, cut back many times, finds a
// whole WAV file of one stretch of the stream every time.
TEST(WaveOutFile, AReaderAlwaysFindsAWholeWavFile) {
    TempDir dir;
    const std::string path = dir / "r.wav";
    OpenOut o("file:pace=fast,keep=1,out=" + path, 8000);
    ASSERT_NE(nullptr, o.out);
    std::atomic<bool> done{false};
    // The reader thread alone touches faults and reads while it runs; the test looks at them after
    // the join, so they need no lock.
    std::vector<std::string> faults;
    std::size_t reads = 0;
    // Started after the open, so a file is already there for the first read.
    std::thread reader([&] {
        while (!done.load()) {
            std::vector<char> samples;
            std::string fault = wavSamples(readFile(path), 8000, samples);
            // Neighbouring samples are compared in pairs, and the loop stops at the first fault. A
            // file with fewer than two samples has nothing to compare and passes.
            for (std::size_t i = 2; fault.empty() && i + 1 < samples.size(); i += 2) {
                std::int16_t before, now;
                std::memcpy(&before, samples.data() + i - 2, 2);
                std::memcpy(&now, samples.data() + i, 2);
                // The same mask as in countingSamples lets 32767 be followed by 0.
                if (now != ((before + 1) & 0x7FFF))
                    fault = "samples not of one stretch at byte " + std::to_string(i);
            }
            // Five messages are enough to tell what went wrong; the reading itself goes on.
            if (!fault.empty() && faults.size() < 5)
                faults.push_back(fault);
            ++reads;
        }
    });
    // 200 prompts of 0.2 s: the file is cut back every 0.25 s of audio.
    std::size_t sent = 0;
    for (std::size_t n = 0; n < 200; ++n) {
        // 1600 samples are 3200 bytes, 0.2 s at this rate. All 200 make 40 s against the one
        // second kept.
        std::vector<char> prompt = countingSamples(sent, 1600);
        sent += 1600;
        WaveHeader h{prompt.data(), static_cast<std::uint32_t>(prompt.size())};
        ASSERT_EQ(WAVE_OK, o.out->prepareHeader(h));
        ASSERT_EQ(WAVE_OK, o.out->write(h));
        ASSERT_TRUE(o.recorder.waitCount(WOM_DONE, n + 1));
        ASSERT_EQ(WAVE_OK, o.out->unprepareHeader(h));
    }
    // Set once the last prompt is done, so the reader was at work through all the cuts.
    done = true;
    reader.join();
    ASSERT_EQ(WAVE_OK, o.out->close());
    EXPECT_GT(reads, 0u);
    // The message is built only when the check fails, and then faults isn't empty, so front() is
    // valid.
    EXPECT_TRUE(faults.empty()) << faults.front();
}

TEST(WaveOutFile, ResetReturnsEveryQueuedBufferBeforeItReturns) {
    TempDir dir;
    // Real-time pace: 18 buffers of 2048 bytes queue about 1.7 s, so they are still queued at reset.
    OpenOut o("file:out=" + (dir / "o.wav"));
    Buffers buffers(18, 2048);
    for (auto& h : buffers.headers) {
        ASSERT_EQ(WAVE_OK, o.out->prepareHeader(h));
        ASSERT_EQ(WAVE_OK, o.out->write(h));
    }
    // A refused close leaves the handle open for the calls that follow.
    EXPECT_EQ(WAVE_STILL_PLAYING, o.out->close());
    // The last buffer is the one furthest from being played, so it is still queued however the
    // timing falls. Writing it a second time is refused for the same reason.
    EXPECT_EQ(WAVE_STILL_PLAYING, o.out->unprepareHeader(buffers.headers[17]));
    EXPECT_EQ(WAVE_STILL_PLAYING, o.out->write(buffers.headers[17]));

    ASSERT_EQ(WAVE_OK, o.out->reset());
    // No waiting here: all 18 notes must have arrived by the time reset returns, in the order of
    // writing.
    const auto done = o.recorder.of(WOM_DONE);
    ASSERT_EQ(18u, done.size());
    for (std::size_t i = 0; i < done.size(); ++i)
        EXPECT_EQ(i, done[i].header->user);
    for (auto& h : buffers.headers) {
        EXPECT_EQ(WHDR_DONE | WHDR_PREPARED, h.flags);
        EXPECT_EQ(WAVE_OK, o.out->unprepareHeader(h));
    }
    // The device still plays after a reset.
    ASSERT_EQ(WAVE_OK, o.out->prepareHeader(buffers.headers[0]));
    ASSERT_EQ(WAVE_OK, o.out->write(buffers.headers[0]));
    ASSERT_EQ(WAVE_OK, o.out->reset());
    // The 18 notes of the first reset and one for the buffer written after it, whether it finished
    // or was cut short.
    EXPECT_EQ(19u, o.recorder.count(WOM_DONE));
    ASSERT_EQ(WAVE_OK, o.out->close());
    // Only whole chunks played before the reset reached the file, and the header matches them.
    const auto file = readFile(dir / "o.wav");
    ASSERT_GE(file.size(), 44u);
    EXPECT_EQ(file.size() - 44, le32(file, 40));
    EXPECT_LT(file.size() - 44, 18u * 2048);
}

TEST(WaveOutFile, VolumeScalesSamplesAndStartsFullAtEachOpen) {
    TempDir dir;
    OpenOut o("file:out=" + (dir / "v.wav") + ",pace=fast");
    std::uint32_t volume = 0;
    ASSERT_EQ(WAVE_OK, o.out->getVolume(volume));
    EXPECT_EQ(0xFFFFFFFFu, volume);
    ASSERT_EQ(WAVE_OK, o.out->setVolume(0x40008000)); // mean of both words: 0x6000
    ASSERT_EQ(WAVE_OK, o.out->getVolume(volume));
    // The two words come back as they were set, although playing uses their mean.
    EXPECT_EQ(0x40008000u, volume);

    // Both extremes, a middling value and a small negative one. With 0x6000 over 0xFFFF they
    // become 12287, -12288, 375 and -1: the division drops the fraction towards zero, so -3 gives
    // -1, not -2.
    const std::int16_t samples[4] = {32767, -32768, 1000, -3};
    WaveHeader h{reinterpret_cast<char*>(const_cast<std::int16_t*>(samples)), sizeof samples};
    ASSERT_EQ(WAVE_OK, o.out->prepareHeader(h));
    ASSERT_EQ(WAVE_OK, o.out->write(h));
    ASSERT_TRUE(o.recorder.waitCount(WOM_DONE, 1));
    ASSERT_EQ(WAVE_OK, o.out->close());
    // The caller's buffer is untouched; the file holds the scaled samples.
    EXPECT_EQ(32767, samples[0]);
    const auto file = readFile(dir / "v.wav");
    ASSERT_EQ(44u + 8, file.size());
    std::int16_t played[4];
    std::memcpy(played, file.data() + 44, 8);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(samples[i] * 0x6000 / 0xFFFF, played[i]) << i;

    // The volume set above belonged to the first open; a new open on the same driver begins at
    // full again.
    WaveOut* again = nullptr;
    ASSERT_EQ(WAVE_OK, o.driver->openOut(again, makePcm16Mono(11025), nullptr, 0));
    ASSERT_EQ(WAVE_OK, again->getVolume(volume));
    EXPECT_EQ(0xFFFFFFFFu, volume);
    ASSERT_EQ(WAVE_OK, again->close());
}

TEST(WaveOutFile, RefusesBadFormatsHeadersAndOutputs) {
    TempDir dir;
    auto driver = WaveDriver::create("file:out=" + dir.str() + ",pace=fast");
    // A pointer that isn't null at the start, so the null checks below prove that a failed open
    // clears it.
    WaveOut* out = reinterpret_cast<WaveOut*>(1);
    WaveFormat stereo = makePcm16Mono(11025);
    stereo.channels = 2;
    WaveFormat eightBit = makePcm16Mono(11025);
    eightBit.bitsPerSample = 8;
    WaveFormat wrongRate = makePcm16Mono(11025);
    // 16-bit mono at 11025 needs 22050 bytes per second, so this format contradicts itself.
    wrongRate.averageBytesPerSecond = 11025;
    for (const auto& format : {stereo, eightBit, wrongRate, makePcm16Mono(0)}) {
        EXPECT_EQ(WAVE_BAD_FORMAT, driver->openOut(out, format, nullptr, 0));
        EXPECT_EQ(nullptr, out);
    }
    // Creating the driver works; the missing folders are found at the open and are not created.
    // That is a general error, not a format one.
    auto unwritable = WaveDriver::create("file:out=" + dir.str() + "/missing/dir/x.wav");
    EXPECT_EQ(WAVE_ERROR, unwritable->openOut(out, makePcm16Mono(11025), nullptr, 0));

    ASSERT_EQ(WAVE_OK, driver->openOut(out, makePcm16Mono(11025), nullptr, 0));
    char data[16] = {};
    WaveHeader h{data, sizeof data};
    // A header must be prepared before it is written, even when its data is fine.
    EXPECT_EQ(WAVE_UNPREPARED, out->write(h));
    WaveHeader empty{data, 0};
    // No length and no data are both caught at prepare, so such headers never reach the queue.
    EXPECT_EQ(WAVE_INVALID_PARAM, out->prepareHeader(empty));
    WaveHeader null{nullptr, 16};
    EXPECT_EQ(WAVE_INVALID_PARAM, out->prepareHeader(null));
    EXPECT_EQ(WAVE_OK, out->close());
}

TEST(WaveDeviceString, ParsesBackendsAndRejectsUnknownOptions) {
    EXPECT_EQ("null", WaveDriver::create("null")->deviceString());
    EXPECT_EQ("file:pace=fast,at_end=loop", WaveDriver::create("file:pace=fast,at_end=loop")->deviceString());
    EXPECT_EQ("alsa:plughw:CARD=X,DEV=0", WaveDriver::create("alsa:plughw:CARD=X,DEV=0")->deviceString());
    // keep may be given twice, and 86400 is still allowed, while 86401 and 0 in the list below are
    // refused.
    EXPECT_EQ("file:keep=all,keep=86400", WaveDriver::create("file:keep=all,keep=86400")->deviceString());
    // The list covers unknown backends, unknown options and values, an option without its equals
    // sign, and numbers with a sign, a unit or no digits.
    for (const char* bad : {"pulse", "file:pace=slow", "file:colour=red", "file:in", "null:x",
                            "alsa:out=a;b=c", "file:at_end=rewind", "file:keep=0", "file:keep=86401",
                            "file:keep=-1", "file:keep=5s", "file:keep="})
        EXPECT_THROW(WaveDriver::create(bad), std::invalid_argument) << bad;
}

TEST(WaveDeviceString, DefaultDriverComesFromTheEnvironmentUnlessSet) {
    // Drops any default that an earlier test left, so that the next getDefault looks at the
    // environment.
    WaveDriver::setDefault(nullptr);
    ::setenv("BRONTHEIM_WAVE_DEVICE", "null", 1);
    EXPECT_EQ("null", WaveDriver::getDefault()->deviceString());
    auto fake = WaveDriver::create("fake");
    // The variable still says null here, so getting the same object back shows that a set driver
    // wins.
    WaveDriver::setDefault(fake);
    EXPECT_EQ(fake, WaveDriver::getDefault());
    // Clearing comes before the last check, as the driver set above would otherwise still be
    // returned.
    WaveDriver::setDefault(nullptr);
    ::unsetenv("BRONTHEIM_WAVE_DEVICE");
    // With neither a set driver nor the variable, the file backend is the default.
    EXPECT_EQ("file", WaveDriver::getDefault()->deviceString());
    WaveDriver::setDefault(nullptr);
}

TEST(WaveNull, CompletesWritesAndCapturesSilence) {
    auto driver = WaveDriver::create("null");
    Recorder recorder;
    WaveOut* out = nullptr;
    // One recorder serves both directions; output and input use different messages, so their
    // counts don't mix.
    ASSERT_EQ(WAVE_OK, driver->openOut(out, makePcm16Mono(22050), &Recorder::callback, recorder.instance()));
    Buffers playback(3, 512);
    for (auto& h : playback.headers) {
        ASSERT_EQ(WAVE_OK, out->prepareHeader(h));
        ASSERT_EQ(WAVE_OK, out->write(h));
    }
    ASSERT_TRUE(recorder.waitCount(WOM_DONE, 3));
    ASSERT_EQ(WAVE_OK, out->close());

    WaveIn* in = nullptr;
    ASSERT_EQ(WAVE_OK, driver->openIn(in, makePcm16Mono(22050), &Recorder::callback, recorder.instance()));
    Buffers capture(2, 512);
    for (auto& h : capture.headers) {
        // The buffers start full of 'x', so the zeros found later must have been written by the
        // device.
        std::fill(capture.storage[h.user].begin(), capture.storage[h.user].end(), 'x');
        ASSERT_EQ(WAVE_OK, in->prepareHeader(h));
        ASSERT_EQ(WAVE_OK, in->addBuffer(h));
    }
    ASSERT_EQ(WAVE_OK, in->start());
    ASSERT_TRUE(recorder.waitCount(WIM_DATA, 2));
    for (const auto& note : recorder.of(WIM_DATA))
        EXPECT_EQ(std::vector<char>(512, 0), note.data);
    ASSERT_EQ(WAVE_OK, in->reset());
    EXPECT_EQ(1u, driver->mixerCount());
    ASSERT_EQ(WAVE_OK, in->close());
    EXPECT_EQ(1u, recorder.count(WIM_CLOSE));
}

using testsupport::CapturingLogger;

TEST(WaveDiagnostics, DeviceProblemsReachTheLoggerOnTheCallersThread) {
    TempDir dir;
    auto logger = std::make_shared<CapturingLogger>();
    std::vector<std::thread::id> threads;
    // Notes the thread of each line at any level, so that the loop below can check them all.
    logger->onLine = [&](const testsupport::LogLine&) { threads.push_back(std::this_thread::get_id()); };
    auto driver = WaveDriver::create("file:in=" + (dir / "missing.raw"));
    // Set before the open, because the failure to be logged happens there.
    driver->setDiagnosticLogger(logger);
    WaveIn* in = nullptr;
    EXPECT_EQ(WAVE_ERROR, driver->openIn(in, makePcm16Mono(11025), nullptr, 0));
    const std::vector<std::wstring> warnings = logger->texts(DidaruzuDovodoro::LOG_LEVEL_WARN);
    ASSERT_EQ(1u, warnings.size());
    EXPECT_NE(std::wstring::npos, warnings[0].find(L"missing.raw"));
    // One thread ID per logged line, so no line escaped the check.
    ASSERT_EQ(logger->size(), threads.size());
    for (const std::thread::id& thread : threads)
        EXPECT_EQ(std::this_thread::get_id(), thread);
    EXPECT_EQ(0u, driver->diagnosticsDropped());
}

TEST(WaveDiagnostics, FullRingDropsInsteadOfBlockingAndDrainsInOrder) {
    DiagnosticRing ring;
    auto logger = std::make_shared<CapturingLogger>();
    ring.setLogger(logger);
    // The ring holds 32 entries, so of 40 events the first 32 stay and the newest 8 are dropped
    // and counted. That is why the last one drained is event 31.
    for (int i = 0; i < 40; ++i)
        ring.pushf("event %d", i);
    EXPECT_EQ(8u, ring.dropped());
    ring.drain();
    const std::vector<std::wstring> drained = logger->texts(DidaruzuDovodoro::LOG_LEVEL_WARN);
    ASSERT_EQ(32u, drained.size());
    EXPECT_EQ(L"WaveAudio: event 0", drained.front());
    EXPECT_EQ(L"WaveAudio: event 31", drained.back());
    EXPECT_TRUE(ring.empty());
    // The drained ring takes entries again. Of 500 characters 159 remain, and the prefix added on
    // the way to the logger doesn't count towards them.
    ring.push(std::string(500, 'x').c_str()); // cut to the slot size
    ring.drain();
    EXPECT_EQ(L"WaveAudio: " + std::wstring(159, L'x'),
              logger->texts(DidaruzuDovodoro::LOG_LEVEL_WARN).back());
}
