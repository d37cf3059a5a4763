// The session records: the operator's settings files as another reader sees them, a write cut
// off midway, the restore from the configuration, the parameter map's keys, the voice module's
// file name forms and the load reports.
#include "LoadableModules/VextrelIPM/VoiceClient/Records/Operator.h"

#include "ConfigurationMgr/ConfigMgr.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "LoadableModules/VextrelIPM/Mgmt/actions/tests/LoadItemTestSupport.h"
#include "LoadableModules/VextrelIPM/tests/library/FILESYS/FilesysTestSupport.h"
#include "testing/support/ChildProcess.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <sys/resource.h>

namespace {

namespace OSIL = DidaruzuDovodoro::OSIL;
using Params = Operator::ParameterMap;

// Evaluated during static initialisation, before the tests of this file run.
const auto& g_root = testsupport::processDataRoot();

// An operator whose settings files live in the flash folder, over an empty configuration.
class OperatorFiles : public filesystest::FilesysTest {
protected:
    // The base class comes first because flash() is used right after it. The folder text must end
    // with its separator, since file names are appended to it directly here.
    void SetUp() override {
        FilesysTest::SetUp();
        getConfigMgr()->deleteAllSources();
        op.setPath(OSIL::widen(flash()));
    }

    // Asks one source alone, without falling back to others, so a test can tell where a value
    // went. The marker text keeps a value that is not there apart from one that is empty.
    static std::wstring stored(int source, const std::wstring& name) {
        std::wstring value;
        if (getConfigMgr()->getStringParamFromSource(name, source, value) != CONFIG_SUCCESS)
            return L"<missing>";
        return value;
    }
    static void put(int source, const std::wstring& name, const std::wstring& value) {
        const int32_t status = getConfigMgr()->setParamValue(source, name, value);
        ASSERT_TRUE(status == PARAM_ADDED || status == PARAM_UPDATED) << status;
    }

    // The file as a separate reader parses it: "key|value" per line; exit code 3 when a line
    // does not end in CR LF or holds a bare CR or LF.
    static std::string readBackWithPython(const std::string& path) {
        // partition() splits at the first "=", so a key holding one would come back shortened and
        // the rest would join the value. The last piece after splitting is the empty text behind
        // the final CR LF and is dropped. Exit code 4 stands for a line without "=".
        const char* script = R"(
import sys
data = open(sys.argv[1], 'rb').read()
if data and not data.endswith(b'\r\n'):
    sys.exit(3)
for line in data.split(b'\r\n')[:-1]:
    if b'\r' in line or b'\n' in line:
        sys.exit(3)
    key, sep, value = line.decode('utf-8').partition('=')
    if not sep:
        sys.exit(4)
    sys.stdout.write(key + '|' + value + '\n')
)";
        auto child = testsupport::ChildProcess::start({"python3", "-c", script, path},
                                                      {.output = testsupport::Redirect::capture()});
        // EXPECT and not ASSERT, because GoogleTest's ASSERT macros return without a value and
        // cannot be used in a function that returns a string.
        EXPECT_EQ(0, child.exitCode());
        return child.output();
    }

    Operator op;
};

