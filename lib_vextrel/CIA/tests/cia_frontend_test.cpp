// The front end's diagnostics on the link: with a recognizer instance whose events go to the link,
// the PC's query for the front end's start frame is answered by the front end with the query's tag,
// and the front end's events travel at the levels of its own table.
#include "lib_vextrel/CIA/CiaInternal.h"
#include "lib_vextrel/CIA/tests/CiaPcTool.h"
#include "lib_vextrel/SYSSOCKET/SYSSOCKET.h"
#include "lib_vextrel/recognit/recogapi/RecogInstance.h"
#include "lib_vextrel/recognit/recogapiinternal/frontend/FRONTEND.h"
#include "lib_vextrel/recognit/testsupport/EngineTestEnvironment.h"

#include <gtest/gtest.h>

namespace {

using ciatest::Record;

class CiaFrontendTest : public ::testing::Test {
protected:
    void SetUp() override {
        env.attach(env.flash.str(), env.ram.str(), env.feeder,
                   std::make_shared<Recognizer::VextrelRecognizerEventInterfaceImpl>());
        ASSERT_EQ(RECOG_SUCCESS, env.createInstance());
        ASSERT_EQ(0, SYSSOCKET_Startup());
        ciatest::startLink(tool, std::make_shared<VextrelCIAQueriablesInterfaceImpl>());
    }
    void TearDown() override {
        ciatest::stopLink();
        SYSSOCKET_Shutdown();
    }

    recogtest::EngineTestEnvironment env;
    ciatest::PcTool tool;
};

TEST_F(CiaFrontendTest, TheFrontEndAnswersItsStartFrameWithTheQuerysTagAndReportsByItsOwnLevels) {
    env.recog->frontend->dwCiaStartFrame = 1234;
    tool.send(ciatest::query(FRONTEND_DIAG_START_FRAME, 9));
    ASSERT_TRUE(tool.waitFor("rxack d3"));
    const std::vector<Record> answers = ciatest::recordsUntil(tool, "a3", FRONTEND_DIAG_START_FRAME);
    ASSERT_FALSE(answers.empty());
    EXPECT_EQ(9, answers.back().tag);
    EXPECT_EQ("1234", answers.back().text);

    // Through the engine's event interface: 537 (level 1) is sent, 519 (level 0) only counted.
    Vextrel::Cia::SystemRecord& r = Vextrel::Cia::systemRecord();
    const uint32_t countedBefore = r.tables[2]->entries[519 - 512].suppressed;
    auto events = env.hostInterfaces->getEventInterface();
    EXPECT_TRUE(events->reportEvent(519, "%d|%d", 1, 2));
    EXPECT_TRUE(events->reportEvent(FRONTEND_EVENT_DETECTOR_STUCK, "%d|%.2f|%.2f", 7, 1.5, 2.25));
    const std::vector<Record> sent = ciatest::recordsUntil(tool, "a2", FRONTEND_EVENT_DETECTOR_STUCK);
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ("7|1.50|2.25", sent.back().text);
    for (const Record& record : sent)
        EXPECT_NE(519, record.id);
    EXPECT_EQ(countedBefore + 1, r.tables[2]->entries[519 - 512].suppressed);
}

} // namespace
