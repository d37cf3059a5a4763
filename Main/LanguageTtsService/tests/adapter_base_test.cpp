// The adapter base and the Null adapter: substitution file, buffer delivery answers, registry
// import confined to the engine's keys, diagnostic capture, the tone prompt.
#include "DidaruzuDovodoro/SystemInterfaceLayer/Registry.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "Main/LanguageTtsService/LanguageTtsServiceImplNull.h"
#include "Main/LanguageTtsService/VoiceModuleRegImport.h"
#include "Main/LanguageTtsService/tests/TtsTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace DidaruzuDovodoro::Language;
using namespace DidaruzuDovodoro::OSIL;
using namespace ttstest;
using Events = std::vector<std::string>;

namespace {

// The Null adapter with the base's protected helpers opened for the tests.
class TestAdapter : public LanguageTtsServiceImplNull {
public:
    using LanguageTtsServiceImplBase::closeDiagAudioFile;
    using LanguageTtsServiceImplBase::importVoiceModuleReg;
    using LanguageTtsServiceImplBase::openDiagAudioFile;
    using LanguageTtsServiceImplBase::writeDiagAudio;
    using LanguageTtsServiceImplNull::LanguageTtsServiceImplNull;
};

std::wstring wide(const std::string& text) {
    return widen(text);
}

// A missing key or value leaves the result as constructed. The check for the skipped over-long
// line relies on that, expecting the type REG_NONE.
RegValue readValue(RegKey hive, const std::wstring& key, const std::wstring& name) {
    RegValue value;
    RegKey opened;
    if (regOpenKey(hive, key, opened) == 0) {
        regQueryValue(opened, name, value);
        regCloseKey(opened);
    }
    return value;
}

// Appends one UTF-16 terminator, two zero bytes, as registry strings carry it: L"a" becomes 61 00
// 00 00.
std::string utf16z(const std::wstring& text) {
    return toUtf16LEBytes(text) + std::string(2, '\0');
}

} // namespace

