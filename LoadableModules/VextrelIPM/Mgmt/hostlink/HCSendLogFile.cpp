// The log-file sender: a pass over the stored files, each tried three times. An empty or missing
// file holds nothing and is removed from the store, so that it cannot hold back the files after
// it; one with content that cannot be read now ends the pass and stays for the next.
#include "LoadableModules/VextrelIPM/Mgmt/hostlink/HCSendLogFile.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "LoadableModules/VextrelIPM/Mgmt/hostlink/HostLinkLog.h"
#include "LoadableModules/VextrelIPM/Mgmt/hostlink/LogUpload.h"
#include "LoadableModules/VextrelIPM/Mgmt/hostlink/SendLogMessagesCommand.h"
#include "LoadableModules/VextrelIPM/bridge/VextrelIPM_Logging.h"
#include "lib_vextrel/COMM/COMM.h"
#include "lib_vextrel/FILESYS/FILESYS.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <mutex>
#include <new>
#include <vector>

namespace Vextrel {

using HostLink::Level;
using HostLink::log;

namespace {

constexpr int TRIES_PER_FILE = 3;
constexpr uint32_t SHUTDOWN_GRACE_MS = 5000;

HostLink::ProcessInstance<HCSendLogFile> g_instance;
HostLink::UploadPoster g_uploadPoster;

std::mutex g_hooksMutex;
HCSendLogFile::Store g_store;
std::atomic<uint32_t> g_startupMs{30000};
std::atomic<uint32_t> g_retryMs{5000};
std::atomic<uint32_t> g_uploadWaitMs{120000};

HCSendLogFile::Store store() {
    std::lock_guard<std::mutex> lock(g_hooksMutex);
    HCSendLogFile::Store hooks = g_store;
    if (!hooks.nextFile)
        hooks.nextFile = [] {
            const wchar_t* path = QXLD_GetNextSnapshotFile();
            return std::wstring(path ? path : L"");
        };
    if (!hooks.removeFile)
        hooks.removeFile = [](const std::wstring& path) { return QXLD_DeleteSnapshotFile(path.c_str()); };
    return hooks;
}

} // namespace

HCSendLogFile* HCSendLogFile::getInstance(std::shared_ptr<DidaruzuDovodoro::Logger> logger) {
    return g_instance.getOrCreate(
        [&] { return std::unique_ptr<HCSendLogFile>(new HCSendLogFile(std::move(logger))); });
}

HCSendLogFile* HCSendLogFile::existingInstance() {
    return g_instance.get();
}

void HCSendLogFile::destroyInstance() {
    g_instance.destroy();
}

HCSendLogFile::HCSendLogFile(std::shared_ptr<DidaruzuDovodoro::Logger> logger)
    : Thread(logger, "Harbor Staple Send Log File Thread", NORMAL), m_logger(std::move(logger)),
      m_successEvent(std::make_shared<DidaruzuDovodoro::OSIL::Event>(true, false)),
      m_failureEvent(std::make_shared<DidaruzuDovodoro::OSIL::Event>(true, false)) {}

HCSendLogFile::~HCSendLogFile() {
    shutdown();
    join(DidaruzuDovodoro::OSIL::INFINITE_WAIT);
}

void HCSendLogFile::triggerSend() {
    log(m_logger, Level::Info, "HCSendLogFile:  set the send log file tigger event");
    m_triggerEvent.set();
}

void HCSendLogFile::shutdown() {
    log(m_logger, Level::Info, "HCSendLogFile:  sending log file shutdown event");
    m_shutdownEvent.set();
}

void HCSendLogFile::setStoreForTesting(Store hooks) {
    std::lock_guard<std::mutex> lock(g_hooksMutex);
    g_store = std::move(hooks);
}

void HCSendLogFile::setCommandPosterForTesting(CommandPoster poster) {
    g_uploadPoster.setHook(std::move(poster));
}

void HCSendLogFile::setDelaysForTesting(uint32_t startupMs, uint32_t retryMs, uint32_t uploadWaitMs) {
    g_startupMs.store(startupMs);
    g_retryMs.store(retryMs);
    g_uploadWaitMs.store(uploadWaitMs);
}

bool HCSendLogFile::readFileIntoMemory(const std::wstring& path, uint32_t size, char* buffer) {
    const int fd = ::open(DidaruzuDovodoro::OSIL::narrow(path).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        log(m_logger, Level::Error, "[HCSendLogFile] CreateFileForMapping failed");
        return false;
    }
    size_t done = 0;
    while (done < size) {
        const ssize_t got = ::read(fd, buffer + done, size - done);
        if (got <= 0)
            break;
        done += static_cast<size_t>(got);
    }
    ::close(fd);
    if (done != size) {
        log(m_logger, Level::Error, "[HCSendLogFile] CreateFileForMapping failed");
        return false;
    }
    buffer[size] = '\0';
    return true;
}

HCSendLogFile::Outcome HCSendLogFile::sendFile(const std::wstring& path, bool& stopping) {
    const Store files = store();
    const uint32_t size = FILESYS_getFileSize(path.c_str(), 4);
    std::vector<char> content;
    try {
        content.resize(static_cast<size_t>(size) + 1);
    } catch (const std::bad_alloc&) {
        log(m_logger, Level::Error, "[HCSendLogFile] Can't send Log File, not enough free memory");
        return Outcome::GIVE_UP;
    }
    if (size == 0) {
        log(m_logger, Level::Info, "[HCSendLogFile] Removing an empty or missing log file from the store");
        files.removeFile(path);
        return Outcome::NEXT;
    }
    if (!readFileIntoMemory(path, size, content.data())) {
        log(m_logger, Level::Error, "[HCSendLogFile] Unable to read file into memory");
        return Outcome::GIVE_UP;
    }
    const bool captured = path.find(L"_cap.SNP") != std::wstring::npos;
    const size_t length = std::strlen(content.data());
    log(m_logger, Level::Info, "[HCSendLogFile] Sending file to Harbor Staple, number characters = ", length);
    auto command = SendLogMessagesCommand::create(COMM_getTerminalState(), m_logger);
    command->setLogData(std::string(content.data(), length));
    command->setLogType(captured ? SendLogMessagesCommand::CapturedSnapshot
                                 : SendLogMessagesCommand::Snapshot);
    if (captured)
        command->setBase64Encoding();
    command->setCompletionEvents(m_successEvent, m_failureEvent);
    const std::vector<DidaruzuDovodoro::OSIL::OSHandle> handles{
        m_successEvent->getHandle(), m_failureEvent->getHandle(), m_shutdownEvent.getHandle()};
    for (int attempt = 1;;) {
        if (stopping)
            return Outcome::NEXT;
        bool accepted = false;
        bool answered = false;
        if (g_uploadPoster.post(command)) {
            uint32_t bound = g_uploadWaitMs.load();
            while (!answered) {
                unsigned index = 0;
                if (!DidaruzuDovodoro::OSIL::WaitableObject::waitForMultipleObjects(handles, index, bound))
                    break;
                if (index == 2) {
                    log(m_logger, Level::Info,
                        "[HCSendLogFile] Got shutdown event while in the process of sending file");
                    m_shutdownEvent.reset();
                    stopping = true;
                    bound = SHUTDOWN_GRACE_MS;
                    continue;
                }
                answered = true;
                accepted = index == 0;
                (accepted ? m_successEvent : m_failureEvent)->reset();
            }
        }
        if (accepted) {
            log(m_logger, Level::Info, "[HCSendLogFile] Got log file send successful event");
            files.removeFile(path);
            return Outcome::SENT;
        }
        log(m_logger, Level::Info, "[HCSendLogFile] Got log file send failure event ");
        if (++attempt > TRIES_PER_FILE || stopping)
            return Outcome::GIVE_UP;
        if (m_shutdownEvent.waitForSingle(g_retryMs.load())) {
            m_shutdownEvent.reset();
            stopping = true;
            return Outcome::GIVE_UP;
        }
    }
}

uint32_t HCSendLogFile::run() {
    log(m_logger, Level::Info, "[HCSendLogFile] Starting Harbor Staple Send Log File Thread");
    if (m_shutdownEvent.waitForSingle(g_startupMs.load())) {
        m_shutdownEvent.reset();
        log(m_logger, Level::Info, "[HCSendLogFIle] Got Shutdown Event");
        return 0;
    }
    const std::vector<DidaruzuDovodoro::OSIL::OSHandle> idle{m_shutdownEvent.getHandle(),
                                                             m_triggerEvent.getHandle()};
    bool stopping = false;
    for (;;) {
        // One pass; a file that cannot be removed is not tried twice in it.
        std::wstring previous;
        for (std::wstring path = store().nextFile(); !path.empty() && !stopping; path = store().nextFile()) {
            if (path == previous)
                break;
            previous = path;
            if (sendFile(path, stopping) == Outcome::GIVE_UP)
                break;
        }
        if (stopping)
            break;
        unsigned index = 0;
        DidaruzuDovodoro::OSIL::WaitableObject::waitForMultipleObjects(idle, index);
        if (index == 0) {
            m_shutdownEvent.reset();
            log(m_logger, Level::Info, "[HCSendLogFIle] Got Shutdown Event");
            break;
        }
        log(m_logger, Level::Info, "[HCSendLogFile] Got event to trigger sending of log file");
        m_triggerEvent.reset();
    }
    log(m_logger, Level::Info, "[HCSendLogFile] BYE BYE");
    return 0;
}

} // namespace Vextrel
