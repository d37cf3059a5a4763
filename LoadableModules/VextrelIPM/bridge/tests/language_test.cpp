// Language strings, recognizer file-name extensions and Bluetooth properties.
#include "LoadableModules/VextrelIPM/bridge/VextrelIPM_Language.h"
#include "LoadableModules/VextrelIPM/testsupport/IdleBluetoothMgmtService.h"

#include "DidaruzuDovodoro/Language/LanguageSystringServiceV2.h"
#include "DidaruzuDovodoro/Language/SystringErrors.h"
#include "LoadableModules/BluetoothMgmt/include/BluetoothMgmtServiceV1.h"
#include "LoadableModules/VextrelIPM/VoiceClient/Engine/VoiceClientTerminal.h"
#include "LoadableModules/VextrelIPM/bridge/tests/AudioFakes.h"
#include "LoadableModules/VextrelIPM/bridge/tests/BridgeTestSupport.h"
#include "LoadableModules/VextrelIPM/bridge/tests/DisplayFakes.h"
#include "testing/support/TestDataRoot.h"

#include <cstring>

using bridgetest::BridgeTest;
using bridgetest::Mode;
using DidaruzuDovodoro::LOG_LEVEL_DEBUG;
using DidaruzuDovodoro::LOG_LEVEL_ERROR;
using DidaruzuDovodoro::LOG_LEVEL_WARN;

namespace {

// Knows the single id 7. The failure mode is applied before the id is looked at, so in a throwing
// mode even the known id fails; in Normal mode any other id raises the not-found error that
// carries the id.
class FakeSystringService : public DidaruzuDovodoro::LanguageSystringServiceV2 {
public:
    const wchar_t* getSystring(int32_t id) override {
        bridgetest::throwFor(mode);
        if (id != 7)
            throw DidaruzuDovodoro::SystringIdNotFoundError("not found", id);
        return L"ready";
    }
    void loadSystringFile(const wchar_t*) override {}
    void registerListener(const std::shared_ptr<DidaruzuDovodoro::LanguageSystringListenerV1>&) override {}
    void unregisterListener(const std::shared_ptr<DidaruzuDovodoro::LanguageSystringListenerV1>&) override {}
    Mode mode = Mode::Normal;
};

// Bluetooth on or off, discoverable as told.
using FakeBluetooth = VextrelTest::IdleBluetoothMgmtService;

class LanguageTest : public BridgeTest {
protected:
    void SetUp() override {
        BridgeTest::SetUp();
        useEnvironment(Mode::Normal);
    }
    // Bluetooth supported and on, the headset's pairing service present.
    void withBluetooth() {
        // Not part of SetUp, so that a test can first check the answers without Bluetooth and then
        // switch it on.
        record->bluetoothMgmtService = bluetooth;
        record->ombraPairingService = pairing;
        environment->set(L"Bluetooth.Supported", L"true");
    }
    // Folds the result and the text into one string: a leading "!" marks a false result. The "#"
    // fill makes an empty text something the function must have written, so "!" alone means that
    // it refused the number but still emptied the buffer. The size is passed in bytes, not in
    // characters.
    std::wstring property(int number) {
        wchar_t value[32];
        std::wmemset(value, L'#', 32);
        const bool known = QXLD_GetBluetoothProperty(number, value, sizeof value);
        return (known ? L"" : L"!") + std::wstring(value);
    }
    std::shared_ptr<FakeBluetooth> bluetooth = std::make_shared<FakeBluetooth>();
    std::shared_ptr<bridgetest::FakeOmbraPairing> pairing = std::make_shared<bridgetest::FakeOmbraPairing>();
    // The configuration manager's registry is the data root's.
    testsupport::TestDataRoot root{{.stem = "bridge-language"}};
};

} // namespace

TEST_F(LanguageTest, SystringAgainstEachFailureMode) {
    std::shared_ptr<FakeSystringService> systrings;
    // Normal has to stay last: the checks after the loop ask for id 8 and need the working service
    // that this final round leaves installed.
    for (const Mode mode :
         {Mode::NoRecord, Mode::Missing, Mode::ThrowsStd, Mode::ThrowsOther, Mode::Normal}) {
        SCOPED_TRACE(bridgetest::modeName(mode));
        SetUp();
        systrings = std::make_shared<FakeSystringService>();
        install(mode, record->systringService, systrings);
        EXPECT_STREQ(mode == Mode::Normal ? L"ready" : L"", QXLD_GetSystring(7));
        if (mode == Mode::Missing) {
            EXPECT_TRUE(logger->has(LOG_LEVEL_WARN, L"Unable to get systring.  service not available"));
        }
        expectFailureLines(mode, L"QXLD_GetSystring");
        logger->clear();
    }
    // An unknown id gives an empty string like the other failures, but is logged with its number;
    // the text has no space before the 8.
    EXPECT_STREQ(L"", QXLD_GetSystring(8));
    EXPECT_TRUE(logger->has(LOG_LEVEL_ERROR, L"spoken systring8 not found"));
}

