// SYSPARAM_: the four tables, one table of cases per typed read (unset, in range, out of range,
// malformed), reporting, lists, writes into the diagnostics source and the device-specific
// registry value.
#include "lib_vextrel/CONFIG/SYSPARAM.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/RegistryStore.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "lib_vextrel/CONFIG/CONFIG.h"
#include "lib_vextrel/CONFIG/SysParamTables.h"
#include "lib_vextrel/CONFIG/tests/ConfigTestSupport.h"
#include "testing/support/TempRegistry.h"
#include "testing/support/TestDataRoot.h"

#include <gtest/gtest.h>

#include <fmt/xchar.h>

#include <cfloat>
#include <climits>
#include <cstring>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace {

using configtest::ConfigTest;
using namespace Vextrel::SysParam;

// Table names and reported texts are narrow while the configuration manager and the captured log
// lines use wide text, so the tests convert here before they store or compare.
std::wstring wide(const char* text) {
    return DidaruzuDovodoro::OSIL::widen(text);
}

// The values the reads report, for the whole process, each as "id=0x0705 name|value".
class HeardReports {
public:
    // The order matters: hear dereferences s_self, so the pointer has to be set before the
    // reporter is installed and a report can arrive.
    HeardReports() {
        s_self = this;
        SYSPARAM_setValueReporter(&REPORTER);
    }
    // The body runs before the members are destroyed, so reports are stopped while the mutex and
    // the vector still exist.
    ~HeardReports() { SYSPARAM_setValueReporter(nullptr); }
    // Returns a copy made under the lock, so a caller can walk the texts while further reports are
    // added.
    std::vector<std::wstring> texts() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_texts;
    }
    void clear() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_texts.clear();
    }

private:
    // Static because the reporter holds plain function pointers; the object is reached through
    // s_self. The id is padded to four hex digits, so SYSPARAM_EVENT_BOOL appears as id=0x0705,
    // which the fragments in the tests rely on.
    template <class Value> static void hear(uint16_t id, const char* name, Value value) {
        std::lock_guard<std::mutex> lock(s_self->m_mutex);
        s_self->m_texts.push_back(fmt::format(L"id=0x{:04x} {}|{}", id, wide(name), value));
    }
    // Widens the value first, since hear formats into wide text; the call then uses hear with a
    // std::wstring.
    static void hearText(uint16_t id, const char* name, const char* value) { hear(id, name, wide(value)); }
    // Holds one listener for the process: constructing a second one would redirect the reports to
    // it.
    static inline HeardReports* s_self = nullptr;
    // Has static storage because the library is handed its address and the reporter must outlive
    // its use. The initialisers follow the member order number, real, text.
    static constexpr SYSPARAM_VALUE_REPORTER REPORTER{&hear<int>, &hear<double>, &hearText};

    // Mutable so that the const method texts can lock it.
    mutable std::mutex m_mutex;
    std::vector<std::wstring> m_texts;
};

// Built before main runs and kept for the whole process, so texts pile up across tests until clear
// is called.
HeardReports g_reports;

// Objects in one source file are initialised in the order of their definition, so processDataRoot
// has run before g_registry below is constructed.
const auto& g_root = testsupport::processDataRoot();
// The configuration and the device-specific key share this registry for the whole process.
testsupport::TempRegistry g_registry("sysparam-registry");

