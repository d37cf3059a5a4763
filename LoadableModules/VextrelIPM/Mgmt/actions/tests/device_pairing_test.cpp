// Device messages, pairings and credential changes: the record's bytes against Python's struct,
// the first run's checks, the record reaching a dialogue node and the dialogue's result reaching
// the item, the pairing records handed to the bridge, and no secret in the log or the reports of
// the real host-link main thread.
#include "LoadableModules/VextrelIPM/Mgmt/actions/BluetoothPairingActionItem.h"
#include "LoadableModules/VextrelIPM/Mgmt/actions/ChangeCredentialActionItem.h"
#include "LoadableModules/VextrelIPM/Mgmt/actions/DeviceMessageActionItem.h"
#include "LoadableModules/VextrelIPM/Mgmt/actions/DeviceMessageRecord.h"
#include "LoadableModules/VextrelIPM/Mgmt/actions/NetworkPairingActionItem.h"
#include "LoadableModules/VextrelIPM/Mgmt/actions/tests/ActionTestSupport.h"

#include "LoadableModules/VextrelIPM/Mgmt/commands/TerminalMessageCommands.h"
#include "LoadableModules/VextrelIPM/Mgmt/hostlink/tests/MainThreadFixture.h"
#include "LoadableModules/VextrelIPM/VextrelInProcessModule.h"
#include "LoadableModules/VextrelIPM/VoiceClient/Utilities/VoiceClientUtilitiesImpl.h"
#include "LoadableModules/VextrelIPM/bridge/tests/CommFakes.h"
#include "LoadableModules/VextrelIPM/testsupport/NullPlatformServices.h"

#include <iomanip>
#include <sstream>

using actionstest::ActionItemTest;
using actionstest::Report;
using Vextrel::ActionItem;
using Vextrel::DeviceMessageRecord;
using Reports = std::vector<Report>;

namespace {

// Exercises device messages, pairings and credential changes from the server's XML to the reported
// status code. Most tests merge a reply into the master queue, run one execute pass and compare
// what the report log collected; reading the reports also empties the log, so each check sees only
// what happened since the last one. Device messages go on to a PMS node playing the dialogue,
// where a VoiceClientUtilitiesImpl stores the record and sends the result back to the item. The
// closing test replaces the report log with real terminal messages on the host-link main thread
// and searches requests and log for secrets.
std::string hex(const std::string& bytes) {
    std::ostringstream out;
    // The loop variable must be unsigned: a byte such as 0xe9 in a signed char would be widened to
    // ffffffe9. The width holds for one output only and is set again for each byte, so 7 prints as
    // 07.
    for (unsigned char c : bytes)
        out << std::hex << std::setw(2) << std::setfill('0') << static_cast<int>(c);
    return out.str();
}

// A task runner whose package a test can change; an empty primaryKey stands for no task being
// loaded.
class LoadedTaskRunner : public VextrelTest::NullTaskRunner {
public:
    void getTaskPackage(TaskPackage& out) override { out = package; }
    TaskPackage package{L"17", L"pick", L"Picking", L"/p.zip", L"pick.vad"};
};

// Adds to the action-item fixture a service directory with a task runner, a dialogue node large
// enough for a device-message record and, on request, the module object. Node and module are taken
// by the single tests and given back in TearDown only if they were taken.
class DevicePairingTest : public ActionItemTest {
protected:
    void SetUp() override {
        ActionItemTest::SetUp();
        // Each test connects a dialogue node of its own or none, so nothing learned about an
        // earlier node may carry over.
        Vextrel::DeviceMessageActionItem::resetDialogueNodeForTest();
        directory = bridgetest::makeDirectory();
        record->serviceDirectory = directory;
        // The loaded-task check of the device-message item is steered through this service: tests
        // change the runner's package, not the registration.
        directory->registerService(TaskRunnerServiceV1::REGISTRATION_NAME, runner);
    }
    void TearDown() override {
        if (node != PMS_INVALID_ID_NUM)
            PMS_disconnect(node);
        if (module)
            VextrelApplication::releaseModule();
        // The base class goes last, in the reverse order of SetUp.
        ActionItemTest::TearDown();
    }
    static void set(const wchar_t* name, const std::wstring& value) {
        // A fatal assertion in a helper leaves only the helper. The calling test is marked as
        // failed but runs on.
        ASSERT_GE(getConfigMgr()->setParamValue(2, name, value), 0);
    }
    // A dialogue node that takes whole records.
    void connectDialogueNode() { ASSERT_EQ(PMS_SUCCESS, PMS_connect("V_DIALOG", 1024, &node)); }
    // Reads from this fixture's own node, connected for 1024 bytes; the base class has a similar
    // helper for its smaller dialogue node. An empty result means that nothing came within the
    // timeout.
    std::optional<commandstest::Received> receiveAtNode(uint32_t timeoutMs = 2000) {
        commandstest::Received message;
        message.data.resize(1024);
        if (PMS_receiveRaw(node, &message.header, message.data.data(), timeoutMs) != PMS_SUCCESS)
            return std::nullopt;
        // Cut to the length the header gives, so the tests can compare size() with the length of
        // the record.
        message.data.resize(message.header.dataLen);
        return message;
    }
    bool nothingAtNode() {
        PMS_MSG_HEADER header{};
        // A peek takes no timeout and needs only the header, so the check does not wait for a
        // message that should not come.
        return PMS_peekMessage(node, &header) != PMS_SUCCESS;
    }
    static std::string deviceMessageItem(int id, const std::string& expirationDate,
                                         const std::string& text = "Go") {
        // Operator, creation time and expiration time are the same in every item; only id,
        // expiration date and text vary. The text goes into the XML unescaped, so it must not
        // contain markup.
        return "<actionItem id='" + std::to_string(id) +
               "' type='deviceMessage'><status>new</status><deviceMessage><message>" + text +
               "</message><operatorPK>42</operatorPK><expirationDate>" + expirationDate +
               "</expirationDate><expirationTime>23:59:59</expirationTime>"
               "<creationDate>2009-03-06</creationDate><creationTime>08:00:00</creationTime>"
               "</deviceMessage></actionItem>";
    }
    // The module object the pairing families of the bridge require, with the services given.
    void attachModule() {
        VextrelApplication::acquireModule();
        // Tells TearDown that there is a module to release.
        module = true;
    }
    // The fixture's own logger member hides the one of the bridge fixture below it, hence the
    // qualified name. Items log to the first, the bridge to the second.
    std::shared_ptr<testsupport::CapturingLogger> bridgeLog() const { return bridgetest::BridgeTest::logger; }

