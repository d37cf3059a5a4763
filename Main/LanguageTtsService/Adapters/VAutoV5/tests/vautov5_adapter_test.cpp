// The VAutoV5 adapter over its stand-in engine, and the engine platform layer: data streams, voice
// tables, operating points, languages and number marking (the contract all adapters keep is in
// Main/LanguageTtsService/tests/adapter_contract_test.cpp).
#include "Main/LanguageTtsService/Adapters/VAutoV5/LanguageTtsServiceImplVAutoV5.h"
#include "Main/LanguageTtsService/tests/StandInFixture.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/Registry.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

using namespace DidaruzuDovodoro::Language;
using namespace ttstest;

namespace {

// Checks the adapter through the engine calls recorded during a test, its log lines and its
// results, and drives the data-stream table directly over real files. An adapter test calls
// setStandIn, builds an Adapter whose broker text sets language, voices and operating point, and
// then calls initialize. The platform test obtains its tables from the GetInterface functions and
// needs no adapter.
const std::string ENGINE_DIR = BRONTHEIM_SPEECH_ENGINE_DIR "/VAutoV5";

struct Adapter {
    std::shared_ptr<CapturingLogger> log = std::make_shared<CapturingLogger>();
    // Above the required 22050 bytes. Declared before tts, which refers to it, so it is destroyed
    // after the adapter.
    std::vector<unsigned char> buffer = std::vector<unsigned char>(44100);
    std::shared_ptr<RecordingListener> listener = std::make_shared<RecordingListener>();
    std::unique_ptr<LanguageTtsServiceImplVAutoV5> tts;
    std::string folder;

    explicit Adapter(const std::string& broker, bool withEngine = true) {
        // Numbers the folders so that each Adapter in this process gets its own.
        static int n = 0;
        folder = makeVoiceFolder(
            "vautov5_" + std::to_string(++n), ENGINE_DIR,
            withEngine ? std::vector<std::pair<std::string, std::string>>{{"vautov5.so", "vautov5.so"}}
                       : std::vector<std::pair<std::string, std::string>>{});
        // Both files are in place before the adapter is constructed and initialized.
        writeFile(folder + "voice.hdr", broker);
        writeFile(folder + "Eng_Voice.dat", "voice data");
        tts = std::make_unique<LanguageTtsServiceImplVAutoV5>(log, wide(folder), L"en_US_6", buffer);
        tts->registerListener(listener);
    }
    // Also runs after an initialize that threw, so terminate has to cope with a half-started
    // adapter.
    ~Adapter() {
        if (tts)
            tts->terminate();
    }
};

const std::string ONE_VOICE =
    "language=American English\ncode=10\nvoice=Samantha,Female\nop=bet2\ndata=eng/voice\n";
// Has no data line, unlike ONE_VOICE, so it names no data stream.
const std::string TWO_VOICES =
    "language=American English\ncode=10\nvoice=Samantha,Female\nvoice=Tom,Male\nop=bet2\n";

} // namespace

TEST(VAutoV5Adapter, EngineFindsItsDataStreamByKey) {
    setStandIn();
    Adapter a(ONE_VOICE);
    a.tts->initialize();
    EXPECT_TRUE(a.tts->say(L"pick 3 from slot 12", 7));
    // The key of "eng/voice" is "eng_voice.dat", which equals the lowered file name; the final 0
    // is the status of the open call.
    EXPECT_TRUE(calledWithPrefix("data.open eng/voice 0")); // Eng_Voice.dat
}

TEST(VAutoV5Adapter, ListenerStopIsLoggedOnce) {
    setStandIn();
    Adapter a(ONE_VOICE);
    a.tts->initialize();
    a.listener->answers = {0, 0xFFFF};
    // A prompt stopped by its listener still returns true, because speak treats the stop as a
    // normal end.
    EXPECT_TRUE(a.tts->say(L"a long enough prompt to need several buffers", 0));
    // Speed 6 is the step the adapter starts with. Exactly one line is expected although the
    // prompt is meant to span several buffers.
    EXPECT_EQ(a.log->countLines(L"sendBuffer failed, samp freq: 22050 speed: 6"), 1u);
}