TEST_F(OperatorFiles,
       PersistentConfigHoldsTheMapInKeyOrderWithoutRecordKeysOrEntriesThatWouldReadBackOtherwise) {
    // Ten entries go in and four reach the file. Three are refused for their keys' meaning and
    // three because their text would not read back as the same entry. The value of "Injected"
    // would otherwise add a line of its own that sets OperParamsNeedUpdating.
    Params params{
        {"AtboTaskPackagePk", "17"},      // the task package's keys stay out
        {"XAvboSuffix", "1"},             // "Avbo" anywhere in the key
        {"_OperatorPk", "42"},            // the operator's key
        {"OperName", "Zo\xC3\xAB Smith"}, // UTF-8 as it stands
        {"TTSPitch", "5"},
        {"Bad=Key", "1"},    // would read back as key "Bad"
        {"Two\nLines", "1"}, // would start a second line
        {"Injected", "a\r\nOperParamsNeedUpdating=1"},
        {"Blank", ""},
        {"Spaced", "  a b "},
    };
    op.populateFromParams(params);
    put(6, L"KeptUntilRewrite", L"1");
    write(flash() + "oper.cfg", "KeptUntilRewrite=1\r\n");

    op.writePersistentConfig();

    // The lines come in key order. An empty value is written and not left out, and blanks at
    // either end of a value are kept.
    EXPECT_EQ("Blank|\nOperName|Zo\xC3\xAB Smith\nSpaced|  a b \nTTSPitch|5\n",
              readBackWithPython(flash() + "oper.voo"));
    // Writing oper.voo also removes oper.cfg, so older settings from that file cannot be read on
    // top of the new record.
    EXPECT_FALSE(std::filesystem::exists(flash() + "oper.cfg"));
    // Imported into source 5: what the file says, nothing that was refused.
    EXPECT_EQ(L"5", stored(5, L"TTSPitch"));
    // The two UTF-8 bytes C3 AB of the file arrive in the configuration as the single character
    // U+00EB.
    EXPECT_EQ(L"Zo\u00EB Smith", stored(5, L"OperName"));
    EXPECT_EQ(L"<missing>", stored(5, L"Injected"));
    EXPECT_EQ(L"<missing>", stored(5, L"OperParamsNeedUpdating"));
    EXPECT_EQ(L"<missing>", stored(5, L"_OperatorPk"));
}

TEST_F(OperatorFiles, SettingsFileIsWrittenInTheSameForm) {
    // Here the entries come from the argument and not from the operator's own map. The key filter
    // is the same: the "Avbo" entry does not reach oper.cfg.
    op.writeSettingsFile({{"TTSVoice", "male"}, {"OutputVolume", "7"}, {"AvboLoadVoiceModuleUrl", "u"}});
    EXPECT_EQ("OutputVolume|7\nTTSVoice|male\n", readBackWithPython(flash() + "oper.cfg"));
}

// The new contents must not go into oper.voo until they are complete. A write straight into it
// would be cut off at the limit and leave neither the old settings nor the new ones.
TEST_F(OperatorFiles, AWriteKilledMidwayLeavesThePreviousFile) {
    op.populateFromParams({{"OperName", "First"}});
    op.writePersistentConfig();
    const std::string before = read(flash() + "oper.voo");
    ASSERT_EQ("OperName=First\r\n", before);

    Params large;
    // 200 values of 100 characters make more than 20000 bytes, far beyond the 256 allowed below,
    // so the write cannot finish.
    for (int i = 0; i < 200; ++i)
        large["Key" + std::to_string(i)] = std::string(100, 'x');
    op.populateFromParams(large);
    // The child may write 256 bytes to any file; the next write kills it with SIGXFSZ.
    auto child = testsupport::ChildProcess::fork([&] {
        const rlimit limit{256, 256};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        op.writePersistentConfig();
        // Reached only if the write got through, which would give exit code 0 and fail the check
        // below.
        return 0;
    });
    // A child ended by a signal is reported as 128 plus the signal number, the convention of the
    // shell.
    EXPECT_EQ(128 + SIGXFSZ, child.exitCode());

    EXPECT_EQ(before, read(flash() + "oper.voo"));
}

TEST_F(OperatorFiles, AFileThatCannotBeWrittenIsReportedAndNotImported) {
    // A decoy with the same name in the folder above: if the import looked in the flash root and
    // not in the operator's path, its 7 would appear in source 5.
    write(flash() + "oper.voo", "TTSPitch=7\r\n");
    op.setPath(OSIL::widen(flash()) + L"missing/");
    op.populateFromParams({{"TTSPitch", "2"}});
    // The folder does not exist, so both writes throw. The import comes after the write and is not
    // reached.
    EXPECT_THROW(op.writePersistentConfig(), std::runtime_error);
    EXPECT_THROW(op.writeSettingsFile({{"TTSPitch", "2"}}), std::runtime_error);
    // Nothing was imported, neither the new map nor the file of the same name in the flash root.
    EXPECT_EQ(L"<missing>", stored(5, L"TTSPitch"));
}