    std::shared_ptr<DidaruzuDovodoro::ServiceDirectoryV1Impl> directory;
    std::shared_ptr<LoadedTaskRunner> runner = std::make_shared<LoadedTaskRunner>();
    uint16_t node = PMS_INVALID_ID_NUM;
    bool module = false;
};

} // namespace

// ---- The record ---------------------------------------------------------------------------

TEST(DeviceMessageRecordTest, BytesEqualPythonsStructPackingOfTheLayout) {
    DeviceMessageRecord record;
    record.actionId = -7;
    record.operatorKey = 123456;
    record.expirationDate = "2099-12-31 and more"; // cut to 10
    record.expirationTime = "23:59:59.75";         // cut to 8
    record.creationDate = "2009-03-06";
    record.creationTime = "08:00:00";
    // The accented letters take one UTF-16 unit each and the emoji takes two, so a packing that
    // copied UTF-8 bytes or split pairs would not match.
    record.message = u"Dock 4 \u00e9t\u00e9 \U0001F600 done";
    record.item = 0x01020304;
    // The expected bytes come from an independent packer. The "<" means little-endian without
    // padding, so the fields add up to 4+4+11+9+11+9+4+512+4+4 = 572 bytes. Python fills short
    // strings with zeros: a date of 10 characters in its 11 bytes leaves one zero at the end. The
    // item number is packed separately and placed in the last four bytes.
    const std::string script =
        "import struct, sys\n"
        "a = sys.argv[1:]\n"
        "msg = a[6].encode('utf-16-le')\n"
        "out = struct.pack('<ii11s9s11s9si512s4s4s', int(a[0]), int(a[1]), a[2][:10].encode(),\n"
        "                  a[3][:8].encode(), a[4].encode(), a[5].encode(), 0, msg, b'',\n"
        "                  struct.pack('<i', int(a[7])))\n"
        "print(out.hex())\n";
    const auto python = testsupport::run(
        {"python3", "-c", script, "-7", "123456", "2099-12-31 and more", "23:59:59.75", "2009-03-06",
         "08:00:00", "Dock 4 \u00e9t\u00e9 \U0001F600 done", std::to_string(0x01020304)});
    // Checked first, so that a missing interpreter or a script error shows its own output instead
    // of a difference in bytes.
    ASSERT_EQ(0, python.exitCode) << python.output;
    const std::string bytes = record.pack();
    EXPECT_EQ(572u, bytes.size());
    // The line break is the one Python's print adds.
    EXPECT_EQ(python.output, hex(bytes) + "\n");

    // Unpacking returns the texts as cut, not as they were set, while the numbers and the message
    // survive whole.
    const DeviceMessageRecord back = DeviceMessageRecord::unpack(bytes);
    EXPECT_EQ(-7, back.actionId);
    EXPECT_EQ(123456, back.operatorKey);
    EXPECT_EQ("2099-12-31", back.expirationDate);
    EXPECT_EQ("23:59:59", back.expirationTime);
    EXPECT_EQ(record.message, back.message);
    EXPECT_EQ(0x01020304, back.item);
}

