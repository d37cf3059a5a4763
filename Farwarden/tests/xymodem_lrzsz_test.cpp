// The XMODEM/YMODEM engine against lrzsz's sx, rx, sb and rb over a pty pair, both directions,
// checksum and CRC, 128- and 1024-byte blocks, YMODEM batches.
#include "DidaruzuDovodoro/SystemInterfaceLayer/Time.h"
#include "Farwarden/Xymodem.h"
#include "testing/support/ChildProcess.h"
#include "testing/support/Files.h"
#include "testing/support/PtyPair.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

// What the engine reported for one incoming file. announcedSize holds -2 until the file-begin
// event stores the engine's number, and ended turns true only at the file-end event, so a test can
// tell a file that was completed from one that merely got data.
struct ReceivedFile {
    long announcedSize = -2;
    std::string data;
    bool ended = false;
};

// The engine's user: the master ends of two ptys (one per direction), received files in memory,
// files to send from memory.
struct Peer {
    int inFd = -1;  // the child's output
    int outFd = -1; // the child's input
    std::vector<std::pair<std::string, ReceivedFile>> received;
    std::vector<std::pair<std::string, std::string>> toSend;
    // Index into toSend of the file being sent. It moves on at the sent-end event, not when the
    // name is handed out, so the data events in between still find their file.
    size_t sendIndex = 0;
    // Bytes of the current file already handed to the engine; the next-file event sets it back to
    // 0.
    size_t sendPosition = 0;
    int sentEnds = 0;

    // Waits up to waitMs for one byte: 1 when a byte was stored, 0 when none came in time, -1 on
    // an error. Reading a byte at a time leaves whatever else has arrived in the pty for the next
    // call.
    static int readByte(void* user, unsigned char* byte, uint32_t waitMs) {
        auto* self = static_cast<Peer*>(user);
        pollfd pfd{self->inFd, POLLIN, 0};
        int ready = ::poll(&pfd, 1, static_cast<int>(waitMs));
        if (ready <= 0)
            return ready < 0 ? -1 : 0;
        ssize_t n = ::read(self->inFd, byte, 1);
        if (n == 1) {
            if (std::getenv("XYM_TRACE"))
                std::fprintf(stderr, "<%02x ", *byte);
            return 1;
        }
        // End of input and EIO count as silence, like a timeout, so the engine goes on waiting
        // while the child is still starting.
        return (n < 0 && errno == EIO) ? 0 : (n == 0 ? 0 : -1); // EIO: no slave open yet or any more
    }
    // Returns the count the system took, which may be less than asked, or -1.
    static int write(void* user, const unsigned char* data, size_t count) {
        ssize_t n = ::write(static_cast<Peer*>(user)->outFd, data, count);
        if (std::getenv("XYM_TRACE"))
            std::fprintf(stderr, ">%zu:%02x ", count, data[0]);
        return n < 0 ? -1 : static_cast<int>(n);
    }
    // Serves both directions: begin, data and end events fill received, the other three draw from
    // toSend. An event's number means different things by kind: the announced size at begin, the
    // byte count with data, and the room in the name buffer for the next file. Unknown kinds
    // return 0, handled ones 1.
    static int fileEvent(XymFileEvent* event, void* user) {
        auto* self = static_cast<Peer*>(user);
        switch (event->kind) {
        case XYM_EVENT_FILE_BEGIN:
            // The new entry becomes the last of the list, and the data and end events write to
            // that last entry, so they rely on a begin event having come first.
            self->received.emplace_back(static_cast<const char*>(event->pointer), ReceivedFile{});
            self->received.back().second.announcedSize = event->number;
            return 1;
        case XYM_EVENT_FILE_DATA:
            self->received.back().second.data.append(static_cast<const char*>(event->pointer),
                                                     static_cast<size_t>(event->number));
            return 1;
        case XYM_EVENT_FILE_END:
            self->received.back().second.ended = true;
            return 1;
        case XYM_EVENT_NEXT_FILE: {
            char* name = static_cast<char*>(event->pointer);
            if (self->sendIndex >= self->toSend.size()) {
                // An empty name tells the engine that there are no more files, which ends a batch.
                name[0] = '\0';
                return 1;
            }
            // snprintf cuts a name that is too long for the buffer and still terminates it.
            std::snprintf(name, static_cast<size_t>(event->number), "%s",
                          self->toSend[self->sendIndex].first.c_str());
            event->size = static_cast<int32_t>(self->toSend[self->sendIndex].second.size());
            self->sendPosition = 0;
            return 1;
        }
        case XYM_EVENT_SEND_DATA: {
            const std::string& data = self->toSend[self->sendIndex].second;
            // Hands out the smaller of what is asked and what is left. A 700-byte file asked for
            // 128 bytes at a time gives 128 five times, then 60, then 0.
            uint32_t n =
                std::min<uint32_t>(*event->count, static_cast<uint32_t>(data.size() - self->sendPosition));
            std::memcpy(event->pointer, data.data() + self->sendPosition, n);
            self->sendPosition += n;
            *event->count = n;
            return 1;
        }
        case XYM_EVENT_SENT_END:
            ++self->sendIndex;
            ++self->sentEnds;
            return 1;
        }
        return 0;
    }
};