// The record's key is kept out of the files, so it has to travel inside OperPath. The test saves
// an operator, empties the configuration and lets a second one rebuild itself from the two files.
TEST_F(OperatorFiles, IdentityRoundTripsThroughTheFilesAndTheConfiguration) {
    Operator saved;
    saved.setPath(OSIL::widen(flash()));
    saved.populateFromParams({{"OperName", "Ann"}, {"OperatorId", "A-7"}, {"TTSVoice", "male"}});
    saved.setOperatorPk(OSIL::hashTextToDecimal(L"abc"));
    Params params = saved.getParams();
    // Adds the identity entries, among them OperPath, whose last part is the key: the hash of
    // "abc" is 277766. They are put into a copy of the map, so populateFromParams() must hand it
    // back before the write.
    saved.storeIdentityParameters(params);
    EXPECT_EQ("vextrel\\oper\\277766", params["OperPath"]);
    saved.populateFromParams(params);
    saved.writePersistentConfig();
    saved.writeSettingsFile({{"TTSPitch", "4"}});
    saved.setParamsNeedUpdating(true);
    // Without this the restored values could come from what the writes had imported, and the files
    // would not be tested.
    getConfigMgr()->deleteAllSources();

    Operator restored;
    restored.setPath(OSIL::widen(flash()));
    ASSERT_TRUE(Operator::hasPersistentConfig(OSIL::widen(flash())));
    // oper.cfg holds pitch 4, but the caller's 9 is already in the map and wins. The restore fills
    // in just what is missing, here the voice.
    Params settings{{"TTSPitch", "9"}};
    restored.restorePersistentConfig(&settings);

    EXPECT_EQ(L"277766", restored.getOperatorPk());
    EXPECT_EQ(L"Ann", restored.getOperName());
    EXPECT_EQ(L"A-7", restored.getOperatorId());
    // Present entries are kept; the voice comes from oper.voo.
    EXPECT_EQ((Params{{"TTSPitch", "9"}, {"TTSVoice", "male"}}), settings);
    // The flag was in the configuration only (emptied above), not in the files.
    EXPECT_FALSE(restored.getParamsNeedUpdating());
}

// The key is the text after the last backslash, and a path without one is taken whole.
TEST_F(OperatorFiles, RestoredKeyIsTheLastPartOfTheOperatorFolder) {
    const struct {
        const wchar_t* operPath; // nullptr: not configured
        const wchar_t* key;
    } cases[] = {
        {L"vextrel\\oper\\9137", L"9137"},
        {L"plain", L"plain"},
        {nullptr, L""},
    };
    for (const auto& c : cases) {
        // The sources are emptied for each row, otherwise the row without a path would still see
        // the one set before it.
        getConfigMgr()->deleteAllSources();
        if (c.operPath)
            put(2, L"OperPath", c.operPath);
        // The old key must not outlive the restore: with no path configured the key becomes empty
        // and "previous" is gone.
        op.setOperatorPk(L"previous");
        op.restorePersistentConfig();
        EXPECT_EQ(c.key, op.getOperatorPk()) << (c.operPath ? OSIL::narrow(c.operPath) : "none");
    }
}

