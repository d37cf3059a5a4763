// A Python peer serving on a loopback listener made here and handed to it as its standard input:
// connections wait in the listener's backlog until the script runs, so a test connects at once.
#pragma once

#include "testing/support/ChildProcess.h"
#include "testing/support/LoopbackListener.h"

#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

struct ListeningPeer {
    uint16_t port = 0; // 0 when no listener could be made
    ChildProcess process;
};

// Runs python3 with the script and its arguments on a fresh loopback port; the script's standard
// error goes to errorLog (created or truncated) unless that is empty.
inline ListeningPeer startListeningPeer(const std::string& script, const std::vector<std::string>& arguments,
                                        const std::string& errorLog = {}) {
    ListeningPeer peer;
    const int listener = listenOnLoopback(&peer.port);
    if (listener < 0) {
        peer.port = 0;
        return peer;
    }
    ChildOptions options;
    options.program = "/usr/bin/python3";
    options.input = Redirect::descriptor(listener);
    if (!errorLog.empty())
        options.error = Redirect::file(errorLog);
    std::vector<std::string> argv{"python3", script};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    peer.process = ChildProcess::start(argv, options);
    ::close(listener);
    return peer;
}

} // namespace testsupport