// Uses no fixture, as it looks at the compiled-in tables and never at the configuration. The
// literals are deliberate duplicates of the enumerations: adding, removing or moving a parameter
// has to be repeated here.
TEST(SysParamTables, CountsNamesDefaultsAndRanges) {
    EXPECT_EQ(110u, SysParamBool::COUNT);
    EXPECT_EQ(135u, SysParamInt::COUNT);
    EXPECT_EQ(133u, SysParamFloat::COUNT);
    EXPECT_EQ(86u, SysParamString::COUNT);
    EXPECT_EQ(464u, size_t(SysParamBool::COUNT) + size_t(SysParamInt::COUNT) + size_t(SysParamFloat::COUNT) +
                        size_t(SysParamString::COUNT));

    // One set for the four tables, so a name used once among the integers and once among the
    // strings is caught as well as a repeat within one table.
    std::set<std::string> names;
    size_t entries = 0;
    // ASSERT_NE leaves just the lambda, which keeps a null name away from name[0] and the set
    // while the loop goes on to the next row. A null row is not counted in entries.
    const auto add = [&](const char* name) {
        ASSERT_NE(nullptr, name);
        EXPECT_NE('\0', name[0]);
        names.insert(name);
        ++entries;
    };
    for (const auto& e : g_boolParams) {
        add(e.name);
        EXPECT_TRUE(e.defaultValue == 0 || e.defaultValue == 1) << e.name;
    }
    for (const auto& e : g_intParams) {
        add(e.name);
        // Checks that the bounds are not swapped; whether the default lies between them is not
        // tested here.
        EXPECT_LE(e.minimum, e.maximum) << e.name;
    }
    for (const auto& e : g_floatParams) {
        add(e.name);
        EXPECT_LE(e.minimum, e.maximum) << e.name;
    }
    for (const auto& e : g_stringParams) {
        add(e.name);
        ASSERT_NE(nullptr, e.defaultValue) << e.name;
    }
    // A repeated name raises entries but not the size of the set, so the two differ by the number
    // of repeats.
    EXPECT_EQ(entries, names.size()) << "names are unique";

    // The indices other families read by name.
    EXPECT_EQ(11u, SysParamInt::AUDIO_FILTER_SELECT);
    // Literal numbers pin these enumerators: a parameter inserted ahead of one of them shifts it
    // and fails here, even if the table was shifted along with it.
    EXPECT_EQ(12u, SysParamBool::Cia_System_IncludeFunctionalityEnable);
    EXPECT_EQ(85u, SysParamBool::System_ErrorHandle_SysthreadSnapshotEnable);
    EXPECT_EQ(67u, SysParamBool::TrainEnrollmentAudibleOnly);
    EXPECT_EQ(83u, SysParamBool::GreyFalcon_System_BypassRecognizerEnable);
    EXPECT_EQ(109u, SysParamInt::GreyFalcon_OperLoad_LoadingModelsNoticeInterval);
    EXPECT_EQ(47u, SysParamString::GreyFalcon_User_SpokenLanguage);

    // Indices are written as numbers so that the rows are checked independently of the
    // enumerators. The sample includes the first and the last row, so a row inserted or lost
    // anywhere moves the one expected at 109.
    const struct {
        uint32_t index;
        const char* name;
        int value;
    } bools[] = {
        {0, "GreyFalcon_Adaptation_Enable", 1}, {12, "Cia_System_IncludeFunctionalityEnable", 1},
        {13, "Cia_System_PrintEnable", 0},      {85, "System_ErrorHandle_SysthreadSnapshotEnable", 1},
        {109, "System_GrammarDebugEnable", 0},
    };
    for (const auto& b : bools) {
        EXPECT_STREQ(b.name, g_boolParams[b.index].name);
        EXPECT_EQ(b.value, g_boolParams[b.index].defaultValue) << b.name;
    }
    const struct {
        uint32_t index;
        const char* name;
        int value, minimum, maximum;
    } ints[] = {
        {0, "GreyFalcon_Adapt_NumExamplesToTriggerAdaptation", 20, 0, INT_MAX},
        {6, "Greyfalcon_Adapt_RequiredMinimumHardwareGain", -17, -50, 50},
        {11, "AUDIO_FILTER_SELECT", 2, 0, 2},
        {13, "AUDIO_INPUT_SAMPLERATE", 11025, 11025, 22050},
        {52, "GreyFalcon_Test_NumBitsToRightShiftAudioFileInput", 0, -31, 31},
        {121, "GreyFalcon_PLAVO_SignalsFileMaxNumSeconds", 480, -1, INT_MAX},
        {134, "GreyFalcon_NoiseSample_MaxPromptRepeat", 3, 0, INT_MAX},
    };
    // Works for integer and float rows alike because the local case structs use the member names
    // it needs. The floats are compared exactly, which holds since both sides are the same
    // constants stored as float.
    const auto checkNumber = [](const auto& expected, const auto& entry) {
        EXPECT_STREQ(expected.name, entry.name);
        EXPECT_EQ(expected.value, entry.defaultValue) << expected.name;
        EXPECT_EQ(expected.minimum, entry.minimum) << expected.name;
        EXPECT_EQ(expected.maximum, entry.maximum) << expected.name;
    };
    for (const auto& i : ints)
        checkNumber(i, g_intParams[i.index]);
    const struct {
        uint32_t index;
        const char* name;
        float value, minimum, maximum;
    } floats[] = {
        {0, "GreyFalcon_Agc_NSUttMaxTarget", 100, -FLT_MAX, FLT_MAX},
        {19, "GreyFalcon_Codebook_ConvergenceThreshold", 0.000005f, 0, 1},
        {22, "GreyFalcon_Decode_VocabPairInsertionPenaltyOffset", -377923, -377923, 0},
        {56, "GreyFalcon_NoiseSample_ReduceGainStepSize", -7, -FLT_MAX, 0},
        {70, "GreyFalcon_SpeechDetect_MinimumHighFrequencyEnergyToNoise", 5.33333f, 0, FLT_MAX},
        {85, "GreyFalcon_Train_SmoothingPerCount", -0.009f, -FLT_MAX, FLT_MAX},
        {132, "GreyFalcon_PCTest_BlockedEnvMicChannelCoefficient", -5, -FLT_MAX, FLT_MAX},
    };
    for (const auto& f : floats)
        checkNumber(f, g_floatParams[f.index]);
    const struct {
        uint32_t index;
        const char* name;
        const char* value;
    } strings[] = {
        {1, "Cia_Communication_FennService", "FennService"},
        {9, "VocabPair_enUS", "1,9;2,1;6,6;8,2;8,3"},
        {16, "VocabPair_nlBE", ""},
        {48, "OperName", "TESTUSER"},
        {83, "GreyFalcon_DM_PortionOfPenaltyConfiguration", "1,6.0,6.0,0.5,6.0,0.5"},
        {85, "GreyFalcon_Test_TaskSynchFilesExtendedLocation", ""},
    };
    for (const auto& s : strings) {
        EXPECT_STREQ(s.name, g_stringParams[s.index].name);
        EXPECT_STREQ(s.value, g_stringParams[s.index].defaultValue) << s.name;
    }
    // Only the name of this row is checked; its default is left out of the comparison.
    EXPECT_STREQ("Cia_Communication_FennHost", g_stringParams[0].name);
}