TEST(DeviceMessageRecordTest, TextsAreCutToTheirFieldsNeverInsideACharacter) {
    const std::u16string smile = u"\U0001F600"; // a surrogate pair
    struct Case {
        const char* what;
        std::u16string text;
        std::u16string kept;
    };
    // The message field has 512 bytes, or 256 UTF-16 units, and 255 of them may carry text. With
    // 254 letters and a pair the cut would fall between the two halves, so the whole pair goes and
    // 254 units remain. With 253 letters the pair ends exactly at 255 and stays, and only what
    // follows is dropped.
    const Case cases[] = {
        {"300 units", std::u16string(300, u'a'), std::u16string(255, u'a')},
        {"exactly 255", std::u16string(255, u'b'), std::u16string(255, u'b')},
        {"a pair across the cut", std::u16string(254, u'c') + smile, std::u16string(254, u'c')},
        {"a pair just inside", std::u16string(253, u'd') + smile + u"e", std::u16string(253, u'd') + smile},
        {"a pair ending at 255, then more", std::u16string(253, u'f') + smile + u"gh",
         std::u16string(253, u'f') + smile},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DeviceMessageRecord record;
        record.message = c.text;
        EXPECT_EQ(c.kept, DeviceMessageRecord::unpack(record.pack()).message);
    }
    // Narrow texts are cut at a UTF-8 boundary: "é" would not fit as its 10th and 11th bytes.
    DeviceMessageRecord record;
    record.expirationDate = "123456789\u00e9";
    // Seven digits and a two-byte letter make 9 bytes where 8 fit. Cutting at 8 would keep half of
    // the letter, so 7 remain.
    record.creationTime = "1234567\u00e9";
    const DeviceMessageRecord back = DeviceMessageRecord::unpack(record.pack());
    EXPECT_EQ("123456789", back.expirationDate);
    EXPECT_EQ("1234567", back.creationTime);
}

// ---- The device-message item --------------------------------------------------------------

TEST_F(DevicePairingTest, TheFirstRunsChecksFailTheItemWithoutSendingAndASecondRunDoesNothing) {
    struct Case {
        const char* what;
        std::wstring messagingEnabled;
        bool taskLoaded;
        std::string expirationDate;
        bool dialogueNode;
        int32_t code;
    };
    // Each case breaks one condition and leaves the others in order, so the code tells which check
    // stopped the item.
    const Case cases[] = {
        {"messaging switched off", L"0", true, "2099-12-31", true, 75},
        {"no task loaded", L"1", false, "2099-12-31", true, 76},
        {"expired", L"1", true, "2008-01-01", true, 79},
        {"no dialogue node", L"1", true, "2099-12-31", false, 74},
    };
    int id = 100;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        set(L"DeviceMessagingEnable", c.messagingEnabled);
        runner->package.primaryKey = c.taskLoaded ? L"17" : L"";
        // The node of the previous case has been disconnected, so the item must look for the
        // dialogue anew.
        Vextrel::DeviceMessageActionItem::resetDialogueNodeForTest();
        if (c.dialogueNode)
            connectDialogueNode();
        // A new id for each case makes the queue take the item as a new one.
        ++id;
        mergeAndExecute("<actionQueue>" + deviceMessageItem(id, c.expirationDate) + "</actionQueue>");
        EXPECT_EQ((Reports{{id, ActionItem::STATUS_FAILED, c.code}}), reports());
        // Without a node there is nothing to ask; the report alone shows the failure.
        if (c.dialogueNode) {
            EXPECT_TRUE(nothingAtNode());
        }
        queue.execute(); // final: erased, not run again
        EXPECT_EQ(Reports{}, reports());
        // The member is made invalid in the same step, so neither the next case nor TearDown
        // disconnects this node a second time.
        if (node != PMS_INVALID_ID_NUM)
            PMS_disconnect(std::exchange(node, PMS_INVALID_ID_NUM));
    }
    // No failed item of the four cases may stay behind.
    EXPECT_TRUE(queue.items().empty());
}

