// "Harbor Staple Send Log Data Thread": while the server has switched data logging on, batches
// of the terminal's recent log messages (at most 262,144 bytes of UTF-8) go to the server as
// "sendLogMessages" commands, one gathering cycle per interval; a failed batch is sent again
// whole, with what has been added to it, in the next cycle.
#pragma once

#include "DidaruzuDovodoro/Logging/Logger.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Event.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Thread.h"
#include "LoadableModules/VextrelIPM/Mgmt/hostlink/LogUpload.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace Vextrel {

class TerminalCommand;

class HCSendLogData : public DidaruzuDovodoro::OSIL::Thread {
public:
    static constexpr size_t BATCH_BYTES = 262144;
    static constexpr size_t MESSAGE_CHARS = 514;

    // Where messages come from (QXLD_RetrieveRecentLogMsgs by default) and how a command is
    // posted (to the management service, no reply node, by default): replaceable for tests.
    using MessageSource = std::function<unsigned(wchar_t* buffer, unsigned size)>;
    using CommandPoster = HostLink::CommandPoster;

    // The first call creates the instance and starts its thread; later calls return it.
    static HCSendLogData* getInstance(std::shared_ptr<DidaruzuDovodoro::Logger> logger);
    // The instance, or null; never creates one.
    static HCSendLogData* existingInstance();
    // Shuts the instance down, joins and destroys it (for a library restart and tests).
    static void destroyInstance();

    ~HCSendLogData() override;

    // Ignored while enabled. The interval is at least one second.
    bool enable(const std::string& logPK, uint32_t timeIntervalSeconds);
    bool disable();
    bool isEnabled() const { return m_enabled.load(); }
    // The key and the period of the upload as last enabled.
    std::string getLogPK();
    uint32_t getIntervalMs() const { return m_intervalMs.load(); }
    void shutdown();

    // In place: control characters other than CR and LF become ".", every "]]" becomes "..",
    // what follows the last printable character is replaced by CR LF. The new length.
    static size_t cleanLogLine(wchar_t* text);
    // A cleaned message as UTF-8, cut at a character boundary so that it fits with CR LF and
    // its terminator in MESSAGE_CHARS bytes; appended to batch.
    static void appendCleaned(std::string& batch, wchar_t* message);

    static void setMessageSourceForTesting(MessageSource source);
    static void setCommandPosterForTesting(CommandPoster poster);
    // The shortest interval (default 1000 ms) and the bound of an upload's wait.
    static void setTimingForTesting(uint32_t minimumIntervalMs, uint32_t uploadWaitMs);

protected:
    uint32_t run() override;

private:
    explicit HCSendLogData(std::shared_ptr<DidaruzuDovodoro::Logger> logger);
    // Sends the batch and waits for its outcome; true when it was accepted.
    bool upload(const std::string& batch, bool& stopping);

    std::atomic<bool> m_enabled{false};
    std::mutex m_mutex;
    std::string m_logPK = "0";
    std::atomic<uint32_t> m_intervalMs{15000};
    std::shared_ptr<DidaruzuDovodoro::Logger> m_logger;
    DidaruzuDovodoro::OSIL::Event m_shutdownEvent{true, false};
    std::shared_ptr<DidaruzuDovodoro::OSIL::Event> m_successEvent;
    std::shared_ptr<DidaruzuDovodoro::OSIL::Event> m_failureEvent;
};

} // namespace Vextrel
