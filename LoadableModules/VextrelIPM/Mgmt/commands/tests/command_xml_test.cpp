// The documents the commands write: every command's golden text under a fixed clock in several
// zones, each also read by xmllint and Python; the command id, the timestamp rules and CDATA.
#include "LoadableModules/VextrelIPM/Mgmt/commands/ListingCommands.h"
#include "LoadableModules/VextrelIPM/Mgmt/commands/OperatorConfigCommands.h"
#include "LoadableModules/VextrelIPM/Mgmt/commands/SendDisplayDialogCommand.h"
#include "LoadableModules/VextrelIPM/Mgmt/commands/SendHeadsetInfoCommand.h"
#include "LoadableModules/VextrelIPM/Mgmt/commands/TerminalMessageCommands.h"
#include "LoadableModules/VextrelIPM/Mgmt/commands/TerminalPropertiesCommands.h"
#include "LoadableModules/VextrelIPM/Mgmt/commands/TimeCommands.h"
#include "LoadableModules/VextrelIPM/Mgmt/commands/tests/CommandsTestSupport.h"
#include "LoadableModules/VextrelIPM/VextrelInProcessModule.h"
#include "lib_vextrel/FILESYS/FilesysInternal.h"

#include <filesystem>

#include <functional>
#include <sstream>

using namespace Vextrel;

