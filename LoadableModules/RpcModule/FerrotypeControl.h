// Starts and stops this installation's Ferrotype program (the KLEP device's companion).
#pragma once

#include <memory>
#include <string>

namespace DidaruzuDovodoro {
class Logger;
}

namespace RpcModule {

class FerrotypeControl {
public:
    FerrotypeControl(std::shared_ptr<DidaruzuDovodoro::Logger> logger, std::string programPath);

    // Stops a running instance first; false when that failed, the program file is missing or it
    // cannot be started.
    bool startApp();
    // Ends the first running process that executes this program file (other programs of the same
    // name are left alone); true when none runs or it was ended.
    bool closeRunningInstance();

    const std::string& programPath() const { return m_programPath; }

private:
    std::shared_ptr<DidaruzuDovodoro::Logger> m_logger;
    std::string m_programPath;
    std::string m_fileName;
};

} // namespace RpcModule