// Adds to ConfigTest a way to set one parameter and a table-driven check that ties together the
// status, the value, the log line and the reported event of a read.
class SysParamReads : public ConfigTest {
protected:
    void SetUp() override {
        ConfigTest::SetUp();
        // g_reports outlives the single test, so what earlier tests or the base setup caused has
        // to be dropped here.
        g_reports.clear();
    }
    // The parameter in source 2, or in no source without a text.
    void configure(const char* name, const std::optional<std::wstring>& text) {
        // Removing the name from each source first means that a value left in another source
        // cannot answer the read, and that a case without text really is unset.
        getConfigMgr()->deleteParamFromAllSources(wide(name).c_str());
        if (text)
            put(2, wide(name), *text);
    }
    // The events heard whose "id=0x<id> <text>" (the text formatted by the event's format) holds
    // the fragment.
    static size_t reports(const wchar_t* fragment) {
        // find returns npos when the fragment is absent, so each comparison adds 1 or 0 and one
        // text counts once at most.
        size_t n = 0;
        for (const std::wstring& text : g_reports.texts())
            n += text.find(fragment) != std::wstring::npos;
        return n;
    }

    // One typed read per case, with reporting: status, value, the case's own line, and the report
    // line and diagnostics event exactly when the value came from the configuration.
    template <class T> struct ReadCase {
        // Empty text and no text are different cases: L"" is a configured parameter, std::nullopt
        // an absent one.
        std::optional<std::wstring> text; // configured text; none: not configured
        uint32_t status;
        T value;
        const wchar_t* line; // a line logged besides the report line, or null
    };
    // T cannot be deduced from a braced list of cases, so callers name it, as in checkReads<int>;
    // the type of the read is deduced from the lambda.
    template <class T, class Read>
    void checkReads(const char* name, const std::vector<ReadCase<T>>& cases, Read read,
                    const std::wstring& report, const wchar_t* event) {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.text ? DidaruzuDovodoro::OSIL::narrow(*c.text) : "unset");
            configure(name, c.text);
            // Cleared after configure, so that lines logged while the value is stored are not
            // counted for the read.
            fieldDebug->clear();
            g_reports.clear();
            // No case expects -99, so a read that leaves the out value alone fails the comparison
            // below.
            T value = T(-99);
            EXPECT_EQ(c.status, read(&value));
            EXPECT_EQ(c.value, value);
            if (c.line) {
                EXPECT_EQ(1u, debugLinesHolding(c.line)) << fieldDebug->dump();
            }
            // Statuses 0 and 6 expect one report, 3 and 7 none. For a fallback this also proves
            // that the default is not logged as a configured value.
            const size_t expected = c.status == SYSPARAM_SUCCESS || c.status == SYSPARAM_OUT_OF_RANGE ? 1 : 0;
            // The line is compared as a whole and ends in the value handed out, not the configured
            // text: for the boolean 5 it has to end in 1.
            EXPECT_EQ(expected, fieldDebug->countEqual(report + fmt::format(L"{}", c.value)))
                << fieldDebug->dump();
            EXPECT_EQ(expected, reports(event));
        }
    }
};

