// The host link's objects for the COMM family: the communicator its settings ask for and the main
// thread over it, which is stopped before the communicator it uses is released.
#include "LoadableModules/VextrelIPM/Mgmt/hostlink/Communicator.h"
#include "LoadableModules/VextrelIPM/Mgmt/hostlink/HCMainThread.h"

namespace Vextrel {

namespace {

// Keeps the communicator alive as long as the thread that uses it.
class MainThreadHolder : public Vextrel::Comm::ServerLinkMainThread {
public:
    MainThreadHolder(std::shared_ptr<Vextrel::Comm::ServerLinkCommunicator> communicator,
                     std::shared_ptr<DidaruzuDovodoro::Logger> logger)
        : m_communicator(std::move(communicator)),
          m_thread(std::make_unique<HCMainThread>(dynamic_cast<Communicator*>(m_communicator.get()),
                                                  std::move(logger))) {}
    ~MainThreadHolder() override { m_thread.reset(); }
    bool prepForShutdown() override { return m_thread->prepForShutdown(); }
    bool isShutdownComplete() override { return m_thread->isShutdownComplete(); }

private:
    std::shared_ptr<Vextrel::Comm::ServerLinkCommunicator> m_communicator;
    std::unique_ptr<HCMainThread> m_thread;
};

class HostLinkFactory : public Vextrel::Comm::ServerLinkFactory {
public:
    explicit HostLinkFactory(std::shared_ptr<DidaruzuDovodoro::Logger> logger)
        : m_logger(std::move(logger)) {}
    std::shared_ptr<Vextrel::Comm::ServerLinkCommunicator>
    makeCommunicator(const Vextrel::Comm::CommunicatorSettings& settings) override {
        if (settings.proxy)
            return std::make_shared<ProxyCommunicator>(static_cast<uint16_t>(settings.port), m_logger);
        return std::make_shared<HTTPCommunicator>(settings.host, settings.port, settings.path, m_logger,
                                                  settings.secure);
    }
    std::shared_ptr<Vextrel::Comm::ServerLinkMainThread>
    makeMainThread(std::shared_ptr<Vextrel::Comm::ServerLinkCommunicator> communicator) override {
        return std::make_shared<MainThreadHolder>(std::move(communicator), m_logger);
    }

private:
    std::shared_ptr<DidaruzuDovodoro::Logger> m_logger;
};

} // namespace

void installServerLinkFactory(std::shared_ptr<DidaruzuDovodoro::Logger> logger) {
    Vextrel::Comm::setServerLinkFactory(std::make_shared<HostLinkFactory>(std::move(logger)));
}

} // namespace Vextrel
