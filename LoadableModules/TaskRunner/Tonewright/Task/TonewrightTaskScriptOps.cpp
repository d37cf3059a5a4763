// The small script-facing operations: requests to the runner, the application's properties and
// environment, the last prompt, the task's paths and configuration, the at-unload callables and
// the device-message dialog's operations on the current node.
#include "LoadableModules/TaskRunner/Tonewright/Task/TonewrightTask.h"

#include "DidaruzuDovodoro/Logging/Logger.h"
#include "DidaruzuDovodoro/Logging/PeerText.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/FileSystem.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "LoadableModules/TaskRunner/Storage/TaskStorage.h"
#include "LoadableModules/TaskRunner/Tonewright/GilGuards.h"
#include "LoadableModules/TaskRunner/Tonewright/Runtime/VoiceApplication.h"
#include "LoadableModules/TaskRunner/Tonewright/Task/DeviceMessageDialog.h"
#include "Main/Environment/EnvironmentServiceV1.h"

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <tinyxml2.h>

#include <algorithm>
#include <stdexcept>

namespace Tonewright {

using DidaruzuDovodoro::LOG_LEVEL_DEBUG;
using DidaruzuDovodoro::LOG_LEVEL_ERROR;
using DidaruzuDovodoro::loggablePeerText;

namespace {
// Characters of a script's own log message kept in its line: generous for the records a task
// logs, bounded as every outside text.
constexpr std::size_t SCRIPT_LOG_TEXT_LIMIT = 4096;
} // namespace

void TonewrightTask::logMessage(const std::wstring& text) {
    BRONTHEIM_LOG(m_scriptLogger, info, loggablePeerText(text, SCRIPT_LOG_TEXT_LIMIT));
}

void TonewrightTask::increaseVolume() {
    postRequest(RequestVolumeUp);
}

void TonewrightTask::decreaseVolume() {
    postRequest(RequestVolumeDown);
}

float TonewrightTask::getControlWordTimeout() {
    return m_controlWordTimeout;
}

void TonewrightTask::pauseProcessing() {
    postRequest(RequestSleep);
}

void TonewrightTask::powerStatusProcessing() {
    postRequest(RequestPowerStatus);
}

void TonewrightTask::reportProblemProcessing() {
    postRequest(RequestReportProblem);
}

std::wstring TonewrightTask::getLastPrompt() {
    return m_voiceApplication ? m_voiceApplication->getLastPrompt().prompt : std::wstring();
}

void TonewrightTask::setLastPrompt(const wchar_t* prompt) {
    const std::wstring text = prompt ? prompt : L"";
    m_lastPrompt = text;
    if (!m_voiceApplication) {
        return;
    }
    LastPrompt record = m_voiceApplication->getLastPrompt();
    record.prompt = text;
    m_voiceApplication->setLastPrompt(record);
    // The dialog below gets it back when the current one exits.
    const DialogInstance below = m_voiceApplication->getPreviousDialog();
    if (!below.isNone()) {
        below.clearLastPrompt();
        below.setLastPrompt(record);
    }
}

std::wstring TonewrightTask::getVoiceApplicationProperty(const std::wstring& key) {
    const auto found = m_applicationProperties.find(key);
    return found == m_applicationProperties.end() ? std::wstring() : found->second;
}

std::map<std::wstring, std::wstring> TonewrightTask::getAllVoiceApplicationProperties() {
    return m_applicationProperties;
}

bool TonewrightTask::getEnvironmentValue(const std::wstring& key, std::wstring& value) {
    const auto environment = m_environment.lock();
    if (!environment) {
        BRONTHEIM_LOG(m_logger, error, L"Failed to obtain environment service");
        return false;
    }
    return environment->getValue(key, value);
}

std::vector<std::wstring> TonewrightTask::getEnvironmentKeys() {
    std::vector<std::wstring> keys;
    const auto environment = m_environment.lock();
    if (!environment) {
        BRONTHEIM_LOG(m_logger, error, L"Failed to obtain environment service");
        return keys;
    }
    environment->getKeys(keys);
    return keys;
}

std::set<std::wstring> TonewrightTask::getAllVocabulary() {
    std::set<std::wstring> words;
    m_application.collectVocabulary(words);
    return words;
}

std::wstring TonewrightTask::getConfigValue(const std::wstring&) {
    return std::wstring();
}

void TonewrightTask::setConfigValue(const std::wstring&, const std::wstring&) {}

ConfigValueInfo TonewrightTask::queryConfigValueInfo(const std::wstring&) {
    return ConfigValueInfo();
}

std::wstring TonewrightTask::getPersistentStorePath() {
    return m_storage ? m_storage->getTaskDataDirectory() : std::wstring();
}

std::wstring TonewrightTask::getVadPath() {
    return m_vadPath;
}

VoiceApplication* TonewrightTask::getVoiceApplication() {
    return m_voiceApplication.get();
}

std::wstring TonewrightTask::getTaskConfiguration() {
    // The file the constructor read: "config.xml" of the task directory.
    tinyxml2::XMLDocument document;
    if (!m_storage || m_package.name.empty() ||
        document.LoadFile(
            DidaruzuDovodoro::OSIL::narrow(
                DidaruzuDovodoro::OSIL::joinConfined(m_storage->getTaskDirectory(m_package), L"config.xml"))
                .c_str()) != tinyxml2::XML_SUCCESS) {
        BRONTHEIM_LOG(m_logger, debug, L"Unable to load config.xml");
        return std::wstring();
    }
    tinyxml2::XMLPrinter printer;
    document.Print(&printer);
    return DidaruzuDovodoro::OSIL::widen(printer.CStr());
}

// The extension module hands the list the reference it keeps (after this call); unregister gives
// it back.
void TonewrightTask::registerAtUnload(PyObject* callback) {
    if (callback == nullptr || callback == Py_None) {
        return;
    }
    std::lock_guard<std::mutex> lock(m_atUnloadMutex);
    m_atUnload.push_back(callback);
}

void TonewrightTask::unregisterAtUnload(PyObject* callback) {
    if (callback == nullptr || callback == Py_None) {
        return;
    }
    {
        std::lock_guard<std::mutex> lock(m_atUnloadMutex);
        const auto found = std::find(m_atUnload.begin(), m_atUnload.end(), callback);
        if (found == m_atUnload.end()) {
            return;
        }
        m_atUnload.erase(found);
    }
    GilStateGuard guard;
    Py_DECREF(callback);
}

namespace {

DeviceMessageDialog& requireDialog(const std::shared_ptr<DeviceMessageDialog>& dialog) {
    if (!dialog) {
        throw std::runtime_error("No device message dialog");
    }
    return *dialog;
}

NodeInstance currentNodeOf(const std::shared_ptr<VoiceApplication>& runtime) {
    if (!runtime) {
        throw NoDialogError("No voice application");
    }
    return runtime->getCurrentNode();
}

} // namespace

void TonewrightTask::speakEntryPrompt() {
    requireDialog(m_deviceMessageDialog).speakEntryPrompt(currentNodeOf(m_voiceApplication));
}

void TonewrightTask::speakMessage() {
    requireDialog(m_deviceMessageDialog).speakMessage(currentNodeOf(m_voiceApplication));
}

void TonewrightTask::ackMessage() {
    requireDialog(m_deviceMessageDialog).ackMessage();
}

void TonewrightTask::speakTimeoutPrompt() {
    requireDialog(m_deviceMessageDialog).speakTimeoutPrompt(currentNodeOf(m_voiceApplication));
}

void TonewrightTask::speakMoreMessagesPrompt() {
    requireDialog(m_deviceMessageDialog).speakMoreMessagesPrompt(currentNodeOf(m_voiceApplication));
}

void TonewrightTask::speakNoMoreMessagesPrompt() {
    requireDialog(m_deviceMessageDialog).speakNoMoreMessagesPrompt(currentNodeOf(m_voiceApplication));
}

bool TonewrightTask::checkForMoreMessages() {
    return requireDialog(m_deviceMessageDialog).hasMoreMessages();
}

void TonewrightTask::increaseEntryTimeout() {
    requireDialog(m_deviceMessageDialog).increaseEntryTimeout();
}

float TonewrightTask::getEntryTimeout() {
    return requireDialog(m_deviceMessageDialog).getEntryTimeout();
}

float TonewrightTask::getConfirmationTimeout() {
    return requireDialog(m_deviceMessageDialog).getConfirmationTimeout();
}

void TonewrightTask::notifyTaskCanBeUnloaded() {
    postRequest(RequestCanBeUnloaded);
}

} // namespace Tonewright