// Types 101 and 102 give the fixed extensions and ignore the environment, while 100 and 0 take the
// configured texts. Type 0 thus shares the configured pair with 100.
TEST_F(LanguageTest, ExtensionsFollowTheActiveInterface) {
    environment->set(L"Template.ExtSuffix", L"bt2");
    environment->set(L"GarbageModel.Extension", L"gbg");
    auto apc = std::make_shared<bridgetest::FakeAudioPathControl>();
    record->audioPathControlService = apc;
    const struct {
        int type;
        const wchar_t* templateExtension;
        const wchar_t* garbageExtension;
    } cases[] = {{100, L"bt2", L"gbg"}, {101, L"t", L"gsz"}, {102, L"t", L"gsz"}, {0, L"bt2", L"gbg"}};
    for (const auto& c : cases) {
        apc->aiType = c.type;
        EXPECT_STREQ(c.templateExtension, QXLD_GetTemplateExtensionSuffix()) << c.type;
        EXPECT_STREQ(c.garbageExtension, QXLD_GetGarbageModelExtension()) << c.type;
    }
    // Four rows with one call of each function make eight calls, and eight matching lines are
    // expected. Adding a row changes this count.
    EXPECT_EQ(8u, logger->countContaining(LOG_LEVEL_DEBUG, L"QXLD reporting template extension as '"));
}

TEST_F(LanguageTest, BluetoothPropertiesAsTexts) {
    // Nothing supported.
    EXPECT_EQ(L"false", property(0));
    EXPECT_EQ(L"false", property(2));
    EXPECT_EQ(L"false", property(10));
    withBluetooth();
    environment->set(L"Bluetooth.Enabled.Modifiable", L"");
    environment->set(L"Bluetooth.Printer.Supported", L"yes");
    environment->set(L"Bluetooth.Headset.ManualPairing.Modifiable", L"");
    pairing->manualPairing = true;
    // The "yes" at 5 is the printer setting handed on as it stands, not turned into true or false.
    // An empty text at 10 is a known property with an empty value, unlike the "!" for 11 and -1.
    const struct {
        int number;
        const wchar_t* text;
    } cases[] = {{0, L"true"}, {1, L"true"},  {2, L"false"}, {3, L"false"}, {4, L"false"},
                 {5, L"yes"},  {6, L"false"}, {7, L"true"},  {8, L"false"}, {9, L"true"},
                 {10, L""},    {11, L"!"},    {-1, L"!"}};
    for (const auto& c : cases)
        EXPECT_EQ(c.text, property(c.number)) << c.number;
    // The two lines belong to 11 and -1, the numbers outside the known range at either end.
    EXPECT_EQ(2u, logger->countContaining(LOG_LEVEL_DEBUG, L"non-existant property"));
    // A "True" in capitals is no support.
    environment->set(L"Bluetooth.Supported", L"True");
    EXPECT_EQ(L"false", property(0));
    EXPECT_FALSE(QXLD_IsDravoSupported());
}

TEST_F(LanguageTest, DiscoverableFollowsTheParameterBeforeTheService) {
    withBluetooth();
    EXPECT_EQ(L"false", property(3)); // no parameter: the service says not discoverable
    bluetooth->discoverable = true;
    EXPECT_EQ(L"true", property(3));
    // The service still says discoverable, so "false" can come only from the parameter. Capitals
    // are accepted here, unlike in the exact comparison for Bluetooth.Supported, and "yes" reads
    // as true.
    ASSERT_EQ(1, YARV_setConfigParam(1, L"Bluetooth_IsDiscoverable", L"FALSE"));
    EXPECT_EQ(L"false", property(3));
    ASSERT_EQ(1, YARV_setConfigParam(1, L"Bluetooth_IsDiscoverable", L"yes"));
    EXPECT_EQ(L"true", property(3));
    // Without a record the function returns false and leaves the buffer alone, whereas an unknown
    // number empties it.
    releaseRecord();
    wchar_t untouched[8] = L"keep";
    EXPECT_FALSE(QXLD_GetBluetoothProperty(3, untouched, sizeof untouched));
    EXPECT_STREQ(L"keep", untouched);
}

TEST_F(LanguageTest, PanIsAllowedWithBluetoothOnAndNoMaintenance) {
    EXPECT_FALSE(QXLD_IsBluetoothPanAllowed());
    withBluetooth();
    // No maintenance service is installed yet, and its absence does not block PAN.
    EXPECT_TRUE(QXLD_IsBluetoothPanAllowed());
    auto maintenance = std::make_shared<bridgetest::FakeMaintenanceMode>();
    record->maintenanceModeService = maintenance;
    maintenance->active = true;
    EXPECT_FALSE(QXLD_IsBluetoothPanAllowed());
    EXPECT_TRUE(logger->has(LOG_LEVEL_DEBUG, L"QXLD disabling PAN b/c in maintenance mode"));
    // Bluetooth goes off and maintenance mode ends together, so this refusal is due to Bluetooth
    // alone.
    bluetooth->enabled = false;
    maintenance->active = false;
    EXPECT_FALSE(QXLD_IsBluetoothPanAllowed());
}

// The parameter is compared as text: "00" is zero as a number but still leaves focus loss ignored,
// and just the exact "0" turns that off.
TEST_F(LanguageTest, FocusLossIsIgnoredUnlessTheParameterIsZero) {
    for (const auto& [value, ignored] :
         {std::pair{L"00", true}, std::pair{L"1", true}, std::pair{L"0", false}}) {
        ASSERT_EQ(1, YARV_setConfigParam(1, L"IgnoreFocusLoss", value));
        EXPECT_EQ(ignored, QXLD_IsFocusLossIgnored()) << value;
    }
}
