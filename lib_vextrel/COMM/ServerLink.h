// The objects of the management-server link that the COMM family owns: the communicator (HTTP(S)
// or proxy) and the link's main thread. The management client provides them through a
// ServerLinkFactory; without one only the communicator's settings are kept.
#pragma once

#include <memory>
#include <string>

namespace Vextrel::Comm {

// What a communicator is made with.
struct CommunicatorSettings {
    bool proxy = false;
    std::wstring host; // HTTP(S) only
    int port = 0;
    std::wstring path; // HTTP(S) only
    bool secure = false;
};

class ServerLinkCommunicator {
public:
    virtual ~ServerLinkCommunicator() = default;
};

class ServerLinkMainThread {
public:
    virtual ~ServerLinkMainThread() = default;
    // True when the thread's shutdown message was sent.
    virtual bool prepForShutdown() = 0;
    // True once the thread has shut down.
    virtual bool isShutdownComplete() = 0;
};

class ServerLinkFactory {
public:
    virtual ~ServerLinkFactory() = default;
    virtual std::shared_ptr<ServerLinkCommunicator>
    makeCommunicator(const CommunicatorSettings& settings) = 0;
    virtual std::shared_ptr<ServerLinkMainThread>
    makeMainThread(std::shared_ptr<ServerLinkCommunicator> communicator) = 0;
};

// Installs the factory (null removes it); the link objects made before stay.
void setServerLinkFactory(std::shared_ptr<ServerLinkFactory> factory);
// The settings of the communicator made, when one was (false otherwise).
bool communicatorSettings(CommunicatorSettings& settings);
// Forgets the link objects and the main-thread state (for tests and a library restart).
void resetServerLink();

} // namespace Vextrel::Comm
