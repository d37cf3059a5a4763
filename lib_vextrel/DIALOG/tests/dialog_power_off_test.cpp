// The power-off over a live recognizer instance: the instance and its threads are gone before
// event control hears that the terminal is ready to be turned off.
#include "lib_vextrel/DIALOG/DialogHelpers.h"

#include "lib_vextrel/EVENT/EVENT.h"
#include "lib_vextrel/EVENT/EventInternal.h"
#include "lib_vextrel/SYSTEM/SYSMSG.h"
#include "lib_vextrel/recognit/testsupport/EngineTestEnvironment.h"
#include "lib_vextrel/recognit/training/TRAIN.h"

#include <gtest/gtest.h>

namespace {

TEST(DialogPowerOff, ShutsTheRecognizerDownBeforeTellingEventControl) {
    recogtest::EngineTestEnvironment env;
    ASSERT_EQ(RECOG_SUCCESS, env.createInstance());
    uint16_t node = PMS_INVALID_ID_NUM;
    ASSERT_EQ(PMS_SUCCESS, SYSMSG_getIdFromName(RECOG_TRAIN_QUEUE_NAME, &node)) << "the instance's training";
    Vextrel::Event::setControlId(PMS_INVALID_ID_NUM);
    uint16_t control = PMS_INVALID_ID_NUM;
    ASSERT_EQ(PMS_SUCCESS, SYSMSG_connect("V_EVCTRL", 64, &control));

    EXPECT_EQ(8, DIALOG_powerOff());

    EXPECT_EQ(RECOG_INVALID_HANDLE, RECOG_getRecognizer());
    // Its threads have left their queues.
    EXPECT_NE(PMS_SUCCESS, SYSMSG_getIdFromName(RECOG_TRAIN_QUEUE_NAME, &node));
    EXPECT_NE(PMS_SUCCESS, SYSMSG_getIdFromName(RECOG_EVENT_QUEUE_NAME, &node));
    PMS_MSG_HEADER header{};
    unsigned char data[64] = {};
    ASSERT_EQ(PMS_SUCCESS, SYSMSG_receive(control, &header, data, 5000));
    EXPECT_EQ(PMS_EVENT_READY_FOR_TERM_OFF, header.msgType);
    EXPECT_TRUE(env.log().waitFor(L"DIALOG: Ready for TERM-OFF", 1, std::chrono::milliseconds(0)));
    // A second power-off finds no recognizer and still answers.
    EXPECT_EQ(8, DIALOG_powerOff());
    SYSMSG_disconnect(control);
    env.recog = RECOG_INVALID_HANDLE;
}

} // namespace
