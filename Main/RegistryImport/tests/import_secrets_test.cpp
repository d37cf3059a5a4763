// config.vrg and the secrets it holds: a file that holds one and that its group or others may
// read is imported with one warning naming the file and the fix; no value of a credential name
// reaches the log.
#include "Main/RegistryImport/RegistryImport.h"
#include "Main/RegistryImport/tests/RegistryImportTestSupport.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"

#include <filesystem>
#include <string>

using namespace DidaruzuDovodoro;
using namespace DidaruzuDovodoro::OSIL;
using namespace registryimporttest;

namespace {

const std::string KEY = "[HKEY_LOCAL_MACHINE\\Brontheim\\CONFIG_PARAMS\\DCM_CFG]\n";
const std::string SECRET_VALUE = "rc-Hq7vT2pLx9";

using ImportSecretsTest = RegistryImportFixture;

TEST_F(ImportSecretsTest, AFileHoldingASecretThatOthersMayReadIsImportedWithOneWarning) {
    const std::string secret =
        KEY + "\"LoggingThreshold\"=\"INFO\"\n\"RemoteControlSecret\"=\"" + SECRET_VALUE + "\"\n";
    const std::wstring path = flashRoot() + L"config.vrg";
    const std::wstring fix = L"; make it readable by its owner only: chmod 600 " + path;
    const struct {
        const char* what;
        std::string content;
        unsigned mode;
        std::wstring warning; // none when empty
    } cases[] = {
        {"a secret, open to all", secret, 0644, L"can be read by its group and others (mode 0644)"},
        {"a secret, open to its group", secret, 0640, L"can be read by its group (mode 0640)"},
        {"a secret, open to others", secret, 0604, L"can be read by others (mode 0604)"},
        {"a PIN as a number, open to all", KEY + "\"Bt_SecurityPIN\"=dword:000004d2\n", 0644,
         L"can be read by its group and others (mode 0644)"},
        {"a secret, its owner's only", secret, 0600, L""},
        {"no credential, open to all", KEY + "\"LoggingThreshold\"=\"INFO\"\n\"KeyboardOnly\"=\"1\"\n", 0644,
         L""},
        {"an empty secret, open to all", KEY + "\"LoggingThreshold\"=\"INFO\"\n\"ScriptingSecret\"=\"\"\n",
         0644, L""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        capture = std::make_shared<testsupport::CapturingLogger>();
        logger = capture;
        writeConfig(c.content);
        std::filesystem::permissions(configPath(), static_cast<std::filesystem::perms>(c.mode));

        ASSERT_TRUE(IMPORTREG_importFile(flashRoot(), logger, {L"BrontheimVoice"}))
            << narrow(capture->dump());
        EXPECT_EQ(capture->countContaining(LOG_LEVEL_WARN, L"holds secrets"), c.warning.empty() ? 0u : 1u)
            << narrow(capture->dump());
        if (!c.warning.empty()) {
            EXPECT_TRUE(
                logged(LOG_LEVEL_WARN, L"Config file <" + path + L"> holds secrets and " + c.warning + fix))
                << narrow(capture->dump());
        }
        // The file is the site's: imported, and left as it was.
        EXPECT_EQ(std::filesystem::status(configPath()).permissions(),
                  static_cast<std::filesystem::perms>(c.mode));
    }
}

// Every line the import logs of a value line (at DEBUG as it is applied, before any key, cut at
// 127 bytes) masks the value of a credential name; another value is logged as it is.
TEST_F(ImportSecretsTest, NoValueOfACredentialNameReachesTheLog) {
    // The closing quote within the part that is used, blanks after it.
    const std::string longLine = "\"WebServerSecret\"=\"" + SECRET_VALUE + "\"" + std::string(120, ' ');
    writeConfig("\"ScriptingSecret\"=\"" + SECRET_VALUE + "\"\n" + KEY + "\"RemoteControlSecret\"=\"" +
                SECRET_VALUE + "\"\n" + longLine + "\n\"LoggingThreshold\"=\"DEBUG\"\n");
    ASSERT_TRUE(IMPORTREG_importFile(flashRoot(), logger, {L"BrontheimVoice"})) << narrow(capture->dump());
    EXPECT_EQ(readText(DCM_CFG, L"RemoteControlSecret"), widen(SECRET_VALUE));
    EXPECT_EQ(capture->count(widen(SECRET_VALUE)), 0u) << narrow(capture->dump());
    EXPECT_TRUE(loggedContaining(LOG_LEVEL_DEBUG, L"No key set; skipping value \"ScriptingSecret\"="))
        << narrow(capture->dump());
    EXPECT_TRUE(loggedContaining(LOG_LEVEL_DEBUG, L"= (\"RemoteControlSecret\"=")) << narrow(capture->dump());
    EXPECT_TRUE(loggedContaining(LOG_LEVEL_WARN, L"only its start is used: \"WebServerSecret\"="))
        << narrow(capture->dump());
    EXPECT_TRUE(logged(LOG_LEVEL_DEBUG,
                       L"Activating new value (Software\\BrontheimVoice\\CONFIG_PARAMS\\DCM_CFG) = "
                       L"(\"LoggingThreshold\"=\"DEBUG\")"))
        << narrow(capture->dump());
}

} // namespace
