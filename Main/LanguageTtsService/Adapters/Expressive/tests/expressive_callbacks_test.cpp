// The Expressive engine's platform callbacks: data folder scan, resource streams, heap, locks.
#include "Main/LanguageTtsService/Adapters/Expressive/ExpressivePlatformCallbacks.h"
#include "Main/LanguageTtsService/tests/AdapterTestSupport.h"

#include <gtest/gtest.h>

#include "DidaruzuDovodoro/SystemInterfaceLayer/FileSystem.h"

#include <cstring>

using namespace DidaruzuDovodoro::Language::Expressive;
using adaptertest::CapturingLogger;
using adaptertest::VoiceModuleFolder;

namespace {

// Calls the platform callbacks directly, without an engine: a test fetches an interface table and
// then works through the functions in it. scan() fills the fixture's pointers from one module
// folder, and streams are then opened through the data class it returned. The data class is
// released in TearDown(), while a test that fetches a heap gives it back itself through
// releasePlatformInterfaces(). Streams for reading need such a heap; streams for writing open
// without one.
class CallbacksTest : public ::testing::Test {
protected:
    void file(const std::string& name, const std::string& content) {
        std::ofstream(folder.module / name) << content;
    }
    uint32_t scan() {
        // Kept in a variable because dirs holds a pointer into it for the length of the call.
        const std::wstring dir = folder.dataDirectory();
        const wchar_t* dirs[] = {dir.c_str()};
        return ve_data_GetInterface(1, dirs, &broker, &table, &handle, &dataClass);
    }
    void TearDown() override {
        if (dataClass)
            releaseEngineDataClass(dataClass);
    }
    std::vector<std::string> lookupNames() const {
        std::vector<std::string> out;
        for (auto* e = dataClass ? dataClass->files : nullptr; e; e = e->next)
            out.emplace_back(e->lookupName);
        return out;
    }

    VoiceModuleFolder folder;
    char* broker = nullptr;
    const VeDataInterface* table = nullptr;
    void* handle = nullptr;
    VeDataClass* dataClass = nullptr;
};

} // namespace

TEST_F(CallbacksTest, ScanListsDatFilesAndJoinsHeaderFiles) {
    file("a.dat", "A");
    file("Voice_En.dat", "voice data");
    file("x.hdr", "[x]");
    file("y.hdr", "[y]");
    // The endings are matched by exact case, a bare ending is no name, and a folder is passed over
    // even when its name fits.
    file("X.HDR", "no");
    file("x.Dat", "no");
    file(".dat", "no");
    std::filesystem::create_directory(folder.module / "dir.dat");
    ASSERT_EQ(scan(), VE_OK);
    // Sorting goes by the names on disk, where V comes before a; the lower-case form is made for
    // lookup only.
    EXPECT_EQ(lookupNames(), (std::vector<std::string>{"voice_en.dat", "a.dat"})); // name order
    ASSERT_NE(broker, nullptr);
    EXPECT_STREQ(broker, "[x][y]");
    EXPECT_EQ(dataClass->brokerText, broker);
    EXPECT_EQ(table, &dataInterface());

    void* stream = nullptr;
    ASSERT_EQ(table->open(dataClass, nullptr, "voice/en", "rb", &stream), VE_ERR_NO_MEMORY); // no heap
    void* heap = nullptr;
    const VeHeapInterface* heapTable = nullptr;
    ASSERT_EQ(ve_heap_GetInterface(nullptr, nullptr, &heapTable, &heap), VE_OK);
    ASSERT_EQ(table->open(dataClass, heap, "voice/en", "rb", &stream), VE_OK);
    char bytes[32] = {};
    // The result counts bytes, not elements: 16 elements of 2 bytes are asked for, the file ends
    // after 10 bytes, and 10 comes back instead of 5.
    EXPECT_EQ(table->read(bytes, 2, 16, stream), 10u);
    EXPECT_STREQ(bytes, "voice data");
    // An origin of 3 is not valid. The next offset, 0x80000000, is one past the largest signed
    // 32-bit value and gives a seek error instead.
    EXPECT_EQ(table->seek(stream, 3, 3, 1), VE_ERR_INVALID);
    EXPECT_EQ(table->seek(stream, 0x80000000u, 0, 1), VE_ERR_SEEK);
    EXPECT_EQ(table->seek(stream, 2, 0, 3), VE_OK);
    // Position 6 is just behind "voice ", so the next four bytes are "data".
    EXPECT_EQ(table->read(bytes, 1, 4, stream), 4u);
    EXPECT_EQ(std::string(bytes, 4), "data"); // offset 2 * factor 3
    EXPECT_EQ(table->checkSize(stream), VE_OK);
    EXPECT_EQ(table->close(stream), VE_OK);

    // Capitals do not survive the name conversion, so the spelling on disk finds nothing, and the
    // out pointer is set to null.
    EXPECT_EQ(table->open(dataClass, heap, "Voice_En", "rb", &stream), VE_ERR_NOT_FOUND);
    EXPECT_EQ(stream, nullptr);
    EXPECT_EQ(table->open(dataClass, heap, "a.dat", "rb", &stream), VE_ERR_NOT_FOUND); // not a resource name
    EXPECT_EQ(table->open(nullptr, heap, "voice/en", "rb", &stream), VE_ERR_INVALID);
    EXPECT_EQ(privateHeapBlockCount(heap), 0u); // built names were freed

    VeInstallInfo install{};
    install.heapHandle = heap;
    releasePlatformInterfaces(install);
    EXPECT_EQ(install.heapHandle, nullptr);
}

