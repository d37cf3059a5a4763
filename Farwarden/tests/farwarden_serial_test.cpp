// The running tool with its serial transport on a pty slave: a file uploaded by lrzsz's sb lands in
// the tool's folder, whole or not at all, and a JSON-RPC request sent as "quib.json_rpc_msg" is
// answered in a file of that name, driven from the pty master by the test's own engine.
#include "DidaruzuDovodoro/SystemInterfaceLayer/Time.h"
#include "Farwarden/Xymodem.h"
#include "testing/support/ChildProcess.h"
#include "testing/support/Files.h"
#include "testing/support/KillOnChange.h"
#include "testing/support/PtyPair.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace {

// How long the tool may take to end after SIGTERM.
constexpr int kStopBoundMs = 3000;

struct MasterSide {
    int fd = -1;
    std::string request;
    size_t position = 0;
    bool offered = false;
    std::string receivedName;
    std::string received;
    int ends = 0;

    static int readByte(void* user, unsigned char* byte, uint32_t waitMs) {
        auto* self = static_cast<MasterSide*>(user);
        pollfd pfd{self->fd, POLLIN, 0};
        int ready = ::poll(&pfd, 1, static_cast<int>(waitMs));
        if (ready <= 0)
            return ready < 0 ? -1 : 0;
        ssize_t n = ::read(self->fd, byte, 1);
        if (n == 1)
            return 1;
        return (n < 0 && errno == EIO) ? 0 : -1;
    }
    static int write(void* user, const unsigned char* data, size_t count) {
        ssize_t n = ::write(static_cast<MasterSide*>(user)->fd, data, count);
        return n < 0 ? -1 : static_cast<int>(n);
    }
    static int fileEvent(XymFileEvent* event, void* user) {
        auto* self = static_cast<MasterSide*>(user);
        switch (event->kind) {
        case XYM_EVENT_FILE_BEGIN:
            self->receivedName = static_cast<const char*>(event->pointer);
            self->received.clear();
            return 1;
        case XYM_EVENT_FILE_DATA:
            self->received.append(static_cast<const char*>(event->pointer),
                                  static_cast<size_t>(event->number));
            return 1;
        case XYM_EVENT_FILE_END:
            ++self->ends;
            return 1;
        case XYM_EVENT_NEXT_FILE: {
            char* name = static_cast<char*>(event->pointer);
            if (self->offered) {
                name[0] = '\0';
                return 1;
            }
            std::snprintf(name, static_cast<size_t>(event->number), "%s", "quib.json_rpc_msg");
            event->size = static_cast<int32_t>(self->request.size());
            self->position = 0;
            return 1;
        }
        case XYM_EVENT_SEND_DATA: {
            uint32_t n = std::min<uint32_t>(*event->count,
                                            static_cast<uint32_t>(self->request.size() - self->position));
            std::memcpy(event->pointer, self->request.data() + self->position, n);
            self->position += n;
            *event->count = n;
            return 1;
        }
        case XYM_EVENT_SENT_END:
            self->offered = true;
            return 1;
        }
        return 0;
    }
};

class FarwardenSerialTest : public ::testing::Test {
protected:
    void SetUp() override {
        XYM_setHooks(std::malloc, std::free, [] { return DidaruzuDovodoro::OSIL::getTickCount(); });
        m_root = std::filesystem::temp_directory_path() / ("fw-serial-" + std::to_string(::getpid()));
        std::filesystem::remove_all(m_root);
        std::filesystem::create_directories(m_root / "upload");
        m_work = m_root / "work";
        std::filesystem::create_directories(m_work);
        // The slave held open so that the line never hangs up between the tool's and sb's uses.
        const testsupport::PtyPair pty = testsupport::openPtyPair(true);
        m_side.fd = pty.master;
        m_slavePath = pty.slavePath;
        m_slaveHold = pty.slaveHold;
        ASSERT_EQ(
            XYM_init(&m_engine, &m_side, MasterSide::readByte, MasterSide::write, MasterSide::fileEvent), 0);
    }
    void TearDown() override {
        if (m_tool.signal(SIGTERM) && !m_tool.wait(std::chrono::seconds(20)))
            m_tool.kill();
        XYM_free(m_engine);
        ::close(m_side.fd);
        ::close(m_slaveHold);
        std::filesystem::remove_all(m_root);
    }

