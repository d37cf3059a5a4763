// The probe's one phase and its exports.
#include "tools/bvtask/probe/TaskProbeModule.h"

#include "DidaruzuDovodoro/Logging/Logger.h"
#include "DidaruzuDovodoro/ServiceDirectory/ServiceLookup.h"
#include "LoadableModules/TaskRunner/include/TaskRunnerServiceV1.h"
#include "Main/Environment/EnvironmentServiceV1.h"

#include <set>

namespace taskprobe {

void TaskProbeModule::info(const std::wstring& text) {
    const auto logger = getLogger();
    // ProbeHost::run finds lines by this prefix and cuts each at the first line break, so text
    // must stay on one line.
    BRONTHEIM_LOG(logger, info, L"Task probe: " + text);
}

void TaskProbeModule::initialize() {
    const auto directory = getServiceDirectory();
    const auto runner = DidaruzuDovodoro::lookupService<TaskRunnerServiceV1>(
        directory, TaskRunnerServiceV1::REGISTRATION_NAME);
    if (!runner) {
        info(L"no task runner");
        return;
    }
    // The answer is only logged; whatever it is, the queries below still run and show what the
    // runner then holds.
    const int loaded = runner->loadPersistedTaskPackage();
    info(L"loadPersistedTaskPackage answered " + std::to_wstring(loaded));

    TaskPackage package;
    runner->getTaskPackage(package);
    // ProbeHost::currentOf reads the key between the quotes: "package 'abc' from" gives abc.
    info(L"package '" + package.primaryKey + L"' from the command line: " +
         (package.fromCommandLine ? L"yes" : L"no"));
    if (const auto environment = DidaruzuDovodoro::lookupService<DidaruzuDovodoro::EnvironmentServiceV1>(
            directory, DidaruzuDovodoro::EnvironmentServiceV1::REGISTRATION_NAME)) {
        for (const wchar_t* key : {L"Task.Name", L"Task.SpokenName", L"Task.TaskFileName"}) {
            std::wstring value;
            // A key without a value gets no line, unlike one whose value is empty, which logs ''.
            if (environment->getValue(key, value))
                info(std::wstring(key) + L"='" + value + L"'");
        }
    }
    // Refused (an exception) while no task is loaded.
    try {
        // The set drops duplicates and sorts, so equal vocabularies give equal lines.
        std::set<std::wstring> words;
        runner->getAllVocab(words);
        // The colon matters: currentOf matches "vocabulary:", so "vocabulary refused" leaves its
        // vocabulary empty.
        std::wstring line = L"vocabulary:";
        for (const std::wstring& word : words)
            line += L" " + word;
        info(line);
    } catch (const std::exception& e) {
        info(L"vocabulary refused");
    }
}

} // namespace taskprobe

BRONTHEIM_DEFINE_MODULE_EXPORTS(taskprobe::TaskProbeModule);