TEST_F(DevicePairingTest, AValidMessageReachesTheDialogueAndTheDialoguesResultEndsTheItem) {
    connectDialogueNode();
    // Longer than the 255 units a record holds, so the cut is seen on the way through the item as
    // well.
    const std::string long300(300, 'x');
    mergeAndExecute("<actionQueue>" + deviceMessageItem(7, "2099-12-31", long300) +
                    deviceMessageItem(8, "2099-12-31", "Second") + "</actionQueue>");
    // Sending does not complete an item: it holds with code 73 until the dialogue answers.
    EXPECT_EQ((Reports{{7, ActionItem::STATUS_HOLDING, 73}, {8, ActionItem::STATUS_HOLDING, 73}}), reports());

    // The dialogue side gets a logger of its own, which hides the fixture's for the rest of the
    // test.
    auto logger = std::make_shared<testsupport::CapturingLogger>();
    VoiceClientUtilitiesImpl dialogue(logger);
    // Messages arrive in the order in which their items were executed.
    for (int32_t id : {7, 8}) {
        const auto message = receiveAtNode();
        ASSERT_TRUE(message.has_value());
        EXPECT_EQ(Vextrel::DeviceMessageActionItem::PMS_MSG_DEVICE_MESSAGE, message->header.msgType);
        ASSERT_EQ(572u, message->data.size());
        const std::string bytes(message->data.begin(), message->data.end());
        const DeviceMessageRecord record = DeviceMessageRecord::unpack(bytes);
        EXPECT_EQ(id, record.actionId);
        // The record carries the item's id a second time in its last field.
        EXPECT_EQ(id, record.item);
        EXPECT_EQ(42, record.operatorKey);
        EXPECT_EQ("2099-12-31", record.expirationDate);
        EXPECT_EQ(id == 7 ? std::u16string(255, u'x') : u"Second", record.message);
        // Storing comes first: completeDeviceMessage() below names only the id and relies on the
        // record kept here.
        ASSERT_TRUE(dialogue.storeDeviceMessage(&message->header, message->data.data()));
    }
    // The second execute pass leaves the holding items alone.
    queue.execute();
    EXPECT_TRUE(nothingAtNode());
    EXPECT_EQ(Reports{}, reports());

    // Confirmed by the task; a failure checked again (no current message): failed.
    dialogue.completeDeviceMessage(7, true);
    dialogue.completeDeviceMessage(8, false);
    // The reports follow the order of the dialogue's results, and one item's failure does not
    // affect the other.
    EXPECT_EQ((Reports{{7, ActionItem::STATUS_COMPLETED, 72}, {8, ActionItem::STATUS_FAILED, 74}}),
              reports());
    // A second result for the same record finds nothing.
    dialogue.completeDeviceMessage(7, true);
    EXPECT_EQ(Reports{}, reports());
}

