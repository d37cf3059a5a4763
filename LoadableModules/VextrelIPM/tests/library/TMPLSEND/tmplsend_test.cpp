// Template send over real PMS nodes and a recording management service: uploads in order with
// the delete flag, retries after the quiet period, the training hold, a terminal-off during an
// upload, the hibernation file read back at the next start (also next to a torn temporary file,
// and an unreadable one set aside), the resend of every template file, refused names, and the
// idle step's table.
#include "lib_vextrel/EVENT/tests/PowerStateForTests.h"
#include "lib_vextrel/TMPLSEND/TSND.h"
#include "lib_vextrel/TMPLSEND/TmplSendInternal.h"

#include "ConfigurationMgr/ConfigMgr.h"
#include "DidaruzuDovodoro/Language/LanguageSystringServiceV2Impl.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "LoadableModules/VextrelIPM/VextrelInProcessModule.h"
#include "LoadableModules/VextrelIPM/bridge/tests/DisplayFakes.h"
#include "LoadableModules/VextrelIPM/tests/library/SYSAUDIO/SysaudioTestSupport.h"
#include "lib_vextrel/CONFIG/CONFIG.h"
#include "lib_vextrel/EVENT/EVENT.h"
#include "lib_vextrel/EVENT/EventInternal.h"
#include "lib_vextrel/FILESYS/FilesysInternal.h"
#include "lib_vextrel/SPEAK/SPK.h"
#include "lib_vextrel/SharedData/SharedData.h"
#include "lib_vextrel/recognit/models/RECOGEXT.h"
#include "testing/support/TestDataRoot.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using DidaruzuDovodoro::OSIL::narrow;
using DidaruzuDovodoro::OSIL::widen;

// Binding the reference calls processDataRoot() during static initialisation, before any test body
// runs.
const auto& g_root = testsupport::processDataRoot();
// An upper limit for a wait and not a delay: a wait ends as soon as its condition holds.
constexpr auto BOUND = 5s;
// A type the send thread does not know, which it answers with a log line. sync() has the number
// written out in the text it waits for, so the two must change together.
constexpr uint16_t PROBE_MESSAGE = 12999;

// The management service: records each template handed to it; the test completes it.
class RecordingMgmt : public bridgetest::FakeMgmt {
public:
    // Keeps each request as one string, "key path version", the form that request() builds for
    // comparison. The mutex is needed because the test reads the list while the send thread may
    // add to it.
    void storeOperTemplate(const std::wstring& key, const std::wstring& path,
                           const std::string& version) override {
        // A refused request is not recorded, so the counts that waitForRequests sees do not move,
        // and the test has no upload to complete for it.
        if (refuse.load())
            throw std::runtime_error("not now");
        std::lock_guard<std::mutex> lock(m_mutex);
        m_requests.push_back(narrow(key) + " " + narrow(path) + " " + version);
        m_added.notify_all();
    }
    // The count is the total since the fixture was made, not the number of new requests, as the
    // list is never emptied. More requests than asked for also satisfy it, so tests that need an
    // exact number compare the size themselves.
    bool waitForRequests(size_t count) {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_added.wait_for(lock, BOUND, [&] { return m_requests.size() >= count; });
    }
    // Returns a copy, so the caller can go through it while further requests arrive.
    std::vector<std::string> requests() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_requests;
    }
    // The completion every registered callback gets from the service's thread.
    void complete(int32_t status) {
        // The entries are weak references; a callback whose owner is gone is skipped. Status 0
        // means success, and the tests use 3 and 5 as failures.
        for (const auto& entry : callbacksNewestFirst())
            if (const auto callback = entry.lock())
                callback->storeOperTemplateComplete(status);
    }
    std::atomic<bool> refuse{false};

private:
    std::mutex m_mutex;
    std::condition_variable m_added;
    std::vector<std::string> m_requests;
};

class TmplSendTest : public sysaudiotest::LibraryTest {
protected:
    void SetUp() override {
        LibraryTest::SetUp();
        record->mgmtService = mgmt;
        // Starts from an empty configuration; a value left over would make the next line return
        // PARAM_UPDATED instead of PARAM_ADDED.
        getConfigMgr()->deleteAllSources();
        // The last folder of this path becomes the operator key: "vextrel\oper\OPER1\" gives the
        // OPER1 found in each expected request and, with forward slashes, the second line of the
        // hibernation file.
        ASSERT_EQ(PARAM_ADDED, getConfigMgr()->setParamValue(2, L"OperPath", L"vextrel\\oper\\OPER1\\"));
        VextrelApplication::acquireModule();
        fs::create_directories(flash);
        fs::create_directories(ram);
        VextrelApplication::currentModule()->setDirectories(widen(flash), widen(ram), widen(base + "Unpack/"),
                                                            widen(base + "Modules/"));
        // Cached locations and the cached event-control id may come from an earlier test, whose
        // folders and nodes are gone.
        Vextrel::Filesys::resetLocationCache();
        Vextrel::Event::setControlId(PMS_INVALID_ID_NUM);
        // A receive timeout of 1 keeps the thread's waiting rounds short; TearDown sets it to 50
        // again.
        Vextrel::Tsnd::setReceiveTimeout(1);
        self = connect("TSNDTEST");
        evctrl = connect("V_EVCTRL");
        trainer = connect("TRAINER");
        char suffix[RECOGEXT_BUFFER_SIZE] = {};
        // The suffix marks a model file: a name ending in it is what the resend of all templates
        // picks up. Without its first character it is the version in a request.
        ASSERT_EQ(RECOG_SUCCESS, RECOGEXT_queryLast(suffix, nullptr));
        modelSuffix = suffix;
    }
    void TearDown() override {
        // The thread ends first because it works with the nodes, the folders and the record that
        // are taken away below. The call must also return true when no thread was started, as in
        // the idle-step tests.
        EXPECT_TRUE(TSND_shutdown(5000));
        disconnectNodes();
        Vextrel::Tsnd::setReceiveTimeout(50);
        Vextrel::Event::setControlId(PMS_INVALID_ID_NUM);
        Vextrel::Filesys::resetLocationCache();
        VextrelApplication::releaseModule();
        LibraryTest::TearDown();
    }