TEST(VAutoV5Adapter, WithoutItsEngineASpeedIsOnlyAWarning) {
    setStandIn();
    Adapter a(ONE_VOICE, false);
    // The folder was built without the engine library, so starting fails and no voice becomes
    // active.
    EXPECT_THROW(a.tts->initialize(), tts_library_exception);
    a.tts->setSpeed(3); // no active instance
    EXPECT_TRUE(a.log->has(L"WARN No active TTS instance... cannot set speed"));
}

TEST(VAutoV5Adapter, UnreadableDataStreamFailsDataInterfaceNotFound) {
    setStandIn();
    Adapter a("language=American English\ncode=10\nvoice=Samantha,Female\ndata=Eng/Voice\n");
    EXPECT_THROW(a.tts->initialize(), tts_library_exception);
    // The capitals turn the key into "-ng_-oice.dat", which no file has. The status is recorded in
    // decimal, hence to_string.
    EXPECT_TRUE(calledWithPrefix("data.open Eng/Voice " + std::to_string(0x80000014u)));
}

TEST(VAutoV5Adapter, VoiceParameterTables) {
    setStandIn();
    Adapter a(TWO_VOICES);
    a.tts->initialize();
    a.tts->setSpeed(16);
    // The top step, 16, maps to the engine value 400.
    EXPECT_EQ(callCount("vauto_ttsSetParamList 3=400"), 1u);
    a.tts->setVolume(8);
    a.tts->setVolume(9);
    // Steps 8 and 9 both map to 70.
    EXPECT_EQ(callCount("vauto_ttsSetParamList 2=70"), 3u); // with the start-up volume 9
    a.tts->setPitch(9);                                     // female voice active
    EXPECT_EQ(callCount("vauto_ttsSetParamList 4=80"), 1u);
    // The pitch tables differ by gender: step 9 gives 80 for the female voice and 66 for the male
    // one.
    a.tts->setGender(TTS_GENDER_MALE);
    int gender = 0;
    a.tts->getGender(gender);
    EXPECT_EQ(gender, TTS_GENDER_MALE);
    a.tts->setPitch(9);
    EXPECT_EQ(callCount("vauto_ttsSetParamList 4=66"), 1u);
    a.tts->setSpeed(40); // outside the table: clamped, never looked up out of range
    // The second such call: 40 is clamped to 16, which was already sent once above.
    EXPECT_EQ(callCount("vauto_ttsSetParamList 3=400"), 2u);
    TTS_VOICE_PARAMS params;
    a.tts->getVoiceParams(params);
    // The stored speed is the clamped 16, not the requested 40.
    EXPECT_EQ(params, (TTS_VOICE_PARAMS{9, 16, 9}));
    EXPECT_TRUE(a.tts->isSpeakerChangeable());
}

TEST(VAutoV5Adapter, PitchOnlyForOperatingPointBet2) {
    setStandIn();
    Adapter a("language=American English\ncode=10\nvoice=Samantha,Female\nop=other\n");
    a.tts->initialize();
    EXPECT_FALSE(a.tts->isPitchChangeable());
    a.tts->setPitch(2);
    EXPECT_FALSE(calledWithPrefix("vauto_ttsSetParamList 4="));
    TTS_VOICE_PARAMS params;
    a.tts->getVoiceParams(params);
    // The refused pitch is neither sent nor stored, so the starting step 5 remains.
    EXPECT_EQ(params.pitch, 5);
    EXPECT_FALSE(a.tts->isSpeakerChangeable());
    a.tts->setGender(TTS_GENDER_MALE); // no male voice: nothing changes
    int gender = 0;
    a.tts->getGender(gender);
    EXPECT_EQ(gender, TTS_GENDER_FEMALE);
}