TEST_F(DevicePairingTest, AResultForAnItemThatIsGoneOrHasEndedIsDropped) {
    connectDialogueNode();
    // Uses the fixture's logger, because the line about the dropped result is looked for there.
    VoiceClientUtilitiesImpl dialogue(logger);
    {
        // Executed without the queue, which would keep a second reference and so keep the item
        // alive. The logger the queue would have is therefore set by hand.
        auto items = parseItems("<actionQueue>" + deviceMessageItem(9, "2099-12-31") + "</actionQueue>");
        items->front()->setLogger(logger);
        items->front()->execute();
        EXPECT_EQ((Reports{{9, ActionItem::STATUS_HOLDING, 73}}), reports());
    } // the only reference to the item goes here
    // The message outlives its item: it waits at the node and can still be received and stored.
    const auto message = receiveAtNode();
    ASSERT_TRUE(message.has_value());
    ASSERT_TRUE(dialogue.storeDeviceMessage(&message->header, message->data.data()));
    dialogue.completeDeviceMessage(9, true);
    EXPECT_EQ(Reports{}, reports());
    EXPECT_TRUE(logger->contains(L"Device message 9: its action item is gone, result dropped"));

    // Canceled by the server while the dialogue holds its record.
    mergeAndExecute("<actionQueue>" + deviceMessageItem(10, "2099-12-31") + "</actionQueue>");
    EXPECT_EQ((Reports{{10, ActionItem::STATUS_HOLDING, 73}}), reports());
    const auto stored = receiveAtNode();
    ASSERT_TRUE(stored.has_value());
    ASSERT_TRUE(dialogue.storeDeviceMessage(&stored->header, stored->data.data()));
    // Merging alone cancels the item; no execute pass is needed for the report that follows.
    queue.mergeActionQueue(
        parseItems("<actionQueue><actionItem id='10' type='deviceMessage'><status>cancelRequested</status>"
                   "<deviceMessage/></actionItem></actionQueue>"),
        nullptr);
    EXPECT_EQ((Reports{{10, ActionItem::STATUS_CANCELED, 56}}), reports());
    // The late result must not turn a canceled item into a completed one, nor report it again.
    dialogue.completeDeviceMessage(10, true);
    EXPECT_EQ(Reports{}, reports());
    // No execute pass has run since the cancel, so the ended item has not been erased and can
    // still be found.
    EXPECT_EQ(ActionItem::STATUS_CANCELED, queue.findById(10)->getStatus());
}

TEST_F(DevicePairingTest, ResultsAndStatusesMapToTerminalCodes) {
    struct ResultCase {
        int32_t result;
        int32_t status;
        int32_t code;
    };
    // Only result 0 completes the item. Results 2 to 6 have codes of their own, while 1 and the
    // unknown values 9 and -1 share the general failure code 74.
    const ResultCase results[] = {{0, 5, 72}, {1, 7, 74}, {2, 7, 78}, {3, 7, 79}, {4, 7, 76},
                                  {5, 7, 77}, {6, 7, 75}, {9, 7, 74}, {-1, 7, 74}};
    for (const ResultCase& c : results) {
        SCOPED_TRACE(c.result);
        auto item = std::make_shared<ActionItem>();
        // Keeps the ids positive and distinct: result -1 gives 499.
        item->setId(c.result + 500);
        item->setStatus(ActionItem::STATUS_HOLDING); // as sent to the dialogue
        // The item made by the parser ends with this statement; only its content is kept. The cast
        // is unchecked and relies on the type "deviceMessage" in the text.
        auto content = std::static_pointer_cast<Vextrel::DeviceMessageActionItem>(
            parseItems("<actionQueue>" + deviceMessageItem(1, "2099-12-31") + "</actionQueue>")
                ->front()
                ->getContent());
        // The content must belong to the new item before the result is set, since the result is
        // reported through the item that owns it.
        item->setContent(content);
        content->setResult(c.result);
        EXPECT_EQ((Reports{{c.result + 500, c.status, c.code}}), reports());
    }

    struct StatusCase {
        int32_t status;
        int32_t codeBefore;
        int32_t codeAfter;
    };
    // Starting codes other than 54 show when an existing code is kept. A failed item keeps the
    // specific reason 77, but 54 and 80 are no device-message failures and become 74. Statuses 0,
    // 1, 3, 6 and 8 leave the code as it was.
    const StatusCase statuses[] = {{0, 54, 54}, {1, 54, 54}, {2, 54, 73}, {3, 54, 54},
                                   {4, 54, 56}, {5, 54, 72}, {6, 54, 54}, {7, 54, 74},
                                   {7, 77, 77}, {7, 80, 74}, {8, 54, 54}};
    // The temporary document and its element last only to the end of this statement, so the
    // content must take what it needs in its constructor.
    Vextrel::DeviceMessageActionItem content(*tinyxml2::XMLDocument().NewElement("deviceMessage"));
    for (const StatusCase& c : statuses) {
        SCOPED_TRACE(c.status);
        int32_t status = c.status;
        int32_t code = c.codeBefore;
        content.determineTerminalStatus(status, code);
        EXPECT_EQ(c.status, status);
        EXPECT_EQ(c.codeAfter, code);
    }
}

// ---- Pairing ------------------------------------------------------------------------------

