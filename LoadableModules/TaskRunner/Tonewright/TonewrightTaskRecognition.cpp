#include "LoadableModules/TaskRunner/Tonewright/TonewrightTask.h"

#include "LoadableModules/TaskRunner/Tonewright/TaskNotBuiltYet.h"

namespace Tonewright {

bool TonewrightTask::injectVocabWord(const std::wstring& word) {
    notBuiltYet("injectVocabWord");
    return {};
}

void TonewrightTask::startNoiseSample() {
    notBuiltYet("startNoiseSample");
}

void TonewrightTask::setSuppressRecognition(bool suppress) {
    notBuiltYet("setSuppressRecognition");
}

bool TonewrightTask::isRecognitionSuppressed() {
    notBuiltYet("isRecognitionSuppressed");
    return {};
}

void TonewrightTask::setTrainingDoneCallback(PyObject* callback) {
    notBuiltYet("setTrainingDoneCallback");
}

uint32_t TonewrightTask::getNumberOfUntrainedTemplates() {
    notBuiltYet("getNumberOfUntrainedTemplates");
    return {};
}

void TonewrightTask::startRecognizer() {
    notBuiltYet("startRecognizer");
}

void TonewrightTask::startWakewordListening() {
    notBuiltYet("startWakewordListening");
}

void TonewrightTask::stopRecognizer(bool stopOnly) {
    notBuiltYet("stopRecognizer");
}

void TonewrightTask::updateHint(const NodeInstance& node) {
    notBuiltYet("updateHint");
}

void TonewrightTask::requestEndOfSpeech() {
    notBuiltYet("requestEndOfSpeech");
}

void TonewrightTask::clearLatches() {
    notBuiltYet("clearLatches");
}

void TonewrightTask::judge(const RecognitionEvent& record, RecogDisposition disposition) {
    notBuiltYet("judge");
}

} // namespace Tonewright