// The default of the chosen parameter is 1, the same as the forced value, so the cases 5, -1 and
// 99999999999 agree in value and differ in status: 6, 6 and 7.
TEST_F(SysParamReads, BooleansReportTheirSourceAndForceOddValuesToOne) {
    const uint32_t index = SysParamBool::Cia_System_IncludeFunctionalityEnable;
    checkReads<int>(
        "Cia_System_IncludeFunctionalityEnable",
        {
            {std::nullopt, SYSPARAM_NOT_FOUND, 1, nullptr},
            {L"0", SYSPARAM_SUCCESS, 0, nullptr},
            {L"1", SYSPARAM_SUCCESS, 1, nullptr},
            {L"5", SYSPARAM_OUT_OF_RANGE, 1,
             L"SYSPARAM: Warning, value found Cia_System_IncludeFunctionalityEnable = 5 is not 0 or 1.  "
             L"Setting to 1"},
            {L"-1", SYSPARAM_OUT_OF_RANGE, 1, L"is not 0 or 1"},
            {L"99999999999", SYSPARAM_FAILURE, 1,
             L"SYSPARAM: Unable to read Cia_System_IncludeFunctionalityEnable (status -100), using the "
             L"default 1"},
        },
        [&](int* value) { return SYSPARAM_getBool(index, value, true); },
        L"SYSPARAM: Read non-default bool value Cia_System_IncludeFunctionalityEnable = ",
        L"id=0x0705 Cia_System_IncludeFunctionalityEnable|");
    // Without the report flag nothing is logged for a value that is in range.
    configure("Cia_System_IncludeFunctionalityEnable", L"0");
    fieldDebug->clear();
    int value = 1;
    EXPECT_EQ(SYSPARAM_SUCCESS, SYSPARAM_getBool(index, &value, false));
    EXPECT_EQ(0u, fieldDebug->size());
}