// Clearing the flag stores "0" and does not remove the entry. If it were removed, a "1" in a lower
// source would show through at the next restore and mark the operator as changed again.
TEST_F(OperatorFiles, NeedsUpdatingFlagIsStoredInSourceSixEitherWay) {
    op.setParamsNeedUpdating(true);
    EXPECT_EQ(L"1", stored(6, L"OperParamsNeedUpdating"));
    op.setParamsNeedUpdating(false);
    op.setParamsNeedUpdating(false);
    EXPECT_EQ(L"0", stored(6, L"OperParamsNeedUpdating"));
    EXPECT_FALSE(op.getParamsNeedUpdating());
    // Restored from the highest source that holds it: source 6's "0" over the terminal's "1".
    put(2, L"OperParamsNeedUpdating", L"1");
    op.restorePersistentConfig();
    EXPECT_FALSE(op.getParamsNeedUpdating());
    getConfigMgr()->deleteAllSources();
    // With source 6 emptied, the "1" of source 2 is the highest value left and is the one
    // restored.
    put(2, L"OperParamsNeedUpdating", L"1");
    op.restorePersistentConfig();
    EXPECT_TRUE(op.getParamsNeedUpdating());
}

TEST_F(OperatorFiles, CurrentSettingsHoldOnlyWhatTheConfigurationHas) {
    put(2, L"TTSPitch", L"3");
    put(2, L"TTSVoice", L"male");
    // The pitch already in the map is replaced by the configured 3, unlike in
    // storeIdentityParameters(), which keeps what is there. "Other" is left alone, and settings
    // that are not configured are not added.
    Params out{{"TTSPitch", "8"}, {"Other", "x"}};
    op.getCurrentSettings(out);
    EXPECT_EQ((Params{{"Other", "x"}, {"TTSPitch", "3"}, {"TTSVoice", "male"}}), out);
}

TEST_F(OperatorFiles, DeleteRemovesBothFilesAndTheOperatorClass) {
    op.populateFromParams({{"OperName", "Bo"}});
    op.writePersistentConfig();
    op.writeSettingsFile({{"TTSPitch", "2"}});
    op.deletePersistentConfig();
    EXPECT_FALSE(std::filesystem::exists(flash() + "oper.voo"));
    EXPECT_FALSE(std::filesystem::exists(flash() + "oper.cfg"));
    // With both files gone the folder no longer counts as holding a saved operator.
    EXPECT_FALSE(Operator::hasPersistentConfig(OSIL::widen(flash())));
    op.deletePersistentConfig(); // missing files are no error
}

// Each operation checks for a path first and throws with its own text. The last row needs no
// operator, since it passes the empty path directly.
TEST(OperatorRecord, PathlessFileOperationsThrowBeforeChangingAnything) {
    Operator op;
    op.setOperatorPk(L"k");
    const struct {
        const char* expected;
        std::function<void()> call;
    } cases[] = {
        {"Cannot write persistent operator config without path", [&] { op.writePersistentConfig(); }},
        {"Cannot restore persistent operator config without path", [&] { op.restorePersistentConfig(); }},
        {"Cannot delete persistent operator config without path", [&] { op.deletePersistentConfig(); }},
        {"Cannot check for persistent operator config without path",
         [] { Operator::hasPersistentConfig(L""); }},
    };
    for (const auto& c : cases) {
        try {
            c.call();
            // Reached when the call returned normally. An exception of another type is not caught
            // here and makes GoogleTest fail the test.
            ADD_FAILURE() << "no throw: " << c.expected;
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(c.expected, error.what());
        }
    }
    // The restore would have replaced the key, so finding "k" shows that it threw before touching
    // the record.
    EXPECT_EQ(L"k", op.getOperatorPk());
}

