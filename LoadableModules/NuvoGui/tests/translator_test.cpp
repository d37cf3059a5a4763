// The headset id to operator name translator against a recording management service.
#include "LoadableModules/NuvoGui/gui/OperNameTranslator.h"
#include "LoadableModules/NuvoGui/tests/HeadsetFakes.h"
#include "testing/support/MapServiceDirectory.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

using namespace nuvoguitest;
using NuvoGui::HeadsetIdToOperNameTranslator;
using Names = std::map<std::wstring, std::wstring>;

// Hands lists of headset records to the translator and plays the management service by hand, so
// that a test decides when and how a request is answered. A new result first gives the callback an
// empty map; the addresses are then asked one after the other, and the finished map is reported
// once the last answer is in. The callback records its maps in order, which lets a test check
// their number as well as their content. Between these reports names() and pendingId() show how
// far the round has come.
class RecordingCallback : public NuvoGui::HeadsetIdToOperNameCallback {
public:
    void onOperNamesChanged(Names names) override { calls.push_back(std::move(names)); }
    std::vector<Names> calls;
};

class TranslatorTest : public ::testing::Test {
protected:
    // The service is in the directory before the translator gets the directory, and the first test
    // finds the translator registered right after this. The callback is passed by address and
    // belongs to the fixture.
    void SetUp() override {
        directory->registerService(VoiceClientMgmtServiceV1::REGISTRATION_NAME, management);
        translator->setCallback(&callback);
        translator->setServiceDirectory(directory);
    }

    std::shared_ptr<testsupport::MapServiceDirectory> directory =
        std::make_shared<testsupport::MapServiceDirectory>();
    std::shared_ptr<FakeMgmtService> management = std::make_shared<FakeMgmtService>();
    std::shared_ptr<HeadsetIdToOperNameTranslator> translator =
        std::make_shared<HeadsetIdToOperNameTranslator>();
    RecordingCallback callback;
};

TEST_F(TranslatorTest, RegistersAndUnregistersWithTheManagementService) {
    EXPECT_TRUE(management->hasCallback());
    // Letting go of the translator has to take its callback out of the service, or later
    // completions would go to an object that no longer exists.
    translator.reset();
    EXPECT_FALSE(management->hasCallback());
}

TEST_F(TranslatorTest, ThreeHeadsetsAreAskedOneAtATimeAndReportedOnce) {
    translator->translate({headsetRecord(L"b", L"0000000000BB"), headsetRecord(L"c", L"0000000000CC"),
                           headsetRecord(L"a", L"0000000000AA")});
    // The start of a result tells the callback the empty map.
    ASSERT_EQ(callback.calls.size(), 1u);
    EXPECT_TRUE(callback.calls[0].empty());
    // The first record's address is asked first. The later ones follow the order of the addresses
    // and not of the records: AA comes before CC although it was listed last.
    EXPECT_EQ(management->requests(), (std::vector<std::string>{"0000000000BB"}));
    EXPECT_EQ(translator->pendingId(), L"0000000000BB");

    management->complete(0, "Ann");
    EXPECT_EQ(management->requests(), (std::vector<std::string>{"0000000000BB", "0000000000AA"}));
    // A result other than 0 is a failure: its text is dropped and the next address is asked.
    management->complete(8, "ignored");
    EXPECT_EQ(management->requests().back(), "0000000000CC");
    EXPECT_EQ(callback.calls.size(), 1u);
    management->complete(0); // no "OperatorId"

    ASSERT_EQ(callback.calls.size(), 2u);
    // Both the failed answer and the one without a name count as answered and give an empty name;
    // one headset without an operator must not hold up the report for the others.
    EXPECT_EQ(callback.calls[1],
              (Names{{L"0000000000AA", L""}, {L"0000000000BB", L"Ann"}, {L"0000000000CC", L""}}));
    EXPECT_EQ(management->requests().size(), 3u);
    EXPECT_FALSE(translator->pendingId());
}

TEST_F(TranslatorTest, ACompletionWithoutOwnRequestIsIgnored) {
    // Nothing has been asked yet, so this completion cannot be the translator's own.
    management->complete(0, "Foreign");
    EXPECT_TRUE(callback.calls.empty());

    translator->translate({headsetRecord(L"a", L"0000000000AA"), headsetRecord(L"b", L"0000000000BB")});
    management->complete(0, "Ann");
    management->complete(0, "Bob");
    // One call for the empty map at the start and one for the finished map.
    ASSERT_EQ(callback.calls.size(), 2u);
    // Once everything is answered, further completions belong to someone else.
    management->complete(0, "Foreign");
    EXPECT_EQ(callback.calls.size(), 2u);
    EXPECT_EQ(translator->names().at(L"0000000000BB"), L"Bob");
}

