// Host interfaces of the terminal: files confined to the flash and RAM folders under encoded
// names, the multi-microphone detector factory, and engine threads with the priority helper.
#include "lib_vextrel/CIA/CIA.h"
#include "lib_vextrel/recognit/Recognizer/VextrelHostInterfaces.h"
#include "lib_vextrel/recognit/base/RecognizerThread.h"
#include "lib_vextrel/recognit/testsupport/AssertionCatcher.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/Assert.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Event.h"
#include "testing/support/Files.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

namespace {

using Recognizer::VextrelRecognizerFileIOInterfaceImpl;

void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

class FileIOTest : public ::testing::Test {
protected:
    testsupport::TempDir flash{"recog-flash"};
    testsupport::TempDir ram{"recog-ram"};
    VextrelRecognizerFileIOInterfaceImpl io{flash.str(), ram.str()};
};

TEST_F(FileIOTest, WritesReadsAndSizesFilesInTheirOwnFolder) {
    for (bool persistent : {true, false}) {
        FILE* file = io.open("model.bt2", "wb", persistent);
        ASSERT_NE(nullptr, file);
        uint32_t written = 0;
        EXPECT_TRUE(io.write(file, "abcdef", 6, written));
        EXPECT_EQ(6u, written);
        EXPECT_TRUE(io.close(file));
        EXPECT_EQ(6u, io.getSize("model.bt2", persistent));
        EXPECT_TRUE(io.exists("model.bt2", persistent));
        const std::string& folder = persistent ? flash.str() : ram.str();
        EXPECT_TRUE(std::filesystem::exists(folder + "/model.bt2"));

        file = io.open("model.bt2", "rb", persistent);
        ASSERT_NE(nullptr, file);
        char buffer[10] = {};
        uint32_t got = 0;
        EXPECT_FALSE(io.read(file, buffer, 10, got)); // fewer than asked
        EXPECT_EQ(6u, got);
        EXPECT_EQ("abcdef", std::string(buffer, got));
        EXPECT_TRUE(io.close(file));
    }
    EXPECT_TRUE(io.remove("model.bt2", false));
    EXPECT_FALSE(io.exists("model.bt2", false));
    EXPECT_TRUE(io.exists("model.bt2", true));
}

TEST_F(FileIOTest, ExistsOnAMissingFileLeavesNoFile) {
    EXPECT_FALSE(io.exists("missing.bt2", true));
    EXPECT_FALSE(std::filesystem::exists(flash / "missing.bt2"));
    EXPECT_EQ(0u, io.getSize("missing.bt2", true));
    EXPECT_FALSE(io.remove("missing.bt2", true));
}

TEST_F(FileIOTest, NamesThatCouldLeaveTheFolderAreRefused) {
    writeFile(flash / "inside", "x");
    const char* refused[] = {"../outside", "..", ".", "a/b", "/etc/passwd", "a\\b", "", "sub/../inside"};
    for (const char* name : refused) {
        SCOPED_TRACE(name);
        EXPECT_EQ(nullptr, io.open(name, "wb", true));
        EXPECT_FALSE(io.exists(name, true));
        EXPECT_FALSE(io.remove(name, true));
        EXPECT_FALSE(io.rename("inside", name, true));
        EXPECT_FALSE(io.deleteMatching(name, true));
        EXPECT_EQ(0u, io.getSize(name, true));
    }
    EXPECT_EQ(nullptr, io.open(nullptr, "rb", true));
    EXPECT_FALSE(std::filesystem::exists(flash.path().parent_path() / "outside"));
    EXPECT_TRUE(io.exists("inside", true));
}

TEST_F(FileIOTest, EncodedWordsBecomeSafeNamesAndComeBack) {
    const char* words[] = {"../up", "a/b", "op7 two", "50%", "a*b?c", "\xc3\xa9t\xc3\xa9"};
    for (const char* word : words) {
        SCOPED_TRACE(word);
        uint32_t size = 0;
        io.encodeName(nullptr, word, size);
        ASSERT_GT(size, 0u);
        std::vector<char> encoded(size);
        io.encodeName(encoded.data(), word, size);
        EXPECT_EQ(nullptr, std::strchr(encoded.data(), '/'));
        FILE* file = io.open(encoded.data(), "wb", false);
        ASSERT_NE(nullptr, file) << encoded.data();
        io.close(file);
        uint32_t decodedSize = 0;
        io.decodeName(nullptr, encoded.data(), decodedSize);
        std::vector<char> decoded(decodedSize);
        io.decodeName(decoded.data(), encoded.data(), decodedSize);
        EXPECT_STREQ(word, decoded.data());
    }
    uint32_t size = 0;
    io.encodeName(nullptr, "a/b", size);
    std::vector<char> encoded(size);
    io.encodeName(encoded.data(), "a/b", size);
    EXPECT_STREQ("a$Sb", encoded.data());
}

TEST_F(FileIOTest, RenameAndDeleteMatchingStayInOneLocation) {
    writeFile(flash / "op1_one.bt2", "1");
    writeFile(flash / "op1_two.bt2", "2");
    writeFile(flash / "op2_one.bt2", "3");
    writeFile(ram / "op1_one.bt2", "4");
    EXPECT_TRUE(io.rename("op2_one.bt2", "op3_one.bt2", true));
    EXPECT_TRUE(io.exists("op3_one.bt2", true));
    EXPECT_FALSE(io.rename("op2_one.bt2", "op4_one.bt2", true));
    EXPECT_TRUE(io.deleteMatching("op1_*.bt2", true));
    EXPECT_FALSE(io.exists("op1_one.bt2", true));
    EXPECT_FALSE(io.exists("op1_two.bt2", true));
    EXPECT_TRUE(io.exists("op3_one.bt2", true));
    EXPECT_TRUE(io.exists("op1_one.bt2", false));
    // Nothing matching is no failure.
    EXPECT_TRUE(io.deleteMatching("*.vq", true));
}

TEST(MultiMicSpDetFactory, WiredHeadsetGetsTheDetectorThatChangesNothing) {
    recogtest::AssertionCatcher asserts;
    Recognizer::VextrelMultiMicSpDetFactoryImpl wired([](bool* supported) {
        *supported = false;
        return true;
    });
    auto detector = wired.create();
    ASSERT_TRUE(detector);
    EXPECT_NE(nullptr, dynamic_cast<Recognizer::WiredMultiMicSpDetImpl*>(detector.get()));
    EXPECT_TRUE(detector->reset());
    EXPECT_TRUE(detector->start());
    const int16_t samples[4] = {};
    EXPECT_TRUE(detector->processFrame({samples, samples}, 256, 130, 7, 60.0f, 0.0f, nullptr, 11025));
    detector->setState(101, 9);
    EXPECT_FALSE(asserts.holds(L"FALSE"));

    Recognizer::VextrelMultiMicSpDetFactoryImpl unanswered([](bool*) { return false; });
    EXPECT_FALSE(unanswered.create());
    EXPECT_TRUE(asserts.holds(L"FALSE"));
    EXPECT_TRUE(asserts.holds(L"multiMiSpDetImpl"));
}

TEST(ConfigurationInterface, HandsOutTheHeldInterfacesAndTheTerminalsExtensions) {
    auto io = std::make_shared<VextrelRecognizerFileIOInterfaceImpl>("/tmp", "/tmp");
    auto events = std::make_shared<Recognizer::VextrelRecognizerEventInterfaceImpl>();
    Recognizer::VextrelRecognizerConfigurationInterfaceImpl config(io, nullptr, nullptr, events, nullptr);
    EXPECT_EQ(io, config.getFileIO());
    EXPECT_EQ(events, config.getEventInterface());
    EXPECT_FALSE(config.getAudioInput());
    // Without a module the terminal's defaults.
    EXPECT_STREQ("gsz", config.getGarbageModelExtension());
    EXPECT_STREQ("t", config.getTemplateExtensionSuffix());
    EXPECT_STREQ("", config.getPlatformText());
}

TEST(EventInterface, ForwardsToTheDiagnosticsLinkAndAnswersItsResult) {
    static std::vector<std::string> heard;
    CIA_SetEventListener(
        [](void*, uint16_t id, uint8_t tag, const char* text) {
            heard.push_back(std::to_string(id) + "/" + std::to_string(tag) + " " + text);
        },
        nullptr);
    Recognizer::VextrelRecognizerEventInterfaceImpl events;
    EXPECT_TRUE(events.reportEvent(0x0319, "%s|%s|%u|%d", "engine", "gain", 7u, -2));
    EXPECT_TRUE(events.reportEventLevel(0x0304, 3, "%d", 12));
    CIA_SetEventListener(nullptr, nullptr);
    EXPECT_TRUE(events.reportEvent(0x0319, "%s", "not heard")) << "the link is off: nothing to fail";
    EXPECT_EQ((std::vector<std::string>{"793/0 engine|gain|7|-2", "772/3 12"}), heard);

    // Without the link there is no uploader; capture before the link starts does nothing and succeeds.
    EXPECT_FALSE(events.addFileToUpload(0, 1, "/nonexistent"));
    const int16_t samples[130] = {};
    EXPECT_TRUE(events.sendAudioFrame(samples, 130, 0, 1, 0, 130));
    EXPECT_TRUE(events.sendTtsFrame(samples, 130, 0));
    SYSAUDIO_AUDIO_FEATURE_DATA frame;
    EXPECT_TRUE(events.sendPreprocessedFrame(frame));

    testsupport::TempDir dir;
    const std::string path = (dir.path() / "crc.bin").string();
    std::ofstream(path, std::ios::binary) << "123456789";
    EXPECT_EQ(0xFEE8, CIA_CalculateCRC(path.c_str())) << "CRC-16, polynomial 0x8005, from 0";
    EXPECT_TRUE(events.calculateFileCrc(path.c_str()));
    EXPECT_FALSE(events.calculateFileCrc("/nonexistent"));
}

TEST(ThreadPriorityHelper, RaisesOnlyALowerThreadAndRestoresIt) {
    DidaruzuDovodoro::OSIL::Event release(true, false);
    auto routine = [](void* event) -> uint32_t {
        static_cast<DidaruzuDovodoro::OSIL::Event*>(event)->waitForSingle(10000);
        return 5;
    };
    Recognizer::RecognizerThread* helper =
        Recognizer::RecognizerThread_create(routine, &release, "RECOG training helper", 0);
    Recognizer::RecognizerThread* raised =
        Recognizer::RecognizerThread_create(routine, &release, "RECOG frontend", 3);
    ASSERT_NE(nullptr, helper);
    ASSERT_NE(nullptr, raised);
    EXPECT_EQ(0, helper->getPriority());
    {
        Recognizer::RaiseThreadPriorityHelper raise(helper, 2);
        EXPECT_TRUE(raise.isRaised());
        EXPECT_EQ(2, helper->getPriority());
        Recognizer::RaiseThreadPriorityHelper unchanged(raised, 2);
        EXPECT_FALSE(unchanged.isRaised());
        Recognizer::RaiseThreadPriorityHelper none(nullptr, 2);
        EXPECT_FALSE(none.isRaised());
    }
    EXPECT_EQ(0, helper->getPriority());
    EXPECT_EQ(3, raised->getPriority());
    EXPECT_EQ("RECOG training helper", helper->getName());
    release.set();
    EXPECT_EQ(5u, helper->getExitCode());
    EXPECT_TRUE(Recognizer::RecognizerThread_stopAndDelete(helper));
    EXPECT_TRUE(Recognizer::RecognizerThread_stopAndDelete(raised));
}

} // namespace