namespace {

using commandstest::expectReadableByOutsideParsers;
using commandstest::MgmtCommandTest;

// The whole document: declaration, envelope, the body lines (indented one level below "command").
std::string document(const std::string& stamp, const std::string& body, int state = 4, int id = 1) {
    // The state indexes this table directly, so callers must pass 0 to 5. The default 4 gives
    // "ON", which matches the 4 that the golden factories hand to create. Entries 2 and 5 differ
    // in one capital letter on purpose of the comparison: "UnKnown" belongs to state 2, "Unknown"
    // to 5.
    static const char* const NAMES[] = {"OFF", "CRADLED", "UnKnown", "SLEEPING", "ON", "Unknown"};
    std::ostringstream out;
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        << "<terminalCommand serialNumber=\"SN-1\" commandID=\"" << id << "\">\n"
        << "    <timestamp>" << stamp << "</timestamp>\n"
        << "    <terminalState id=\"" << state << "\">" << NAMES[state] << "</terminalState>\n";
    // A command without content is expected as a self-closed element, so an empty body cannot go
    // through the loop below: that would give an opening and a closing tag on separate lines. The
    // terminal state golden takes this branch.
    if (body.empty()) {
        out << "    <command/>\n";
    } else {
        out << "    <command>\n";
        // Bodies are written as if they started at column zero, and the loop adds the eight spaces
        // of their place in the envelope. A line break inside a golden's text or CDATA would be
        // indented too and no longer match, so the goldens keep their values on one line. The last
        // line needs no trailing newline, since getline still returns it.
        std::istringstream lines(body);
        for (std::string line; std::getline(lines, line);)
            out << "        " << line << "\n";
        out << "    </command>\n";
    }
    out << "</terminalCommand>\n";
    return out.str();
}

// Sets the two facts that the wired report prints: kind 100 becomes the Type property, and the id
// follows it.
HeadsetInfo wiredHeadset() {
    HeadsetInfo info;
    info.setAiType(100);
    info.setHeadsetId("H-9");
    return info;
}

// Fills every fact that the wireless golden lists, so that one document pins the names, the
// formats and the order of the properties together. Adding a setter here means adding its line to
// that golden at the right place.
HeadsetInfo wirelessHeadset() {
    HeadsetInfo info;
    info.setAiType(101);
    info.setHeadsetKind(2);
    // Twelve digits without separators go in; the golden expects them in pairs, 00:11:22:33:44:AA,
    // with the letter case unchanged.
    info.setBluetoothAddress(std::string("0011223344AA"));
    // Major 123 and minor 45 are expected as "123.4", so the golden pins that just the first digit
    // of this minor number reaches the document. Shorter numbers here would not show that.
    info.setNcSoftwareVersionMajor(123);
    info.setNcSoftwareVersionMinor(45);
    info.setSerialNumber("S/N 7");
    info.setSoftwareVersion("4.2");
    info.setBatterySerialNumber("B1");
    // The largest unsigned 32-bit value is expected as "-1" in the document: the code is printed
    // as a signed number. A smaller value would look the same either way and prove nothing.
    info.setBatteryHealthCode(0xFFFFFFFFu);
    info.setTimesBatteryPlacedInCharger(3);
    info.setBattHoursInCharger(10);
    info.setBattHoursInUse(20);
    info.setAverageWarningTimeInMinutes(15);
    info.setBattFirstUseDateUtc(1700000000u);
    info.setHeadbandId("HB");
    return info;
}

// One expected document. The command is held as a factory and not as an object, because a command
// keeps its id once it has one; each check needs a new command to start from the same state.
struct Golden {
    const char* name;
    std::function<std::shared_ptr<TerminalCommand>()> make;
    std::string body;
};

// Builds the table anew at each call. The lambdas capture the null logger by copy, so they stay
// valid after this function has returned.
std::vector<Golden> goldens() {
    const std::shared_ptr<DidaruzuDovodoro::Logger> logger;
    return {
        {"team list", [=] { return GetTeamListCommand::create(4, logger); }, "<getTeamList/>"},
        {"operators of a team", [=] { return GetOperatorTeamCommand::create(42, 4, logger); },
         "<getOperatorList teamPK=\"42\"/>"},
        {"task package", [=] { return GetTaskPackageCommand::create(-7, 4, logger); },
         "<getTaskPackage taskPackagePK=\"-7\"/>"},
        {"task package list", [=] { return GetTaskPackageListingCommand::create(4, logger); },
         "<getTaskPackageList/>"},
        {"templates",
         [=] {
             // Words are expected in the order they were added. The second one holds all four
             // characters that the attribute must escape: ampersand, double quote, less-than and
             // greater-than.
             auto command = GetVoiceTemplateCommand::create(12, "2.1", 4, logger);
             command->addWord("one");
             command->addWord("two & \"three\" <four>");
             return command;
         },
         "<getTemplates operatorPK=\"12\" version=\"2.1\">\n"
         "    <template word=\"one\"/>\n"
         "    <template word=\"two &amp; &quot;three&quot; &lt;four&gt;\"/>\n"
         "</getTemplates>"},
        {"templates without words", [=] { return GetVoiceTemplateCommand::create(12, "2.1", 4, logger); },
         "<getTemplates operatorPK=\"12\" version=\"2.1\"/>"},
        {"operator configuration", [=] { return GetOperatorConfigurationCommand::create(99, 4, logger); },
         "<getOperatorConfiguration operatorPK=\"99\"/>"},
        {"configuration by headset, no headband",
         [=] { return GetOperatorConfigByHeadsetIDCommand::create("HS1", "", 4, logger); },
         "<getOperatorConfigByHeadsetID headsetID=\"HS1\"/>"},
        {"configuration by headset and headband",
         [=] { return GetOperatorConfigByHeadsetIDCommand::create("HS1", "HB2", 4, logger); },
         "<getOperatorConfigByHeadsetID headsetID=\"HS1\" headbandID=\"HB2\"/>"},
        {"wired headset", [=] { return SendHeadsetInfoCommand::create(4, wiredHeadset(), logger); },
         "<headsetInfo>\n"
         "    <property name=\"Type\" value=\"Wired Analog Headset\"/>\n"
         "    <property name=\"Headset ID\" value=\"H-9\"/>\n"
         "</headsetInfo>"},
        {"wireless headset", [=] { return SendHeadsetInfoCommand::create(4, wirelessHeadset(), logger); },
         "<headsetInfo>\n"
         "    <property name=\"Type\" value=\"DRAVO 2 Headset\"/>\n"
         "    <property name=\"BluetoothAddress\" value=\"00:11:22:33:44:AA\"/>\n"
         "    <property name=\"NoiseCancellationSoftwareVersion\" value=\"123.4\"/>\n"
         "    <property name=\"SerialNumber\" value=\"S/N 7\"/>\n"
         "    <property name=\"SoftwareVersion\" value=\"4.2\"/>\n"
         "    <property name=\"BatterySerialNumber\" value=\"B1\"/>\n"
         "    <property name=\"BatteryHealthCode\" value=\"-1\"/>\n"
         "    <property name=\"TimesBatteryPlacedInCharger\" value=\"3\"/>\n"
         "    <property name=\"BattHoursInCharger\" value=\"10\"/>\n"
         "    <property name=\"BattHoursInUse\" value=\"20\"/>\n"
         "    <property name=\"AverageWarningTimeInMinutes\" value=\"15\"/>\n"
         "    <property name=\"BattFirstUseDateUtc\" value=\"1700000000\"/>\n"
         "    <property name=\"headbandID\" value=\"HB\"/>\n"
         "</headsetInfo>"},
        {"unknown headset kind without facts",
         [=] {
             // Kind 7 is neither wired nor wireless, and no other fact is set, so no property is
             // written and the element closes itself. The report is still sent as a document; an
             // unknown kind is not an error.
             HeadsetInfo info;
             info.setAiType(7);
             return SendHeadsetInfoCommand::create(4, info, logger);
         },
         "<headsetInfo/>"},
        {"templates stored",
         [=] {
             // The data "AB]]>CD" contains the marker that would end a CDATA section early. It is
             // cut between "]]" and ">": the first section holds "AB]]", the second ">CD", and a
             // reader that joins them gets the input back. "<&>" needs no such cut, as markup
             // characters are plain text inside CDATA.
             auto command = SendTemplateCommand::create(5, "1.0", 4, logger);
             command->addTemplate("yes", "AB]]>CD");
             command->addTemplate("no", "<&>");
             return command;
         },
         "<sendTemplates operatorPK=\"5\" version=\"1.0\">\n"
         "    <template word=\"yes\">\n"
         "        <templateData><![CDATA[AB]]]]><![CDATA[>CD]]></templateData>\n"
         "    </template>\n"
         "    <template word=\"no\">\n"
         "        <templateData><![CDATA[<&>]]></templateData>\n"
         "    </template>\n"
         "</sendTemplates>"},
        {"operator configuration stored",
         [=] {
             // The calls are out of order and repeat a name to pin two rules. The later value
             // wins, so "a" ends as 3 and appears once. Properties are sorted by character code,
             // not by call order or alphabet, which puts "B" before "a" and "b".
             auto command = SendOperatorConfigurationCommand::create("OP1", 4, logger);
             command->setProperty("b", "2");
             command->setProperty("a", "1");
             command->setProperty("a", "3");
             command->setProperty("B", "x");
             return command;
         },
         "<sendOperatorConfiguration operatorPK=\"OP1\">\n"
         "    <property name=\"B\" value=\"x\"/>\n"
         "    <property name=\"a\" value=\"3\"/>\n"
         "    <property name=\"b\" value=\"2\"/>\n"
         "</sendOperatorConfiguration>"},
        {"progress message", [=] { return SendTerminalMessageCommand::create(4, 205, logger); },
         "<sendTerminalMessage number=\"205\">\n"
         "    <text>Profile Loading = 5%</text>\n"
         "</sendTerminalMessage>"},
        {"message 6", [=] { return SendTerminalMessageCommand::create(4, 6, logger); },
         "<sendTerminalMessage number=\"6\">\n"
         "    <text></text>\n"
         "</sendTerminalMessage>"},
        {"message with its own text",
         [=] { return SendTerminalMessageCommand::create(4, 5, "Bad & <worse>", logger); },
         "<sendTerminalMessage number=\"5\">\n"
         "    <text>Bad &amp; &lt;worse&gt;</text>\n"
         "</sendTerminalMessage>"},
        {"action item status",
         [=] {
             // One item feeds three places: code 301 becomes the message number and selects the
             // text, while id 17 and the status, as number and as name, fill actionStatus.
             auto item = std::make_shared<ActionItem>();
             item->setId(17);
             item->setStatus(ActionItem::STATUS_FAILED, 301);
             return SendTerminalMessageCommand::create(item, 4, logger);
         },
         "<sendTerminalMessage number=\"301\">\n"
         "    <text>Task Load Failed. Invalid version</text>\n"
         "    <actionStatus id=\"17\" status=\"7\">failed</actionStatus>\n"
         "</sendTerminalMessage>"},
        {"terminal state", [=] { return SendTerminalStateCommand::create(4, logger); }, ""},
        {"terminal configuration without config.vrg",
         [=] { return SendTerminalConfigCommand::create(4, logger); },
         "<sendTerminalConfig>\n"
         "    <configData><![CDATA[]]></configData>\n"
         "</sendTerminalConfig>"},
        {"running task package",
         [=] { return SendOperatorRunningTaskPackageCommand::create("", "TP", 4, logger); },
         "<sendOperatorRunningTaskPackage operatorPK=\"\" taskPackagePK=\"TP\"/>"},
        {"terminal properties request", [=] { return GetTerminalPropertiesCommand::create(4, logger); },
         "<getTerminalProperties/>"},
        {"time request", [=] { return RequestTimeCommand::create(logger, 4); }, "<requestTime/>"},
        {"display message",
         [=] {
             // The count belongs to the class and not to one command, so it is zeroed here. The
             // next build then prints 1 in each zone, whatever other tests have built before.
             SendDisplayDialogCommand::setDisplayMessageCount(0);
             return SendDisplayDialogCommand::create("recognitionword", "a < b & c", 4, logger);
         },
         "<sendDeviceDisplayMessage displayMessageType=\"recognitionword\" displayMessageCount=\"1\">\n"
         "    <displayMessageData><![CDATA[a < b & c]]></displayMessageData>\n"
         "</sendDeviceDisplayMessage>"},
    };
}

// Ties a POSIX zone string and a local wall-clock time to the timestamp that the document must
// show for them.
struct Zone {
    const char* tz;
    SYSTEMTIME clock;
    const char* stamp;
};

// SYSTEMTIME lists year, month, day of week, day, then the time, so {2009, 3, 6, 7, ...} is
// Saturday, 7 March. The first two rows share one rule set: daylight time starts on the second
// Sunday of March, which was the 8th in 2009, so the 7th is still at -05:00, while July is at
// -04:00. POSIX counts offsets westward, so "IST-5:30" has to come out as GMT+05:30.
const Zone ZONES[] = {
    {"EST5EDT,M3.2.0,M11.1.0", {2009, 3, 6, 7, 8, 5, 9, 0}, "2009-03-07 08:05:09 GMT-05:00"},
    {"EST5EDT,M3.2.0,M11.1.0", {2026, 7, 3, 1, 23, 59, 58, 0}, "2026-07-01 23:59:58 GMT-04:00"},
    {"IST-5:30", {2015, 12, 4, 31, 0, 0, 0, 0}, "2015-12-31 00:00:00 GMT+05:30"},
    {"UTC0", {2020, 2, 6, 29, 12, 30, 0, 0}, "2020-02-29 12:30:00 GMT+00:00"},
};

TEST_F(MgmtCommandTest, EveryCommandWritesItsGoldenDocumentInEveryZone) {
    for (const Zone& zone : ZONES) {
        // The zone and the clock must both be in place before toXml, as the stamp joins the
        // clock's local time with the zone's offset for that date.
        setZone(zone.tz);
        clock = zone.clock;
        for (const Golden& golden : goldens()) {
            SCOPED_TRACE(std::string(golden.name) + " in " + zone.tz);
            // Ids are counted for the whole process. The reset makes each new command start at 1
            // again, which document() expects by default; without it the second golden would carry
            // commandID 2 and fail.
            TerminalCommand::resetProcessValuesForTest();
            const std::string xml = golden.make()->toXml();
            EXPECT_EQ(document(zone.stamp, golden.body), xml);
        }
    }
}

// Matching a golden proves the text but not that other parsers accept it, so here the output goes
// to them without any comparison. That is why the ids may run on and no zone is set.
TEST_F(MgmtCommandTest, EveryGoldenIsReadByXmllintAndPython) {
    for (const Golden& golden : goldens()) {
        SCOPED_TRACE(golden.name);
        expectReadableByOutsideParsers(golden.make()->toXml());
    }
}

TEST_F(MgmtCommandTest, TerminalStateNamesAndAnUnreadableClock) {
    // Any state outside 0 to 4 gets the fallback name, negative numbers included, so the lookup
    // has to check both ends of its range.
    const std::pair<int, const char*> states[] = {{0, "OFF"},      {1, "CRADLED"}, {2, "UnKnown"},
                                                  {3, "SLEEPING"}, {4, "ON"},      {5, "Unknown"},
                                                  {6, "Unknown"},  {-1, "Unknown"}};
    for (const auto& [state, name] : states)
        EXPECT_STREQ(name, terminalStateName(state)) << state;
    // Month 13 and day 40 make a date that cannot be converted. The document is still written,
    // with zeros for the date and time and a zero offset, so a bad clock does not keep a command
    // from being sent.
    clock = SYSTEMTIME{2009, 13, 0, 40, 8, 5, 9, 0};
    const std::string xml = GetTeamListCommand::create(3, nullptr)->toXml();
    EXPECT_NE(std::string::npos, xml.find("<timestamp>0000-00-00 00:00:00 GMT+00:00</timestamp>")) << xml;
    EXPECT_NE(std::string::npos, xml.find("<terminalState id=\"3\">SLEEPING</terminalState>")) << xml;
}

TEST_F(MgmtCommandTest, IdsFollowTheFirstSerializationAndSurviveResends) {
    auto first = GetTeamListCommand::create(4, nullptr);
    auto second = GetTaskPackageListingCommand::create(4, nullptr);
    // A command counts as failed until a result arrives, so one that was never sent does not look
    // successful.
    EXPECT_EQ(TRANSFER_FAILURE, first->getStatus());
    // The second command is serialized first on purpose: it gets id 1 and the older one gets 2,
    // which shows that creation order plays no part.
    second->toXml();
    first->toXml();
    EXPECT_EQ(1, second->getCommandId());
    EXPECT_EQ(2, first->getCommandId());
    // A repeated toXml must print the same id, so that a resend can be recognised as the same
    // command.
    const std::string again = first->toXml();
    EXPECT_NE(std::string::npos, again.find("commandID=\"2\"")) << again;
    // This command was never serialized, yet it answers 3: asking for the id assigns one if there
    // is none. Reading an id early therefore uses up a number and changes the order.
    EXPECT_EQ(3, GetTeamListCommand::create(4, nullptr)->getCommandId());
}

TEST_F(MgmtCommandTest, DisplayMessagesCountEveryBuild) {
    SendDisplayDialogCommand::setDisplayMessageCount(0);
    auto command = SendDisplayDialogCommand::create("nodeprompt", "x", 4, nullptr);
    // The same command is built twice and shows 1, then 2. Unlike the command id, this number is
    // taken at each build, so a resend differs from the first sending.
    EXPECT_NE(std::string::npos, command->toXml().find("displayMessageCount=\"1\""));
    EXPECT_NE(std::string::npos, command->toXml().find("displayMessageCount=\"2\""));
    // The next number is counted up first and then returned: after 2 it gives 3, and the call
    // itself uses that number up.
    EXPECT_EQ(3, SendDisplayDialogCommand::nextDisplayMessageCount());
}

TEST_F(MgmtCommandTest, MessageTextsFollowTheTableAndTheProgressRule) {
    // Codes 200 to 300 have no table entries of their own; the percentage is the code minus 200,
    // so 230 gives 30%. The neighbours 199 and 301 pin both ends of that range. Codes without a
    // text give an empty string, negative ones included, and not an error.
    const std::pair<int32_t, const char*> cases[] = {{0, "Terminal State ON"},
                                                     {5, "Task Load Failed"},
                                                     {6, ""},
                                                     {10, ""},
                                                     {49, ""},
                                                     {63, "Reguest Properties In Progress"},
                                                     {66, ""},
                                                     {89, ""},
                                                     {116, "Profile Load Failed, Unsupported"},
                                                     {117, ""},
                                                     {199, ""},
                                                     {200, "Profile Loading = 0%"},
                                                     {230, "Profile Loading = 30%"},
                                                     {300, "Profile Loading = 100%"},
                                                     {301, "Task Load Failed. Invalid version"},
                                                     {303, "Set Time Holding"},
                                                     {304, ""},
                                                     {-1, ""}};
    for (const auto& [code, text] : cases) {
        // The free function and the command must agree for each code, since the command takes its
        // default text from the same rule.
        EXPECT_EQ(text, terminalStatusText(code)) << code;
        EXPECT_EQ(text, SendTerminalMessageCommand::create(4, code, nullptr)->getMessageText()) << code;
    }
    // Code 0 has a table text of its own, "Terminal State ON", so this shows that a text given by
    // the caller takes precedence.
    EXPECT_EQ("mine", SendTerminalMessageCommand::create(4, 0, "mine", nullptr)->getMessageText());
}

TEST_F(MgmtCommandTest, AnActionStatusReportShowsTheItemAsItWasAndMarksItReported) {
    auto item = std::make_shared<ActionItem>();
    item->setId(3);
    item->setStatus(ActionItem::STATUS_IN_PROGRESS, 57);
    // Cleared by hand so that the true seen further down can come from nothing but toXml.
    item->setReported(false);
    auto command = SendTerminalMessageCommand::create(item, 4, nullptr);
    // The item moves on after the command was created. The document must still show code 57 and
    // status 1, so the command copies those values at creation. It also has to keep hold of the
    // item itself, because building the document sets the reported flag on it, while creating the
    // command does not.
    item->setStatus(ActionItem::STATUS_COMPLETED, 4);
    EXPECT_FALSE(item->isReported());
    const std::string xml = command->toXml();
    EXPECT_TRUE(item->isReported());
    EXPECT_NE(std::string::npos, xml.find("<sendTerminalMessage number=\"57\">")) << xml;
    EXPECT_NE(std::string::npos, xml.find("<actionStatus id=\"3\" status=\"1\">inProgress</actionStatus>"))
        << xml;
    // Status 42 has no name. The number is still written, and the element keeps an opening and a
    // closing tag around an empty text instead of closing itself.
    item->setStatus(42, 54);
    const std::string unnamed = SendTerminalMessageCommand::create(item, 4, nullptr)->toXml();
    EXPECT_NE(std::string::npos, unnamed.find("<actionStatus id=\"3\" status=\"42\"></actionStatus>"))
        << unnamed;
}

// CDATA survives any text: the printed sections read back, by TinyXML-2 and by the outside
// parsers, as the text given.
TEST_F(MgmtCommandTest, CdataSplitsEveryEndMarkerAndReadsBackWhole) {
    // The cases cover no text at all, a marker alone, two markers apart and side by side, a third
    // bracket in front of a marker, brackets at the very end, markup, and white space that must
    // not be normalised.
    const std::string texts[] = {"",       "]]>", "a]]>b]]>c", "]]]>",
                                 "]]>]]>", "x]]", "<a & b>",   "line\nline\ttab"};
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        tinyxml2::XMLDocument out;
        tinyxml2::XMLElement* root = out.NewElement("r");
        out.InsertEndChild(root);
        Xml::appendCData(*root, text);
        const std::string printed = Xml::print(out);
        expectReadableByOutsideParsers(printed);
        tinyxml2::XMLDocument in;
        // This has to stop the test: after a failed parse there may be no root element, and the
        // loop below would follow a null pointer.
        ASSERT_EQ(tinyxml2::XML_SUCCESS, in.Parse(printed.c_str()));
        std::string read;
        // A split text comes back as several sibling nodes, so all of them are joined. "a]]>b]]>c"
        // is read as "a]]", ">b]]" and ">c". For the empty text the result is empty whether the
        // parser gives one empty node or none.
        for (const tinyxml2::XMLNode* node = in.RootElement()->FirstChild(); node; node = node->NextSibling())
            read += node->Value();
        EXPECT_EQ(text, read);
    }
}

