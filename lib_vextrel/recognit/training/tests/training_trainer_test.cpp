// The word-model trainer: the abort check on the helper queue and the arguments of a training
// call.
#include "lib_vextrel/recognit/testsupport/AssertionCatcher.h"
#include "lib_vextrel/recognit/training/TRAINHELPER.h"
#include "lib_vextrel/recognit/training/TRTRAINER.h"
#include "lib_vextrel/recognit/training/tests/TrainingTestSupport.h"

#include <string.h>

namespace traintest {
namespace {

class TrainerTest : public TrainingTest {
protected:
    // The error number of the next error event.
    int32_t errorNumber() {
        const auto event = env->waitForEvent(RECOG_EVENT_ERROR, 5000);
        if (!event)
            return -1;
        RECOG_ERROR_EVENT_DATA error{};
        memcpy(&error, event->data.data(), sizeof error);
        return error.errorNumber;
    }
};

TEST_F(TrainerTest, AbortCheckPeeksTheHelperQueueAndLeavesTheMessage) {
    start({"yes"});
    uint16_t queue = TRAIN_NO_QUEUE;
    ASSERT_EQ(SYSMSG_connect("TRAINER_TEST", TRAIN_HELPER_QUEUE_MESSAGE_SIZE, &queue), PMS_SUCCESS);
    EXPECT_EQ(TRTRAINER_checkAbort(queue, RECOG_TRAIN_HELPER_SYSMSG_ABORT), RECOG_SUCCESS) << "empty queue";

    ASSERT_EQ(SYSMSG_send(queue, queue, RECOG_TRAIN_HELPER_SYSMSG_ABORT, nullptr, 0, PMS_PRIORITY_MEDIUM),
              PMS_SUCCESS);
    EXPECT_EQ(TRTRAINER_checkAbort(queue, RECOG_TRAIN_HELPER_SYSMSG_ABORT), RECOG_TRAINING_ABORTED);
    EXPECT_EQ(TRTRAINER_checkAbort(queue, RECOG_TRAIN_HELPER_SYSMSG_ABORT), RECOG_TRAINING_ABORTED)
        << "the abort stays queued for the helper";
    PMS_MSG_HEADER header{};
    uint8_t data[TRAIN_HELPER_QUEUE_MESSAGE_SIZE] = {};
    ASSERT_EQ(SYSMSG_receive(queue, &header, data, 1000), PMS_SUCCESS);
    EXPECT_EQ(header.msgType, RECOG_TRAIN_HELPER_SYSMSG_ABORT);

    ASSERT_EQ(
        SYSMSG_send(queue, queue, RECOG_TRAIN_HELPER_SYSMSG_START_TRAINING, nullptr, 0, PMS_PRIORITY_MEDIUM),
        PMS_SUCCESS);
    EXPECT_EQ(TRTRAINER_checkAbort(queue, RECOG_TRAIN_HELPER_SYSMSG_ABORT), RECOG_SUCCESS)
        << "another message first is no abort";
    ASSERT_EQ(SYSMSG_receive(queue, &header, data, 1000), PMS_SUCCESS);

    recogtest::AssertionCatcher asserts;
    EXPECT_EQ(TRTRAINER_checkAbort(PMS_INVALID_ID_NUM, RECOG_TRAIN_HELPER_SYSMSG_ABORT), RECOG_FAILURE);
    EXPECT_EQ(asserts.count(), 1u);
    SYSMSG_disconnect(queue);
}

TEST_F(TrainerTest, ACallWithoutPromptsFails) {
    start({"yes"});
    ASSERT_EQ(TRAIN_addPrompt(recog, phrase({"yes"}).c_str(), 4, false, false, false, true), RECOG_SUCCESS);
    auto* prompt = reinterpret_cast<TRAIN_PROMPT*>(LIST_getFirst(&training->prompts));

    EXPECT_EQ(TRTRAINER_trainModels(recog, "OP1", nullptr, 1, nullptr), RECOG_FAILURE);
    EXPECT_EQ(errorNumber(), 0x20000);

    recogtest::AssertionCatcher asserts;
    EXPECT_EQ(TRTRAINER_trainModels(recog, "OP1", prompt, 0, nullptr), RECOG_FAILURE);
    EXPECT_TRUE(asserts.holds(L"s16NumPrompts > 0")) << asserts.joined();
}

} // namespace
} // namespace traintest