// Covers a value inside the range, one on the upper bound, which still counts as inside, and one
// beyond each end.
TEST_F(SysParamReads, IntegersOutsideTheRangeAreUsedAndFlagged) {
    const uint32_t index = SysParamInt::AUDIO_INPUT_SAMPLERATE; // 11025 [11025..22050]
    checkReads<int>(
        "AUDIO_INPUT_SAMPLERATE",
        {
            {std::nullopt, SYSPARAM_NOT_FOUND, 11025, nullptr},
            {L"16000", SYSPARAM_SUCCESS, 16000, nullptr},
            {L"22050", SYSPARAM_SUCCESS, 22050, nullptr},
            {L"8000", SYSPARAM_OUT_OF_RANGE, 8000,
             L"SYSPARAM: Warning, value found AUDIO_INPUT_SAMPLERATE = 8000 is smaller than code defined min "
             L"of "
             L"11025.  Using the given value."},
            {L"44100", SYSPARAM_OUT_OF_RANGE, 44100,
             L"SYSPARAM: Warning, value found AUDIO_INPUT_SAMPLERATE = 44100 is larger than code defined max "
             L"of "
             L"22050.  Using the given value."},
            {L"fast", SYSPARAM_OUT_OF_RANGE, 0,
             L"= 0 is smaller than code defined min of 11025."}, // reads as 0
            {L"99999999999", SYSPARAM_FAILURE, 11025,
             L"SYSPARAM: Unable to read AUDIO_INPUT_SAMPLERATE (status -100)"},
        },
        [&](int* value) { return SYSPARAM_getInt(index, value, true); },
        L"SYSPARAM: Read non-default int value AUDIO_INPUT_SAMPLERATE = ",
        L"id=0x0706 AUDIO_INPUT_SAMPLERATE|");
    // Starts at 0 so that the 2 expected below must have been written by the read, which goes
    // through the second name CONFIG_getIntParamTyped.
    int value = 0;
    configure("AUDIO_FILTER_SELECT", std::nullopt);
    EXPECT_EQ(SYSPARAM_NOT_FOUND, CONFIG_getIntParamTyped(SysParamInt::AUDIO_FILTER_SELECT, &value, true));
    EXPECT_EQ(2, value);
    // COUNT is the smallest index that has no row, so this catches a bound check that is off by
    // one.
    EXPECT_EQ(SYSPARAM_FAILURE, SYSPARAM_getInt(SysParamInt::COUNT, &value, false));
    EXPECT_EQ(SYSPARAM_FAILURE, SYSPARAM_getInt(0, nullptr, false));
}

TEST_F(SysParamReads, FloatsOutsideTheRangeAreUsedAndMalformedOnesKeepTheDefault) {
    const uint32_t index = 75; // GreyFalcon_SpeechDetect_BackupTime = 0.29 [0..100]
    // The index is a bare number, so the test stops here if the table has moved and 75 means
    // another parameter.
    ASSERT_STREQ("GreyFalcon_SpeechDetect_BackupTime", g_floatParams[index].name);
    checkReads<float>(
        "GreyFalcon_SpeechDetect_BackupTime",
        {
            {std::nullopt, SYSPARAM_NOT_FOUND, 0.29f, nullptr},
            {L"2.5", SYSPARAM_SUCCESS, 2.5f, nullptr},
            {L"-1.5", SYSPARAM_OUT_OF_RANGE, -1.5f,
             L"SYSPARAM: Warning, value found GreyFalcon_SpeechDetect_BackupTime = -1.5 is smaller than code "
             L"defined "
             L"min of 0.  Using the given value."},
            {L"150", SYSPARAM_OUT_OF_RANGE, 150.0f,
             L"SYSPARAM: Warning, value found GreyFalcon_SpeechDetect_BackupTime = 150 is larger than code "
             L"defined "
             L"max of 100.  Using the given value."},
            {L"abc", SYSPARAM_FAILURE, 0.29f,
             L"SYSPARAM: Unable to read GreyFalcon_SpeechDetect_BackupTime (status -100), using the default "
             L"0.29"},
            {L"", SYSPARAM_FAILURE, 0.29f, nullptr},
        },
        [&](float* value) { return SYSPARAM_getFloat(index, value, true); },
        L"SYSPARAM: Read non-default float value GreyFalcon_SpeechDetect_BackupTime = ",
        L"id=0x0707 GreyFalcon_SpeechDetect_BackupTime|");
    // The qualified form reads <name>_<qualifier>.
    configure("GreyFalcon_SpeechDetect_BackupTime_Headset", L"0.5");
    // The unqualified parameter still holds the empty text of the last case, which cannot be read
    // as a float, so 0.5 can come from the qualified name alone. The qualifier is passed without
    // its underscore.
    float value = 0;
    EXPECT_EQ(SYSPARAM_SUCCESS, SYSPARAM_getQualifiedFloat(index, "Headset", &value, false));
    EXPECT_EQ(0.5f, value);
}