TEST_F(MgmtCommandTest, BluetoothAddressesAreGroupedOrRefused) {
    // An empty address is not refused; it means that there is none to show. Lengths such as the
    // five characters below raise the exception.
    EXPECT_EQ("", SendHeadsetInfoCommand::formatBluetoothAddress(L""));
    EXPECT_EQ("aa:bb:cc:dd:ee:ff", SendHeadsetInfoCommand::formatBluetoothAddress(L"aabbccddeeff"));
    // Caught by hand instead of with EXPECT_THROW, because the message must name the refused
    // address and its text is compared too.
    try {
        SendHeadsetInfoCommand::formatBluetoothAddress(L"12345");
        ADD_FAILURE() << "no exception";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ("Detected invalid BT Address: 12345", e.what());
    }
}

TEST_F(MgmtCommandTest, HeadsetTypesByKindAndModel) {
    // An empty model means that setHeadsetKind is never called, and a null type means that no Type
    // property may appear.
    struct Case {
        int32_t kind;
        std::optional<int32_t> model;
        const char* type;
    };
    // Kinds 100 and 102 are wired whatever the model says. Kind 101 is decided by the model, where
    // a missing one counts as model 1. Kind 103 gets no type even though its model is known.
    const Case cases[] = {{100, std::nullopt, "Wired Analog Headset"},
                          {102, 3, "Wired Analog Headset"},
                          {101, std::nullopt, "DRAVO 1 Headset"},
                          {101, 1, "DRAVO 1 Headset"},
                          {101, 2, "DRAVO 2 Headset"},
                          {101, 3, "DRAVO-SL Headset"},
                          {103, 1, nullptr}};
    for (const Case& c : cases) {
        HeadsetInfo info;
        info.setAiType(c.kind);
        if (c.model)
            info.setHeadsetKind(*c.model);
        // Every kind gets an address, so when it is absent from the document the reason is the
        // kind and not missing data.
        info.setBluetoothAddress(std::string("001122334455"));
        const std::string xml = SendHeadsetInfoCommand::create(4, info, nullptr)->toXml();
        SCOPED_TRACE(xml);
        if (c.type)
            EXPECT_NE(std::string::npos, xml.find(std::string("name=\"Type\" value=\"") + c.type + "\""));
        else
            EXPECT_EQ(std::string::npos, xml.find("name=\"Type\""));
        // The address only for the wireless kind.
        EXPECT_EQ(c.kind == 101, xml.find("BluetoothAddress") != std::string::npos);
    }
}

} // namespace