TEST(VAutoV5Adapter, LanguageAndLcidTable) {
    struct Case {
        std::string name;
        int code;
        int language;
        int lcid;
    };
    // Name and code have to agree: "Indian English" is language 26 with code 1025 but unknown with
    // code 10.
    const std::vector<Case> cases = {
        {"Indian English", 1025, 26, 0x409}, {"Canadian French", 51, 6, 0xc0c}, {"Finnish", 9, 9, 0x40b},
        {"Indian English", 10, -1, 1033},    {"Klingon", 99, -1, 1033},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        setStandIn();
        Adapter a("language=" + c.name + "\ncode=" + std::to_string(c.code) + "\nvoice=V,Female\n");
        a.tts->initialize();
        EXPECT_EQ(a.tts->getLanguage(true), c.language);
        EXPECT_EQ(a.tts->getLCID(false), c.lcid);
        // The fallback 1033 equals 0x409, the LCID of the first row, so the log line is what tells
        // an unknown language from a known one.
        if (c.language == -1) {
            EXPECT_TRUE(a.log->has(L"INFO Language unknown, cannot determine LCID"));
        }
        TTS_VOICE_PARAMS female, male;
        a.tts->getDefaultVoiceParams(female, male);
        // Language 9 has its own default male pitch step, 6; the other cases get 5.
        EXPECT_EQ(male.pitch, c.language == 9 ? 6 : 5);
    }
}

TEST(VAutoV5Adapter, SpeakNaturalNumberMarksNumbersInChinesePrompts) {
    setStandIn();
    // Written before the adapter starts, so that the setting is there when initialize runs.
    DidaruzuDovodoro::OSIL::writeRegistryString(DidaruzuDovodoro::OSIL::HKEY_LOCAL_MACHINE,
                                                L"Brontheim\\CONFIG_PARAMS\\DIAG_FILE", L"SpeakNaturalNumber",
                                                L"1");
    Adapter a("language=Chinese Mandarin\ncode=31\nvoice=V,Female\n");
    a.tts->initialize();
    ASSERT_TRUE(a.tts->speakNaturalNumber());
    const std::wstring esc(1, wchar_t(27));
    // "12" and "3.5" are wrapped, the decimal point staying inside its token, while the single
    // digit 7 is left bare.
    EXPECT_EQ(a.tts->applySpeakNaturalNumber(L"Pick 12 of 3.5 and 7"),
              L"Pick " + esc + L"\\tn=number\\12" + esc + L"\\tn=normal\\ of " + esc + L"\\tn=number\\3.5" +
                  esc + L"\\tn=normal\\ and 7");
    EXPECT_TRUE(a.tts->say(L"Pick 12", 0));
    // Shows that say applies the marking itself before the text reaches the engine.
    EXPECT_TRUE(calledWithPrefix("vauto_ttsProcessText2Speech Pick \x1b\\tn=number\\12"));
    // Removed again so that the setting does not carry over into other tests.
    DidaruzuDovodoro::OSIL::deleteRegistryValue(DidaruzuDovodoro::OSIL::HKEY_LOCAL_MACHINE,
                                                L"Brontheim\\CONFIG_PARAMS\\DIAG_FILE",
                                                L"SpeakNaturalNumber");
}

