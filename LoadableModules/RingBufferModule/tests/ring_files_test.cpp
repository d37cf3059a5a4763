// The numbered files and the service: index choice and reuse, name widths, overflow, file
// format, listing, removal, copies, and persistence failures that keep the lines.
#include "LoadableModules/RingBufferModule/RingBufferServiceV2Impl.h"
#include "LoadableModules/RingBufferModule/tests/LogAppenderTestSupport.h"
#include "testing/support/StoppedWriter.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <thread>

using namespace DidaruzuDovodoro;
using appendertest::readFile;
using appendertest::TimedEvent;
using appendertest::writeFile;
namespace fs = std::filesystem;

namespace {

// Widens byte by byte, which is right for ASCII only; the paths of these tests must stay within
// that.
std::wstring wide(const std::string& text) {
    return std::wstring(text.begin(), text.end());
}

// Gives each test its own folder and one appender. The services made by service() share that
// appender, and with it the record of which lines were handed out.
class RingFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Named after the running test, so files of one test cannot take an index in another.
        folder = appendertest::makeFolder(::testing::UnitTest::GetInstance()->current_test_info()->name());
        appender = std::make_shared<RingBufferAppender>(nullptr, -1, -1);
        // Without time stamps a line is just tick and text, such as "1: one", and file contents
        // can be compared exactly.
        appender->setRemoveTimestamp(true);
    }
    void TearDown() override { appender->close(); }

    // Makes a new service with its own file manager; -1 selects the default limit and an empty
    // directory the folder of the test.
    std::unique_ptr<RingBufferServiceV2Impl> service(int64_t maxIndex = -1, int64_t maxLength = -1,
                                                     const std::string& directory = "") {
        return std::make_unique<RingBufferServiceV2Impl>(
            nullptr, wide(directory.empty() ? folder : directory), appender, maxIndex, maxLength);
    }
    void log(const std::wstring& message, uint32_t tick = 1) {
        TimedEvent event(0, 0, 0, 0, tick, LOG_LEVEL_INFO, message);
        appender->doAppend(event.event);
    }
    std::set<std::string> entries() {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder))
            names.insert(entry.path().filename().string());
        return names;
    }

    std::string folder;
    std::shared_ptr<RingBufferAppender> appender;
};

} // namespace

TEST_F(RingFilesTest, PersistChoosesTheFirstFreeIndex) {
    auto svc = service();
    log(L"one");
    EXPECT_EQ(svc->persistNewMessages(L"snap"), 1u);
    // The stored line already ends in \r\n, and the file manager adds its own line end, hence the
    // blank line.
    EXPECT_EQ(readFile(folder + "snap01.logfile"), "1: one\r\n\r\n");
    log(L"two");
    EXPECT_EQ(svc->persistNewMessages(L"snap"), 2u);
    EXPECT_EQ(svc->persistNewMessages(L"snap"), 3u);
    EXPECT_EQ(readFile(folder + "snap03.logfile"), ""); // nothing new: an empty file

    // The first call deletes the file; the second finds nothing and answers false without
    // throwing.
    EXPECT_TRUE(svc->removeFile(wide(folder + "snap01.logfile")));
    EXPECT_FALSE(svc->removeFile(wide(folder + "snap01.logfile")));
    // Index 1 is free again and is taken, although 2 and 3 exist: the first gap counts, not the
    // highest index plus one.
    EXPECT_EQ(svc->persistNewMessages(L"snap"), 1u);
    // Only numbered files are left: no temporary file stays behind.
    EXPECT_EQ(entries(), (std::set<std::string>{"snap01.logfile", "snap02.logfile", "snap03.logfile"}));
}