    // The node id must be valid as soon as the startup returns, since tests send to it at once. A
    // failed ASSERT here leaves only this helper, not the calling test.
    void start() {
        ASSERT_EQ(0, TSND_startup());
        ASSERT_NE(PMS_INVALID_ID_NUM, Vextrel::Tsnd::moduleState().tsndId.load());
    }
    // Ends the thread without a terminal-off, so the queue in memory is lost; the next start has
    // only the saved list and the resend marker to go by.
    void restart() {
        ASSERT_TRUE(TSND_shutdown(5000));
        start();
    }
    void sendToTsnd(uint16_t type, const void* data = nullptr, uint16_t length = 0) {
        ASSERT_EQ(PMS_SUCCESS, PMS_send(self, Vextrel::Tsnd::moduleState().tsndId.load(), type, data, length,
                                        PMS_PRIORITY_LOW));
    }
    // Returns once the thread has handled everything sent to it before: it logs an unknown message.
    void sync() {
        // A passed sync proves that earlier messages were handled, not that an upload has ended.
        // The log keeps the lines of earlier probes, so the wait is for one more each time: the
        // third call needs three lines.
        sendToTsnd(PROBE_MESSAGE);
        ASSERT_TRUE(fieldDebug->waitFor(L"unk. PMS msg. ID=12999 from TSNDTEST", ++probes, BOUND))
            << fieldDebug->dump();
    }
    // The next message of the type on the node within the bound (others are skipped).
    static bool receiveType(uint16_t node, uint16_t type, uint32_t timeoutMs = 5000) {
        // Messages of other types are consumed, not put back. The timeout applies to each receive
        // as well as to the loop, so a wait can last almost twice timeoutMs if another message
        // comes shortly before the deadline. With 0 there is still one attempt.
        PMS_MSG_HEADER header{};
        unsigned char data[300];
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        do {
            if (PMS_receiveRaw(node, &header, data, timeoutMs) == PMS_SUCCESS && header.msgType == type)
                return true;
        } while (std::chrono::steady_clock::now() < deadline);
        return false;
    }
    // Only peeks, so a waiting message stays for a later receive. To show that the thread sent
    // nothing, call sync() first; otherwise the message may just not have come yet.
    static bool nothingWaiting(uint16_t node) {
        PMS_MSG_HEADER header{};
        return PMS_peekMessage(node, &header) == PMS_NO_MESSAGE;
    }
    // Takes every message waiting on the node; how many there were.
    static size_t drain(uint16_t node) {
        // The zero timeout ends the loop at the first receive that finds nothing.
        PMS_MSG_HEADER header{};
        unsigned char data[300];
        size_t count = 0;
        while (PMS_receiveRaw(node, &header, data, 0) == PMS_SUCCESS)
            ++count;
        return count;
    }
    static int sendAllParam() {
        // The default of -1 keeps a parameter that was never set apart from a stored 0. The marker
        // is 1 while reported templates exist only in memory, and 0 once they are sent or saved.
        int value = -1;
        CONFIG_getIntParam("SendAllTemplatesToHost", &value, -1);
        return value;
    }
    static void write(const std::string& path, const std::string& text) {
        // The temporary stream closes at the end of the statement, so the whole text is in the
        // file before the next line of a test runs. Binary mode keeps line ends as given.
        std::ofstream(path, std::ios::binary) << text;
    }
    static std::string read(const std::string& path) {
        // A missing file reads as an empty string, so a comparison with expected text fails for it
        // too.
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    std::string request(const std::string& name) const {
        // The form storeOperTemplate records: for "A.DAT" the operator key, the full path in the
        // flash folder and the suffix without its first character, with a space between them.
        return "OPER1 " + flash + name + " " + modelSuffix.substr(1);
    }
    std::string hib() const { return flash + "TMPLSEND.HIB"; }

    std::shared_ptr<RecordingMgmt> mgmt = std::make_shared<RecordingMgmt>();
    // Members are initialised in the order of declaration: root must stand before base, and base
    // before flash and ram, which are built from it.
    testsupport::TestDataRoot root;
    std::string base = root.folder();
    std::string flash = base + "Common/";
    std::string ram = base + "Ram/";
    std::string modelSuffix;
    uint16_t self = PMS_INVALID_ID_NUM, evctrl = PMS_INVALID_ID_NUM, trainer = PMS_INVALID_ID_NUM;
    // The number of probes sent so far in this test; sync() is the only place that may change it,
    // or its wait would look for the wrong count.
    size_t probes = 0;
};

TEST_F(TmplSendTest, UploadsInOrderOnceEachAndDeletesOnlyFlaggedFiles) {
    write(flash + "A.DAT", "a");
    write(flash + "B.VTX", "b");
    start();
    TSND_setSendCompleteNotifyId(self);
    ASSERT_EQ(0, TSND_reportNewTemplate("A.DAT", 1));
    ASSERT_EQ(0, TSND_reportNewTemplate("B.VTX", 0));
    // Adds no third entry, and its delete flag of 0 does not undo the 1 of the first report: A.DAT
    // is still deleted below.
    ASSERT_EQ(0, TSND_reportNewTemplate("a.dat", 0)); // the same file in other case
    ASSERT_TRUE(mgmt->waitForRequests(1));
    // The first upload stays open until complete() is called, so after this sync all three reports
    // are taken in and the marker is read at a settled moment.
    sync();
    EXPECT_EQ(1, sendAllParam());
    mgmt->complete(0);
    ASSERT_TRUE(mgmt->waitForRequests(2));
    // Checked only after the second request has come: complete() does not wait for the thread, but
    // the thread deletes the finished file before it starts the next upload.
    EXPECT_FALSE(fs::exists(flash + "A.DAT"));
    mgmt->complete(0);
    ASSERT_TRUE(receiveType(self, PMS_MSG_TSND_SEND_COMPLETE));
    EXPECT_EQ(0, TSND_isTemplateSendFlagged());
    EXPECT_EQ(0, sendAllParam());
    EXPECT_TRUE(fs::exists(flash + "B.VTX"));
    // Gives a third upload or a second completion message the time to appear before their absence
    // is checked.
    sync();
    EXPECT_EQ((std::vector<std::string>{request("A.DAT"), request("B.VTX")}), mgmt->requests());
    EXPECT_TRUE(nothingWaiting(self)); // 13006 came once
}

// A template's name reaches the log escaped: one line, no control byte; a name holding a line
// break is refused.
TEST_F(TmplSendTest, NamesAreLoggedEscapedOnOneLine) {
    // The name holds a real escape byte, which a terminal would act on if the log showed it raw.
    // Unlike a line break it is allowed in a template name.
    write(flash + "A\x1b[2J.DAT", "a");
    start();
    // The text after the line break looks like a log line of its own; written raw, it would pass
    // for one.
    EXPECT_EQ(-100, TSND_reportNewTemplate("x\r\n12:00:00.000 -- FATAL forged.DAT", 0));
    ASSERT_EQ(0, TSND_reportNewTemplate("A\x1b[2J.DAT", 0));
    ASSERT_TRUE(mgmt->waitForRequests(1));
    mgmt->complete(0);
    // The doubled backslash stands for one in the log: the single byte 0x1B appears there as the
    // four characters \x1B.
    ASSERT_TRUE(fieldDebug->waitFor(L"File A\\x1B[2J.DAT was successfully sent to Harbor Staple!", 1, BOUND))
        << fieldDebug->dump();
    EXPECT_TRUE(fieldDebug->contains(L"TSND_reportNewTemplate - x\\r\\n12:00:00.000 -- FATAL forged.DAT"))
        << fieldDebug->dump();
    EXPECT_TRUE(fieldDebug->contains(L"TSND: Queued 'A\\x1B[2J.DAT' (delete 0)")) << fieldDebug->dump();
    // Goes through every captured line, so a raw name in a message not listed above is found as
    // well.
    for (const auto& line : fieldDebug->records())
        EXPECT_EQ(line.text.find_first_of(L"\r\n\x1b"), std::wstring::npos) << fieldDebug->dump();
    sync();
}

TEST_F(TmplSendTest, ASecondStartFailsWhileTheThreadRuns) {
    start();
    EXPECT_EQ(-100, TSND_startup());
    // The running thread is untouched.
    sync();
}

TEST_F(TmplSendTest, FailedUploadsAreRepeatedAfterTheQuietPeriodAndLaterReportsWait) {
    for (const char* name : {"A.DAT", "C.DAT", "D.DAT"})
        write(flash + name, "x");
    start();
    ASSERT_EQ(0, TSND_reportNewTemplate("A.DAT", 0));
    ASSERT_TRUE(mgmt->waitForRequests(1));
    // Any status other than 0 is a failure. A.DAT stays at the head of the queue, so the order is
    // A, A, C and not A, C, A.
    mgmt->complete(5);
    // Reported while the retry waits: queued behind it, not dropped.
    ASSERT_EQ(0, TSND_reportNewTemplate("C.DAT", 0));
    ASSERT_TRUE(mgmt->waitForRequests(2));
    mgmt->complete(0);
    ASSERT_TRUE(mgmt->waitForRequests(3));
    mgmt->complete(0);
    EXPECT_EQ((std::vector<std::string>{request("A.DAT"), request("A.DAT"), request("C.DAT")}),
              mgmt->requests());

    // A request the bridge cannot hand over gets no completion: it is retried like a failure.
    mgmt->refuse = true;
    ASSERT_EQ(0, TSND_reportNewTemplate("D.DAT", 0));
    ASSERT_TRUE(fieldDebug->waitFor(L"Unable to send template D.DAT to server, will retry!", 1, BOUND));
    mgmt->refuse = false;
    ASSERT_TRUE(mgmt->waitForRequests(4));
    EXPECT_EQ(request("D.DAT"), mgmt->requests().back());
}

TEST_F(TmplSendTest, TrainingHoldsUploadsAndAStartDuringAnUploadIsAcknowledgedAfterIt) {
    write(flash + "A.DAT", "a");
    write(flash + "B.DAT", "b");
    start();
    // With no upload under way the acknowledgement comes at once.
    ASSERT_EQ(0, TSND_reportTrainStart(trainer));
    ASSERT_TRUE(receiveType(trainer, PMS_MSG_TSND_TRAIN_START_ACK));
    ASSERT_EQ(0, TSND_reportNewTemplate("A.DAT", 0));
    sync();
    EXPECT_TRUE(mgmt->requests().empty());
    // The flag counts templates that are held back, not only one being uploaded.
    EXPECT_EQ(1, TSND_isTemplateSendFlagged());
    ASSERT_EQ(0, TSND_reportTrainStop(trainer));
    ASSERT_TRUE(mgmt->waitForRequests(1));

    // A.DAT has had no completion yet, so its upload is still open. The sync below proves that the
    // start was handled, and the empty node that its acknowledgement was held back until
    // complete().
    ASSERT_EQ(0, TSND_reportTrainStart(trainer));
    ASSERT_EQ(0, TSND_reportNewTemplate("B.DAT", 0));
    sync();
    EXPECT_TRUE(nothingWaiting(trainer));
    mgmt->complete(0);
    ASSERT_TRUE(receiveType(trainer, PMS_MSG_TSND_TRAIN_START_ACK));
    sync();
    EXPECT_EQ(1u, mgmt->requests().size()); // B waits for the training's end
    ASSERT_EQ(0, TSND_reportTrainStop(trainer));
    ASSERT_TRUE(mgmt->waitForRequests(2));
    EXPECT_EQ(request("B.DAT"), mgmt->requests().back());
}

// The operator hears system text 60 when a training start has to wait for an upload, unless
// adaptation runs.
TEST_F(TmplSendTest, ATrainingStartDuringAnUploadIsAnnouncedUnlessAdaptationRuns) {
    const std::string vtx = base + "tmplsend.vtx";
    // One line of the string file: the number of the text, a comma and the text.
    write(vtx, "60,one moment please\r\n");
    auto systrings = std::make_shared<DidaruzuDovodoro::LanguageSystringServiceV2Impl>(nullptr);
    systrings->loadSystringFile(widen(vtx).c_str());
    record->systringService = systrings;
    // Speech requests go to the node of this name, so the test can count them in place of hearing
    // them.
    const uint16_t speech = connect("V_SPEAK");
    write(flash + "A.DAT", "a");
    write(flash + "B.DAT", "b");
    start();
    size_t uploads = 0;
    // The order matters: nothing in this test reports the adaptation as finished, so the pass
    // without it has to come first.
    for (const bool adapting : {false, true}) {
        SCOPED_TRACE(adapting);
        if (adapting) {
            ASSERT_EQ(0, TSND_reportAdaptBusy(trainer));
        }
        ASSERT_EQ(0, TSND_reportNewTemplate(adapting ? "B.DAT" : "A.DAT", 0));
        // The count runs on over both passes: 1 for A.DAT, 2 for B.DAT.
        ASSERT_TRUE(mgmt->waitForRequests(++uploads));
        ASSERT_EQ(0, TSND_reportTrainStart(trainer));
        sync();
        // Without adaptation at least one speech message is expected, so both sides are false;
        // with it there must be none and both are true.
        EXPECT_EQ(adapting, drain(speech) == 0);
        mgmt->complete(0);
        ASSERT_TRUE(receiveType(trainer, PMS_MSG_TSND_TRAIN_START_ACK));
        ASSERT_EQ(0, TSND_reportTrainStop(trainer));
    }
    // The speech requests' cached node goes with it.
    disconnect(speech);
    SPK_shutdown();
}

TEST_F(TmplSendTest, TerminalOffDuringAnUploadHibernatesAfterItsResponseAndTheNextStartResumes) {
    write(flash + "A.DAT", "a");
    write(flash + "B.DAT", "b");
    // VQ files live in the RAM folder and have to be copied to flash before the power goes.
    write(ram + "X.vq", "vq data");
    start();
    ASSERT_EQ(0, TSND_reportNewTemplate("A.DAT", 0));
    ASSERT_TRUE(mgmt->waitForRequests(1));
    ASSERT_EQ(0, TSND_reportNewTemplate("B.DAT", 0));
    sendToTsnd(PMS_EVENT_PREPARE_TERM_OFF);
    // The request has been handled at this point, yet there is neither a reply nor a file, because
    // the response for A.DAT decides whether it belongs in the list.
    sync();
    EXPECT_TRUE(nothingWaiting(evctrl));
    EXPECT_FALSE(fs::exists(hib()));
    mgmt->complete(3); // failed: A stays first
    ASSERT_TRUE(receiveType(evctrl, PMS_EVENT_READY_FOR_TERM_OFF));
    // The layout of the file: operator key, operator folder with forward slashes, then one
    // template name per line in the order of the queue.
    EXPECT_EQ("OPER1\nvextrel/oper/OPER1/\nA.DAT\nB.DAT\n", read(hib()));
    EXPECT_EQ("vq data", read(flash + "X.vq"));
    // The list is on flash now, so a resend of all templates is not needed.
    EXPECT_EQ(0, sendAllParam());
    // The report itself returns 0 because the message could be sent; it is the thread, ready for
    // the terminal-off, that ignores it.
    ASSERT_EQ(0, TSND_reportNewTemplate("B.DAT", 0));
    ASSERT_TRUE(fieldDebug->waitFor(L"Ignoring event 0 in state 4", 1, BOUND));

    // The RAM root does not survive the power-off; a VQ file that cannot be copied back stays.
    fs::remove(ram + "X.vq");
    write(flash + "Y.vq", "kept");
    // A folder with the name of the file stands in the way, so copying Y.vq back to RAM fails and
    // the copy in flash must be kept.
    fs::create_directories(ram + "Y.vq");
    restart();
    ASSERT_TRUE(mgmt->waitForRequests(2));
    // Index 0 is the attempt that failed before the power-off; index 1 is the first request of the
    // new start.
    EXPECT_EQ(request("A.DAT"), mgmt->requests()[1]);
    EXPECT_FALSE(fs::exists(hib()));
    EXPECT_EQ("vq data", read(ram + "X.vq"));
    EXPECT_FALSE(fs::exists(flash + "X.vq"));
    EXPECT_EQ("kept", read(flash + "Y.vq"));
    EXPECT_EQ(1, sendAllParam()); // the list is in memory only now
    mgmt->complete(0);
    ASSERT_TRUE(mgmt->waitForRequests(3));
    EXPECT_EQ(request("B.DAT"), mgmt->requests()[2]);
}

// A write cut short (the file-size limit stands in for a crash between two writes) leaves the
// previous list whole, and the resend marker stays set.
TEST_F(TmplSendTest, AHibernationWriteCutShortLeavesThePreviousListWhole) {
    // This list has 34 bytes: 6 for the operator line, 20 for the folder line and 8 for "OLD.DAT"
    // with its line end.
    const std::string previous = "OPER1\nvextrel/oper/OPER1/\nOLD.DAT\n";
    const std::vector<std::string> models = {"A_NAME_LONGER_THAN_THE_LIMIT" + modelSuffix,
                                             "B_ANOTHER_LONG_NAME" + modelSuffix};
    write(hib(), previous);
    write(flash + "OLD.DAT", "x");
    for (const std::string& name : models)
        write(flash + name, "m");
    start();
    ASSERT_TRUE(mgmt->waitForRequests(1)); // OLD.DAT, read back from the previous list
    // The start above read the list and removed the file, so it has to be written again.
    write(hib(), previous);                // the list as the previous run left it
    for (const std::string& name : models)
        ASSERT_EQ(0, TSND_reportNewTemplate(name.c_str(), 0));
    sync();
    struct rlimit saved {};
    ASSERT_EQ(0, getrlimit(RLIMIT_FSIZE, &saved));
    struct sigaction ignore {
    }, old{};
    // The default action of SIGXFSZ ends the process. Ignored, it lets the write past the limit
    // fail with an error that the code under test can handle.
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, &old);
    struct rlimit small = saved;
    // 34 + 8 = 42 bytes: the new list repeats the first 34 and breaks off 8 characters into the
    // first long name. Only the soft limit is lowered, as the hard one could not be raised again
    // without privilege.
    small.rlim_cur = previous.size() + 8;
    ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &small));
    sendToTsnd(PMS_EVENT_PREPARE_TERM_OFF);
    mgmt->complete(3); // OLD.DAT failed: it stays queued
    // The result is only stored here, so that no assertion can leave the test before the limit and
    // the signal action are restored. Both apply to the whole process.
    const bool ready = receiveType(evctrl, PMS_EVENT_READY_FOR_TERM_OFF);
    setrlimit(RLIMIT_FSIZE, &saved);
    sigaction(SIGXFSZ, &old, nullptr);
    ASSERT_TRUE(ready);
    EXPECT_EQ(previous, read(hib()));
    // The new names are on flash in no list, so the marker must still ask for all model files.
    EXPECT_EQ(1, sendAllParam());
    EXPECT_EQ(1u, fieldDebug->count(L"Unable to close TermOff file TMPLSEND.HIB")) << fieldDebug->dump();

    // The next start takes the previous list and, the marker being set, every model file.
    restart();
    // OLD.DAT does not end in the model suffix, so it can come only from the saved list, and it
    // comes first.
    std::vector<std::string> expected = {request("OLD.DAT")};
    for (const std::string& name : models)
        expected.push_back(request(name));
    for (size_t i = 0; i < expected.size(); ++i) {
        // One request was made before the restart, so the first new one is number 2. Each needs
        // its completion before the next is sent.
        ASSERT_TRUE(mgmt->waitForRequests(2 + i));
        mgmt->complete(0);
    }
    sync();
    const std::vector<std::string> all = mgmt->requests();
    // The exact total shows that no template was sent twice.
    ASSERT_EQ(1 + expected.size(), all.size());
    EXPECT_EQ(expected[0], all[1]);
    // Skips the request made before the restart and OLD.DAT. The model files come in the order the
    // folder is read, which is not fixed, so both lists are sorted.
    std::vector<std::string> rest(all.begin() + 2, all.end()), wanted(expected.begin() + 1, expected.end());
    std::sort(rest.begin(), rest.end());
    std::sort(wanted.begin(), wanted.end());
    EXPECT_EQ(wanted, rest);
}