namespace {

// config.vrg of the flash folder: read at every build, its bytes sent as they are.
TEST_F(MgmtCommandTest, TheTerminalConfigurationIsReadAgainAtEveryBuild) {
    // The module must be acquired before currentModule can be used for the directories, and it is
    // released again as the last step.
    VextrelApplication::acquireModule();
    const std::string base = commandstest::g_root.folder() + "mgmt-config/";
    const std::wstring wideBase = DidaruzuDovodoro::OSIL::widen(base);
    // The stream in the lambda below creates the file but not its folder, so the folder must exist
    // first.
    std::filesystem::create_directories(base + "Flash");
    VextrelApplication::currentModule()->setDirectories(wideBase + L"Flash/", wideBase + L"Ram/",
                                                        wideBase + L"Unpack/", wideBase + L"Modules/");
    // Drops any file location remembered from before the directories changed; otherwise the lookup
    // could still use the old folder. The reset at the end does the same for the tests that
    // follow.
    Vextrel::Filesys::resetLocationCache();
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before the next toXml reads it. Opening it again replaces the old content, and binary
    // mode keeps the line ends as given.
    const auto write = [&](const std::string& bytes) {
        std::ofstream(base + "Flash/config.vrg", std::ios::binary) << bytes;
    };
    // The content holds a CDATA end marker, which must be split, and a two-byte UTF-8 letter,
    // which must pass through unchanged.
    write("[Root]\n\"Key\"=\"a]]>b \xC3\xA9\"\n");
    auto command = SendTerminalConfigCommand::create(4, nullptr);
    const std::string first = command->toXml();
    EXPECT_NE(
        std::string::npos,
        first.find("<configData><![CDATA[[Root]\n\"Key\"=\"a]]]]><![CDATA[>b \xC3\xA9\"\n]]></configData>"))
        << first;
    expectReadableByOutsideParsers(first);
    // The length is given because the text contains a zero byte: 6 + 1 + 6 = 13. A plain literal
    // would lose "hidden" before it reached the file. The document is expected to stop at the zero
    // byte, and so is the text that the command keeps.
    write(std::string("second\0hidden", 13));
    const std::string second = command->toXml();
    EXPECT_NE(std::string::npos, second.find("<configData><![CDATA[second]]></configData>")) << second;
    EXPECT_EQ("second", command->getConfigText());
    // An empty file gives the same empty section as the golden for a missing one, so the reader of
    // the document cannot tell the two apart.
    write("");
    EXPECT_NE(std::string::npos, command->toXml().find("<configData><![CDATA[]]></configData>"));
    Vextrel::Filesys::resetLocationCache();
    VextrelApplication::releaseModule();
}

} // namespace