TEST_F(DevicePairingTest, BluetoothPairingsReachTheBridgeCutToTwentyBytes) {
    const auto pairing = std::make_shared<bridgetest::FakeHeadsetPairing>();
    const auto pan = std::make_shared<bridgetest::FakePan>();
    // The headset service is present in all cases; the display's service is switched case by case
    // below.
    record->ombraPairingService = pairing;
    attachModule();
    // 25 letters, of which the first 20, up to "t", may reach the bridge. The headset call is
    // expected in upper case.
    const std::string name25 = "abcdefghijklmnopqrstuvwxy";
    // 19 digits come before the two-byte letter, which would fill bytes 20 and 21. It is dropped
    // whole, leaving the 19 digits.
    const std::string nameUtf8 = "0123456789012345678\u00e9x"; // "é" across the 20th byte
    struct Case {
        const char* what;
        std::string type;
        std::string name;
        bool pan;
        int32_t status;
        int32_t code;
        std::vector<std::wstring> pairingCalls;
        std::vector<std::wstring> panCalls;
        const wchar_t* line;
    };
    // The third case reaches the bridge and fails there, so the attempt is logged. The last two
    // are refused by the item itself, since the type must match in lower case; a null line marks
    // them.
    const Case cases[] = {
        {"headset",
         "headset",
         name25,
         false,
         5,
         70,
         {L"setPairing 00:11:22:33:44:55 0 ABCDEFGHIJKLMNOPQRST 00:11:22:33:44:55"},
         {},
         L"[execute, bluetooth pairing], successfully sent bluetooth Pairing to bluetooth interface"},
        {"display, cut at a character",
         "display",
         nameUtf8,
         true,
         5,
         70,
         {},
         {L"create 00:11:22:33:44:55 0123456789012345678 0"},
         L"[execute, bluetooth pairing], successfully sent bluetooth Pairing to bluetooth interface"},
        {"display without its service",
         "display",
         name25,
         false,
         7,
         71,
         {},
         {},
         L"HC: Sending of bluetooth Pairing to bluetooth interface failed"},
        {"Headset in upper case", "Headset", name25, false, 7, 71, {}, {}, nullptr},
        {"no type", "", name25, false, 7, 71, {}, {}, nullptr},
    };
    int id = 200;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        pairing->calls.clear();
        pan->calls.clear();
        // The service must be taken away again, or the case that expects it missing would find the
        // one set for the case before.
        if (c.pan)
            record->bluetoothPanMgmtService = pan;
        else
            record->bluetoothPanMgmtService.reset();
        // Both logs start empty, so the counts below belong to this case alone.
        logger->clear();
        bridgeLog()->clear();
        ++id;
        const std::string typeElement = c.type.empty() ? "<type/>" : "<type>" + c.type + "</type>";
        mergeAndExecute("<actionQueue><actionItem id='" + std::to_string(id) +
                        "' type='bluetoothPairing'><status>new</status><bluetoothPairing>" + typeElement +
                        "<mode>initiate</mode><address>00:11:22:33:44:55</address><deviceName>" + c.name +
                        "</deviceName><securityKey>0000</securityKey></bluetoothPairing></actionItem>"
                        "</actionQueue>");
        EXPECT_EQ((Reports{{id, c.status, c.code}}), reports());
        EXPECT_EQ(c.pairingCalls, pairing->calls);
        EXPECT_EQ(c.panCalls, pan->calls);
        if (c.line) {
            // Exactly one line: the attempt must be neither lost nor logged twice.
            EXPECT_EQ(1u, logger->countEqual(c.line)) << logger->dump();
        } else {
            // Not handed to the bridge: neither side logs the attempt.
            EXPECT_EQ(0u, logger->count(L"Pairing to bluetooth interface")) << logger->dump();
            EXPECT_EQ(0u, bridgeLog()->size()) << bridgeLog()->dump();
        }
    }
}

