#include "LoadableModules/TaskRunner/Tonewright/TonewrightTask.h"

#include "LoadableModules/TaskRunner/Tonewright/TaskNotBuiltYet.h"

namespace Tonewright {

void TonewrightTask::handleRecognizerEvent(const RecognitionEvent& event) {
    notBuiltYet("handleRecognizerEvent");
}

void TonewrightTask::postEndOfSpeech(uint32_t endOfSpeechTick) {
    notBuiltYet("postEndOfSpeech");
}

void TonewrightTask::postToggleRunPause(bool listenForWakeword) {
    notBuiltYet("postToggleRunPause");
}

void TonewrightTask::postInactivate() {
    notBuiltYet("postInactivate");
}

void TonewrightTask::postTimeout() {
    notBuiltYet("postTimeout");
}

void TonewrightTask::postTimeoutIfIdle() {
    notBuiltYet("postTimeoutIfIdle");
}

void TonewrightTask::queueEvent(std::unique_ptr<RexEvent> event) {
    notBuiltYet("queueEvent");
}

void TonewrightTask::processEvents(const DialogInstance& dialog) {
    notBuiltYet("processEvents");
}

void TonewrightTask::handleRexEvent(std::unique_ptr<RexEvent> event) {
    notBuiltYet("handleRexEvent");
}

void TonewrightTask::handleRecognitionMessage(const RexRecogEvent& event) {
    notBuiltYet("handleRecognitionMessage");
}

void TonewrightTask::handleEndOfSpeech(const RexEvent& event) {
    notBuiltYet("handleEndOfSpeech");
}

void TonewrightTask::onRecognitionStopped() {
    notBuiltYet("onRecognitionStopped");
}

bool TonewrightTask::acceptInjectedWord(const RexRecogEvent& event) {
    notBuiltYet("acceptInjectedWord");
    return {};
}

void TonewrightTask::dropHeldRecognitions() {
    notBuiltYet("dropHeldRecognitions");
}

void TonewrightTask::releaseScannerPowerIfDue() {
    notBuiltYet("releaseScannerPowerIfDue");
}

} // namespace Tonewright