    void startTool(const std::string& extraLines = "") {
        std::ofstream(m_root / "fw.conf") << "service.rpc.type = JsonRpcSvc\n"
                                             "service.rpc.param.timeout = 2000\n"
                                             "service.rpc.transport.type = XYServerTransport\n"
                                             "service.rpc.transport.param.device = "
                                          << m_slavePath << "\n"
                                          << extraLines;
        testsupport::ChildOptions options;
        options.directory = m_work.string();
        options.environment = {"BRONTHEIM_HOME=" + (m_root / "home").string(),
                               "BRONTHEIM_REGISTRY=" + (m_root / "registry.db").string(),
                               "BRONTHEIM_IPC_NS=fwser" + std::to_string(::getpid())};
        options.input = testsupport::Redirect::null();
        options.output = testsupport::Redirect::file((m_root / "tool.out").string());
        options.error = testsupport::Redirect::file((m_root / "tool.out.err").string());
        m_tool =
            testsupport::ChildProcess::start({FARWARDEN_PATH, "-c", (m_root / "fw.conf").string()}, options);
        ASSERT_TRUE(m_tool.started()) << m_tool.startError();
    }

    // Reads and drops what the tool has written (its repeated requests) until the line is quiet.
    void drain() {
        unsigned char byte;
        while (MasterSide::readByte(&m_side, &byte, 100) == 1) {
        }
    }
    // Sends SIGTERM; the tool's exit code (128 + the signal when killed by one), -1 when it could
    // not be signalled, -2 when it has not ended within waitMs.
    int stopTool(int waitMs) {
        if (!m_tool.signal(SIGTERM))
            return -1;
        const std::optional<int> status = m_tool.wait(std::chrono::milliseconds(waitMs));
        return status ? testsupport::exitCodeFromStatus(*status) : -2;
    }
    // Waits up to waitMs for the tool's receiver to ask for a file with "C".
    bool awaitRequest(int waitMs) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
        unsigned char byte = 0;
        while (std::chrono::steady_clock::now() < deadline) {
            if (MasterSide::readByte(&m_side, &byte, 100) == 1 && byte == 'C')
                return true;
        }
        return false;
    }
    // Writes one block (128 data bytes, CRC-16) as a sender would.
    void writeBlock(uint8_t number, const unsigned char (&data)[128]) {
        unsigned char block[3 + 128 + 2] = {0x01, number, static_cast<unsigned char>(255 - number)};
        std::memcpy(block + 3, data, 128);
        uint16_t crc = XYM_crc16(data, 128);
        block[131] = static_cast<unsigned char>(crc >> 8);
        block[132] = static_cast<unsigned char>(crc & 0xFF);
        ASSERT_EQ(::write(m_side.fd, block, sizeof block), static_cast<ssize_t>(sizeof block));
    }
    // Writes a YMODEM header block for name and size text (empty: no size).
    void writeHeader(const std::string& name, const std::string& size) {
        unsigned char data[128] = {};
        std::memcpy(data, name.data(), name.size());
        std::memcpy(data + name.size() + 1, size.data(), size.size());
        writeBlock(0, data);
    }
    // The tool's answer to a block, read for up to waitMs: 'A' for ACK, 'X' for the cancel
    // sequence (five CAN bytes), 0 for neither.
    char awaitAnswer(int waitMs) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
        int cancels = 0;
        unsigned char byte = 0;
        while (std::chrono::steady_clock::now() < deadline) {
            if (MasterSide::readByte(&m_side, &byte, 100) != 1)
                continue;
            if (byte == 0x06)
                return 'A';
            cancels = byte == 0x18 ? cancels + 1 : 0;
            if (cancels == 5)
                return 'X';
        }
        return 0;
    }
    bool toolRunning() { return m_tool.running(); }

    // lrzsz's sb on the master end, sending m_root/upload/name.
    testsupport::ChildProcess startSb(const std::string& name) {
        testsupport::ChildOptions options;
        options.directory = (m_root / "upload").string();
        options.input = testsupport::Redirect::descriptor(m_side.fd);
        options.output = testsupport::Redirect::descriptor(m_side.fd);
        options.error = testsupport::Redirect::null();
        return testsupport::ChildProcess::start({"sb", "-q", name}, options);
    }
    // sb leaves the line in its own modes, also when it is killed: the master end goes back to raw.
    void rawMaster() { ASSERT_TRUE(testsupport::makeRaw(m_side.fd)); }
    // The names in the tool's working folder, sorted.
    std::vector<std::string> workNames() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(m_work))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    std::string toolOutput() {
        std::ifstream in(m_root / "tool.out", std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    std::filesystem::path m_root;
    std::filesystem::path m_work; // the tool's working folder
    std::string m_slavePath;
    int m_slaveHold = -1;
    MasterSide m_side;
    XymEngine* m_engine = nullptr;
    testsupport::ChildProcess m_tool;
};

TEST_F(FarwardenSerialTest, AnswersJsonRpcAndStoresAnUploadedFile) {
    startTool();
    // The tool's receiver asks for a file with "C" about every two seconds.
    unsigned char first = 0;
    ASSERT_EQ(MasterSide::readByte(&m_side, &first, 10000), 1) << toolOutput();
    EXPECT_EQ(first, 'C');

    const std::string upload = testsupport::randomBytes(3000, 7);
    std::ofstream(m_root / "upload" / "upload.bin", std::ios::binary) << upload;
    drain();
    testsupport::ChildProcess sb = startSb("upload.bin");
    ASSERT_TRUE(sb.started()) << sb.startError();
    ASSERT_EQ(sb.exitCode(std::chrono::seconds(60)), 0) << toolOutput();
    EXPECT_EQ(testsupport::readFile(m_work / "upload.bin"), upload) << "the upload is stored as sent";
    rawMaster();

    m_side.request = R"({"id":7,"method":"farwarden.getVersion","params":[]})";
    XYM_setModes(m_engine, 1, 1, 1, 0);
    ASSERT_EQ(XYM_send(m_engine), 0) << toolOutput();
    EXPECT_TRUE(m_side.offered);
    ASSERT_EQ(XYM_receive(m_engine), 0) << toolOutput();
    EXPECT_EQ(m_side.receivedName, "quib.json_rpc_msg");
    EXPECT_EQ(m_side.ends, 1);
    EXPECT_NE(m_side.received.find(R"("id":7)"), std::string::npos) << m_side.received;
    EXPECT_NE(m_side.received.find(R"("result":"1.1.20110725160124")"), std::string::npos) << m_side.received;

    // A second request on the same line gets its own answer.
    m_side.offered = false;
    m_side.request = R"({"id":8,"method":"no.such.thing","params":[]})";
    ASSERT_EQ(XYM_send(m_engine), 0) << toolOutput();
    ASSERT_EQ(XYM_receive(m_engine), 0) << toolOutput();
    EXPECT_NE(m_side.received.find(R"("id":8)"), std::string::npos) << m_side.received;
    EXPECT_NE(m_side.received.find("Function does not exist."), std::string::npos) << m_side.received;

    // The receiver waits for the next request; a stop ends its session and the tool at once.
    ASSERT_TRUE(awaitRequest(5000)) << toolOutput();
    EXPECT_EQ(stopTool(kStopBoundMs), 0) << toolOutput();
}

TEST_F(FarwardenSerialTest, EndsPromptlyOnSigtermInTheMiddleOfABlock) {
    startTool();
    ASSERT_TRUE(awaitRequest(10000)) << toolOutput();
    drain();

    // A YMODEM header for a file, then half of its first data block and silence: the receiver
    // sits in a block read whose time-outs and retries would outlast the bound.
    unsigned char header[3 + 128 + 2] = {0x01, 0x00, 0xFF};
    std::snprintf(reinterpret_cast<char*>(header + 3), 128, "%s%c%s", "stalled.bin", '\0', "4000");
    uint16_t crc = XYM_crc16(header + 3, 128);
    header[131] = static_cast<unsigned char>(crc >> 8);
    header[132] = static_cast<unsigned char>(crc & 0xFF);
    ASSERT_EQ(::write(m_side.fd, header, sizeof header), static_cast<ssize_t>(sizeof header));
    unsigned char answer = 0;
    bool acknowledged = false;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!acknowledged && std::chrono::steady_clock::now() < deadline)
        acknowledged = MasterSide::readByte(&m_side, &answer, 100) == 1 && answer == 0x06;
    ASSERT_TRUE(acknowledged) << toolOutput();
    ASSERT_TRUE(awaitRequest(5000)) << toolOutput();
    unsigned char partial[3 + 60] = {0x01, 0x01, 0xFE};
    ASSERT_EQ(::write(m_side.fd, partial, sizeof partial), static_cast<ssize_t>(sizeof partial));

    auto stopAt = std::chrono::steady_clock::now();
    EXPECT_EQ(stopTool(kStopBoundMs), 0) << toolOutput();
    EXPECT_LT(std::chrono::steady_clock::now() - stopAt, std::chrono::milliseconds(kStopBoundMs));
    EXPECT_NE(toolOutput().find("XYServerTransport: waitStop"), std::string::npos) << toolOutput();
}

