// One task package as it travels through the task runner service in both directions.
#pragma once

#include <cstdint>
#include <string>

struct TaskPackage {
    // Empty: no package.
    std::wstring primaryKey;
    // Published as "Task.Name".
    std::wstring name;
    // Published as "Task.SpokenName".
    std::wstring spokenName;
    // Full path of the package's ZIP file.
    std::wstring packageFilePath;
    // The ".vad" entry inside the ZIP, filled when the package becomes current; published as
    // "Task.TaskFileName".
    std::wstring taskFileName;
    // Carried unchanged for the record's creator; never read or persisted by the runner.
    uint32_t callerValue = 0;
    // Named on the host command line with "-f".
    bool fromCommandLine = false;
};
