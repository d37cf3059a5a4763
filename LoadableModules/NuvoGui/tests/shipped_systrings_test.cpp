// The display's language strings against the shipped files: every id the display's sources ask
// for, read from the sources themselves (testing/support/SystringIdScan.h), has a text in each
// systring.vtx of the embedded default data root, and the texts the display formats hold what it
// puts into them.
#include "DidaruzuDovodoro/Language/SystringFileReader.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "testing/support/SystringIdScan.h"
#include "testing/support/TestDataRoot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace {

// The reader never touches the default file here, but a private root keeps it so.
[[maybe_unused]] const auto& g_root = testsupport::processDataRoot();

using testsupport::systringTextOf;

const std::vector<std::string>& shippedFiles() {
    static const std::vector<std::string> files = testsupport::shippedSystringFiles(SOURCE_DATA_DIR);
    return files;
}

TEST(ShippedSystrings, EveryIdTheDisplayAsksForHasAText) {
    // The two ways into the language strings: the display's own helper and the service's operation.
    const testsupport::SystringScan scan =
        testsupport::SystringIdScanner(
            testsupport::readSystringSources(NUVOGUI_SOURCE_DIR, {"gui", "module"}),
            {{"systringText", 1, 2, 2}, {"getSystring", 0, 1, 1}})
            .run();
    EXPECT_TRUE(scan.unreadable.empty())
        << "call sites whose id the scan cannot read:\n  " << testsupport::joinedLines(scan.unreadable);
    // The display's frame and dialogs take dozens of texts; an empty scan has lost its way.
    ASSERT_GT(scan.ids.size(), 20u);
    for (const std::string& file : shippedFiles())
        EXPECT_EQ("", testsupport::idsWithoutText(scan, file)) << file << ": ids without a text";
}

// Either file is a voice module's language strings (the tone voice packs the default file), and
// each load copies the voice module's file over the default one: they hold the same ids.
TEST(ShippedSystrings, BothFilesHoldTheSameIds) {
    std::vector<std::set<int32_t>> ids;
    for (const std::string& file : shippedFiles()) {
        DidaruzuDovodoro::SystringFileReader reader(DidaruzuDovodoro::OSIL::widen(file));
        std::set<int32_t>& held = ids.emplace_back();
        // The terminal library asks by 16-bit id.
        for (int32_t id = 0; id <= 0xFFFF; ++id)
            if (systringTextOf(reader, id))
                held.insert(id);
    }
    ASSERT_EQ(ids.size(), 2u);
    std::vector<int32_t> onlyInOne;
    std::set_symmetric_difference(ids[0].begin(), ids[0].end(), ids[1].begin(), ids[1].end(),
                                  std::back_inserter(onlyInOne));
    EXPECT_TRUE(onlyInOne.empty()) << "ids in one file only: " << testing::PrintToString(onlyInOne);
}

// What the display does with some texts, as the shipped files must allow it.
TEST(ShippedSystrings, TheTextsTheDisplayFormatsHoldTheirPlaceholders) {
    struct Case {
        int32_t id;
        const wchar_t* holds;
        const char* why;
    };
    const Case cases[] = {
        {1027, L"%1", "the software (and headset firmware) version goes in"},
        {1028, L"%1", "the device id goes in"},
        {1029, L"%1", "the target hardware goes in"},
        {1030, L"%1", "the device type goes in"},
        {1041, L"DRAVO", "the product suffix follows it"},
        {1043, L"DRAVO", "the product suffix follows it"},
    };
    for (const std::string& file : shippedFiles()) {
        SCOPED_TRACE(file);
        DidaruzuDovodoro::SystringFileReader reader(DidaruzuDovodoro::OSIL::widen(file));
        for (const Case& c : cases) {
            const auto text = systringTextOf(reader, c.id);
            ASSERT_TRUE(text) << c.id;
            EXPECT_NE(text->find(c.holds), std::wstring::npos) << c.id << ": " << c.why;
        }
        // The training prompt's marks: the first before the prompt, the second after it.
        const auto marks = systringTextOf(reader, 1033);
        ASSERT_TRUE(marks);
        EXPECT_EQ(marks->size(), 2u);
    }
}

} // namespace