// Gives each test its own engine, folder and pair of ptys. A test fills m_peer, sets modes if it
// needs them, spawns the lrzsz program, runs the engine in the test's own thread until the
// transfer ends, and then collects the child's exit code before it looks at files.
class XymodemLrzszTest : public ::testing::Test {
protected:
    void SetUp() override {
        XYM_setHooks(std::malloc, std::free, [] { return DidaruzuDovodoro::OSIL::getTickCount(); });
        // The process id and the test name keep test programs that run at the same time out of
        // each other's folders.
        m_dir = std::filesystem::temp_directory_path() /
                ("xym-" + std::to_string(::getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // An earlier process with the same id may have left a folder behind.
        std::filesystem::remove_all(m_dir);
        std::filesystem::create_directories(m_dir);
        // lrzsz flushes both queues of its terminal when it exits, and on a pty that discards what
        // it wrote last (its final ACK) unless the master end has read it already. A wire keeps
        // sent bytes, so each direction gets its own pty: the child reads one and writes the other.
        openPty(m_peer.outFd, m_inputPath, m_inputHold);
        openPty(m_peer.inFd, m_outputPath, m_outputHold);
        ASSERT_EQ(XYM_init(&m_engine, &m_peer, Peer::readByte, Peer::write, Peer::fileEvent), 0);
    }
    // The child goes first, so that it no longer uses the ptys or the folder when they are closed
    // and removed.
    void TearDown() override {
        m_child.kill();
        XYM_free(m_engine);
        // Descriptors still at -1 were never opened, as when SetUp stopped early.
        for (int fd : {m_peer.inFd, m_peer.outFd, m_inputHold, m_outputHold})
            if (fd >= 0)
                ::close(fd);
        std::filesystem::remove_all(m_dir);
    }

    // A raw pty pair; the slave stays open so the child's exit does not hang the line up under
    // unread bytes.
    static void openPty(int& master, std::string& slavePath, int& slaveHold) {
        const testsupport::PtyPair pty = testsupport::openPtyPair(true);
        master = pty.master;
        slavePath = pty.slavePath;
        slaveHold = pty.slaveHold;
    }

    // Starts an lrzsz program on the slave side, in the test folder.
    void spawn(const std::vector<std::string>& args) {
        testsupport::ChildOptions options;
        options.directory = m_dir.string();
        options.input = testsupport::Redirect::descriptor(m_inputHold);
        options.output = testsupport::Redirect::descriptor(m_outputHold);
        options.error = std::getenv("XYM_TRACE") ? testsupport::Redirect::appendFile("/tmp/xym-child.err")
                                                 : testsupport::Redirect::null();
        m_child = testsupport::ChildProcess::start(args, options);
        ASSERT_TRUE(m_child.started()) << args[0] << ": " << std::strerror(m_child.startError());
    }
    // Its exit code; -1 when it did not end within 10 s (it is then killed).
    int waitChild() { return m_child.exitCode(std::chrono::seconds(10)); }
    void runRx(std::vector<std::string> args, bool crcAfter);
    void writeFile(const std::string& name, const std::string& data) {
        std::ofstream(m_dir / name, std::ios::binary) << data;
    }
    std::string readFile(const std::string& name) {
        std::ifstream in(m_dir / name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    std::filesystem::path m_dir;
    std::string m_inputPath, m_outputPath;
    int m_inputHold = -1, m_outputHold = -1;
    Peer m_peer;
    XymEngine* m_engine = nullptr;
    testsupport::ChildProcess m_child;
};

// Neither 100 nor 3000 is a multiple of 128, so the last block of each file carries padding. The
// exact comparison holds only if the engine cuts the data at the size announced in the YMODEM
// header block.
TEST_F(XymodemLrzszTest, ReceivesYmodemBatchWithExactSizes) {
    std::string small = testsupport::randomBytes(100, 1), large = testsupport::randomBytes(3000, 2);
    writeFile("small.bin", small);
    writeFile("large.bin", large);
    spawn({"sb", "-q", "small.bin", "large.bin"});
    EXPECT_EQ(XYM_receive(m_engine), 0);
    EXPECT_EQ(waitChild(), 0);
    ASSERT_EQ(m_peer.received.size(), 2u);
    EXPECT_EQ(m_peer.received[0].first, "small.bin");
    EXPECT_EQ(m_peer.received[0].second.announcedSize, 100);
    EXPECT_EQ(m_peer.received[0].second.data, small);
    EXPECT_EQ(m_peer.received[1].second.data, large);
    EXPECT_TRUE(m_peer.received[1].second.ended);
}

// In XMODEM the receiver's opening request picks the check, so the first and third case run the
// same sx command and differ only in the mode set on the engine.
TEST_F(XymodemLrzszTest, ReceivesXmodemInEveryBlockAndCheckMode) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        bool crc;
    };
    const Case cases[] = {
        {"crc-128", {"sx", "-q", "data.bin"}, true},
        {"crc-1k", {"sx", "-q", "-k", "data.bin"}, true},
        {"checksum-128", {"sx", "-q", "data.bin"}, false},
    };
    // 1300 bytes are ten 128-byte blocks and 20 bytes more, so in 128-byte blocks the file arrives
    // as 1408 bytes, the last 108 of them padding.
    std::string data = testsupport::randomBytes(1300, 3);
    writeFile("data.bin", data);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one peer and one engine, so the list is emptied and the modes are set
        // again for each.
        m_peer.received.clear();
        XYM_setModes(m_engine, c.crc, 1, 1, 0);
        spawn(c.args);
        EXPECT_EQ(XYM_receive(m_engine), 0);
        EXPECT_EQ(waitChild(), 0);
        ASSERT_EQ(m_peer.received.size(), 1u);
        // XMODEM transmits no file name, so the engine has to supply one.
        EXPECT_EQ(m_peer.received[0].first, "xymodem.000");
        const std::string& got = m_peer.received[0].second.data;
        ASSERT_GE(got.size(), data.size());
        EXPECT_EQ(got.substr(0, data.size()), data);
        EXPECT_EQ(got.size() % 128, 0u);
        // The search starts right behind the real data and finds nothing when the rest is SUB or
        // when there is no rest.
        EXPECT_EQ(got.find_first_not_of('\x1A', data.size()), std::string::npos) << "padding is SUB";
    }
}

// rb takes names and sizes from the header blocks. It can restore 700 and 5000 bytes exactly only
// if the sizes sent were right, since both files end in a partly filled block.
TEST_F(XymodemLrzszTest, SendsYmodemBatchToRb) {
    std::string first = testsupport::randomBytes(700, 4), second = testsupport::randomBytes(5000, 5);
    m_peer.toSend = {{"first.bin", first}, {"second.bin", second}};
    spawn({"rb", "-q"});
    EXPECT_EQ(XYM_send(m_engine), 0);
    EXPECT_EQ(waitChild(), 0);
    EXPECT_EQ(m_peer.sentEnds, 2);
    EXPECT_EQ(readFile("first.bin"), first);
    EXPECT_EQ(readFile("second.bin"), second);
}

// rx purges its input right after each answer, so these also check that the sender leaves the
// line quiet before it writes again.
TEST_F(XymodemLrzszTest, SendsXmodemToRxWithCrc) {
    runRx({"rx", "-q", "-c", "out.bin"}, true);
}

TEST_F(XymodemLrzszTest, SendsXmodemToRxWithChecksum) {
    runRx({"rx", "-q", "out.bin"}, false);
}

// Sends 2000 bytes to rx, which gets its output name from the command line because plain XMODEM
// carries none. crcAfter is the check mode expected once the transfer is over.
void XymodemLrzszTest::runRx(std::vector<std::string> args, bool crcAfter) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        bool crcAfter;
    };
    const Case cases[] = {{"rx", args, crcAfter}};
    std::string data = testsupport::randomBytes(2000, 6);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(m_dir / "out.bin");
        m_peer.toSend = {{"out.bin", data}};
        // Starts again at the first file, since a completed send moves the index past it.
        m_peer.sendIndex = 0;
        XYM_setModes(m_engine, 1, 0, 0, 0); // plain XMODEM: no header block, 128-byte blocks
        spawn(c.args);
        EXPECT_EQ(XYM_send(m_engine), 0);
        EXPECT_EQ(waitChild(), 0);
        std::string got = readFile("out.bin");
        // 2000 bytes need sixteen 128-byte blocks, 2048 bytes with padding, so only the leading
        // part is compared.
        ASSERT_GE(got.size(), data.size());
        EXPECT_EQ(got.substr(0, data.size()), data);
        // The engine was set to CRC before the send, so finding it off here shows that it followed
        // the receiver's request.
        int crc = 0, oneK = 0, batch = 0, streaming = 0;
        XYM_getModes(m_engine, &crc, &oneK, &batch, &streaming);
        EXPECT_EQ(crc != 0, c.crcAfter) << "a NAK request selects the checksum";
    }
}

// Nine digits without the terminating zero are the usual check input for CRC routines. Zero bytes
// must return the start value, 0.
TEST(XymodemCrc, MatchesTheXmodemCheckValue) {
    const unsigned char text[] = "123456789";
    EXPECT_EQ(XYM_crc16(text, 9), 0x31C3);
    EXPECT_EQ(XYM_crc16(text, 0), 0);
}

} // namespace
