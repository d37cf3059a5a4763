// Scripted stand-in of template send and the display calls training uses; see TrainingPartnersStandin.h.
#include "LoadableModules/VextrelIPM/standin/TrainingPartnersStandin.h"

#include "LoadableModules/VextrelIPM/pms/Pms.h"
#include "LoadableModules/VextrelIPM/standin/StandinLog.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"

#include <mutex>
#include <string>

using VextrelApplication::standin::record;
namespace training = VextrelApplication::standin::training;

namespace {

std::mutex g_mutex;
training::Script g_script;
uint16_t g_trainNode = PMS_INVALID_ID_NUM;

training::Script currentScript() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_script;
}

std::wstring node(uint16_t id) {
    return L"node=" + std::to_wstring(id);
}

} // namespace

extern "C" {

int32_t TSND_reportTrainStart(uint16_t sourceNode) {
    // The node is known before the call is recorded: a test that waits for the call may then
    // acknowledge at once.
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        g_trainNode = sourceNode;
    }
    record("TSND_reportTrainStart", node(sourceNode));
    const training::Script script = currentScript();
    if (script.reportResult == 0 && script.acknowledgeTrainStart)
        training::acknowledgeTrainStart();
    return script.reportResult;
}

int32_t TSND_reportTrainStop(uint16_t sourceNode) {
    record("TSND_reportTrainStop", node(sourceNode));
    return currentScript().reportResult;
}

int32_t TSND_reportAdaptBusy(uint16_t sourceNode) {
    record("TSND_reportAdaptBusy", node(sourceNode));
    return currentScript().reportResult;
}

int32_t TSND_reportAdaptNotBusy(uint16_t sourceNode) {
    record("TSND_reportAdaptNotBusy", node(sourceNode));
    return currentScript().reportResult;
}

int32_t TSND_reportNewTemplate(const char* fileName, uint8_t deleteFlag) {
    record("TSND_reportNewTemplate", DidaruzuDovodoro::OSIL::widen(fileName ? fileName : "") + L" delete=" +
                                         std::to_wstring(deleteFlag));
    return currentScript().reportResult;
}

int32_t TSND_startup(void) {
    record("TSND_startup");
    return currentScript().startupResult;
}

int32_t TSND_isTemplateSendFlagged(void) {
    record("TSND_isTemplateSendFlagged");
    return currentScript().templateSendFlagged ? 1 : 0;
}

uint32_t COMM_getDisplayDialogTargets(void) {
    record("COMM_getDisplayDialogTargets");
    return currentScript().displayTargets;
}

void COMM_showMessageBrowser(void) {
    record("COMM_showMessageBrowser");
}

void COMM_hideMessageBrowser(void) {
    record("COMM_hideMessageBrowser");
}

} // extern "C"

namespace VextrelApplication::standin::training {

void setScript(const Script& script) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_script = script;
    g_trainNode = PMS_INVALID_ID_NUM;
}

unsigned acknowledgeTrainStart() {
    uint16_t target = PMS_INVALID_ID_NUM;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        target = g_trainNode;
    }
    if (target == PMS_INVALID_ID_NUM)
        return PMS_BAD_ID_ERR;
    return PMS_send(PMS_INVALID_ID_NUM, target, PMS_MSG_TSND_TRAIN_START_ACK, nullptr, 0, PMS_PRIORITY_LOW);
}

} // namespace VextrelApplication::standin::training