TEST_F(SysParamReads, StringsReportTheirTextAndKeepTheDefaultWhenTooLong) {
    const uint32_t index = SysParamString::Cia_Communication_FennService;
    char buffer[32];
    configure("Cia_Communication_FennService", std::nullopt);
    EXPECT_EQ(SYSPARAM_NOT_FOUND, SYSPARAM_getString(index, buffer, sizeof buffer, true));
    EXPECT_STREQ("FennService", buffer);
    // Reporting was requested, yet an unset parameter logs nothing: the report is tied to the
    // configured value, not to the flag alone.
    EXPECT_EQ(0u, fieldDebug->size());

    configure("Cia_Communication_FennService", L"OtherService");
    EXPECT_EQ(SYSPARAM_SUCCESS, SYSPARAM_getString(index, buffer, sizeof buffer, true));
    EXPECT_STREQ("OtherService", buffer);
    EXPECT_EQ(
        1u, fieldDebug->countEqual(L"SYSPARAM: Read non-default string value Cia_Communication_FennService = "
                                   L"OtherService"));
    EXPECT_EQ(1u, reports(L"id=0x0708 Cia_Communication_FennService|OtherService"));

    // OtherService needs 13 bytes with its terminator and 6 are offered. The buffer then holds the
    // default, not the configured text: five characters of FennService and the terminator.
    EXPECT_EQ(SYSPARAM_TOO_LONG, SYSPARAM_getString(index, buffer, 6, true));
    EXPECT_STREQ("FennS", buffer);
    EXPECT_EQ(1u, debugLinesHolding(L"SYSPARAM: Unable to read Cia_Communication_FennService (status -205)"));
}

TEST_F(SysParamReads, ListsSplitAtCommasAndFallBackToTheDefault) {
    const uint32_t index = 80; // GreyFalcon_RecogTest_PLAVOThresholdConfiguration = "6,18"
    const char* name = g_stringParams[index].name;
    ASSERT_STREQ("GreyFalcon_RecogTest_PLAVOThresholdConfiguration", name);

    std::vector<int> ints;
    configure(name, std::nullopt);
    // Status 3 comes with a filled list, so callers must not skip the result because of a nonzero
    // status.
    EXPECT_EQ(SYSPARAM_NOT_FOUND, SYSPARAM_getIntList(index, &ints, false));
    EXPECT_EQ((std::vector<int>{6, 18}), ints);
    configure(name, L"1,2,,4");
    EXPECT_EQ(SYSPARAM_SUCCESS, SYSPARAM_getIntList(index, &ints, false));
    EXPECT_EQ((std::vector<int>{1, 2, 0, 4}), ints);

    std::vector<float> floats;
    // The second element has a leading blank and is no number, the third uses an exponent; they
    // become 0 and -20 without affecting the status.
    configure(name, L"1.5, x,-2e1");
    EXPECT_EQ(SYSPARAM_SUCCESS, SYSPARAM_getFloatList(index, &floats, false));
    EXPECT_EQ((std::vector<float>{1.5f, 0.0f, -20.0f}), floats);

    // The old element shows that a read replaces the content of the vector and does not append to
    // it.
    std::vector<std::string> texts{"old"};
    configure(name, L"");
    // The empty text counts as configured for the status, while the elements 6 and 18 are those of
    // the default.
    EXPECT_EQ(SYSPARAM_SUCCESS, SYSPARAM_getStringList(index, &texts, false));
    EXPECT_EQ((std::vector<std::string>{"6", "18"}), texts);
    // An empty default yields one empty element.
    EXPECT_EQ(SYSPARAM_NOT_FOUND, SYSPARAM_getStringList(SysParamString::VocabPair_nlBE, &texts, false));
    EXPECT_EQ((std::vector<std::string>{""}), texts);
}