TEST_F(CallbacksTest, UnreadableHeaderStopsTheScanAndKeepsNothing) {
    file("a.dat", "A");
    file("z.hdr", "[z]");
    ::chmod((folder.module / "z.hdr").c_str(), 0);
    // A privileged user can read the file in spite of mode 0, and then the failure under test
    // cannot occur.
    if (::access((folder.module / "z.hdr").c_str(), R_OK) == 0)
        GTEST_SKIP() << "running with permission to read any file";
    EXPECT_EQ(scan(), VE_ERR_OPEN);
    // a.dat was readable and comes first by name, yet the scan hands out nothing at all: the
    // result is complete or absent.
    EXPECT_EQ(dataClass, nullptr);
    EXPECT_EQ(broker, nullptr);
}

TEST_F(CallbacksTest, WriteStreamsStayInTheScratchFolder) {
    ASSERT_EQ(scan(), VE_OK);
    void* stream = nullptr;
    ASSERT_EQ(table->open(dataClass, nullptr, "trace.bin", "wb", &stream), VE_OK);
    EXPECT_EQ(table->write("abc", 1, 3, stream), 3u);
    EXPECT_EQ(table->close(stream), VE_OK);
    const std::string scratch = DidaruzuDovodoro::OSIL::nativePath(engineScratchDirectory());
    EXPECT_TRUE(std::filesystem::exists(scratch + "trace.bin"));
    // An absolute path and a step to the parent folder are both refused with the open error.
    EXPECT_EQ(table->open(dataClass, nullptr, "/tmp/escape.bin", "wb", &stream), VE_ERR_OPEN);
    EXPECT_EQ(table->open(dataClass, nullptr, "../escape.bin", "wb", &stream), VE_ERR_OPEN);
    EXPECT_EQ(table->open(dataClass, nullptr, "", "wb", &stream), VE_OK);
    EXPECT_EQ(stream, nullptr);
}

