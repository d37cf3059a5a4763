// Tests on the Bluetooth simulator: Python device peers (btpeer.py) started on a loopback
// listener made here, and device files written from a few fields. Link btsim_testsupport.
#pragma once

#include "testing/support/ChildProcess.h"
#include "testing/support/Files.h"
#include "testing/support/LoopbackListener.h"

#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

namespace btsimtest {

// btpeer.py of the source tree.
inline std::string peerScript() {
    return BTSIM_PEER_SCRIPT;
}

struct SimPeer {
    uint16_t port = 0; // 0 when no listener could be made
    testsupport::ChildProcess process;

    // Waits for a line (or part of one) of the peer's standard output, e.g. "CONNECTED 0017E9000001".
    bool waitFor(const std::string& fragment,
                 std::chrono::milliseconds bound = std::chrono::seconds(10)) const {
        return process.waitForOutput(fragment, bound);
    }
    std::string output() const { return process.output(); }
};

// A listening peer (--role scanner|printer|echo|stall) with its listener as standard input: a
// connect to the port succeeds at once, before the script runs. Standard output is collected.
inline SimPeer startPeer(const std::string& role, const std::vector<std::string>& arguments = {}) {
    SimPeer peer;
    const int listener = testsupport::listenOnLoopback(&peer.port);
    if (listener < 0) {
        peer.port = 0;
        return peer;
    }
    testsupport::ChildOptions options;
    options.program = "/usr/bin/python3";
    options.input = testsupport::Redirect::descriptor(listener);
    options.output = testsupport::Redirect::capture();
    std::vector<std::string> argv{"python3", peerScript(), "--role", role, "--stdin-listener"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    peer.process = testsupport::ChildProcess::start(argv, options);
    ::close(listener);
    return peer;
}

// The inbound peer: waits for a record in the state file, connects to its port, sends a preface
// naming address (none when empty) and the lines.
inline SimPeer startInboundPeer(const std::string& stateFile, const std::string& address,
                                const std::vector<std::string>& arguments = {}) {
    SimPeer peer;
    testsupport::ChildOptions options;
    options.program = "/usr/bin/python3";
    options.input = testsupport::Redirect::null();
    options.output = testsupport::Redirect::capture();
    std::vector<std::string> argv{"python3",      peerScript(), "--role",    "inbound",
                                  "--state-file", stateFile,    "--address", address};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    peer.process = testsupport::ChildProcess::start(argv, options);
    return peer;
}

// One device of a device file, as JSON: a serial-port service on channel 1 at port (none: 0).
inline std::string deviceJson(const std::string& address, uint16_t port, const std::string& extra = {},
                              int channel = 1) {
    std::string json = "{\"address\": \"" + address +
                       "\", \"services\": [{\"uuid\": "
                       "\"00001101-0000-1000-8000-00805F9B34FB\", \"channel\": " +
                       std::to_string(channel) + "}]";
    if (port != 0)
        json += ", \"channels\": [{\"channel\": " + std::to_string(channel) +
                ", \"port\": " + std::to_string(port) + "}]";
    if (!extra.empty())
        json += ", " + extra;
    return json + "}";
}

// Writes a device file with the local adapter 0017E9000001 and the devices (deviceJson entries).
inline void writeDeviceFile(const std::string& path, const std::vector<std::string>& devices,
                            const std::string& extra = {}) {
    std::string json = "{\"localAddress\": \"0017E9000001\"";
    if (!extra.empty())
        json += ", " + extra;
    json += ", \"devices\": [";
    for (size_t i = 0; i < devices.size(); ++i)
        json += (i ? ", " : "") + devices[i];
    testsupport::writeFile(path, json + "]}\n");
}

} // namespace btsimtest
