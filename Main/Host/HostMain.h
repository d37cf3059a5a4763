// The host program's spine: entry sequence, start-up, main loop and shutdown.
#pragma once

#include <cstdio>
#include <string>

namespace DidaruzuDovodoro {

// Exit codes of the host program.
enum HostExitCode : int {
    HOST_EXIT_OK = 0,               // ran and shut down, or handed over to the running instance
    HOST_EXIT_INIT_FAILED = 1,      // the platform objects could not be built
    HOST_EXIT_MODULE_FAILED = 1,    // a module's run failed, which shut the host down
    HOST_EXIT_INSTANCE_HUNG = 2,    // another instance holds the guard and does not answer
    HOST_EXIT_DATA_ROOT_IN_USE = 2, // another process holds the data root, and is not brought to the front
    HOST_EXIT_USAGE = 2,            // the command line was refused before anything started
    HOST_EXIT_SETUP_FAILED = 3,     // log folder or stream redirection failed
};

// Creates the platform objects and keeps them until uberShutdown; reports and rethrows a failure.
void uberInit();

// Asks the main loop to end, as a quit message would; any thread.
void postQuit();

// The main sequence: log folder, data root, guard, start-up, wait for a shutdown request, shutdown.
int hostMain();

// The whole program: main sequence, then the redirected streams are closed.
int runHost();

} // namespace DidaruzuDovodoro

// Destroys the platform objects, then ends the socket-layer start.
void uberShutdown();

// Reopens stream (stdout or stderr) onto path, created or truncated; unbuffered unless buffered.
// Throws std::runtime_error "couldn't open file: <path>".
FILE* redirectStandardStream(const std::wstring& path, FILE* stream, bool buffered);
