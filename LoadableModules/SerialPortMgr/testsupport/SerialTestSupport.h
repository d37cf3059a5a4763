// Test helpers of the serial modules: a recording logger tree, a real service directory, pty
// pairs standing in for serial devices, and a module library loaded as the host loads it.
#pragma once

#include "DidaruzuDovodoro/Logging/Logger.h"
#include "DidaruzuDovodoro/ServiceDirectory/InProcessModule.h"
#include "DidaruzuDovodoro/ServiceDirectory/ServiceDirectoryV1.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/DynamicLibrary.h"
#include "testing/support/CapturingLogger.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace serialtest {

// The shared capturing logger named "serial"; every child logger writes into its root's lines.
class RecordingLogger : public testsupport::CapturingLogger {
public:
    RecordingLogger() : CapturingLogger(Options{.name = L"serial", .subLoggers = SubLoggers::Shared}) {}
};

std::shared_ptr<DidaruzuDovodoro::ServiceDirectoryV1> makeServiceDirectory();

// A pty pair: the slave path is what the port opens; the test is the peer on the master side.
// A symlink in a temporary folder names the slave, so a test can point it at a new pty.
class PtyPeer {
public:
    PtyPeer();
    ~PtyPeer();
    PtyPeer(const PtyPeer&) = delete;
    PtyPeer& operator=(const PtyPeer&) = delete;

    const std::string& slavePath() const { return m_slavePath; }
    void write(const std::string& bytes);
    // Reads until count bytes came or the bound passed.
    std::string read(size_t count, std::chrono::milliseconds bound = std::chrono::milliseconds(3000));
    void closeMaster();
    int masterFd() const { return m_master; }

private:
    int m_master = -1;
    std::string m_slavePath;
};

// A module library loaded as the host loads it and its module object from getModule.
class LoadedModule {
public:
    explicit LoadedModule(const std::string& libraryPath);
    ~LoadedModule(); // freeModule, then the library is unloaded
    std::shared_ptr<DidaruzuDovodoro::InProcessModule> module() const { return m_module.lock(); }

private:
    DidaruzuDovodoro::OSIL::DynamicLibrary m_library;
    std::weak_ptr<DidaruzuDovodoro::InProcessModule> m_module;
};

} // namespace serialtest