// The process ends with an upload outstanding and no hibernation: the next start sends the
// template again from the resend marker.
TEST_F(TmplSendTest, AnUploadCutOffByAnEndOfTheProcessIsSentAgainAtTheNextStart) {
    // The name must end in the model suffix, or the resend at the next start would not pick the
    // file up.
    const std::string model = "OPER1" + modelSuffix;
    write(flash + model, "m");
    start();
    ASSERT_EQ(0, TSND_reportNewTemplate(model.c_str(), 0));
    ASSERT_TRUE(mgmt->waitForRequests(1));
    // No completion was given and no terminal-off sent, so there is no saved list; only the marker
    // set by the report remains.
    restart();
    ASSERT_TRUE(mgmt->waitForRequests(2));
    EXPECT_EQ(request(model), mgmt->requests()[1]);
}

TEST_F(TmplSendTest, TerminalOffWithNothingQueuedWritesNoFile) {
    start();
    sendToTsnd(PMS_EVENT_PREPARE_TERM_OFF);
    ASSERT_TRUE(receiveType(evctrl, PMS_EVENT_READY_FOR_TERM_OFF));
    EXPECT_FALSE(fs::exists(hib()));
    // The flag is 1 here with an empty queue, so on its own it does not mean that a template is
    // waiting.
    EXPECT_EQ(1, TSND_isTemplateSendFlagged());
}

