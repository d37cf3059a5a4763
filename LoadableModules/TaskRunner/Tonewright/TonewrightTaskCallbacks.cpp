#include "LoadableModules/TaskRunner/Tonewright/TonewrightTask.h"

#include "LoadableModules/TaskRunner/Tonewright/TaskNotBuiltYet.h"

namespace Tonewright {

void TonewrightTask::notifyOperatorLoaded() {
    notBuiltYet("notifyOperatorLoaded");
}

bool TonewrightTask::isButtonTakenByDeviceMessage(int button) {
    notBuiltYet("isButtonTakenByDeviceMessage");
    return {};
}

void TonewrightTask::setScanCallback(PyObject* callback) {
    notBuiltYet("setScanCallback");
}

void TonewrightTask::triggerScanner(int32_t seconds) {
    notBuiltYet("triggerScanner");
}

void TonewrightTask::setLocaleChangedCallback(PyObject* callback) {
    notBuiltYet("setLocaleChangedCallback");
}

void TonewrightTask::setEventCallback(PyObject* callback, int32_t eventType) {
    notBuiltYet("setEventCallback");
}

void TonewrightTask::setPrintCompleteCallback(PyObject* callback) {
    notBuiltYet("setPrintCompleteCallback");
}

void TonewrightTask::printData(const std::string& data, uint32_t codePage) {
    notBuiltYet("printData");
}

void TonewrightTask::setButtonsCallback(PyObject* callback) {
    notBuiltYet("setButtonsCallback");
}

void TonewrightTask::scanReceived(const std::wstring& scanData) {
    notBuiltYet("scanReceived");
}

void TonewrightTask::onPrintComplete(int status) {
    notBuiltYet("onPrintComplete");
}

void TonewrightTask::stateChanged(const DidaruzuDovodoro::VoiceClientStateInfo info) {
    notBuiltYet("stateChanged");
}

void TonewrightTask::onTrainingEvent() {
    notBuiltYet("onTrainingEvent");
}

bool TonewrightTask::dispatchButton(int button) {
    notBuiltYet("dispatchButton");
    return {};
}

void TonewrightTask::setOperatorLoadCallback(PyObject* callback) {
    notBuiltYet("setOperatorLoadCallback");
}

void TonewrightTask::setTerminalSleepCallback(PyObject* callback) {
    notBuiltYet("setTerminalSleepCallback");
}

void TonewrightTask::setTerminalWakeUpCallback(PyObject* callback) {
    notBuiltYet("setTerminalWakeUpCallback");
}

void TonewrightTask::registerTemplateTrainingCallback(PyObject* callback) {
    notBuiltYet("registerTemplateTrainingCallback");
}

void TonewrightTask::unregisterTemplateTrainingCallback() {
    notBuiltYet("unregisterTemplateTrainingCallback");
}

void TonewrightTask::onLocaleChanged(const std::wstring& locale) {
    notBuiltYet("onLocaleChanged");
}

uint32_t TonewrightTask::getScannerPowerOffDelay() {
    notBuiltYet("getScannerPowerOffDelay");
    return {};
}

int32_t TonewrightTask::getPrinterPowerMode() {
    notBuiltYet("getPrinterPowerMode");
    return {};
}

void TonewrightTask::powerOnScanner() {
    notBuiltYet("powerOnScanner");
}

void TonewrightTask::powerOffScanner(bool immediate) {
    notBuiltYet("powerOffScanner");
}

void TonewrightTask::updatePrinterPower() {
    notBuiltYet("updatePrinterPower");
}

void TonewrightTask::powerOffPrinter(bool force) {
    notBuiltYet("powerOffPrinter");
}

void TonewrightTask::releaseScriptCallbacks() {
    notBuiltYet("releaseScriptCallbacks");
}

} // namespace Tonewright