TEST_F(RingFilesTest, NameWidthFollowsTheHighestIndexAndOverflowFails) {
    struct Case {
        int64_t maxIndex;
        uint32_t index;
        std::string name;
    };
    // The width is the number of digits of the highest index, not of the current one: 99 gives two
    // digits and 07, 1000 gives four and 0001.
    for (const Case& c :
         {Case{9, 1, "snap1.logfile"}, Case{99, 7, "snap07.logfile"}, Case{150, 120, "snap120.logfile"},
          Case{1000, 1, "snap0001.logfile"}, Case{9999, 42, "snap0042.logfile"}}) {
        EXPECT_EQ(service(c.maxIndex)->getFileManager()->fileName(L"snap", c.index), wide(folder + c.name));
    }
    // With a highest index of 3 the names x1 to x3 are used up, and the fourth persist must throw.
    auto svc = service(3);
    for (unsigned expected = 1; expected <= 3; ++expected)
        EXPECT_EQ(svc->persistNewMessages(L"x"), expected);
    EXPECT_TRUE(fs::exists(folder + "x1.logfile"));
    try {
        svc->persistNewMessages(L"x");
        FAIL() << "no overflow";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "file index overflow");
    }
    // The refused persist leaves neither a fourth numbered file nor a temporary one.
    EXPECT_EQ(entries().size(), 3u);
}

TEST_F(RingFilesTest, ControlCharactersAndLongLinesInTheFile) {
    auto svc = service(-1, 512);
    // The literal is split because a hex escape takes in all hex digits that follow: "\x01c" would
    // be one character. The tab and the control character are each written as a dot.
    log(L"a\tb\x01"
        L"c");
    // 300 two-byte characters: 600 bytes, cut at 512 (the cut may split a character).
    log(std::wstring(300, L'\u00e9'));
    EXPECT_EQ(svc->persistNewMessages(L"f"), 1u);
    const std::string text = readFile(folder + "f01.logfile");
    const std::string first = "1: a.b.c\r\n\r\n";
    ASSERT_GE(text.size(), first.size());
    EXPECT_EQ(text.substr(0, first.size()), first);
    // 605 bytes of UTF-8 are cut at 512, then the line end follows.
    std::string second = "1: ";
    for (int i = 0; i < 300; ++i)
        second += "\xc3\xa9";
    second += "\r\n";
    // The cut counts bytes: after the three of "1: " 509 remain, which are 254 whole characters
    // and the first byte of the next. The line end comes on top of the 512.
    EXPECT_EQ(text.substr(first.size()), second.substr(0, 512) + "\r\n");

    RingBufferFileManager manager(wide(folder), nullptr, 99, 5);
    // An empty line gives no bytes at all, not even a line end.
    EXPECT_EQ(manager.encodeLine(L""), "");
    EXPECT_EQ(manager.encodeLine(L"abcdefgh"), "abcde\r\n");
}

TEST_F(RingFilesTest, ListAddAndRemove) {
    auto svc = service();
    std::list<std::wstring> list{L"stale"};
    // Listing a missing folder gives 0 and clears the list; neither the listing nor the making of
    // the service creates the folder.
    EXPECT_EQ(service(-1, -1, folder + "missing/")->listFiles(L"snap", list), 0);
    EXPECT_TRUE(list.empty());
    EXPECT_FALSE(fs::exists(folder + "missing"));

    // Matches the prefix "snap" and is listed, but does not take an index of it: the next file is
    // still snap01. The two files below differ in prefix or extension and stay out of the list.
    writeFile(folder + "snapshot07.logfile", "s");
    writeFile(folder + "other01.logfile", "o");
    writeFile(folder + "snap05.txt", "t");
    const std::string source = folder + "source.log";
    writeFile(source, "copied bytes\n");
    EXPECT_EQ(svc->addFile(wide(source), L"snap"), 1u);
    EXPECT_EQ(readFile(folder + "snap01.logfile"), "copied bytes\n");
    log(L"persisted");
    EXPECT_EQ(svc->persistNewMessages(L"snap"), 2u);

    ASSERT_EQ(svc->listFiles(L"snap", list), 3);
    // Digits sort before letters, so both numbered files come before "snapshot07".
    EXPECT_EQ(list, (std::list<std::wstring>{wide(folder + "snap01.logfile"), wide(folder + "snap02.logfile"),
                                             wide(folder + "snapshot07.logfile")}));
    EXPECT_TRUE(svc->removeFile(list.front()));
    EXPECT_EQ(svc->listFiles(L"snap", list), 2);

    // A source that cannot be read is reported and takes no index.
    EXPECT_THROW(svc->addFile(wide(folder + "nothing-here.log"), L"snap"), std::runtime_error);
    EXPECT_EQ(svc->listFiles(L"snap", list), 2);
    // Index 1 was freed by the removal above, and the failed copy has not used it up.
    EXPECT_EQ(svc->addFile(wide(source), L"snap"), 1u);
}