TEST_F(TranslatorTest, AnAnswerNamingAnotherHeadsetIsNotTaken) {
    translator->translate({headsetRecord(L"a", L"0000000000AA")});
    // The answer names another headset, so the request for AA stays open and nothing is reported.
    management->complete(0, "Foreign", "00:00:00:00:00:BB");
    EXPECT_EQ(translator->pendingId(), L"0000000000AA");
    EXPECT_EQ(callback.calls.size(), 1u);
    // The same address in another spelling: colons and letter case do not count in the comparison.
    management->complete(0, "Ann", "00:00:00:00:00:aa");
    ASSERT_EQ(callback.calls.size(), 2u);
    EXPECT_EQ(callback.calls[1], (Names{{L"0000000000AA", L"Ann"}}));
}

TEST_F(TranslatorTest, TheAnswerToAnEarlierResultIsNotTakenForTheNewOne) {
    translator->translate({headsetRecord(L"a", L"0000000000AA")});
    translator->translate({headsetRecord(L"b", L"0000000000BB")});
    // The first result's request is still open: nothing is asked until its answer is in.
    EXPECT_EQ(management->requests(), (std::vector<std::string>{"0000000000AA"}));
    // This answer just closes the old request and clears the way for BB; its name must not end up
    // in the new result.
    management->complete(0, "AnswerForAA");
    EXPECT_EQ(management->requests(), (std::vector<std::string>{"0000000000AA", "0000000000BB"}));
    // An entry without a value is still due. That differs from an empty name, which stands for an
    // answer that brought none.
    EXPECT_FALSE(translator->names().at(L"0000000000BB"));
    management->complete(0, "Bob");
    // Looks at the last report and leaves open how many came before it.
    ASSERT_FALSE(callback.calls.empty());
    EXPECT_EQ(callback.calls.back(), (Names{{L"0000000000BB", L"Bob"}}));
}

TEST_F(TranslatorTest, AnswersWithinTheRequestCompleteTheRound) {
    // The answer comes while the request call is still running. The translator therefore has to
    // know its pending address before it asks, or it would take the answer for a foreign one. The
    // name is "op" and the last two digits: "0000000000CC" gives "opCC".
    management->answerAtOnce(
        [](FakeMgmtService& service, const std::string& id) { service.complete(0, "op" + id.substr(10)); });
    translator->translate({headsetRecord(L"x", L"0000000000CC"), headsetRecord(L"y", L"0000000000AA"),
                           headsetRecord(L"y", L"0000000000AA")});
    // Two records with one address: one entry, one request.
    EXPECT_EQ(management->requests(), (std::vector<std::string>{"0000000000CC", "0000000000AA"}));
    ASSERT_EQ(callback.calls.size(), 2u);
    EXPECT_EQ(callback.calls[1], (Names{{L"0000000000AA", L"opAA"}, {L"0000000000CC", L"opCC"}}));
}

TEST_F(TranslatorTest, AnEmptyResultReportsTheEmptyMapOnceAndAsksNothing) {
    translator->translate({});
    // The empty map of the start is already the whole result, so no second report follows.
    EXPECT_EQ(callback.calls.size(), 1u);
    EXPECT_TRUE(management->requests().empty());
}

TEST_F(TranslatorTest, WithoutAManagementServiceTheEntriesStayDue) {
    // Taken out after SetUp has registered the translator, so the service is missing just when the
    // names are to be asked.
    directory->deregisterServiceName(VoiceClientMgmtServiceV1::REGISTRATION_NAME);
    translator->translate({headsetRecord(L"a", L"0000000000AA")});
    EXPECT_EQ(callback.calls.size(), 1u);
    EXPECT_FALSE(translator->names().at(L"0000000000AA"));
    // No request went out, so there is no pending address that a completion could be matched with.
    EXPECT_FALSE(translator->pendingId());
    // A later completion is not taken for the address.
    management->complete(0, "Ann");
    EXPECT_FALSE(translator->names().at(L"0000000000AA"));
}

} // namespace