TEST_F(FarwardenSerialTest, RefusesAnnouncedSizesPastTheCapWithACancel) {
    startTool();
    struct Case {
        const char* name;
        const char* size;
    };
    const Case cases[] = {
        {"quib.json_rpc_msg", "2147483647"},
        {"big.bin", "2147483647"},
        {"big.bin", "99999999999"}, // past the signed 32-bit range
        {"big.bin", "16777217"},    // one past the default cap
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " of " + c.size);
        ASSERT_TRUE(awaitRequest(10000)) << toolOutput();
        drain();
        writeHeader(c.name, c.size);
        EXPECT_EQ(awaitAnswer(5000), 'X') << toolOutput();
        ASSERT_TRUE(toolRunning()) << toolOutput();
    }
    EXPECT_FALSE(std::filesystem::exists(m_work / "big.bin"));
    // The tool goes on asking for requests.
    ASSERT_TRUE(awaitRequest(10000)) << toolOutput();
}

TEST_F(FarwardenSerialTest, CancelsAFileWithoutSizeOnceItPassesTheConfiguredCap) {
    startTool("service.rpc.transport.param.maxfilesize = 200\n");
    ASSERT_TRUE(awaitRequest(10000)) << toolOutput();
    drain();
    writeHeader("quib.json_rpc_msg", "");
    ASSERT_EQ(awaitAnswer(5000), 'A') << toolOutput();
    ASSERT_TRUE(awaitRequest(5000)) << toolOutput();
    unsigned char data[128];
    std::memset(data, ' ', sizeof data);
    writeBlock(1, data);
    EXPECT_EQ(awaitAnswer(5000), 'A') << "128 bytes are within the cap";
    writeBlock(2, data);
    EXPECT_EQ(awaitAnswer(5000), 'X') << "256 bytes are not";
    EXPECT_TRUE(toolRunning()) << toolOutput();
}

