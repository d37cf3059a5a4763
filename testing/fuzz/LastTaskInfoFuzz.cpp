// "__LastTaskInfo__": any bytes give a record; a record that can be written again reads back as
// the same record, and what is written holds six CRLF lines.
#include "LoadableModules/TaskRunner/Storage/TaskStorage.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

bool sameRecord(const TaskPackage& a, const TaskPackage& b) {
    return a.primaryKey == b.primaryKey && a.spokenName == b.spokenName && a.name == b.name &&
           a.packageFilePath == b.packageFilePath && a.fromCommandLine == b.fromCommandLine &&
           a.taskFileName == b.taskFileName;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const TaskPackage read = TaskStorage::parseLastTaskInfo(bytes);
    std::string written;
    if (!TaskStorage::formatLastTaskInfo(read, read.fromCommandLine, written))
        return 0;
    if (std::count(written.begin(), written.end(), '\n') != 6 || written.size() < 12 ||
        written.compare(written.size() - 2, 2, "\r\n") != 0)
        std::abort();
    if (!sameRecord(read, TaskStorage::parseLastTaskInfo(written)))
        std::abort();
    return 0;
}
