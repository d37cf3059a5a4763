// The voice client's language strings against the shipped files: every id that the voice client,
// the terminal library, the task runner, the host, the other modules and the tools ask for, read
// from their sources
// (testing/support/SystringIdScan.h), has a text in each systring.vtx of the embedded default
// data root, and the texts the code formats hold the placeholders it fills in.
#include "DidaruzuDovodoro/Language/SystringFileReader.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "testing/support/SystringIdScan.h"
#include "testing/support/TestDataRoot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace {

// The reader never touches the default file here, but a private root keeps it so.
[[maybe_unused]] const auto& g_root = testsupport::processDataRoot();

// The ways into the language strings outside the display: the terminal library's speaking and
// loading by id, its error reports (an id of 0 speaks nothing), the bridge's lookup and the
// service's operation. Functions that forward an id to one of them are found by the scan.
const std::vector<testsupport::SystringFunction> ROOTS = {
    {"SPK_VSpeakTxtID", 0, 2, 2},           {"SPK_VLoadString", 0, 1, 1},  {"ERROR_errorMsg", 1, 3, 3, true},
    {"ERROR_fatalErrorMsg", 1, 3, 3, true}, {"QXLD_GetSystring", 0, 1, 1}, {"getSystring", 0, 1, 1},
};

// Call sites whose id is computed, with the ids they can ask for. The expression must read as the
// scan reads it, so a changed computation is unreadable again until this table follows.
std::vector<testsupport::SystringComputedSite> computedSites() {
    // The battery's time to empty: 228 + a category of the minutes + 4 times one of the hours, each
    // category 0 (none), 1 (one), 2 (two to four) or 3 (more); never both 0.
    std::set<int32_t> batteryTimes;
    for (int32_t id = 229; id <= 243; ++id)
        batteryTimes.insert(id);
    return {{"LoadableModules/VextrelIPM/bridge/VextrelIPM_BatteryStatus.cpp",
             "static_cast<unsigned short>(228 + countCategory(minutes) + 4 * countCategory(hours))",
             batteryTimes}};
}

// The whole product but the display (its own test scans it, with its own ways in): a module or
// tool added later is scanned without being named here.
testsupport::SystringScan scanVoiceClient() {
    return testsupport::SystringIdScanner(
               testsupport::readSystringSources(PROJECT_SOURCE_DIR,
                                                {"lib_vextrel", "LoadableModules", "Main", "DidaruzuDovodoro",
                                                 "ConfigurationMgr", "Farwarden", "Platform", "tools"},
                                                {"/LoadableModules/NuvoGui/"}),
               ROOTS, computedSites())
        .run();
}

TEST(ShippedSystrings, EveryIdTheVoiceClientAsksForHasAText) {
    const testsupport::SystringScan scan = scanVoiceClient();
    EXPECT_TRUE(scan.unreadable.empty())
        << "call sites whose id the scan cannot read:\n  " << testsupport::joinedLines(scan.unreadable);
    // The scan reaches each way the code asks: a menu state's constant through two forwarders,
    // an error table's field, an error report, a ternary, a default argument given in a header,
    // the battery's computed ids and the task runner's own forwarder.
    struct Route {
        int32_t id;
        const char* file;
    };
    const Route routes[] = {
        {171, "VoiceClientNoiseSampleMenuState.cpp"},
        {87, "VoiceClientUtilitiesImplPrompts.cpp"},
        {112, "NOISESAMPPROMPT.cpp"},
        {137, "ContinuousSocket.cpp"},
        {1013, "PsReviver.cpp"},
        {243, "VextrelIPM_BatteryStatus.cpp"},
        {201, "TaskRunnerImpl.cpp"},
    };
    for (const Route& route : routes) {
        const auto sites = scan.sites.find(route.id);
        ASSERT_NE(sites, scan.sites.end()) << route.id;
        EXPECT_TRUE(
            std::any_of(sites->second.begin(), sites->second.end(),
                        [&](const std::string& site) { return site.find(route.file) != std::string::npos; }))
            << route.id << " from " << route.file << ": " << testing::PrintToString(sites->second);
    }
    for (const std::string& file : testsupport::shippedSystringFiles(SOURCE_DATA_DIR))
        EXPECT_EQ("", testsupport::idsWithoutText(scan, file)) << file << ": ids without a text";
}

// What the code puts into texts, as the shipped files must allow it: the battery's time to empty
// fills "%h" when there are hours and "%m" when there are minutes (the code throws when one is
// missing, and a count of 0 leaves its placeholder to be spoken as it stands), the percent "%p".
TEST(ShippedSystrings, TheTextsTheCodeFillsHoldTheirPlaceholders) {
    for (const std::string& file : testsupport::shippedSystringFiles(SOURCE_DATA_DIR)) {
        SCOPED_TRACE(file);
        DidaruzuDovodoro::SystringFileReader reader(DidaruzuDovodoro::OSIL::widen(file));
        for (int32_t hoursCategory = 0; hoursCategory < 4; ++hoursCategory) {
            for (int32_t minutesCategory = 0; minutesCategory < 4; ++minutesCategory) {
                if (hoursCategory == 0 && minutesCategory == 0)
                    continue;
                const int32_t id = 228 + minutesCategory + 4 * hoursCategory;
                const auto text = testsupport::systringTextOf(reader, id);
                ASSERT_TRUE(text) << id;
                EXPECT_EQ(hoursCategory > 0, text->find(L"%h") != std::wstring::npos) << id;
                EXPECT_EQ(minutesCategory > 0, text->find(L"%m") != std::wstring::npos) << id;
            }
        }
        const auto percent = testsupport::systringTextOf(reader, 245);
        ASSERT_TRUE(percent);
        EXPECT_NE(percent->find(L"%p"), std::wstring::npos);
    }
}

} // namespace