// Single and double quotes flip one common "quoted" state and are dropped; a bar splits only while
// the state is off. In the last case three quotes leave it on, so the final bar stays in the text
// as "quoted|". In "it's|x" the lone apostrophe likewise turns the bar into text. Missing fields
// come out empty and a fourth field is ignored.
TEST(PhoneticSubstitutions, LinesSplitOnBarsWithToggledQuotes) {
    const struct {
        const wchar_t* line;
        PhoneticSubstitution expected;
    } cases[] = {
        {L"word|w'er'd|x|extra", {L"word", L"werd", L"x"}},
        {L"a", {L"a", L"", L""}},
        {L"\"a|b\"|c|d", {L"a|b", L"c", L"d"}},
        {L"it's|x", {L"its|x", L"", L""}},
        {L"back\\slash|\"q'uoted\"|", {L"back\\slash", L"quoted|", L""}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parsePhoneticSubstitutionLine(c.line), c.expected) << narrow(c.line);
}

// The file mixes both line ends, holds an empty line and has no line end after its last entry;
// three entries must result.
TEST(PhoneticSubstitutions, FileIsReadAtConstructionSkippingEmptyLines) {
    const std::string folder = makeFolder("fil");
    writeFile(folder + "Brontheim.fil", "word|w'er'd|x|extra\r\n\r\nsmørrebrød|smor|y\nlast|l");
    TestAdapter adapter(nullptr, wide(folder));
    EXPECT_EQ(adapter.getTtsPhoneticSubstitutionList(),
              (std::vector<PhoneticSubstitution>{
                  {L"word", L"werd", L"x"}, {L"smørrebrød", L"smor", L"y"}, {L"last", L"l", L""}}));

    TestAdapter none(nullptr, wide(makeFolder("nofil")));
    EXPECT_TRUE(none.getTtsPhoneticSubstitutionList().empty());

    // A folder of that name exists but cannot be read as a file. Unlike a missing file, which just
    // gives an empty list, this makes the constructor throw.
    const std::string unreadable = makeFolder("badfil");
    std::filesystem::create_directory(unreadable + "Brontheim.fil");
    EXPECT_THROW(TestAdapter(nullptr, wide(unreadable)), std::runtime_error);
}

// Every listener gets the buffer even after an earlier one has refused it, and the first non-zero
// answer then sets the result. For answers {7, 0xFFFF} the log names error code 7, not the abort
// that 0xFFFF alone would give. With no listener the buffer counts as accepted.
TEST(SendBuffer, FirstNonZeroAnswerDecidesAfterEveryListenerHasTheBuffer) {
    const struct {
        std::vector<uint16_t> answers;
        bool result;
        const wchar_t* logLine;
    } cases[] = {
        {{}, true, nullptr},
        {{0, 0}, true, nullptr},
        {{0, 0xFFFF}, false, L"INFO TTS speech aborted"},
        {{7, 0xFFFF}, false, L"INFO TTS sendBuffer got error code: 7"},
    };
    const unsigned char pcm[4] = {1, 2, 3, 4};
    for (const auto& c : cases) {
        auto logger = std::make_shared<CapturingLogger>();
        TestAdapter adapter(logger, L"/none/");
        std::vector<std::shared_ptr<RecordingListener>> listeners;
        for (uint16_t answer : c.answers) {
            listeners.push_back(std::make_shared<RecordingListener>());
            listeners.back()->answers = {answer};
            adapter.registerListener(listeners.back());
        }
        EXPECT_EQ(adapter.sendBuffer(pcm, sizeof pcm, 11025), c.result);
        for (const auto& l : listeners)
            EXPECT_EQ(l->events(), Events{"buffer:4:11025"});
        // An accepted buffer must log nothing at all, so the other branch checks for an empty log
        // and not for the lack of one line.
        if (c.logLine)
            EXPECT_TRUE(logger->has(c.logLine));
        else
            EXPECT_TRUE(logger->lines().empty());
    }
}

TEST(VoiceModuleReg, ImportWritesOwnKeysOnlyWithTheFileTypes) {
    const std::string folder = makeFolder("reg");
    const std::string longLine = "\"Long\"=\"" + std::string(2100, 'x') + "\"\r\n";
    writeFile(folder + "VoiceModule.reg",
              "REGEDIT4\r\n"
              "; comment\r\n"
              "\"Orphan\"=\"before any key\"\r\n"
              "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Engine\\TTS_CE]\r\n"
              "@=\"default  \"\r\n"
              "\"Count\"=dword:0000001f\r\n"
              "\"Blob\"=hex:01,ff,10\r\n"
              "\"List\"=multi_sz:\"a\",\"b\"\r\n"
              "\"Text\"=\"not dword:5\"\r\n" +
                  longLine +
                  "\"Kind\"=dword:2\r\n"
                  "[HKEY_LOCAL_MACHINE\\Software\\BrontheimVoice\\CONFIG_PARAMS\\DCM_CFG]\r\n"
                  "\"LoggingThreshold\"=\"DEBUG\"\r\n"
                  "[HKEY_CLASSES_ROOT\\CLSID\\{1234}]\r\n"
                  "\"Server\"=\"engine\"\r\n"
                  "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Engine\\TTS_CE\\Voice]\r\n"
                  "\"Last\"=\"no line end\"");
    // An existing value of another type takes the type the file gives.
    RegKey key;
    // Kind starts as a string, while the file gives it as dword:2; the check further down expects
    // REG_DWORD, so the import must replace the type along with the data.
    ASSERT_EQ(regCreateKey(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Engine\\TTS_CE", key), 0u);
    regSetString(key, L"Kind", L"text");
    regCloseKey(key);

    auto logger = std::make_shared<CapturingLogger>();
    TestAdapter adapter(logger, wide(folder));
    // The scopes are in lower case while the file has mixed case, so keys must match without
    // regard to case. A scope also covers its subkeys: the Voice key below TTS_CE is imported
    // though it is not listed.
    adapter.importVoiceModuleReg(
        {{HKEY_LOCAL_MACHINE, L"software\\engine\\tts_ce"}, {HKEY_CLASSES_ROOT, L"CLSID\\{1234}"}});

    const std::wstring k = L"SOFTWARE\\Engine\\TTS_CE";
    // "@" stands for the key's default value, which is read under the empty name. The two spaces
    // at the end of the text are trimmed.
    EXPECT_EQ(readValue(HKEY_LOCAL_MACHINE, k, L"").data, utf16z(L"default"));
    const RegValue count = readValue(HKEY_LOCAL_MACHINE, k, L"Count");
    EXPECT_EQ(count.type, REG_DWORD);
    // 0x1f is stored with its low byte first. The explicit length of 4 is needed because the
    // literal contains zero bytes, where a plain conversion would stop.
    EXPECT_EQ(count.data, std::string("\x1f\0\0\0", 4));
    EXPECT_EQ(readValue(HKEY_LOCAL_MACHINE, k, L"Blob").data, std::string("\x01\xff\x10", 3));
    const RegValue list = readValue(HKEY_LOCAL_MACHINE, k, L"List");
    EXPECT_EQ(list.type, REG_MULTI_SZ);
    // Each entry of the list has its own terminator, and one more closes the list.
    EXPECT_EQ(list.data, utf16z(L"a") + utf16z(L"b") + std::string(2, '\0'));
    // The type marker counts only outside the quotes, so this stays a string and does not turn
    // into the number 5.
    EXPECT_EQ(readValue(HKEY_LOCAL_MACHINE, k, L"Text").data, utf16z(L"not dword:5"));
    EXPECT_EQ(readValue(HKEY_LOCAL_MACHINE, k, L"Kind").type, REG_DWORD);
    EXPECT_EQ(readValue(HKEY_LOCAL_MACHINE, k, L"Long").type, REG_NONE) << "an over-long line is skipped";
    EXPECT_EQ(readValue(HKEY_CLASSES_ROOT, L"CLSID\\{1234}", L"Server").data, utf16z(L"engine"));
    EXPECT_EQ(readValue(HKEY_LOCAL_MACHINE, k + L"\\Voice", L"Last").data, utf16z(L"no line end"));

    // A key outside the scopes is skipped with one log line, and the import goes on: the CLSID and
    // Voice keys follow it in the file and are written.
    EXPECT_FALSE(registryKeyExists(HKEY_LOCAL_MACHINE, L"Software\\BrontheimVoice\\CONFIG_PARAMS\\DCM_CFG"));
    EXPECT_EQ(logger->countLines(L"refusing key outside the engine's own keys"), 1u);
}

// A foreign hive ends the whole import, where a key merely outside the scopes is passed over. Only
// A is written, hence the count of 1; C is lost although its key is an allowed one.
TEST(VoiceModuleReg, ForeignHiveEndsTheImportAndMissingFileIsNoError) {
    const std::vector<RegistryKeyScope> own = {{HKEY_CURRENT_USER, L"Software\\Engine2"}};
    const RegImportResult result = importRegText("[HKEY_CURRENT_USER\\Software\\Engine2]\n\"A\"=\"1\"\n"
                                                 "[HKEY_USERS\\.DEFAULT\\Software\\Engine2]\n\"B\"=\"2\"\n"
                                                 "[HKEY_CURRENT_USER\\Software\\Engine2]\n\"C\"=\"3\"\n",
                                                 own);
    EXPECT_TRUE(result.stoppedAtForeignHive);
    EXPECT_EQ(result.valuesWritten, 1u);
    EXPECT_TRUE(registryValueExists(HKEY_CURRENT_USER, L"Software\\Engine2", L"A"));
    EXPECT_FALSE(registryValueExists(HKEY_CURRENT_USER, L"Software\\Engine2", L"C"));
    // A scope matches whole key names: Engine20 begins with Engine2 but is not below it.
    EXPECT_FALSE(isOwnRegistryKey(HKEY_CURRENT_USER, L"Software\\Engine20", own));

    auto logger = std::make_shared<CapturingLogger>();
    TestAdapter adapter(logger, wide(makeFolder("noreg")));
    EXPECT_NO_THROW(adapter.importVoiceModuleReg(own));
    EXPECT_TRUE(logger->has(L"INFO Failed to open VoiceModule.reg, not writing TTS registry entries"));
}

TEST(DiagnosticCapture, FilesUpToTheConfiguredCountInTheLogFolder) {
    const std::wstring key = L"Brontheim\\CONFIG_PARAMS\\DIAG_FILE";
    const std::string logFolder = dataRoot() + "Log/";
    // Each run removes the log folder and builds a new adapter, so files of an earlier setting
    // cannot satisfy a later check. Three prompts are one more than the limit of 2 used below,
    // which shows that the limit holds.
    auto captureThreePrompts = [&](std::shared_ptr<CapturingLogger> logger) {
        std::filesystem::remove_all(logFolder);
        TestAdapter adapter(logger, L"/none/");
        const unsigned char pcm[6] = {1, 2, 3, 4, 5, 6};
        for (int prompt = 0; prompt < 3; ++prompt) {
            adapter.openDiagAudioFile();
            adapter.writeDiagAudio(pcm, sizeof pcm);
            adapter.closeDiagAudioFile();
        }
    };

    deleteRegistryKeyTree(HKEY_LOCAL_MACHINE, key.c_str());
    captureThreePrompts(nullptr);
    EXPECT_FALSE(std::filesystem::exists(logFolder + "audiofile_1.raw")) << "off unless configured";

    writeRegistryString(HKEY_LOCAL_MACHINE, key.c_str(), L"MaxNumberOfAudioFiles", L"2");
    auto logger = std::make_shared<CapturingLogger>();
    captureThreePrompts(logger);
    // The file holds the bare bytes of its own prompt, with no header and nothing from the prompts
    // after it.
    EXPECT_EQ(readFile(logFolder + "audiofile_1.raw"), std::string("\1\2\3\4\5\6"));
    EXPECT_TRUE(std::filesystem::exists(logFolder + "audiofile_2.raw"));
    EXPECT_FALSE(std::filesystem::exists(logFolder + "audiofile_3.raw"));
    EXPECT_TRUE(logger->has(L"INFO System will generate 2 raw audio files"));

    // A count above the maximum is cut to 300 and the log line says so; capture stays on.
    writeRegistryString(HKEY_LOCAL_MACHINE, key.c_str(), L"MaxNumberOfAudioFiles", L"999");
    logger = std::make_shared<CapturingLogger>();
    captureThreePrompts(logger);
    EXPECT_TRUE(logger->has(L"INFO System will generate 300 raw audio files (max value is 300)"));
    EXPECT_TRUE(std::filesystem::exists(logFolder + "audiofile_3.raw"));

    // These two switch capture off. 12345 is not cut to 300 as 999 is.
    for (const wchar_t* off : {L"12345", L"two"}) {
        writeRegistryString(HKEY_LOCAL_MACHINE, key.c_str(), L"MaxNumberOfAudioFiles", off);
        captureThreePrompts(nullptr);
        EXPECT_FALSE(std::filesystem::exists(logFolder + "audiofile_1.raw")) << narrow(off);
    }
    // The string value has to go first, so that the DWORD is the only setting. 0x32 is also the
    // character code of "2", so reading the data without checking its type would look like a count
    // of 2.
    deleteRegistryKeyTree(HKEY_LOCAL_MACHINE, key.c_str());
    writeRegistryDword(HKEY_LOCAL_MACHINE, key.c_str(), L"MaxNumberOfAudioFiles", 0x32);
    captureThreePrompts(nullptr);
    EXPECT_FALSE(std::filesystem::exists(logFolder + "audiofile_1.raw")) << "a DWORD value leaves it off";
    // The registry is shared by the tests of this process, so capture is switched off again for
    // those that follow.
    deleteRegistryKeyTree(HKEY_LOCAL_MACHINE, key.c_str());
}

// A sine rises through zero once per period, so 440 Hz for 0.6 s gives 440 * 0.6 = 264 crossings.
// The start at 0 has no negative sample before it and is not counted, which is why the check
// allows one either way.
TEST(NullAdapter, ToneIsSixTenthsOfASecondAt440Hz) {
    const int16_t* tone = LanguageTtsServiceImplNull::tone();
    const std::size_t n = LanguageTtsServiceImplNull::TONE_SAMPLES;
    EXPECT_EQ(tone[0], 0);
    EXPECT_EQ(tone[n - 1], 0);
    int peak = 0;
    int upCrossings = 0;
    for (std::size_t i = 0; i < n; ++i) {
        peak = std::max(peak, std::abs(static_cast<int>(tone[i])));
        if (i > 0 && tone[i - 1] < 0 && tone[i] >= 0)
            ++upCrossings;
    }
    EXPECT_NEAR(peak, 22670, 5);
    EXPECT_NEAR(upCrossings, 264, 1);
}

// The tone is one buffer of 13230 bytes: 0.6 s * 11025 Hz = 6615 samples of two bytes. A refusal
// changes only the last event and the return value; the end marker still comes before the abort.
TEST(NullAdapter, PromptSequencesForAcceptedAndRefusedTone) {
    TestAdapter adapter(nullptr, L"/none/");
    EXPECT_TRUE(adapter.say(L"nobody listens", 0));

    auto listener = std::make_shared<RecordingListener>();
    adapter.registerListener(listener);
    EXPECT_TRUE(adapter.say(L"hi", 256));
    EXPECT_EQ(listener->events(),
              (Events{"started:hi:256", "first", "buffer:13230:11025", "end", "completed"}));

    auto refusing = std::make_shared<RecordingListener>();
    refusing->answers = {0xFFFF};
    TestAdapter other(nullptr, L"/none/");
    other.registerListener(refusing);
    EXPECT_FALSE(other.say(L"no", 0));
    EXPECT_EQ(refusing->events(), (Events{"started:no:0", "first", "buffer:13230:11025", "end", "aborted"}));
}

TEST(NullAdapter, ConstantAnswersLanguageAndPauseMarkup) {
    auto logger = std::make_shared<CapturingLogger>();
    TestAdapter adapter(logger, L"/none/");
    EXPECT_EQ(adapter.getLCID(false), 1033);
    EXPECT_TRUE(logger->lines().empty());
    // The flag asks for the log line; the call with false above left the log empty.
    EXPECT_EQ(adapter.getLanguage(true), 0);
    EXPECT_TRUE(logger->has(L"INFO Language is Null"));
    EXPECT_THROW(adapter.say(L"x", 0, nullptr), std::runtime_error);

    wchar_t buffer[16];
    // A pause of 5 becomes "p500". The markup has 7 characters, so a buffer of 7 lacks room for
    // the terminator; the call then returns 0 and leaves an empty string, not a cut one.
    EXPECT_EQ(adapter.getLongPauseString(buffer, 16, 5), 7);
    EXPECT_EQ(std::wstring(buffer), std::wstring(L" \x1bp500,"));
    EXPECT_EQ(adapter.getLongPauseString(buffer, 7, 5), 0) << "no room for the terminator";
    EXPECT_EQ(buffer[0], L'\0');

    TTS_VOICE_PARAMS female, male;
    adapter.getDefaultVoiceParams(female, male);
    EXPECT_EQ(female, (TTS_VOICE_PARAMS{9, 6, 5}));
    EXPECT_EQ(male, (TTS_VOICE_PARAMS{9, 6, 2}));
    int gender = 0;
    // The Null adapter ignores the new gender, so 1 is still read back.
    adapter.setGender(2);
    adapter.getGender(gender);
    EXPECT_EQ(gender, 1);
}