TEST_F(DevicePairingTest, NetworkPairingBindsOnlyAPrinterWithItsFieldsCut) {
    attachModule();
    // Longer than the field: 51 of the 60 characters are expected in the configuration.
    const std::string host60(60, 'h');
    struct Case {
        const char* what;
        std::string type;
        int32_t status;
        int32_t code;
        int level;
        std::wstring storedHost;
    };
    const Case cases[] = {
        {"printer", "printer", 5, 70, DidaruzuDovodoro::LOG_LEVEL_INFO, std::wstring(51, L'h')},
        {"scanner", "scanner", 7, 71, DidaruzuDovodoro::LOG_LEVEL_INFO, L"<none>"},
        {"Printer in upper case", "Printer", 7, 71, DidaruzuDovodoro::LOG_LEVEL_INFO, L"<none>"},
    };
    int id = 300;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Without this the host stored by the printer case would still be there and the refused
        // cases could not show that they store nothing.
        getConfigMgr()->deleteAllSources();
        logger->clear();
        ++id;
        mergeAndExecute("<actionQueue><actionItem id='" + std::to_string(id) +
                        "' type='networkPairing'><status>new</status><networkPairing><type>" + c.type +
                        "</type><host>" + host60 +
                        "</host><port>9100</port><deviceName>Dock printer</deviceName></networkPairing>"
                        "</actionItem></actionQueue>");
        EXPECT_EQ((Reports{{id, c.status, c.code}}), reports());
        // Success and refusal are both logged at info level, so only the text tells them apart.
        const wchar_t* line =
            c.status == 5 ? L"[execute]Network Pairing Successfully set" : L"[execute]Network pairing failed";
        EXPECT_TRUE(logger->has(c.level, line)) << logger->dump();
        std::wstring host;
        EXPECT_EQ(c.storedHost, VextrelApplication::VextrelInProcessModule::getModuleConfigString(
                                    L"PrinterTcp_Hostname", host)
                                    ? host
                                    : L"<none>");
    }
}

TEST_F(DevicePairingTest, PairingAndCredentialCodesAndTheRefusedCredentialChange) {
    struct Case {
        int32_t status;
        int32_t pairingCode;
        int32_t credentialCode;
    };
    // Completed and failed have pairing codes, 70 and 71, but leave the code of a credential
    // change at 54. Only canceled gives 56 to all three contents.
    const Case cases[] = {{1, 54, 54}, {2, 54, 54}, {4, 56, 56}, {5, 70, 54}, {7, 71, 54}, {8, 54, 54}};
    tinyxml2::XMLDocument document;
    // The document stays alive for the whole test and so does the element, which has no children:
    // the contents must cope with every field missing.
    const tinyxml2::XMLElement& empty = *document.NewElement("x");
    Vextrel::BluetoothPairingActionItem bluetooth(empty);
    Vextrel::NetworkPairingActionItem network(empty);
    Vextrel::ChangeCredentialActionItem credential(empty);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        // Both pairing contents are checked through the base class, since they must give the same
        // codes.
        for (Vextrel::ActionItemContent* content : {static_cast<Vextrel::ActionItemContent*>(&bluetooth),
                                                    static_cast<Vextrel::ActionItemContent*>(&network)}) {
            int32_t status = c.status;
            int32_t code = 54;
            content->determineTerminalStatus(status, code);
            EXPECT_EQ(c.status, status);
            EXPECT_EQ(c.pairingCode, code);
        }
        int32_t status = c.status;
        int32_t code = 54;
        credential.determineTerminalStatus(status, code);
        EXPECT_EQ(c.credentialCode, code);
    }

    // Whatever it holds, the change is refused with the item's current code; a canceled one gives 56.
    mergeAndExecute("<actionQueue><actionItem id='401' type='changeCredential'><status>new</status>"
                    "<changeCredential><ssid>net</ssid><password>pw1</password><password>pw2</password>"
                    "<identity/></changeCredential></actionItem>"
                    "<actionItem id='402' type='changeCredential'><status>cancelRequested</status>"
                    "<changeCredential/></actionItem></actionQueue>");
    // The canceled item is second in the reply but first in the reports: it ends during the merge,
    // while the other one is refused only in the execute pass that follows.
    EXPECT_EQ((Reports{{402, ActionItem::STATUS_CANCELED, 56}, {401, ActionItem::STATUS_FAILED, 54}}),
              reports());
    // Of repeated elements the last one counts, even after an empty one, and names are matched by
    // case, so "Password" does not replace "password".
    const auto items =
        parseItems("<q><actionItem id='1' type='changeCredential'><status>new</status><changeCredential>"
                   "<password>pw1</password><password>pw2</password><identity/><identity>me</identity>"
                   "<Password>no</Password></changeCredential></actionItem></q>");
    const auto read =
        std::static_pointer_cast<Vextrel::ChangeCredentialActionItem>(items->front()->getContent());
    EXPECT_EQ("pw2", read->getPassword());
    EXPECT_EQ("me", read->getIdentity());
}

// ---- Secrets through the real main thread ----------------------------------------------------

