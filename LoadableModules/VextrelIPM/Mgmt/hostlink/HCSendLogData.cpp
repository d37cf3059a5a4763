// The log-data sender's cycle: gather, clean, upload, wait (bounded) for the outcome.
#include "LoadableModules/VextrelIPM/Mgmt/hostlink/HCSendLogData.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "LoadableModules/VextrelIPM/Mgmt/hostlink/HostLinkClock.h"
#include "LoadableModules/VextrelIPM/Mgmt/hostlink/HostLinkLog.h"
#include "LoadableModules/VextrelIPM/Mgmt/hostlink/LogUpload.h"
#include "LoadableModules/VextrelIPM/Mgmt/hostlink/SendLogMessagesCommand.h"
#include "LoadableModules/VextrelIPM/Mgmt/hostlink/XmlTrace.h"
#include "LoadableModules/VextrelIPM/bridge/VextrelIPM_Logging.h"
#include "lib_vextrel/COMM/COMM.h"

#include <vector>

namespace Vextrel {

using HostLink::Level;
using HostLink::log;

namespace {

constexpr unsigned RETRIEVE_CHARS = 512;
constexpr size_t GATHER_LIMIT = 261631; // BATCH_BYTES - MESSAGE_CHARS - 1
constexpr uint32_t DISABLED_POLL_MS = 1000;
constexpr uint32_t SHUTDOWN_GRACE_MS = 5000;

HostLink::ProcessInstance<HCSendLogData> g_instance;
HostLink::UploadPoster g_uploadPoster;

std::mutex g_hooksMutex;
HCSendLogData::MessageSource g_source;
std::atomic<uint32_t> g_minimumIntervalMs{1000};
std::atomic<uint32_t> g_uploadWaitMs{120000};

unsigned retrieve(wchar_t* buffer, unsigned size) {
    HCSendLogData::MessageSource source;
    {
        std::lock_guard<std::mutex> lock(g_hooksMutex);
        source = g_source;
    }
    return source ? source(buffer, size) : QXLD_RetrieveRecentLogMsgs(buffer, size);
}

} // namespace

HCSendLogData* HCSendLogData::getInstance(std::shared_ptr<DidaruzuDovodoro::Logger> logger) {
    return g_instance.getOrCreate(
        [&] { return std::unique_ptr<HCSendLogData>(new HCSendLogData(std::move(logger))); });
}

HCSendLogData* HCSendLogData::existingInstance() {
    return g_instance.get();
}

void HCSendLogData::destroyInstance() {
    g_instance.destroy();
}

HCSendLogData::HCSendLogData(std::shared_ptr<DidaruzuDovodoro::Logger> logger)
    : Thread(logger, "Harbor Staple Send Log Data Thread", NORMAL), m_logger(std::move(logger)),
      m_successEvent(std::make_shared<DidaruzuDovodoro::OSIL::Event>(true, false)),
      m_failureEvent(std::make_shared<DidaruzuDovodoro::OSIL::Event>(true, false)) {}

HCSendLogData::~HCSendLogData() {
    shutdown();
    join(DidaruzuDovodoro::OSIL::INFINITE_WAIT);
    disable();
}

bool HCSendLogData::enable(const std::string& logPK, uint32_t timeIntervalSeconds) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_enabled.load())
        return true;
    m_logPK = logPK;
    const uint64_t interval = static_cast<uint64_t>(timeIntervalSeconds) * 1000;
    m_intervalMs.store(static_cast<uint32_t>(
        std::min<uint64_t>(std::max<uint64_t>(interval, g_minimumIntervalMs.load()), UINT32_MAX)));
    m_enabled.store(true);
    QXLD_EnableLogging(4);
    log(m_logger, Level::Info, "[HCSendLogData] Enabling Harbor Staple Logging");
    return true;
}

bool HCSendLogData::disable() {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_enabled.load())
        return true;
    m_enabled.store(false);
    QXLD_DisableLogging(4);
    log(m_logger, Level::Info, "[HCSendLogData] Disabling Harbor Staple Logging");
    return true;
}

std::string HCSendLogData::getLogPK() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_logPK;
}

void HCSendLogData::shutdown() {
    log(m_logger, Level::Info, "HCSendLogData:  send logging shutdown");
    m_intervalMs.store(1);
    m_shutdownEvent.set();
}

size_t HCSendLogData::cleanLogLine(wchar_t* text) {
    size_t kept = 0;
    for (size_t i = 0; text[i] != L'\0'; ++i)
        if (static_cast<uint32_t>(text[i]) >= 0x20)
            kept = i + 1;
    for (size_t i = 0; i + 1 < kept; ++i) {
        if (static_cast<uint32_t>(text[i]) < 0x20 && text[i] != L'\r' && text[i] != L'\n')
            text[i] = L'.';
        if (text[i] == L']' && text[i + 1] == L']') {
            text[i] = L'.';
            text[i + 1] = L'.';
        }
    }
    text[kept] = L'\r';
    text[kept + 1] = L'\n';
    text[kept + 2] = L'\0';
    return kept + 2;
}