namespace {

// The device id is narrowed to UTF-8 once (512-byte buffer) and kept for the process.
TEST_F(MgmtCommandTest, TheSerialNumberIsNarrowedOnceAndKept) {
    // Covers a letter that takes two bytes in UTF-8 (U+00FC, C3 BC) and one that takes three
    // (U+6771, E6 9D B1).
    environment->set(L"Device.Id", L"T\u00fcr-\u6771");
    EXPECT_EQ("T\xC3\xBCr-\xE6\x9D\xB1", TerminalCommand::getSerialNumber());
    environment->set(L"Device.Id", L"other");
    EXPECT_EQ("T\xC3\xBCr-\xE6\x9D\xB1", TerminalCommand::getSerialNumber());
    // The kept value is also the one in the document, written as raw UTF-8 and not as numeric
    // character references.
    const std::string xml = GetTeamListCommand::create(4, nullptr)->toXml();
    EXPECT_NE(std::string::npos, xml.find("serialNumber=\"T\xC3\xBCr-\xE6\x9D\xB1\"")) << xml;
    // Forgetting the kept value is what lets the changed id through. A test that sets Device.Id
    // has to do so before the first read, or reset as here.
    TerminalCommand::resetProcessValuesForTest();
    EXPECT_EQ("other", TerminalCommand::getSerialNumber());
}

} // namespace