using SysParamWrites = ConfigTest;

TEST_F(SysParamWrites, WritesGoToTheDiagnosticsSourceAsText) {
    // The fixture has emptied the sources, so the first write creates the value and the second one
    // to the same index replaces it.
    EXPECT_EQ(SYSPARAM_ADDED, SYSPARAM_setInt(0, 25));
    EXPECT_EQ(L"25", stored(7, L"GreyFalcon_Adapt_NumExamplesToTriggerAdaptation"));
    EXPECT_EQ(SYSPARAM_UPDATED, SYSPARAM_setInt(0, 26));
    EXPECT_EQ(SYSPARAM_ADDED, SYSPARAM_setBool(SysParamBool::Cia_System_Enable, 1));
    EXPECT_EQ(L"1", stored(7, L"Cia_System_Enable"));
    EXPECT_EQ(SYSPARAM_ADDED, SYSPARAM_setFloat(75, 2.5f));
    EXPECT_EQ(L"2.500000", stored(7, L"GreyFalcon_SpeechDetect_BackupTime"));
    EXPECT_EQ(SYSPARAM_ADDED, SYSPARAM_setString(SysParamString::TaskName, "OTHER.TAS"));
    EXPECT_EQ(L"OTHER.TAS", stored(7, L"TaskName"));
    float value = 0;
    // Reads back through the ordinary path, which shows that source 7 takes part in the lookup and
    // that the "%f" text converts back to 2.5.
    EXPECT_EQ(SYSPARAM_SUCCESS, SYSPARAM_getFloat(75, &value, false));
    EXPECT_EQ(2.5f, value);

    EXPECT_EQ(SYSPARAM_ADDED, SYSPARAM_setByName("Free_Name", "a b"));
    EXPECT_EQ(L"a b", stored(7, L"Free_Name"));
    // 300 characters are refused as too long although the name already exists, so the limit
    // applies to replacing a value as well.
    const std::string longValue(300, 'v');
    EXPECT_EQ(SYSPARAM_TOO_LONG, SYSPARAM_setByName("Free_Name", longValue.c_str()));
    EXPECT_EQ(SYSPARAM_FAILURE, SYSPARAM_setByName(nullptr, "x"));
    EXPECT_EQ(SYSPARAM_FAILURE, SYSPARAM_setInt(SysParamInt::COUNT, 1));
    EXPECT_EQ(SYSPARAM_SUCCESS, SYSPARAM_saveConfiguration());
}

using DeviceSpecific = ConfigTest;