TEST(ExpressiveCallbacks, HeapLocksAndLookupNames) {
    void* heap = nullptr;
    const VeHeapInterface* h = nullptr;
    ASSERT_EQ(ve_heap_GetInterface(nullptr, nullptr, &h, &heap), VE_OK);
    auto* zeroed = static_cast<unsigned char*>(h->allocZeroed(heap, 4, 8));
    ASSERT_NE(zeroed, nullptr);
    EXPECT_EQ(std::count(zeroed, zeroed + 32, 0), 32);
    // The product is 0x100010000; cut to 32 bits it would be 0x10000, a block far smaller than
    // asked for, so null is returned.
    EXPECT_EQ(h->allocZeroed(heap, 0x10000, 0x10001), nullptr); // 32-bit product overflows
    // zeroed must not be used after this. The block count stays at one until the call with a null
    // pointer below allocates a second block.
    void* moved = h->realloc(heap, zeroed, 4096);
    ASSERT_NE(moved, nullptr);
    void* fresh = h->realloc(heap, nullptr, 16);
    EXPECT_EQ(privateHeapBlockCount(heap), 2u);
    EXPECT_NE(h->free(heap, fresh), 0);
    EXPECT_EQ(privateHeapBlockCount(heap), 1u);
    VeInstallInfo install{};
    install.heapHandle = heap; // destroying the heap frees what the engine left
    releasePlatformInterfaces(install);

    const VeCritsecInterface* c = nullptr;
    void* zero = reinterpret_cast<void*>(1);
    ASSERT_EQ(ve_critsec_GetInterface(&c, &zero), VE_OK);
    EXPECT_EQ(zero, nullptr);
    EXPECT_EQ(c->enter(nullptr), VE_ERR_NULL_MUTEX);
    EXPECT_EQ(c->leave(nullptr), VE_ERR_NULL_MUTEX);
    EXPECT_EQ(c->create(nullptr, nullptr, nullptr), VE_ERR_INVALID);
    void* m = nullptr;
    ASSERT_EQ(c->create(nullptr, nullptr, &m), VE_OK);
    EXPECT_EQ(c->enter(m), VE_OK);
    EXPECT_EQ(c->enter(m), VE_OK); // re-entry by the owner
    EXPECT_EQ(c->leave(m), VE_OK);
    EXPECT_EQ(c->leave(m), VE_OK);
    EXPECT_EQ(c->destroy(m), VE_OK);

    EXPECT_EQ(resourceLookupName("voice/en"), "voice_en.dat");
    // Capitals and underscores in the request both turn into dashes; V, _ and E are the three
    // replaced here.
    EXPECT_EQ(resourceLookupName("Voice_En"), "-oice--n.dat");
    EXPECT_EQ(releaseEngineDataClass(nullptr), VE_ERR_NULL_CLASS);
    EXPECT_EQ(ve_data_GetInterface(0, nullptr, nullptr, nullptr, nullptr, nullptr), VE_ERR_INVALID);
}

TEST(ExpressiveCallbacks, LogCallbacksWriteThroughTheTarget) {
    struct Target : EngineLogTarget {
        std::shared_ptr<DidaruzuDovodoro::Logger> engineLogger() const override { return logger; }
        int engineLanguageIndex() const override { return language; }
        std::shared_ptr<CapturingLogger> logger = std::make_shared<CapturingLogger>();
        int language = 38;
    } target;
    const VeLogInterface* log = nullptr;
    void* handle = nullptr;
    // The target is passed by address, so it has to outlive the use of the handle.
    ASSERT_EQ(ve_log_GetInterface(&target, &log, &handle), VE_OK);
    const char* keys[] = {"k"};
    const char* values[] = {"v"};
    log->message(handle, 7, 1, keys, values);
    log->diagnostic(handle, -2, "hm");
    EXPECT_EQ(target.logger->lines(),
              (std::vector<std::wstring>{L"DEBUG TTS Message:  Message Id = 7",
                                         L"DEBUG          :  Key    = k", L"DEBUG          :  Value  = v",
                                         L"INFO TTS Diagnostic:  Level = -2 Message = hm"}));
    // The index is read again for a later message, so the change takes effect at once: with 24 the
    // key and value lines are left out.
    target.language = 24;
    target.logger->clear();
    log->message(handle, 8, 1, keys, values);
    EXPECT_EQ(target.logger->lines().size(), 1u);
}