TEST_F(RingFilesTest, FailedPersistOffersTheLinesAgain) {
    writeFile(folder + "blocker", "a file where the folder should be");
    // The parent is a regular file, so the folder cannot be created, whatever rights the test
    // process has.
    auto broken = service(-1, -1, folder + "blocker/sub/");
    log(L"must not be lost");
    EXPECT_THROW(broken->persistNewMessages(L"snap"), std::runtime_error);
    // The new service reads from the same appender. The failed persist did not commit its
    // collection, so the line is still offered and goes into the first file.
    auto svc = service();
    EXPECT_EQ(svc->persistNewMessages(L"snap"), 1u);
    EXPECT_EQ(readFile(folder + "snap01.logfile"), "1: must not be lost\r\n\r\n");
}

TEST_F(RingFilesTest, ConcurrentPersistsGetDistinctIndexesAndStaleTemporariesGo) {
    auto svc = service();
    // A second manager on the same folder, as another process would be.
    auto other = service();
    // Sized before the threads start, so each thread writes its own element and needs no lock.
    std::vector<unsigned> indexes(8);
    std::vector<std::thread> threads;
    // i is captured by value because the loop changes it while threads run. Odd ones use svc and
    // even ones other, so an index has to be claimed in the folder itself, not just under a lock
    // of one manager.
    for (size_t i = 0; i < indexes.size(); ++i)
        threads.emplace_back([&, i] { indexes[i] = (i % 2 ? svc : other)->persistNewMessages(L"c"); });
    for (auto& thread : threads)
        thread.join();
    // A set drops duplicates, so equal sizes mean that no index was given twice.
    EXPECT_EQ(std::set<unsigned>(indexes.begin(), indexes.end()).size(), indexes.size());
    // One entry per persist also shows that no temporary file is left.
    EXPECT_EQ(entries().size(), indexes.size());
}

// A writer of another process stopped in the middle of a file: its temporary file goes with the
// next start once the writer is dead, never while it runs; the files published stay whole.
TEST_F(RingFilesTest, AStartSweepsOnlyADeadWritersTemporary) {
    writeFile(folder + "c01.logfile", "published\r\n");
    for (const bool killed : {true, false}) {
        SCOPED_TRACE(killed ? "killed writer" : "live writer");
        testsupport::StoppedWriter writer = testsupport::stopWriterMidFile(folder + "c01.logfile");
        const std::string temporary = writer.temporary;
        ASSERT_FALSE(temporary.empty());
        ASSERT_TRUE(fs::exists(temporary));
        if (killed)
            writer.process.kill();

        // Making the service is the start that sweeps, so the writer must be stopped, and in the
        // first pass killed, before this line.
        auto svc = service();
        EXPECT_EQ(fs::exists(temporary), !killed);
        EXPECT_EQ(readFile(folder + "c01.logfile"), "published\r\n");
        log(L"after");
        EXPECT_EQ(svc->persistNewMessages(L"c"), 2u);
        // Frees index 2, as the second pass expects the same index again.
        EXPECT_TRUE(svc->removeFile(wide(folder + "c02.logfile")));
        writer.process.kill();
        // The temporary is still there after the live-writer pass and already gone after the
        // other; fs::remove accepts both.
        fs::remove(temporary);
    }
}

TEST_F(RingFilesTest, IllegalLimitsAreRefused) {
    struct Case {
        uint32_t maxIndex;
        uint32_t maxLength;
        const char* text;
    };
    // Both ends of each range are tried. 10000 is the first index refused, as the name test above
    // accepts 9999.
    for (const Case& c : {Case{0, 512, "illegal range for maximum index"},
                          Case{10000, 512, "illegal range for maximum index"},
                          Case{99, 0, "illegal range for maximum string length"},
                          Case{99, UINT32_MAX, "illegal range for maximum string length"}}) {
        // ADD_FAILURE does not leave the test, so the remaining cases are still checked after one
        // was wrongly accepted.
        try {
            RingBufferFileManager manager(wide(folder), nullptr, c.maxIndex, c.maxLength);
            ADD_FAILURE() << c.maxIndex << "/" << c.maxLength;
        } catch (const std::invalid_argument& e) {
            EXPECT_STREQ(e.what(), c.text);
        }
    }
}
