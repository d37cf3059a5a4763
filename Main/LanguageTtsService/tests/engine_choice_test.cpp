// The engine choice over every language id: which adapter each id creates, with which
// arguments, without regard to case; ids outside the table are refused.
#include "Main/LanguageTtsService/EngineChoice.h"
#include "Main/LanguageTtsService/LanguageTtsServiceImplProxy.h"
#include "Main/LanguageTtsService/tests/FakeAdapter.h"
#include "Main/LanguageTtsService/tests/TtsTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cwctype>
#include <list>
#include <map>

using namespace DidaruzuDovodoro::Language;
using namespace ttstest;

namespace {

// Checks the engine table in three steps: the rows themselves, the plain lookup by id, and a
// facade that loads each id and must create the adapter its row names. The fake adapters write to
// one shared log, which each round of the load test empties before the next. flipCase swaps the
// case of every letter, so de_DE_6 becomes DE_de_6 and the facade gets a spelling other than the
// table's.
std::wstring flipCase(std::wstring text) {
    for (wchar_t& c : text)
        c = std::iswupper(static_cast<wint_t>(c))
                ? static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)))
                : static_cast<wchar_t>(std::towupper(static_cast<wint_t>(c)));
    return text;
}

} // namespace

TEST(EngineChoice, TableHoldsEachOfTheNinetyFiveIdsOnceWithTheFamilyCounts) {
    const auto& table = engineChoiceTable();
    ASSERT_EQ(table.size(), 95u);
    std::map<std::wstring, int> perAdapter;
    std::vector<std::wstring> folded;
    for (const EngineChoice& choice : table) {
        ++perAdapter[choice.adapterName];
        folded.push_back(flipCase(choice.languageId));
    }
    // adjacent_find compares neighbours only, so equal ids must first be sorted next to each
    // other.
    std::sort(folded.begin(), folded.end());
    EXPECT_EQ(std::adjacent_find(folded.begin(), folded.end()), folded.end()) << "an id occurs twice";
    // The twelve counts add up to the 95 asserted above, so a new row changes two places: the
    // total and the count of its adapter.
    const std::map<std::wstring, int> expected = {
        {ADAPTER_LH, 5},       {ADAPTER_SS3000, 1},         {ADAPTER_SW, 8},
        {ADAPTER_RSSOLO4, 21}, {ADAPTER_VMOBILEV5, 12},     {ADAPTER_ANIMO, 2},
        {ADAPTER_VAUTOV5, 40}, {ADAPTER_HCILAB, 1},         {ADAPTER_ALPINEON, 1},
        {ADAPTER_NULL, 1},     {ADAPTER_ALPHANUMMOBILE, 2}, {ADAPTER_VEXPRESSIVE, 1}};
    EXPECT_EQ(perAdapter, expected);
}

TEST(EngineChoice, LookupIgnoresCaseAndRefusesNearMisses) {
    // The refused rows show that the whole id has to match: de_DE_3 fails although de_de_3F is
    // accepted, and en_US_0 fails once a space or a 1 follows it.
    const struct {
        const wchar_t* id;
        const wchar_t* adapter; // null: refused
    } cases[] = {
        {L"de_de_3F", ADAPTER_RSSOLO4},
        {L"fi_Fi_2", ADAPTER_SW},
        {L"EN_US_0", ADAPTER_NULL},
        {L"hr_HR_10", ADAPTER_ALPHANUMMOBILE},
        {L"bg_BG_11", ADAPTER_VEXPRESSIVE},
        {L"sl_si_8", ADAPTER_ALPINEON},
        {L"en_US_2", nullptr},
        {L"de_DE_3", nullptr},
        {L"", nullptr},
        {L"en_US_0 ", nullptr},
        {L"en_US_01", nullptr},
        {L"xx_XX_6", nullptr},
    };
    for (const auto& c : cases) {
        const wchar_t* found = findAdapterForLanguage(c.id);
        // A null result is replaced by "-" below, since a wstring must not be built from null; the
        // check then fails instead of crashing.
        if (!c.adapter)
            EXPECT_EQ(found, nullptr) << std::string(c.id, c.id + wcslen(c.id));
        else
            EXPECT_EQ(std::wstring(found ? found : L"-"), c.adapter)
                << std::string(c.id, c.id + wcslen(c.id));
    }
}

TEST(EngineChoice, LoadingEveryIdCreatesItsAdapterWithItsArguments) {
    auto log = std::make_shared<FakeLog>();
    // The list builds each registration in place and never moves it, and being declared before the
    // facade it outlives it. ADAPTER_NULL gets no fake, so its round is judged by the facade's
    // answers, not by the log.
    std::list<FakeRegistration> fakes;
    for (const wchar_t* name :
         {ADAPTER_LH, ADAPTER_SS3000, ADAPTER_SW, ADAPTER_RSSOLO4, ADAPTER_VMOBILEV5, ADAPTER_ANIMO,
          ADAPTER_VAUTOV5, ADAPTER_HCILAB, ADAPTER_ALPINEON, ADAPTER_ALPHANUMMOBILE, ADAPTER_VEXPRESSIVE})
        fakes.emplace_back(name, log);
    auto logger = std::make_shared<CapturingLogger>();
    LanguageTtsServiceImplProxy facade(logger, std::make_shared<MapServiceDirectory>());
    for (const EngineChoice& choice : engineChoiceTable()) {
        const std::wstring id = flipCase(choice.languageId);
        const std::string name(choice.adapterName, choice.adapterName + wcslen(choice.adapterName));
        facade.loadTTS(id.c_str(), L"/voice/");
        EXPECT_TRUE(facade.isTtsLoaded());
        // Taken before the null adapter's early continue, so that entries of one round cannot be
        // read as those of the next.
        const auto calls = log->takeAll();
        if (std::wstring(choice.adapterName) == ADAPTER_NULL) {
            EXPECT_EQ(facade.getSamplingFrequency(), 11025);
            continue;
        }
        const std::string directory =
            std::wstring(choice.adapterName) == ADAPTER_ALPHANUMMOBILE ? "with" : "without";
        // Guards the index size() - 2, which would wrap round on a shorter log. Only the last two
        // entries count, as the teardown of the previous engine can stand before them.
        ASSERT_GE(calls.size(), 2u);
        EXPECT_EQ(calls[calls.size() - 2], name + " created " + directory + " directory, buffer 44100");
        EXPECT_EQ(calls.back(), name + " initialize");
    }
}

TEST(EngineChoice, AdapterMissingFromTheBuildIsRefusedLikeAnUnknownId) {
    auto logger = std::make_shared<CapturingLogger>();
    // No fake is registered in this test. The message names HciLab, so the table did know ko_KR_7
    // and the refusal came at the later step of finding the adapter.
    LanguageTtsServiceImplProxy facade(logger, nullptr);
    EXPECT_THROW(facade.loadTTS(L"ko_KR_7", L"/voice/"), tts_library_exception);
    EXPECT_TRUE(logger->has(L"ERROR No engine adapter HciLab is available for language ID ko_KR_7"));
    EXPECT_FALSE(facade.isTtsLoaded());
    EXPECT_FALSE(facade.say(L"x", 0));
}
