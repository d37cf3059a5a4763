// Reading replies: the root, action queue or body kind, every body kind's contents with the
// children it skips, and the reader's refusals (not well-formed, entities, depth).
#include "LoadableModules/VextrelIPM/Mgmt/commands/ListingCommands.h"
#include "LoadableModules/VextrelIPM/Mgmt/commands/OperatorConfigCommands.h"
#include "LoadableModules/VextrelIPM/Mgmt/commands/TimeCommands.h"
#include "LoadableModules/VextrelIPM/Mgmt/commands/tests/CommandsTestSupport.h"
#include "lib_vextrel/CONFIG/CONFIG.h"

using namespace Vextrel;
using commandstest::MgmtCommandTest;
using commandstest::parseReply;

namespace {

template <class T> std::shared_ptr<T> responseOf(const std::string& text) {
    auto reply = parseReply(text);
    auto typed = std::dynamic_pointer_cast<T>(reply->getCommandResponse());
    EXPECT_TRUE(typed) << text;
    EXPECT_FALSE(reply->getActionQueue()) << text;
    return typed;
}

std::vector<std::string> keys(const ResponseItemList& items) {
    std::vector<std::string> out;
    for (const auto& item : items)
        out.push_back(item.key + "/" + item.spokenName + "/" + item.pin);
    return out;
}

using Strings = std::vector<std::string>;

TEST_F(MgmtCommandTest, TheRootGivesTheCommandIdAndTheFirstChildDecides) {
    auto withId = parseReply("<r commandID=\"42\"><teamList/></r>");
    EXPECT_EQ("42", withId->getCommandId());
    EXPECT_TRUE(std::dynamic_pointer_cast<GetTeamListResponse>(withId->getCommandResponse()));

    auto queueFirst = parseReply("<r><actionQueue><a id=\"1\" type=\"setTime\"><s>new</s><setTime/></a>"
                                 "<b id=\"2\"/></actionQueue><taskList/></r>");
    EXPECT_EQ("0", queueFirst->getCommandId());
    ASSERT_TRUE(queueFirst->getActionQueue());
    EXPECT_EQ(2u, queueFirst->getActionQueue()->size());
    EXPECT_FALSE(queueFirst->getCommandResponse());

    auto bodyFirst =
        parseReply("<r><taskList operatorPK=\"9\"/><actionQueue><a id=\"1\"/></actionQueue></r>");
    EXPECT_FALSE(bodyFirst->getActionQueue());
    EXPECT_TRUE(std::dynamic_pointer_cast<GetTaskPackageListingResponse>(bodyFirst->getCommandResponse()));

    auto logger = std::make_shared<testsupport::CapturingLogger>();
    auto unknown = parseReply("<r><TeamList/></r>", logger);
    EXPECT_FALSE(unknown->getActionQueue());
    EXPECT_FALSE(unknown->getCommandResponse());
    EXPECT_EQ(1u, logger->count(DidaruzuDovodoro::LOG_LEVEL_WARN,
                                L"XML Response class can't parse XML data: TeamList"))
        << logger->dump();

    auto empty = parseReply("<r commandID=\"\"/>");
    EXPECT_EQ("", empty->getCommandId());
    EXPECT_FALSE(empty->getActionQueue());
    EXPECT_FALSE(empty->getCommandResponse());
}

TEST_F(MgmtCommandTest, TheReaderRefusesWhatIsNotOneWellFormedDocument) {
    const std::string bad[] = {"", "not xml", "<r>", "<r></s>", "<a/><b/>", "<a/>text",
                               "<r a=\"1\" a=\"2\"/>", std::string(200, '<'),
                               // Deeper than the reader's nesting limit.
                               [] {
                                   std::string deep;
                                   for (int i = 0; i < 5000; ++i)
                                       deep += "<d>";
                                   for (int i = 0; i < 5000; ++i)
                                       deep += "</d>";
                                   return deep;
                               }()};
    for (const std::string& text : bad) {
        XMLResponseParser parser;
        try {
            parser.parse(text);
            ADD_FAILURE() << "accepted: " << text.substr(0, 40);
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ("XMLDOMParser error occurred", e.what());
        }
    }
}

TEST_F(MgmtCommandTest, DeclaredEntitiesAreNeverExpanded) {
    const std::string text = "<!DOCTYPE r [<!ENTITY boom \"BOOM\"><!ENTITY lol \"&boom;&boom;&boom;\">]>"
                             "<r><teamList><t pk=\"&lol;\" spoken=\"&amp;x&#65;\"/></teamList></r>";
    XMLResponseParser parser;
    try {
        parser.parse(text);
    } catch (const std::runtime_error&) {
        return; // refusing the document is as good as not expanding
    }
    auto teams =
        std::dynamic_pointer_cast<GetTeamListResponse>(parser.getXMLResponse()->getCommandResponse());
    ASSERT_TRUE(teams);
    ASSERT_EQ(1u, teams->getTeams().size());
    EXPECT_EQ(std::string::npos, teams->getTeams()[0].key.find("BOOM"));
    EXPECT_EQ("&xA", teams->getTeams()[0].spokenName);
}

TEST_F(MgmtCommandTest, ListingsSkipChildrenWithoutKeyOrSpokenName) {
    auto teams = responseOf<GetTeamListResponse>(
        "<r><teamList><t pk=\"1\" spoken=\"one\" pin=\"9\"/><t pk=\"2\"/><t spoken=\"three\"/>"
        "<x pk=\"4\" spoken=\"\"/></teamList></r>");
    EXPECT_EQ((Strings{"1/one/", "4//"}), keys(teams->getTeams()));

    auto operators = responseOf<GetOperatorTeamResponse>(
        "<r><operatorList teamPK=\"T7\"><o pk=\"1\" spoken=\"Ann\" pin=\"1234\"/><o pk=\"2\" spoken=\"Bo\"/>"
        "<o pk=\"3\" pin=\"5\"/></operatorList></r>");
    EXPECT_EQ("T7", operators->getTeamKey());
    EXPECT_EQ((Strings{"1/Ann/1234", "2/Bo/"}), keys(operators->getOperators()));

    auto noTeam = responseOf<GetOperatorTeamResponse>("<r><operatorList/></r>");
    EXPECT_EQ("", noTeam->getTeamKey());
    EXPECT_TRUE(noTeam->getOperators().empty());

    auto tasks = responseOf<GetTaskPackageListingResponse>(
        "<r><taskList operatorPK=\"O1\"><t pk=\"5\" spoken=\"Pick\" pin=\"x\"/><t "
        "spoken=\"Put\"/></taskList></r>");
    EXPECT_EQ("O1", tasks->getOperatorKey());
    EXPECT_EQ((Strings{"5/Pick/"}), keys(tasks->getTaskPackages()));
}

TEST_F(MgmtCommandTest, TeamsSortByUtf16OrderStablyWhenAsked) {
    const std::string reply =
        "<r><teamList><t pk=\"1\" spoken=\"b\"/><t pk=\"2\" spoken=\"A\"/>"
        "<t pk=\"3\" spoken=\"a\"/><t pk=\"4\" spoken=\"A\"/>"
        "<t pk=\"5\" spoken=\"\xF0\x9F\x98\x80\"/><t pk=\"6\" spoken=\"\xEF\xBD\x81\"/></teamList></r>";
    EXPECT_EQ((Strings{"1/b/", "2/A/", "3/a/", "4/A/", "5/\xF0\x9F\x98\x80/", "6/\xEF\xBD\x81/"}),
              keys(responseOf<GetTeamListResponse>(reply)->getTeams()));
    ASSERT_TRUE(commandstest::written(CONFIG_setIntParam(7, "AlphabetizeTeamListing", 1)));
    // A surrogate pair (U+1F600) sorts before U+FF41 in UTF-16, after it by code point.
    EXPECT_EQ((Strings{"2/A/", "4/A/", "3/a/", "1/b/", "5/\xF0\x9F\x98\x80/", "6/\xEF\xBD\x81/"}),
              keys(responseOf<GetTeamListResponse>(reply)->getTeams()));
}

TEST_F(MgmtCommandTest, TemplateGroupsKeepTheLastFileAndTheWordsInOrder) {
    auto group = responseOf<GetVoiceTemplateResponse>(
        "<r><templateGroup operatorPK=\"8\" version=\"3\"><operatorFile url=\"http://h/a\" size=\"10\"/>"
        "<template word=\"yes\"/><template/><other word=\"no\"/><operatorFile size=\"12abc\"/>"
        "<template word=\"no\"/></templateGroup></r>");
    EXPECT_EQ("8", group->getOperatorPK());
    EXPECT_EQ("3", group->getVersion());
    EXPECT_EQ("http://h/a", group->getUrl());
    EXPECT_EQ(12, group->getSize());
    EXPECT_EQ((Strings{"yes", "no"}), group->getWords());
    EXPECT_EQ(0, responseOf<GetVoiceTemplateResponse>(
                     "<r><templateGroup><operatorFile size=\"big\"/></templateGroup></r>")
                     ->getSize());
}

TEST_F(MgmtCommandTest, OperatorConfigurationReadsItsBodyAndTheSiblingsAfterIt) {
    auto config = responseOf<GetOperatorConfigurationResponse>(
        "<r><configParams operatorId=\"id1\" operatorSpokenName=\"Ann\" operatorPK=\"77\" url=\"u0\" "
        "fileName=\"folder\\VoiceModule_en_US.module\" size=\"100\" md5=\"m0\" MD5=\"ignored\">"
        "<p name=\"Volume\" value=\"Loud\"/><p name=\"Rate\"/><p value=\"x\"/><q name=\"Volume\" "
        "value=\"Soft\"/>"
        "</configParams>"
        "<taskPackage id=\"T1\" spokenName=\"Pick\" url=\"tu\" MD5=\"tm\" md5=\"no\" size=\"5\"/>"
        "<associatedVoice ttsid=\"7\" locale=\"de_DE\" url=\"vu\" size=\"200\" MD5=\"vm\"/>"
        "<recentHeadsetOperatorList><o pk=\"1\" spoken=\"One\"/><o pk=\"2\"/><o pk=\"3\" spoken=\"Three\"/>"
        "</recentHeadsetOperatorList><unknown/></r>");
    EXPECT_EQ("id1", config->getOperatorId());
    EXPECT_EQ("Ann", config->getOperatorSpokenName());
    EXPECT_EQ("77", config->getOperatorPK());
    EXPECT_EQ("vu", config->getVoiceModuleUrl());
    EXPECT_EQ("vm", config->getVoiceModuleMd5());
    EXPECT_EQ("VoiceModule_de_DE_7.module", config->getVoiceModuleFileName());
    EXPECT_EQ("200", config->getVoiceModuleSize());
    EXPECT_EQ("T1", config->getTaskPackageId());
    EXPECT_EQ("Pick", config->getTaskPackageSpokenName());
    EXPECT_EQ("tu", config->getTaskPackageUrl());
    EXPECT_EQ("tm", config->getTaskPackageMd5());
    EXPECT_EQ("5", config->getTaskPackageSize());
    EXPECT_EQ((std::map<std::string, std::string>{{"Volume", "Soft"}}), config->getConfigParams());
    EXPECT_EQ("Soft", config->getParam("Volume"));
    EXPECT_EQ("", config->getParam("Rate"));
    const auto recent = config->getRecentHeadsetOperators();
    ASSERT_TRUE(recent);
    EXPECT_EQ((GetOperatorConfigurationResponse::RecentOperators{{"1", "One"}, {"3", "Three"}}), *recent);
}

TEST_F(MgmtCommandTest, VoiceModuleFileNamesFromTheConfigurationReply) {
    struct Case {
        const char* siblings;
        const char* fileName;
    };
    const Case cases[] = {
        {"", "VoiceModule_a.module"},
        {"<associatedVoice fileName=\"dir/VoiceModule_b.module\"/>", "VoiceModule_b.module"},
        {"<associatedVoice fileName=\"plain.module\"/>", "plain.module"},
        {"<associatedVoice locale=\"fr_FR\"/>", "VoiceModule_a.module"},
        {"<associatedVoice ttsid=\"3\"/>", "VoiceModule_a.module"},
        {"<VoiceModule ttsid=\"3\" locale=\"it_IT\"/>", "VoiceModule_it_IT_3.module"},
    };
    for (const Case& c : cases) {
        auto config = responseOf<GetOperatorConfigurationResponse>(
            std::string("<r><configParams fileName=\"x/VoiceModule_a.module\"/>") + c.siblings + "</r>");
        EXPECT_EQ(c.fileName, config->getVoiceModuleFileName()) << c.siblings;
    }
}

TEST_F(MgmtCommandTest, TimeDataReadsItsFieldsAndConvertsThem) {
    auto time = responseOf<RequestTimeResponse>(
        "<r><setTime asynchTimeSupported=\"true\"><date>2026-03-08</date><time>02:30:00</time>"
        "<timezone><dst>1</dst><utbias>300</utbias><standardbias>0</standardbias>"
        "<standarddate>00-11-00-01</standarddate><standardtime>2:00</standardtime>"
        "<daylightbias>-60</daylightbias><daylightdate>00-03-00-02</daylightdate>"
        "<daylighttime>02:00:30</daylighttime><other>9</other><dst/></timezone><unknown/></setTime></r>");
    EXPECT_TRUE(time->isAsynchTimeSupported());
    RTC_TIME record{};
    time->getRtcTime(record);
    EXPECT_EQ((std::vector<int>{0, 30, 2, 8, 3, 26, 1}),
              (std::vector<int>{record.second, record.minute, record.hour, record.day, record.month,
                                record.year, record.dst}));
    TIME_ZONE_INFORMATION zone{};
    time->getTimeZoneInformation(zone);
    EXPECT_EQ(300, zone.Bias);
    EXPECT_EQ(0, zone.StandardBias);
    EXPECT_EQ(-60, zone.DaylightBias);
    EXPECT_STREQ(L"Unknown", zone.StandardName);
    EXPECT_STREQ(L"Unknown", zone.DaylightName);
    const SYSTEMTIME& standard = zone.StandardDate;
    EXPECT_EQ((std::vector<int>{0, 11, 0, 1, 2, 0, 0}),
              (std::vector<int>{standard.year, standard.month, standard.dayOfWeek, standard.day,
                                standard.hour, standard.minute, standard.second}));
    const SYSTEMTIME& daylight = zone.DaylightDate;
    EXPECT_EQ((std::vector<int>{0, 3, 0, 2, 2, 0, 30}),
              (std::vector<int>{daylight.year, daylight.month, daylight.dayOfWeek, daylight.day,
                                daylight.hour, daylight.minute, daylight.second}));
}

TEST_F(MgmtCommandTest, TimeDataEdgeCases) {
    const std::pair<const char*, int> years[] = {{"1999-12-31", 99}, {"2100-01-01", 0}, {"", 0}, {"20", 0}};
    for (const auto& [date, year] : years) {
        auto time = responseOf<RequestTimeResponse>(std::string("<r><setTime><date>") + date +
                                                    "</date></setTime></r>");
        RTC_TIME record{};
        time->getRtcTime(record);
        EXPECT_EQ(year, record.year) << date;
    }
    auto bare =
        responseOf<RequestTimeResponse>("<r><setTime asynchTimeSupported=\"TRUE\"><timezone><dst>true</dst>"
                                        "</timezone></setTime></r>");
    EXPECT_FALSE(bare->isAsynchTimeSupported());
    RTC_TIME record{};
    bare->getRtcTime(record);
    EXPECT_EQ(0, record.dst);
    TIME_ZONE_INFORMATION zone{};
    bare->getTimeZoneInformation(zone);
    EXPECT_EQ(0, zone.Bias);
    EXPECT_EQ(0, zone.StandardDate.month);
    EXPECT_EQ(0, zone.DaylightDate.day);

    EXPECT_EQ(-12, SetTimeResponse::toInt("  -12x"));
    EXPECT_EQ(0, SetTimeResponse::toInt(""));
    EXPECT_EQ(2147483647, SetTimeResponse::toInt("99999999999"));
    EXPECT_EQ(-2147483647 - 1, SetTimeResponse::toInt("-99999999999"));
    EXPECT_EQ(7, SetTimeResponse::fieldToInt("ab07", 2, 2, -1));
    EXPECT_EQ(-1, SetTimeResponse::fieldToInt("ab0", 2, 2, -1));
    EXPECT_EQ(0, SetTimeResponse::fieldToInt("abcd", 0, 2, -1));
}

TEST_F(MgmtCommandTest, ActionItemElementsAreRead) {
    auto reply = parseReply(
        "<r><actionQueue>"
        "<item id=\" 12abc\" type=\"loadTaskPackage\" loadUncradled=\"TRUE\"><status>inProgress</status>"
        "<loadTaskPackage pk=\"1\" spoken=\"Pick\"><file url=\"http://h/p.vad\" size=\"7\" md5=\"ab\"/>"
        "</loadTaskPackage><later/></item>"
        "<item id=\"-3\" type=\"logging\"><status>bogus</status></item>"
        "<item type=\"nonsense\"/>"
        "<x><s>completed</s></x>"
        "</actionQueue></r>");
    ASSERT_TRUE(reply->getActionQueue());
    const auto& items = *reply->getActionQueue();
    ASSERT_EQ(4u, items.size());
    EXPECT_EQ(12, items[0]->getId());
    EXPECT_EQ(2, items[0]->getType());
    EXPECT_TRUE(items[0]->isLoadUncradled());
    EXPECT_EQ(ActionItem::STATUS_IN_PROGRESS, items[0]->getStatus());
    EXPECT_EQ(ActionItem::DEFAULT_CODE, items[0]->getCode());
    EXPECT_EQ(-3, items[1]->getId());
    EXPECT_EQ(4, items[1]->getType());
    EXPECT_EQ(ActionItem::STATUS_UNKNOWN, items[1]->getStatus());
    EXPECT_EQ("bogus", items[1]->getStatusText());
    EXPECT_FALSE(items[1]->getContent()); // "logging" is not a content kind
    EXPECT_EQ(ActionItem::TYPE_UNKNOWN, items[2]->getType());
    EXPECT_EQ(ActionItem::STATUS_UNKNOWN, items[2]->getStatus());
    EXPECT_FALSE(items[2]->getContent());
    EXPECT_EQ(0, items[3]->getId());
    EXPECT_EQ(ActionItem::STATUS_COMPLETED, items[3]->getStatus());
    EXPECT_TRUE(items[3]->hasFinalStatus());
    EXPECT_FALSE(items[3]->getContent());
    EXPECT_EQ("canceled", ActionItem::statusName(4));
    EXPECT_EQ("", ActionItem::statusName(8));
    EXPECT_EQ(13, ActionItem::typeFromName("displayDialog"));
    EXPECT_EQ(14, ActionItem::typeFromName("loggingSetup"));
}

TEST_F(MgmtCommandTest, CredentialElementsAndSecretPropertyNames) {
    for (const char* name :
         {"password", "certificatePassword", "certificateKey", "securityKey", "identity", "certificate"})
        EXPECT_TRUE(Xml::isCredentialElement(name)) << name;
    for (const char* name : {"Password", "passwords", "user", ""})
        EXPECT_FALSE(Xml::isCredentialElement(name)) << name;
    for (const char* name :
         {"WifiPassword", "PASSPHRASE", "clientSecret", "wpaPsk", "EncryptionKey", "credentials"})
        EXPECT_TRUE(Xml::isSecretPropertyName(name)) << name;
    for (const char* name : {"Volume", "KeyboardLayout", "TerminalIp", ""})
        EXPECT_FALSE(Xml::isSecretPropertyName(name)) << name;
}

} // namespace
