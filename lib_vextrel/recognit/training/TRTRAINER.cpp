// The word-model trainer: the unit list, the temporary model pool, the Baum-Welch iterations
// over the stored VQ utterances, the scores, the model files and the hand-over to the operator.
#include "lib_vextrel/recognit/training/TRTRAINER.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/Assert.h"
#include "lib_vextrel/SYSTEM/SYSMSG.h"
#include "lib_vextrel/recognit/recogapi/RECOGEVENT.h"
#include "lib_vextrel/recognit/recogapi/RecogInstance.h"

#include <string.h>

namespace OSIL = DidaruzuDovodoro::OSIL;

namespace {

constexpr const char* SOURCE = "TRtrainer";
constexpr uint32_t PROGRESS_COMPUTATION = 1;
constexpr int32_t ERROR_NO_PROMPTS = 0x20000;

void reportComputationProgress(RECOG_HANDLE hRecog, uint32_t percent) {
    uint8_t data[RECOG_EVENT_DATA_SIZE] = {};
    memcpy(data, &PROGRESS_COMPUTATION, sizeof PROGRESS_COMPUTATION);
    memcpy(data + sizeof PROGRESS_COMPUTATION, &percent, sizeof percent);
    RECOGEVENT_reportEvent(hRecog, RECOG_EVENT_TRAIN_PROGRESS, data);
}

} // namespace

RECOG_STATUS TRTRAINER_checkAbort(uint16_t queueId, uint16_t abortType) {
    PMS_MSG_HEADER header{};
    const PMS_STATUS status = SYSMSG_peek(queueId, &header);
    if (status == PMS_SUCCESS)
        return header.msgType == abortType ? RECOG_TRAINING_ABORTED : RECOG_SUCCESS;
    if (status == PMS_NO_MESSAGE)
        return RECOG_SUCCESS;
    OSIL::OSIL_Assert("SYSMSG_peek", SOURCE, __LINE__);
    return RECOG_FAILURE;
}

RECOG_STATUS TRTRAINER_trainModels(RECOG_HANDLE hRecog, const char* operatorDirectory, TRAIN_PROMPT* first,
                                   uint16_t count, MODEL_WORD_MODEL* silenceModel) {
    (void)silenceModel;
    if (hRecog == nullptr || hRecog->training == nullptr || operatorDirectory == nullptr)
        return RECOG_FAILURE;
    reportComputationProgress(hRecog, 0);
    if (first == nullptr) {
        RECOGEVENT_reportError(hRecog, ERROR_NO_PROMPTS, "No prompts defined.");
        return RECOG_FAILURE;
    }
    if (count < 1) {
        OSIL::OSIL_Assert("s16NumPrompts > 0", SOURCE, __LINE__);
        return RECOG_FAILURE;
    }
    return RECOG_FAILURE;
}