namespace {

// postReport() is a plain function with no test object to ask, so the fixture passes its logger
// through here.
std::shared_ptr<DidaruzuDovodoro::Logger> g_reportLogger;

// Reports as the management service does: a terminal message posted to the main thread.
bool postReport(const std::shared_ptr<ActionItem>& item) {
    // A result of 0 means that the command was posted, not that the server has received it, which
    // is why the test has to wait for the requests.
    return Vextrel::postTerminalCommand(Vextrel::SendTerminalMessageCommand::create(item, 0, g_reportLogger),
                                        PMS_INVALID_ID_NUM) == 0;
}

// Runs the items under a real main thread, with reports leaving as terminal messages instead of
// being collected in memory.
class SecretsTest : public hostlinktest::MainThreadTest {
protected:
    void SetUp() override {
        MainThreadTest::SetUp();
        // Set before the reporter is installed, because each report uses it; TearDown goes the
        // other way round.
        g_reportLogger = logger;
        ActionItem::setReporter(&postReport);
    }
    void TearDown() override {
        ActionItem::setReporter(nullptr);
        g_reportLogger.reset();
        MainThreadTest::TearDown();
    }
};

} // namespace

TEST_F(SecretsTest, NoKeyOrCredentialReachesTheLogOrTheReports) {
    // The reply to getTeamList carries both items, and their fields hold the distinctive texts
    // searched for at the end.
    start("\"getTeamList\": {\"body\": \"<r><actionQueue>"
          "<actionItem id='11' type='changeCredential'><status>new</status><changeCredential>"
          "<ssid>ward-net</ssid><identity>agent-bob</identity><password>hunter2</password>"
          "<certificateKey>KEYDATA</certificateKey><certificatePassword>certpw-9</certificatePassword>"
          "</changeCredential></actionItem>"
          "<actionItem id='12' type='bluetoothPairing'><status>new</status><bluetoothPairing>"
          "<type>printer</type><mode>initiate</mode><address>00:11:22:33:44:55</address>"
          "<deviceName>P1</deviceName><securityKey>pin-8642</securityKey></bluetoothPairing></actionItem>"
          "</actionQueue></r>\"}",
          "{\"body\": \"\"}");
    auto command = std::make_shared<hostlinktest::RecordingCommand>("getTeamList");
    ASSERT_EQ(0, Vextrel::postTerminalCommand(command, requester));
    // Waits for the command's own results only; the items' reports are separate commands and may
    // follow later.
    command->awaitResults();
    // A report of each item, among the main thread's own start-up commands.
    std::vector<std::string> requests = server->requests();
    // The loop counts only terminal messages and ends at two or after about 20 seconds. Each turn
    // waits up to 500 ms for one request more than already seen, so start-up commands merely cause
    // another turn.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (hostlinktest::countCommand(requests, "sendTerminalMessage") < 2 &&
           std::chrono::steady_clock::now() < deadline)
        requests = server->awaitRequests(requests.size() + 1, std::chrono::milliseconds(500));
    // The main thread is ended before the log is read.
    mainThread.reset();
    std::string reported;
    for (const std::string& line : requests)
        reported += line + "\n";
    // Both reports must be there, or finding no secret in them would prove nothing.
    ASSERT_EQ(2u, hostlinktest::countCommand(requests, "sendTerminalMessage")) << reported;
    // Refused with the item's code, and the pairing failed (no module to take it).
    for (const char* fragment : {"actionStatus id=\\\"11\\\" status=\\\"7\\\"", "number=\\\"54\\\"",
                                 "actionStatus id=\\\"12\\\" status=\\\"7\\\"", "number=\\\"71\\\""})
        EXPECT_NE(std::string::npos, reported.find(fragment)) << fragment << "\n" << reported;
    // One copy of the log serves the check that requests are traced and the search for secrets; in
    // a log without traces the search would succeed for no reason.
    const std::wstring log = logger->dump();
    EXPECT_NE(std::wstring::npos, log.find(L"sendTerminalMessage")) << log; // the trace is on
    // Identity, password, certificate key, certificate password and pairing key, each spelled as
    // in the reply above.
    for (const char* secret : {"agent-bob", "hunter2", "KEYDATA", "certpw-9", "pin-8642"}) {
        SCOPED_TRACE(secret);
        EXPECT_EQ(std::string::npos, reported.find(secret));
        // The log is wide text and the requests are narrow, so the secret is widened for this
        // search.
        EXPECT_EQ(std::wstring::npos, log.find(DidaruzuDovodoro::OSIL::widen(secret)));
    }
}
