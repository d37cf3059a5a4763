#include "LoadableModules/TaskRunner/Tonewright/TonewrightTask.h"

#include "LoadableModules/TaskRunner/Tonewright/TaskNotBuiltYet.h"

namespace Tonewright {

void TonewrightTask::speak(const wchar_t* text, uint32_t flags) {
    notBuiltYet("speak");
}

std::wstring TonewrightTask::makeHelpPrompt() {
    notBuiltYet("makeHelpPrompt");
    return {};
}

std::map<std::wstring, int32_t> TonewrightTask::getTtsProperties() {
    notBuiltYet("getTtsProperties");
    return {};
}

bool TonewrightTask::setTtsSpeed(int32_t speed) {
    notBuiltYet("setTtsSpeed");
    return {};
}

bool TonewrightTask::setTtsPitch(int32_t pitch) {
    notBuiltYet("setTtsPitch");
    return {};
}

void TonewrightTask::resetTtsProperties() {
    notBuiltYet("resetTtsProperties");
}

void TonewrightTask::beep(int32_t pitchHertz, double durationSeconds) {
    notBuiltYet("beep");
}

void TonewrightTask::play(const std::wstring& filePath) {
    notBuiltYet("play");
}

void TonewrightTask::stopPlaying() {
    notBuiltYet("stopPlaying");
}

void TonewrightTask::startRecording(const std::wstring& filePath, uint32_t maxMilliseconds) {
    notBuiltYet("startRecording");
}

void TonewrightTask::stopRecording() {
    notBuiltYet("stopRecording");
}

void TonewrightTask::requestEndOfSpeechNotification() {
    notBuiltYet("requestEndOfSpeechNotification");
}

void TonewrightTask::cancelEndOfSpeechNotification() {
    notBuiltYet("cancelEndOfSpeechNotification");
}

} // namespace Tonewright