// The data-stream table as the engine sees it.
TEST(VAutoV5PlatformLayer, DataFilesBrokerTextAndStreams) {
    using namespace DidaruzuDovodoro::Language::VAutoV5;
    const std::string folder = makeFolder("vautov5_platform");
    writeFile(folder + "a.hdr", "AAA");
    writeFile(folder + "b.hdr", "BB");
    writeFile(folder + "Eng_Voice.dat", "0123456789");
    // "x.dat" has the minimum length of five characters; "y.da" below is too short and has the
    // wrong suffix.
    writeFile(folder + "x.dat", "5");
    writeFile(folder + "y.da", "4");
    const std::wstring folders[1] = {wide(folder)};
    const char* broker = nullptr;
    const VAUTO_DATA_INTERFACE* table = nullptr;
    // Starts non-null so that the check below proves the call cleared it.
    void* handle = reinterpret_cast<void*>(1);
    void* dataClass = nullptr;
    ASSERT_EQ(vautov5_data_GetInterface(1, folders, &broker, &table, &handle, &dataClass, nullptr), 0u);
    const std::string text = broker;
    EXPECT_TRUE(text == "AAABB" || text == "BBAAA") << text; // listing order
    EXPECT_EQ(handle, nullptr);

    void* heap = nullptr;
    const VAUTO_HEAP_INTERFACE* heapTable = nullptr;
    ASSERT_EQ(vautov5_heap_GetInterface(nullptr, nullptr, &heapTable, &heap), 0u);

    void* file = nullptr;
    EXPECT_EQ(table->open(dataClass, heap, "eng/voice", "rb", &file), 0u);
    char bytes[4] = {};
    // Moves 3 bytes forward from the start, so the next three bytes read are "345".
    EXPECT_EQ(table->seek(file, 3, 0, 1), 0u);
    EXPECT_EQ(table->read(bytes, 1, 3, file), 3u);
    EXPECT_EQ(std::string(bytes, 3), "345");
    // Origin 3 is not one of 0, 1 and 2 and gives the argument error; the offset on the next line
    // exceeds 0x7FFFFFFF and gives the seek error.
    EXPECT_EQ(table->seek(file, 1, 3, 1), 0x80000007u);
    EXPECT_EQ(table->seek(file, 0x80000000u, 0, 1), 0x80000104u);
    EXPECT_EQ(table->handleTest(file), 0u);
    EXPECT_EQ(table->close(file), 0u);
    EXPECT_EQ(table->open(dataClass, heap, "Eng/Voice", "rb", &file), 0x80000014u);
    EXPECT_EQ(table->open(dataClass, heap, "x", "rb", &file), 0u);
    table->close(file);
    EXPECT_EQ(table->open(dataClass, heap, "y", "rb", &file), 0x80000014u);
    // A dot in a read name is refused before any lookup, so even the exact file name cannot be
    // opened.
    EXPECT_EQ(table->open(dataClass, heap, "Eng_Voice.dat", "rb", &file), 0x80000003u);
    EXPECT_EQ(table->open(nullptr, heap, "x", "rb", &file), 0x80000007u);
    EXPECT_EQ(heapBlockCount(heap), 0u); // the key buffers went back to the heap

    // Writes stay inside the voice module folder.
    EXPECT_EQ(table->open(dataClass, heap, "cache/out.bin", "wb", &file), 0x80000003u); // no such subfolder
    EXPECT_EQ(table->open(dataClass, heap, "out.bin", "wb", &file), 0u);
    // Two items of 2 bytes return 4, since the table counts bytes.
    EXPECT_EQ(table->write("abcd", 2, 2, file), 4u);
    table->close(file);
    EXPECT_EQ(readFile(folder + "out.bin"), "abcd");
    EXPECT_EQ(table->open(dataClass, heap, "../escape.bin", "wb", &file), 0x80000003u);
    EXPECT_EQ(table->open(dataClass, heap, "/tmp/escape.bin", "wb", &file), 0x80000003u);
    // Backslashes separate parts too, so the ".." parts are recognised and the name is refused.
    EXPECT_EQ(table->open(dataClass, heap, "a\\..\\..\\escape.bin", "wb", &file), 0x80000003u);
    // A non-null start value shows that opening an empty name really writes null.
    file = reinterpret_cast<void*>(5);
    EXPECT_EQ(table->open(dataClass, heap, "", "wb", &file), 0u);
    EXPECT_EQ(file, nullptr);

    // A write to a full device stops short and reports 0.
    const int full = ::open("/dev/full", O_WRONLY);
    ASSERT_GE(full, 0);
    // Linux refuses writes to this device for lack of space. The handle is built as toHandle does
    // it, descriptor plus 1.
    EXPECT_EQ(table->write("0123456789012345678901234567890123456789", 4, 10,
                           reinterpret_cast<void*>(static_cast<intptr_t>(full) + 1)),
              0u);
    ::close(full);

    void* block = heapTable->allocate(heap, 10);
    block = heapTable->reallocate(heap, block, 1000);
    heapTable->allocateZeroed(heap, 4, 4);
    // Growing a block replaces its entry instead of adding one, so the grown block and the zeroed
    // one make two.
    EXPECT_EQ(heapBlockCount(heap), 2u);
    destroyHeap(heap); // frees both
    releaseDataClass(dataClass);
    // Capitals become '-' and the slash becomes '_', one character for one.
    EXPECT_EQ(dataFileKey("Eng/Voice"), "-ng_-oice.dat");
}
