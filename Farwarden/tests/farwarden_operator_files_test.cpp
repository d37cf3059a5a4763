// The operator files the running tool writes from a peer's data (templates, operator
// configurations) against a write that fails part-way and a tool killed in the middle of one: the
// earlier files stay whole, and what a killed run left beside them is gone after the next start.
#include "Farwarden/Base64.h"
#include "Farwarden/tests/FarwardenTool.h"
#include "testing/support/Files.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

using namespace std::chrono_literals;

namespace {

using farwardentest::call;
using farwardentest::requestText;

const std::string BOM = "\xEF\xBB\xBF";

// The JSON array of the values given.
template <typename... Values> Json::Value params(const Values&... values) {
    Json::Value array(Json::arrayValue);
    (array.append(Json::Value(values)), ...);
    return array;
}

// Entries of the folder ending in ".tmp".
std::vector<std::string> temporariesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.ends_with(".tmp"))
            names.push_back(name);
    }
    return names;
}

class FarwardenOperatorFilesTest : public ::testing::Test, protected farwardentest::ToolRun {
protected:
    // The tool with files limited to 32 KiB: a longer write fails with "File too large" when the
    // tool ignores SIGXFSZ, else the signal kills it in that write.
    void startLimitedTool(bool killedByTheLimit) {
        const std::string limit = "ulimit -f 64; exec \"$@\"";
        m_launcher = {"/bin/sh", "-c", killedByTheLimit ? limit : "trap '' XFSZ; " + limit, "sh"};
        startTool({}, {});
        m_launcher.clear();
    }

    Json::Value rpc(const std::string& method, const Json::Value& params) {
        return call(connectTool(), requestText(method, params, ++m_id), 20s);
    }

    int m_id = 0;
};

// importTemplates and createOperator's configuration file over earlier files, each with one file
// longer than the tool may write: a failed write answers its file and reason, a killed tool
// leaves its temporary file; either way every earlier file is whole (a template written before
// the failure whole and new), and the next start removes what the killed run left.
TEST_F(FarwardenOperatorFilesTest, AFailedOrKilledWriteLeavesEachEarlierFileWhole) {
    enum class What { Templates, Configuration };
    struct Case {
        const char* name;
        What what;
        bool killed;
    };
    const Case cases[] = {{"templates, a write fails", What::Templates, false},
                          {"templates, the tool killed", What::Templates, true},
                          {"configuration, a write fails", What::Configuration, false},
                          {"configuration, the tool killed", What::Configuration, true}};
    const std::string mgmt = m_home + "/Common/MgmtFiles";
    testsupport::writeFile(mgmt + "/team/teams.txt", BOM + "red,ann:1\n");
    startTool({}, {});
    const Json::Value shortPath = rpc("voiceclient.buildTemplateFileName", params("ann", "yes please$"));
    const Json::Value longPath = rpc("voiceclient.buildTemplateFileName", params("ann", "no"));
    ASSERT_TRUE(shortPath["result"].isString() && longPath["result"].isString()) << shortPath << longPath;
    const std::string shortTemplate = shortPath["result"].asString();
    const std::string longTemplate = longPath["result"].asString();
    const std::string folder = std::filesystem::path(longTemplate).parent_path();
    const std::string config = folder + "/config.txt";
    const std::string earlierShort = testsupport::randomBytes(20000, 1);
    const std::string earlierLong = testsupport::randomBytes(20000, 2);
    const std::string earlierConfig = BOM + "k=earlier\n";
    const std::string newShort = testsupport::randomBytes(4000, 3);
    const std::string newLong = testsupport::randomBytes(100000, 4);
    ASSERT_EQ(stopTool(), 0);

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::writeFile(shortTemplate, earlierShort);
        testsupport::writeFile(longTemplate, earlierLong);
        testsupport::writeFile(config, earlierConfig);
        startLimitedTool(c.killed);
        Json::Value reply;
        if (c.what == What::Templates) {
            Json::Value templates;
            templates["yes please$"] = base64Encode(newShort);
            templates["no"] = base64Encode(newLong);
            reply = rpc("voiceclient.importTemplates", params("ann", templates));
        } else {
            Json::Value record;
            record["name"] = "ann";
            record["properties"]["k"] = std::string(100000, 'x');
            reply = rpc("voiceclient.createOperator", params(params(record)));
        }
        const std::string failed = c.what == What::Templates ? longTemplate : config;
        if (c.killed) {
            EXPECT_TRUE(reply.isNull()) << reply;
            EXPECT_EQ(m_tool.exitCode(10s), 128 + SIGXFSZ) << m_tool.output();
            EXPECT_FALSE(temporariesIn(folder).empty()) << "the tool was killed before it wrote";
            startTool({}, {});
            // Answered once the start has prepared the management folders.
            const Json::Value listed = rpc("voiceclient.listOperatorTemplates", params("ann", 1));
            EXPECT_TRUE(listed["error"].isNull()) << listed;
        } else {
            const std::string error = reply["error"].isString() ? reply["error"].asString() : "";
            EXPECT_NE(error.find(failed), std::string::npos) << reply;
            EXPECT_NE(error.find("File too large"), std::string::npos) << reply;
            if (c.what == What::Configuration) {
                EXPECT_NE(error.find("Unable to open config file for " + config), std::string::npos) << reply;
            }
        }
        EXPECT_TRUE(testsupport::readFile(longTemplate) == earlierLong)
            << testsupport::readFile(longTemplate).size() << " bytes in " << longTemplate;
        const std::string storedShort = testsupport::readFile(shortTemplate);
        EXPECT_TRUE(storedShort == earlierShort || (c.what == What::Templates && storedShort == newShort))
            << storedShort.size() << " bytes in " << shortTemplate;
        EXPECT_EQ(testsupport::readFile(config), earlierConfig);
        EXPECT_EQ(temporariesIn(folder), std::vector<std::string>{});
        ASSERT_EQ(stopTool(), 0) << m_tool.output();
    }
}

} // namespace