// An upload over an earlier file of its name: the earlier file stays as it was until the new one
// has arrived whole, when the sender is cut off or the tool killed at a random block of the data;
// what the killed tool left beside it goes at its next start.
TEST_F(FarwardenSerialTest, AnUploadReplacesTheEarlierFileOnlyOnceWhole) {
    enum class Cut { None, Sender, Tool };
    struct Case {
        const char* name;
        Cut cut;
    };
    const Case cases[] = {{"sender cut off", Cut::Sender}, {"tool killed", Cut::Tool}, {"whole", Cut::None}};
    const std::string earlier = testsupport::randomBytes(5000, 11);
    const std::string upload = testsupport::randomBytes(200 * 1024, 12);
    std::ofstream(m_root / "upload" / "upload.bin", std::ios::binary) << upload;
    const unsigned seed = std::random_device()();
    std::mt19937 random(seed);
    SCOPED_TRACE("seed " + std::to_string(seed));
    const std::vector<std::string> onlyTheFile{"upload.bin"};
    auto stored = [&] {
        const std::string bytes = testsupport::readFile(m_work / "upload.bin");
        return bytes == earlier  ? std::string("the earlier file")
               : bytes == upload ? std::string("the upload")
                                 : std::to_string(bytes.size()) + " bytes of neither";
    };
    startTool();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::ofstream(m_work / "upload.bin", std::ios::binary) << earlier;
        ASSERT_TRUE(awaitRequest(30000)) << toolOutput();
        drain();
        testsupport::ChangeWatch watch({{m_work, true}});
        testsupport::ChildProcess sb = startSb("upload.bin");
        ASSERT_TRUE(sb.started()) << sb.startError();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        if (c.cut == Cut::None) {
            EXPECT_EQ(sb.exitCode(std::chrono::seconds(60)), 0) << toolOutput();
            EXPECT_EQ(stored(), "the upload");
            EXPECT_EQ(workNames(), onlyTheFile);
            continue;
        }
        // Each block the tool takes changes its folder: the cut comes after a random one of the
        // first quarter of them.
        const unsigned nth = std::uniform_int_distribution<unsigned>(1, 50)(random);
        ASSERT_TRUE(watch.await([&] { return watch.changes() >= nth || !sb.running(); }, deadline));
        ASSERT_TRUE(sb.running()) << "the upload ended before change " << nth;
        if (c.cut == Cut::Tool) {
            m_tool.kill();
            sb.kill();
        } else {
            sb.kill();
            // The tool gives the file up once its retries are over.
            EXPECT_TRUE(watch.await([&] { return workNames() == onlyTheFile; }, deadline)) << toolOutput();
        }
        rawMaster();
        EXPECT_EQ(stored(), "the earlier file") << "cut at change " << nth;
        if (c.cut == Cut::Tool) {
            startTool();
            ASSERT_TRUE(awaitRequest(30000)) << toolOutput();
            EXPECT_EQ(workNames(), onlyTheFile) << "the killed tool's file is gone at the next start";
        }
    }
}

} // namespace