// The terminal's shutdown ends the message service once the power-off is complete: the thread,
// ready for the terminal off (or still idle when the power-off gave up waiting), ends there as its
// normal end, with no error, and the report functions find it gone.
class TmplSendEndTest : public TmplSendTest, public ::testing::WithParamInterface<bool> {};

TEST_P(TmplSendEndTest, TheEndOfTheMessageServiceEndsTheThreadWithoutAnError) {
    const bool terminalOff = GetParam();
    start();
    if (terminalOff) {
        sendToTsnd(PMS_EVENT_PREPARE_TERM_OFF);
        ASSERT_TRUE(receiveType(evctrl, PMS_EVENT_READY_FOR_TERM_OFF));
    }
    // Lets the thread settle before its state is read. In the ready state it still takes messages
    // and logs unknown ones, so the probe works in both cases.
    sync();
    EXPECT_EQ(terminalOff ? Vextrel::Tsnd::STATE_READY_FOR_TERM_OFF : Vextrel::Tsnd::STATE_IDLE,
              Vextrel::Tsnd::moduleState().state);
    PMS_shutdown();
    // The last line of the thread is awaited first; errors it logged on the way out would then
    // already be there to count.
    ASSERT_TRUE(fieldDebug->waitFor(L"named TSND main) finished", 1, BOUND)) << fieldDebug->dump();
    EXPECT_EQ(0u, fieldDebug->count(L"SOFTWARE ERROR")) << fieldDebug->dump();
    EXPECT_EQ(0u, fieldDebug->count(L"TSND: PMS_receive error")) << fieldDebug->dump();
    // The cleared id is what tells the report function that the thread is gone, so it fails with
    // -100.
    EXPECT_EQ(PMS_INVALID_ID_NUM, Vextrel::Tsnd::moduleState().tsndId.load());
    EXPECT_EQ(-100, TSND_reportNewTemplate("A.DAT", 0));
}