TEST(OperatorRecord, PopulateTakesWhatTheMapHolds) {
    Operator op;
    // Sizes are read from their leading digits, so "12abc" gives 12. The install name of the voice
    // module is changed to its stored form, VoiceModule_de.module.
    op.populateFromParams({{"OperatorId", "7"},
                           {"_OperatorPk", "99"},
                           {"OperName", "Cy"},
                           {"AtboTaskPackagePk", "T1"},
                           {"AtboTaskPackageSizeBytes", "12abc"},
                           {"AvboLoadVoiceModuleFilename", "KVoiceCabInstall_de.CAB"}});
    VoiceModule module = op.getVoiceModule();
    module.setLoadPending(VoiceModule::LOAD_NONE);

    // An empty map keeps the fields, sets load pending again and empties the map.
    op.populateFromParams({});
    EXPECT_EQ(L"7", op.getOperatorId());
    EXPECT_EQ(L"99", op.getOperatorPk());
    EXPECT_EQ(L"Cy", op.getOperName());
    EXPECT_EQ(L"T1", op.getTaskPackage().getPk());
    EXPECT_EQ(12, op.getTaskPackage().getSizeBytes());
    EXPECT_EQ(L"VoiceModule_de.module", op.getVoiceModule().getFilename());
    EXPECT_EQ(VoiceModule::LOAD_FROM_OPERATOR, op.getVoiceModule().getLoadPending());
    EXPECT_TRUE(op.getParams().empty());

    // A module description that is not valid leaves the module as it was.
    op.populateFromParams({{"AvboLoadVoiceModuleUrl", "http://x/m"}, {"AtboTaskPackageSizeBytes", "abc"}});
    // A URL without checksum, size and file name is not a valid module, so nothing of it is taken
    // and the URL stays empty too. The task package has no such check: its size "abc" replaces the
    // 12 with 0.
    EXPECT_EQ(L"VoiceModule_de.module", op.getVoiceModule().getFilename());
    EXPECT_EQ(L"", op.getVoiceModule().getUrl());
    EXPECT_EQ(0, op.getTaskPackage().getSizeBytes());

    // A complete one replaces it.
    op.populateFromParams({{"AvboLoadVoiceModuleUrl", "http://x/m"},
                           {"AvboLoadVoiceModuleMd5", "abcd"},
                           {"AvboLoadVoiceModuleFilename", "VoiceModule_fr.module"},
                           {"AvboLoadVoiceModuleSize", " 300"}});
    EXPECT_TRUE(op.getVoiceModule().isComplete());
    // The blank in front of the digits is skipped.
    EXPECT_EQ(300, op.getVoiceModule().getSize());
}

TEST(OperatorRecord, IdentityParametersNeverReplaceAnEntry) {
    Operator op;
    op.populateFromParams({{"OperName", "New"}, {"_OperatorPk", "5"}});
    Params params{{"OperName", "Kept"}};
    op.storeIdentityParameters(params);
    // The name in the map stays "Kept" although the operator is called "New". The folder was
    // missing and is built from the key 5. The operator has no id, so no entry is added for one.
    EXPECT_EQ((Params{{"OperName", "Kept"}, {"OperPath", "vextrel\\oper\\5"}}), params);
}

// Blanks, dots and both kinds of slash are dropped, at the ends as well as inside. A text made up
// of nothing else, such as "../", comes out empty, so a caller must be ready for that.
TEST(OperatorRecord, NameCharactersKeepLettersDigitsUnderscoreAndDash) {
    EXPECT_EQ(L"Ann_Lee-2", removeNonNameCharacters(L" Ann_Lee-2!/\\.."));
    EXPECT_EQ(L"", removeNonNameCharacters(L"../"));
}

// setFilename() cuts off the folder, at a slash or a backslash, and turns the KVoiceCabInstall
// prefix into VoiceModule. The ending ".CAB" becomes ".module" only together with that prefix, so
// Other.CAB keeps its name.
TEST(VoiceModuleRecord, FilenameFormsAndCabinetFlag) {
    const struct {
        const wchar_t* given;
        const wchar_t* stored;
        bool cabinet;
    } cases[] = {
        {L"\\Temp\\KVoiceCabInstall_enUS.CAB", L"VoiceModule_enUS.module", true},
        {L"KVoiceCabInstall_enUS.cab", L"VoiceModule_enUS.cab", true}, // ".CAB" only in exact case
        {L"Other.cab", L"Other.cab", true},
        {L"Other.CAB", L"Other.CAB", true},
        {L"/m/VoiceModule_it.module", L"VoiceModule_it.module", false},
        {L"CAB", L"CAB", false},
        {L"", L"", false},
    };
    for (const auto& c : cases) {
        VoiceModule module;
        module.setFilename(c.given);
        EXPECT_EQ(c.stored, module.getFilename()) << OSIL::narrow(c.given);
        // The cabinet flag follows the name as given, not as stored: the first row is stored with
        // ".module" and still counts as a cabinet. The dot belongs to the ending, so plain "CAB"
        // is none.
        EXPECT_EQ(c.cabinet, module.isCabinet()) << OSIL::narrow(c.given);
    }
}

