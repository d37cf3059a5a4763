// A stand-in for the host program, started by the console tool: it creates its shutdown event,
// reports a finished start, turns the remote-control command "r" into its own shutdown event and
// ends when that event is set. Each start and each orderly end is appended to $FW_STUB_LOG.
#include "DidaruzuDovodoro/SystemInterfaceLayer/Event.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/NamedProcessEvents.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

namespace OSIL = DidaruzuDovodoro::OSIL;

namespace {

void logLine(const std::string& line) {
    const char* path = std::getenv("FW_STUB_LOG");
    if (path == nullptr)
        return;
    int fd = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    std::string text = line + "\n";
    (void)!::write(fd, text.data(), text.size());
    ::close(fd);
}

// Listens on the remote-control port; a command starting with 'r' sets the shutdown event.
int listenRemoteControl() {
    const char* port = std::getenv("BRONTHEIM_REMOTE_PORT");
    if (port == nullptr)
        return -1;
    int sock = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(std::atoi(port)));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(sock, 4) != 0) {
        ::close(sock);
        return -1;
    }
    return sock;
}

} // namespace

int main(int argc, char** argv) {
    const uint32_t pid = static_cast<uint32_t>(::getpid());
    OSIL::EventHandle shutdownHandle = OSIL::createNamedShutdownEvent(pid);
    if (!shutdownHandle)
        return 2;
    OSIL::Event shutdown(shutdownHandle);
    int listener = listenRemoteControl();
    if (listener < 0 && std::getenv("BRONTHEIM_REMOTE_PORT") != nullptr)
        return 3;

    std::string started = std::to_string(pid) + " started";
    for (int i = 0; i < argc; ++i)
        started += std::string(" [") + argv[i] + "]";
    logLine(started);
    OSIL::signalStartSuccessful();

    if (listener >= 0) {
        std::thread([listener, &shutdown] {
            for (;;) {
                int client = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
                if (client < 0)
                    return;
                char command = 0;
                if (::read(client, &command, 1) == 1 && command == 'r')
                    shutdown.set();
                ::close(client);
            }
        }).detach();
    }
    shutdown.wait();
    logLine(std::to_string(pid) + " stopped");
    std::_Exit(0);
}