TEST_F(DeviceSpecific, ValuesComeFromTheDeviceSpecificKey) {
    using namespace DidaruzuDovodoro::OSIL;
    const std::wstring keyPath = L"Software\\Brontheim\\Brontheim Voice Client\\DeviceSpecific";
    // The registry is shared by the whole process, so the key is removed first to make sure that
    // the read below finds nothing.
    regDeleteTree(HKEY_LOCAL_MACHINE, keyPath);
    char buffer[16] = "untouched";
    EXPECT_EQ(SYSPARAM_NOT_FOUND, SYSPARAM_getDeviceSpecificString("AgcHardMaxGain", buffer, sizeof buffer));

    RegKey key;
    ASSERT_EQ(0u, regCreateKey(HKEY_LOCAL_MACHINE, keyPath, key));
    ASSERT_EQ(0u, regSetString(key, L"AgcHardMaxGain", L"12"));
    // Five characters but seven bytes in UTF-8, because two of them take two bytes each; the cases
    // below use this to tell characters from bytes.
    ASSERT_EQ(0u, regSetString(key, L"Name", L"Gr\u00fc\u00dfe"));
    // 1029 characters is one more than the limit of 1028. The next value, with 1027, stays below
    // the limit but is far longer than the buffer, which separates the two checks.
    ASSERT_EQ(0u, regSetString(key, L"Long", std::wstring(1029, L'x')));
    ASSERT_EQ(0u, regSetString(key, L"Longest", std::wstring(1027, L'y')));
    ASSERT_EQ(0u, regSetDword(key, L"Number", 7));
    regCloseKey(key);

    // A cut text still gives status 0, and the asserted column marks where the log has to show it.
    // Name with 6 bytes leaves 5 for text: G, r and the first umlaut take 4, the next character
    // needs 2 and is dropped whole. The lower-case agchardmaxgain succeeds because registry value
    // names ignore case.
    const struct {
        const char* name;
        uint32_t length;
        uint32_t status;
        const char* text; // null: not checked
        bool asserted;
    } cases[] = {
        {"AgcHardMaxGain", 16, SYSPARAM_SUCCESS, "12", false},
        {"agchardmaxgain", 16, SYSPARAM_SUCCESS, "12", false},
        {"Name", 16, SYSPARAM_SUCCESS,
         "Gr\xc3\xbc\xc3\x9f"
         "e",
         false},
        {"Name", 6, SYSPARAM_SUCCESS, "Gr\xc3\xbc", true}, // cut before the split character
        {"Missing", 16, SYSPARAM_NOT_FOUND, nullptr, false},
        {"Long", 16, SYSPARAM_TOO_LONG, nullptr, false},
        {"Longest", 16, SYSPARAM_SUCCESS, "yyyyyyyyyyyyyyy", true},
        {"Number", 16, SYSPARAM_NOT_FOUND, nullptr, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fieldDebug->clear();
        EXPECT_EQ(c.status, SYSPARAM_getDeviceSpecificValue(c.name, buffer, c.length));
        if (c.text) {
            EXPECT_STREQ(c.text, buffer);
        }
        // The captured lines are cleared for each case, so a count of 0 shows that a text which
        // fits raises no assertion line.
        EXPECT_EQ(c.asserted ? 1u : 0u, debugLinesHolding(L"FLDBUG ASSERT : numBytes < dwSize : FILE "));
    }
    fieldDebug->clear();
    EXPECT_EQ(SYSPARAM_NOT_FOUND, SYSPARAM_getDeviceSpecificString("Number", buffer, sizeof buffer));
    // Type 4 is REG_DWORD: a value of the wrong type gives the same status as a missing one, and
    // this line is what tells them apart.
    EXPECT_EQ(1u, debugLinesHolding(L"SYSPARAM: Device-specific value Number is not a string (type 4)"));

    // Null arguments are answered with status 7 and an assertion line in the log, so the test
    // process runs on after both calls.
    EXPECT_EQ(SYSPARAM_FAILURE, SYSPARAM_getDeviceSpecificString(nullptr, buffer, sizeof buffer));
    EXPECT_EQ(1u, debugLinesHolding(L"FLDBUG ASSERT : strKey != NULL : FILE "));
    EXPECT_EQ(SYSPARAM_FAILURE, SYSPARAM_getDeviceSpecificString("Name", nullptr, 4));
    EXPECT_EQ(1u, debugLinesHolding(L"FLDBUG ASSERT : utf8Value != NULL : FILE "));
}

} // namespace
