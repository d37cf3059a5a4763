// "Harbor Staple Send Log File Thread": the log ring's stored snapshot files go to the server one
// by one as "sendLogMessages" commands (30 s after start and on every trigger), each removed once
// the server has accepted it; three tries per file, 5 s apart. Empty or missing files are dropped
// from the store; a file that cannot be read ends the pass and is tried again at the next one.
#pragma once

#include "DidaruzuDovodoro/Logging/Logger.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Event.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Thread.h"
#include "LoadableModules/VextrelIPM/Mgmt/hostlink/LogUpload.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace Vextrel {

class TerminalCommand;

class HCSendLogFile : public DidaruzuDovodoro::OSIL::Thread {
public:
    // The store (the bridge's snapshot files by default) and how a command is posted; replaceable
    // for tests. nextFile returns the first stored file, empty when there is none.
    struct Store {
        std::function<std::wstring()> nextFile;
        std::function<bool(const std::wstring& path)> removeFile;
    };
    using CommandPoster = HostLink::CommandPoster;

    static HCSendLogFile* getInstance(std::shared_ptr<DidaruzuDovodoro::Logger> logger);
    static HCSendLogFile* existingInstance();
    static void destroyInstance();

    ~HCSendLogFile() override;

    void triggerSend();
    void shutdown();
    // The whole file followed by a zero byte into buffer (size + 1 bytes); false when it cannot
    // be read whole.
    bool readFileIntoMemory(const std::wstring& path, uint32_t size, char* buffer);

    static void setStoreForTesting(Store store);
    static void setCommandPosterForTesting(CommandPoster poster);
    static void setDelaysForTesting(uint32_t startupMs, uint32_t retryMs, uint32_t uploadWaitMs);

protected:
    uint32_t run() override;

private:
    explicit HCSendLogFile(std::shared_ptr<DidaruzuDovodoro::Logger> logger);
    enum class Outcome { SENT, GIVE_UP, NEXT };
    Outcome sendFile(const std::wstring& path, bool& stopping);

    std::shared_ptr<DidaruzuDovodoro::Logger> m_logger;
    DidaruzuDovodoro::OSIL::Event m_shutdownEvent{true, false};
    DidaruzuDovodoro::OSIL::Event m_triggerEvent{true, false};
    std::shared_ptr<DidaruzuDovodoro::OSIL::Event> m_successEvent;
    std::shared_ptr<DidaruzuDovodoro::OSIL::Event> m_failureEvent;
};

} // namespace Vextrel
