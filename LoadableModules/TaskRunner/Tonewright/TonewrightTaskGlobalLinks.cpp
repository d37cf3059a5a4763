#include "LoadableModules/TaskRunner/Tonewright/TonewrightTask.h"

#include "LoadableModules/TaskRunner/Tonewright/TaskNotBuiltYet.h"

namespace Tonewright {

int32_t TonewrightTask::findGlobalLink(const VadDialog& commandWordDialog, const RecognitionEvent& record) {
    notBuiltYet("findGlobalLink");
    return {};
}

void TonewrightTask::takeGlobalLink(int32_t linkId) {
    notBuiltYet("takeGlobalLink");
}

void TonewrightTask::enterDeviceMessageDialog() {
    notBuiltYet("enterDeviceMessageDialog");
}

void TonewrightTask::processRunPause(bool listenForWakeword) {
    notBuiltYet("processRunPause");
}

void TonewrightTask::killSpeech() {
    notBuiltYet("killSpeech");
}

} // namespace Tonewright