// Runs the test for false and true and names the two cases by their meaning.
INSTANTIATE_TEST_SUITE_P(Shutdown, TmplSendEndTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "ReadyForTerminalOff" : "Idle");
                         });

// What a start makes of the saved list: kept files, refused names, a torn temporary file beside
// it (a crash during the previous write), and a file that cannot be read, set aside.
TEST_F(TmplSendTest, TheSavedListIsReadBackAtTheNextStart) {
    // Listed in none of the saved files, so an upload of it shows that the start fell back to
    // sending the model files.
    const std::string model = "OPER1" + modelSuffix;
    write(flash + "OLD.USR", "o");
    write(flash + "NEW.USR", "n");
    write(flash + model, "m");
    // Exists one level above the flash folder, so its refusal cannot be mistaken for a missing
    // file.
    write(base + "EVIL.USR", "outside the flash root");
    // The uploads are the exact requests expected, in order; setAside tells whether the list must
    // end up as TMPLSEND.BAD with its contents unchanged. The first row also has an empty line,
    // which is skipped.
    const struct {
        const char* what;
        std::string saved;
        std::vector<std::string> uploads;
        bool setAside;
    } cases[] = {
        {"kept names in order, hostile ones refused",
         "OPER1\nvextrel/oper/OPER1/\nOLD.USR\n\n../EVIL.USR\n" + base + "EVIL.USR\nNEW.USR\n",
         {"OLD.USR", "NEW.USR"},
         false},
        {"operator line cut", "OPER1", {model}, true},
        {"path line missing", "OPER1\n", {model}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // In the first pass no thread is running yet, and the shutdown must return true then too.
        ASSERT_TRUE(TSND_shutdown(5000));
        // Removes what the previous row set aside, so the check below sees only this row's result.
        fs::remove(flash + "TMPLSEND.BAD");
        write(hib(), c.saved);
        // The leftover of an interrupted write, cut in the middle of the folder line. It must not
        // be taken for the list in any row.
        write(flash + ".TMPLSEND.HIB.77.0.tmp", "OPER1\nvextrel/op");
        const size_t before = mgmt->requests().size();
        start();
        // Counted from the start: the next request may come before the wait for it is set up.
        size_t expected = before;
        for (const std::string& name : c.uploads) {
            ASSERT_TRUE(mgmt->waitForRequests(++expected)) << name << fieldDebug->dump();
            EXPECT_EQ(request(name), mgmt->requests()[expected - 1]);
            mgmt->complete(0);
        }
        sync();
        // No request beyond the expected ones: the refused names and, where the list was readable,
        // the model file were not sent.
        EXPECT_EQ(before + c.uploads.size(), mgmt->requests().size());
        EXPECT_FALSE(fs::exists(hib()));
        EXPECT_EQ(c.setAside, fs::exists(flash + "TMPLSEND.BAD"));
        if (c.setAside) {
            EXPECT_EQ(c.saved, read(flash + "TMPLSEND.BAD"));
        }
    }
}

TEST_F(TmplSendTest, WithoutASavedListTheResendMarkerQueuesEveryModelFile) {
    const std::vector<std::string> models = {"OPER1" + modelSuffix, "OPER2" + modelSuffix};
    for (const std::string& name : models)
        write(flash + name, "m");
    write(flash + "NOTES.TXT", "not a model");
    // The marker 0 pass expects no upload at all, which shows that the uploads of the second pass
    // come from the marker and not from the files being there.
    for (int marker : {0, 1}) {
        SCOPED_TRACE(marker);
        ASSERT_TRUE(TSND_shutdown(5000));
        // Set while the thread is stopped, because the marker is evaluated at the start.
        CONFIG_setIntParam(2, "SendAllTemplatesToHost", marker);
        ASSERT_EQ(marker, sendAllParam());
        const size_t before = mgmt->requests().size();
        start();
        std::vector<std::string> expected;
        // With marker 0 the condition is false at once and the expected list stays empty.
        for (size_t i = 0; marker && i < models.size(); ++i) {
            ASSERT_TRUE(mgmt->waitForRequests(before + i + 1));
            mgmt->complete(0);
            expected.push_back(request(models[i]));
        }
        sync();
        const std::vector<std::string> all = mgmt->requests();
        std::vector<std::string> got(all.begin() + before, all.end());
        // The expected list is already in order, as OPER1 sorts before OPER2; the received one
        // follows the folder and has to be sorted.
        std::sort(got.begin(), got.end());
        EXPECT_EQ(expected, got);
    }
}

TEST_F(TmplSendTest, NamesThatLeaveTheFlashRootAreRefused) {
    // A real file just outside the flash folder. The names are reported with delete flag 1, so
    // accepting one would cost the file, and its survival is checked at the end.
    write(base + "X.DAT", "outside");
    start();
    for (const char* name : {"../X.DAT", "/etc/passwd", "sub/../../X.DAT", "A\nB.DAT"})
        EXPECT_EQ(-100, TSND_reportNewTemplate(name, 1)) << name;
    EXPECT_EQ(-100, TSND_reportNewTemplate(std::string(257, 'a').c_str(), 0));
    // The same name sent straight to the node, past the report's check.
    unsigned char data[TSND_NEW_TEMPLATE_LEN] = {};
    std::memcpy(data, "../X.DAT", 8);
    data[TSND_NEW_TEMPLATE_LEN - 1] = 1;
    sendToTsnd(PMS_MSG_TSND_NEW_TEMPLATE, data, sizeof data);
    sync();
    EXPECT_TRUE(mgmt->requests().empty());
    EXPECT_TRUE(fs::exists(base + "X.DAT"));
    // The thread checks names itself. One line and not two: the names refused by the report
    // function did not reach it.
    EXPECT_EQ(1u, fieldDebug->count(L"Refusing template '../X.DAT'")) << fieldDebug->dump();
}

TEST_F(TmplSendTest, AnOperatorFolderThatIsNoPlainNameStopsTheUpload) {
    // PARAM_UPDATED, because SetUp has already added the parameter. The last folder is now "..",
    // which would become the operator key.
    ASSERT_EQ(PARAM_UPDATED, getConfigMgr()->setParamValue(2, L"OperPath", L"vextrel/oper/../"));
    write(flash + "A.DAT", "a");
    start();
    ASSERT_EQ(0, TSND_reportNewTemplate("A.DAT", 0));
    ASSERT_TRUE(fieldDebug->waitFor(L"unknown Operator Pk", 1, BOUND));
    EXPECT_TRUE(mgmt->requests().empty());
}

// The idle step on its own (the thread is not running): the event-control node present or not,
// the power state, the charger-hold flag, a pending hibernation with or without training.
class IdleStepTest : public TmplSendTest {
protected:
    static void setPowerState(uint32_t state) { eventtest::setPowerState(state); }
    void TearDown() override {
        // The idle-step tests work on the module state without a thread, so they release it
        // themselves, and they reset the power state before the common teardown.
        Vextrel::Tsnd::releaseModuleState();
        setPowerState(TermNotRunning);
        TmplSendTest::TearDown();
    }
};

TEST_F(IdleStepTest, EndsTheBusyPeriodClosesTheChargerHoldAndServesAPendingHibernation) {
    using Vextrel::Tsnd::STATE_IDLE;
    using Vextrel::Tsnd::STATE_READY_FOR_TERM_OFF;
    // The fields up to training are set before the step, the rest is expected after it. The hold
    // is cleared only when its end could be reported: with no event-control node it stays for
    // another try.
    const struct {
        const char* what;
        uint32_t power;
        bool hold, controlPresent, pending, training;
        uint32_t state;
        bool busy, holdAfter;
        uint16_t sent; // message at event control, 0 none
    } cases[] = {
        {"out of the charger", TermOn, true, true, false, false, STATE_IDLE, false, true, 0},
        {"charger, no hold", TermInCharger, false, true, false, false, STATE_IDLE, false, false, 0},
        {"charger, report fails", TermInCharger, true, false, false, false, STATE_IDLE, false, true, 0},
        {"charger, report sent", TermInCharger, true, true, false, false, STATE_IDLE, false, false,
         PMS_EVENT_MAINT_HOLD_END},
        {"pending while training", TermOn, false, true, true, true, STATE_IDLE, false, false, 0},
        {"pending, nothing under way", TermOn, false, true, true, false, STATE_READY_FOR_TERM_OFF, true,
         false, PMS_EVENT_READY_FOR_TERM_OFF},
        {"nothing to do", TermOn, false, true, false, false, STATE_IDLE, false, false, 0},
    };
    // The reference is taken once and used after each reset, so resetModuleState() has to clear
    // the state in place and not replace the object.
    auto& s = Vextrel::Tsnd::moduleState();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Connects or disconnects only when the node's presence differs from what the row needs.
        // The id is set to invalid after a disconnect, as the checks below use it to tell whether
        // there is a node to look at.
        if (c.controlPresent != (evctrl != PMS_INVALID_ID_NUM)) {
            if (evctrl != PMS_INVALID_ID_NUM) {
                disconnect(evctrl);
                evctrl = PMS_INVALID_ID_NUM;
            } else {
                evctrl = connect("V_EVCTRL");
            }
        }
        Vextrel::Tsnd::resetModuleState();
        setPowerState(c.power);
        // Starts from another state than the expected ones, so a step that left the state alone
        // would fail in every row.
        s.state = Vextrel::Tsnd::STATE_SENDING;
        s.chargerHold = c.hold;
        s.termOffPending = c.pending;
        s.training = c.training;
        EXPECT_EQ(1, TSND_enterIdle());
        EXPECT_EQ(c.state, s.state);
        EXPECT_EQ(c.busy, s.busy.load());
        EXPECT_EQ(c.holdAfter, s.chargerHold);
        // The step does not clear the pending mark, not even in the row where it serves the
        // hibernation.
        EXPECT_EQ(c.pending, s.termOffPending);
        if (evctrl != PMS_INVALID_ID_NUM) {
            PMS_MSG_HEADER header{};
            unsigned char data[16];
            if (c.sent) {
                // A zero timeout is enough because TSND_enterIdle() ran on this thread, so what it
                // sent is already waiting.
                ASSERT_EQ(PMS_SUCCESS, PMS_receiveRaw(evctrl, &header, data, 0));
                EXPECT_EQ(c.sent, header.msgType);
            }
            EXPECT_TRUE(nothingWaiting(evctrl));
        }
    }
}

TEST_F(IdleStepTest, AFailedChargerReportIsSentAgainAtTheNextIdleStepAndThenNoMore) {
    auto& s = Vextrel::Tsnd::moduleState();
    Vextrel::Tsnd::resetModuleState();
    setPowerState(TermInCharger);
    s.chargerHold = true;
    // Without the node the end of the hold cannot be reported, so the first step must keep
    // chargerHold set.
    disconnect(evctrl);
    EXPECT_EQ(1, TSND_enterIdle());
    EXPECT_TRUE(s.chargerHold);
    evctrl = connect("V_EVCTRL");
    EXPECT_EQ(1, TSND_enterIdle());
    EXPECT_FALSE(s.chargerHold);
    EXPECT_TRUE(receiveType(evctrl, PMS_EVENT_MAINT_HOLD_END, 0));
    // The hold was cleared by the successful report, so a third step in the charger has nothing to
    // send.
    EXPECT_EQ(1, TSND_enterIdle());
    EXPECT_TRUE(nothingWaiting(evctrl));
}

} // namespace