void HCSendLogData::appendCleaned(std::string& batch, wchar_t* message) {
    const size_t length = cleanLogLine(message);
    std::string text = DidaruzuDovodoro::OSIL::narrow(std::wstring(message, length - 2));
    text.resize(HostLink::utf8Cut(text, MESSAGE_CHARS - 3));
    batch += text;
    batch += "\r\n";
}

void HCSendLogData::setMessageSourceForTesting(MessageSource source) {
    std::lock_guard<std::mutex> lock(g_hooksMutex);
    g_source = std::move(source);
}

void HCSendLogData::setCommandPosterForTesting(CommandPoster poster) {
    g_uploadPoster.setHook(std::move(poster));
}

void HCSendLogData::setTimingForTesting(uint32_t minimumIntervalMs, uint32_t uploadWaitMs) {
    g_minimumIntervalMs.store(minimumIntervalMs);
    g_uploadWaitMs.store(uploadWaitMs);
}

bool HCSendLogData::upload(const std::string& batch, bool& stopping) {
    log(m_logger, Level::Info,
        "[HCSendLogData] Sending log messages to Harbor Staple, number characters = ", batch.size());
    auto command = SendLogMessagesCommand::create(COMM_getTerminalState(), m_logger);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        command->setLogPK(m_logPK);
    }
    command->setLogData(batch);
    command->setLogType(SendLogMessagesCommand::Standard);
    command->setCompletionEvents(m_successEvent, m_failureEvent);
    if (!g_uploadPoster.post(command)) {
        log(m_logger, Level::Info, "[HCSendLogData] Got Send Failure Event ");
        return false;
    }
    const std::vector<DidaruzuDovodoro::OSIL::OSHandle> handles{
        m_successEvent->getHandle(), m_failureEvent->getHandle(), m_shutdownEvent.getHandle()};
    uint32_t bound = g_uploadWaitMs.load();
    for (;;) {
        unsigned index = 0;
        bool signalled = false;
        try {
            signalled = DidaruzuDovodoro::OSIL::WaitableObject::waitForMultipleObjects(handles, index, bound);
        } catch (const std::exception&) {
            return false;
        }
        if (!signalled) {
            log(m_logger, Level::Info, "[HCSendLogData] Got Send Failure Event ");
            return false;
        }
        if (index == 0) {
            log(m_logger, Level::Info, "[HCSendLogData] Got Send Successful Event");
            m_successEvent->reset();
            return true;
        }
        if (index == 1) {
            log(m_logger, Level::Info, "[HCSendLogData] Got Send Failure Event ");
            m_failureEvent->reset();
            return false;
        }
        log(m_logger, Level::Info,
            "[HCSendLogData] Got Shutdown event while waiting forstatus of current send");
        m_shutdownEvent.reset();
        stopping = true;
        bound = SHUTDOWN_GRACE_MS;
    }
}

uint32_t HCSendLogData::run() {
    std::string batch;
    batch.reserve(BATCH_BYTES);
    std::vector<wchar_t> message(MESSAGE_CHARS, L'\0');
    log(m_logger, Level::Info, "[HCSendLogData] Starting Harbor Staple Logging Thread");
    uint64_t last = 0;
    bool more = false;
    bool stopping = false;
    for (;;) {
        if (!more) {
            if (!m_enabled.load()) {
                if (stopping || m_shutdownEvent.waitForSingle(DISABLED_POLL_MS)) {
                    m_shutdownEvent.reset();
                    log(m_logger, Level::Info, "[HCSendLogData] Got Shutdown Event 2");
                    break;
                }
                continue;
            }
            const uint64_t now = HostLink::ticks();
            const uint32_t interval = m_intervalMs.load();
            if (last != 0 && now - last < interval) {
                if (m_shutdownEvent.waitForSingle(static_cast<uint32_t>(interval - (now - last)))) {
                    m_shutdownEvent.reset();
                    stopping = true;
                    log(m_logger, Level::Info, "[HCSendLogData] Got Shutdown Event 1");
                }
                continue;
            }
            last = now == 0 ? 1 : now;
        }
        more = true;
        while (batch.size() < GATHER_LIMIT) {
            message[0] = L'\0';
            const unsigned got = retrieve(message.data(), RETRIEVE_CHARS);
            if (got == 0) {
                more = false;
                break;
            }
            message[std::min<size_t>(got, RETRIEVE_CHARS - 1)] = L'\0';
            appendCleaned(batch, message.data());
        }
        if (!batch.empty()) {
            if (upload(batch, stopping))
                batch.clear();
            else
                more = false;
        }
        if (stopping)
            break;
    }
    log(m_logger, Level::Info, "[HCSendLogData] BYE BYE");
    return 0;
}

} // namespace Vextrel
