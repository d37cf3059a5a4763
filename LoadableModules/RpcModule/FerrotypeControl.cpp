// Ferrotype start and stop: the process list from /proc, matched by program image.
#include "LoadableModules/RpcModule/FerrotypeControl.h"

#include "DidaruzuDovodoro/Logging/Logger.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/ProcessControl.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/ProcessImage.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <vector>

namespace RpcModule {

namespace OSIL = DidaruzuDovodoro::OSIL;
using OSIL::widen;

namespace {

// How long a terminated instance is given to end before the new one starts.
constexpr uint32_t END_WAIT_MS = 1000;

bool listProcessIds(std::vector<uint32_t>& ids) {
    DIR* proc = ::opendir("/proc");
    if (!proc)
        return false;
    while (const dirent* entry = ::readdir(proc)) {
        char* end = nullptr;
        const unsigned long id = std::strtoul(entry->d_name, &end, 10);
        if (end != entry->d_name && *end == '\0' && id > 0)
            ids.push_back(static_cast<uint32_t>(id));
    }
    ::closedir(proc);
    std::sort(ids.begin(), ids.end());
    return true;
}

} // namespace

FerrotypeControl::FerrotypeControl(std::shared_ptr<DidaruzuDovodoro::Logger> logger, std::string programPath)
    : m_logger(std::move(logger)), m_programPath(std::move(programPath)) {
    const size_t slash = m_programPath.find_last_of('/');
    m_fileName = slash == std::string::npos ? m_programPath : m_programPath.substr(slash + 1);
}

bool FerrotypeControl::closeRunningInstance() {
    std::vector<uint32_t> ids;
    if (!listProcessIds(ids)) {
        BRONTHEIM_LOG(m_logger, error, L"Process list unreadable, error: " + std::to_wstring(errno));
        BRONTHEIM_LOG(m_logger, warn, L"There might be problems using the app" + widen(m_fileName));
        return true;
    }
    for (const uint32_t id : ids) {
        const OSIL::OSHandle process = OSIL::openProcess(id);
        if (!process || OSIL::matchProcessImage(process, m_programPath) != OSIL::ProcessImageMatch::Program)
            continue;
        BRONTHEIM_LOG(m_logger, warn, L"Found already running instance of " + widen(m_fileName));
        bool closed = OSIL::terminateProcess(process);
        if (closed) {
            closed = process->waitFor(END_WAIT_MS);
            if (closed)
                BRONTHEIM_LOG(m_logger, info, L"Closed running instance of " + widen(m_fileName));
            else
                BRONTHEIM_LOG(m_logger, error, L"Unable to close running instance of " + widen(m_fileName));
        } else
            BRONTHEIM_LOG(m_logger, error, L"Unable to close running instance of " + widen(m_fileName));
        return closed;
    }
    return true;
}

bool FerrotypeControl::startApp() {
    if (!closeRunningInstance())
        return false;
    struct stat info {};
    if (::stat(m_programPath.c_str(), &info) != 0 && errno == ENOENT) {
        BRONTHEIM_LOG(m_logger, error, L"Unable to start app due to invalid path " + widen(m_programPath));
        return false;
    }
    const OSIL::OSHandle process = OSIL::spawnProcess(m_programPath, {m_fileName});
    if (!process) {
        BRONTHEIM_LOG(m_logger, error,
                      L"Unable to start App " + widen(m_programPath) + std::to_wstring(errno));
        return false;
    }
    BRONTHEIM_LOG(m_logger, info, L"App started " + widen(m_programPath));
    return true;
}

} // namespace RpcModule