TEST(VoiceModuleRecord, ValidIsCompleteOrFileNameOnly) {
    VoiceModule module;
    EXPECT_FALSE(module.isValid());
    module.setFilename(L"VoiceModule_x.module");
    EXPECT_TRUE(module.isFileNameOnly());
    // Adding a URL makes a valid module invalid for the moment: it is no longer a file name alone,
    // and without checksum and size it is not complete either. The setters can thus pass through
    // an invalid state.
    module.setUrl(L"http://h/m");
    EXPECT_FALSE(module.isValid());
    module.setMd5(L"ff");
    module.setSize(10);
    EXPECT_TRUE(module.isComplete());
}

TEST(VoiceModuleRecord, ActionItemFillsTheModuleAndTakesItsStatus) {
    VoiceModule module;
    // Without an action item there is nothing to read. The throw comes before the load pending
    // value changes, so it still has its starting value.
    EXPECT_THROW(module.populateFromActionItem(), std::runtime_error);
    EXPECT_EQ(VoiceModule::LOAD_FROM_OPERATOR, module.getLoadPending());

    auto item = actionstest::makeVoiceItem("http://h/v", 4096, "0a1b", "KVoiceCabInstall_es.CAB");
    module.setActionItem(item);
    module.populateFromActionItem();
    EXPECT_EQ(VoiceModule::LOAD_FROM_ACTION_ITEM, module.getLoadPending());
    EXPECT_EQ(L"http://h/v", module.getUrl());
    EXPECT_EQ(4096, module.getSize());
    EXPECT_EQ(L"VoiceModule_es.module", module.getFilename());
    EXPECT_TRUE(module.isCabinet());

    // Copying the module copies the pointer to the item. The 84 set through the copy and the 85
    // reported by the original go to the same object, and the later one stands.
    const VoiceModule copy = module; // copies share the item
    copy.getActionItem()->setStatus(84);
    module.reportLoadStatus(85);
    EXPECT_EQ(85, item->getLoadStatus());
}

TEST(RecordLoadReports, GoToTheActionItemWhereThereIsOne) {
    auto taskItem = actionstest::makeTaskItem("http://h/t", 10, "ab");
    VoiceClientTaskPackage package;
    package.reportLoadStatus(4); // no item: nothing to report to
    package.setActionItem(taskItem);
    package.reportLoadStatus(57);
    EXPECT_EQ(57, taskItem->getLoadStatus());
    // A load status also sets the state of the underlying action item: 57 leaves the task item in
    // progress, while 8 below completes the operator item.
    EXPECT_EQ(Vextrel::ActionItem::STATUS_IN_PROGRESS, taskItem->getActionItem()->getStatus());

    auto operatorItem = actionstest::makeOperatorItem("Dee", 12);
    Operator op;
    op.setActionItem(operatorItem);
    // As with the voice module, the copy of the operator refers to the same item, so the 8
    // reported by the original replaces the 7 set through the copy.
    const Operator copy = op;
    copy.getActionItem()->setStatus(7);
    op.reportLoadStatus(8);
    EXPECT_EQ(8, operatorItem->getLoadStatus());
    EXPECT_EQ(Vextrel::ActionItem::STATUS_COMPLETED, operatorItem->getActionItem()->getStatus());
}

} // namespace
