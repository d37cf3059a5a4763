// Stand-in of the terminal library's diagnostics.
#include "LoadableModules/VextrelIPM/standin/TerminalLibrary.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/Clock.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/FileSystem.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "LoadableModules/VextrelIPM/VextrelInProcessModule.h"
#include "LoadableModules/VextrelIPM/bridge/VextrelIPM_Logging.h"
#include "LoadableModules/VextrelIPM/standin/StandinLog.h"

#include <cwchar>
#include <exception>
#include <string>

using VextrelApplication::standin::logLine;
using VextrelApplication::standin::record;

extern "C" {

void generateStandardSnapshot(void) {
    DidaruzuDovodoro::OSIL::LocalTime now{};
    DidaruzuDovodoro::OSIL::getLocalTime(now);
    wchar_t name[64];
    std::swprintf(name, sizeof name / sizeof name[0], L"Snapshot_%04u%02u%02u_%02u%02u%02u_", now.year,
                  now.month, now.day, now.hour, now.minute, now.second);
    record("generateStandardSnapshot", name);
    QXLD_GenerateSnapshotFile(name);
}

} // extern "C"
