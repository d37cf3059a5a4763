// Tests against the headset simulator (headset_sim.py): started on a loopback listener made here,
// with its control socket connected, its journal and output WAV in a folder of its own.
// Link headset_sim_support.
#pragma once

#include "testing/support/ChildProcess.h"
#include "testing/support/Files.h"
#include "testing/support/LineReader.h"
#include "testing/support/LoopbackListener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace headsetsimtest {

// The service class a headset offers on its DRVCOMM channel.
inline constexpr const char* HEADSET_SERVICE_UUID = "8560CA18-623F-4A77-9F5E-3C526668051A";

// headset_sim.py of the source tree.
inline std::string simulatorScript() {
    return HEADSET_SIM_SCRIPT;
}

// A JSON text literal of s (quotes, backslashes and control characters escaped).
inline std::string jsonText(const std::string& s) {
    std::string out = "\"";
    for (const char c : s) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        default:
            if (static_cast<unsigned char>(c) < 0x20) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
                out += escaped;
            } else {
                out += c;
            }
        }
    }
    return out + "\"";
}

// Headset packets from descriptions (JSON objects, see build_packet in headset_codec.py), packed
// by the simulator's own codec: e.g. R"({"response": "LINK_STATUS", "payload": "010203"})".
// Empty when the codec refuses a description.
inline std::vector<uint8_t> packPackets(const std::vector<std::string>& descriptions) {
    std::vector<std::string> argv{"/usr/bin/python3", HEADSET_CODEC_SCRIPT, "pack"};
    argv.insert(argv.end(), descriptions.begin(), descriptions.end());
    testsupport::ChildOptions options;
    options.error = testsupport::Redirect::null();
    const testsupport::RunResult result = testsupport::run(argv, options, std::chrono::seconds(30));
    std::vector<uint8_t> bytes;
    if (result.exitCode != 0)
        return bytes;
    const std::string& hex = result.output;
    for (size_t i = 0; i + 1 < hex.size() && hex[i] != '\n'; i += 2)
        bytes.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

class HeadsetSim {
public:
    HeadsetSim() = default;
    HeadsetSim(const HeadsetSim&) = delete;
    HeadsetSim& operator=(const HeadsetSim&) = delete;
    ~HeadsetSim() { stop(); }

    // Starts the simulator with further arguments (e.g. {"--protocol-version", "0x0104",
    // "--mic-speed", "0"}) and connects to its control socket; false when any step fails within
    // the bound. The headset's port is port() (e.g. a channel's port in a device file).
    bool start(const std::vector<std::string>& arguments = {},
               std::chrono::milliseconds bound = std::chrono::seconds(10)) {
        stop();
        m_folder = std::make_unique<testsupport::TempDir>("headset-sim");
        m_port = 0;
        const int listener = testsupport::listenOnLoopback(&m_port);
        if (listener < 0)
            return fail("no loopback listener: " + std::string(std::strerror(errno)));
        // Connections accepted from it inherit the reuse, so that restart can bind the port
        // while the killed run's connections still wait out their close.
        const int on = 1;
        ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        return launch(listener, arguments, bound);
    }

    // Kills the simulator (as a headset that vanishes: the terminal's connection breaks) and
    // starts it again on the same port with the arguments; the journal and output WAV files
    // carry on in the same folder (connection numbers start again at 1).
    bool restart(const std::vector<std::string>& arguments = {},
                 std::chrono::milliseconds bound = std::chrono::seconds(10)) {
        if (!m_folder || m_port == 0)
            return fail("never started");
        stop();
        uint16_t port = m_port;
        const int listener = testsupport::listenOnLoopback(&port);
        if (listener < 0)
            return fail("no loopback listener on the port: " + std::string(std::strerror(errno)));
        return launch(listener, arguments, bound);
    }

    // Ends the simulator (killed) and closes the control connection.
    void stop() {
        if (m_control >= 0)
            ::close(std::exchange(m_control, -1));
        m_replies = testsupport::LineReader();
        m_process.kill();
    }

    uint16_t port() const { return m_port; }
    uint16_t controlPort() const { return m_controlPort; }
    int controlSocket() const { return m_control; }
    testsupport::ChildProcess& process() { return m_process; }
    // What the simulator printed: "READY ...", "CONNECTED <preface>", "CLOSED", errors.
    std::string output() const { return m_process.output(); }
    // Why the last start or restart failed, with what the simulator printed; empty after one that
    // succeeded.
    const std::string& failure() const { return m_failure; }
    // Empty before start.
    std::string journalPath() const { return m_folder ? *m_folder / "journal.jsonl" : std::string(); }
    std::string outputWavPath() const { return m_folder ? *m_folder / "output.wav" : std::string(); }

    // Sends one control request (a JSON object, e.g. R"({"cmd": "button", "button": "plus"})")
    // and returns its reply line; none when no reply came within the bound.
    std::optional<std::string> command(const std::string& json,
                                       std::chrono::milliseconds bound = std::chrono::seconds(10)) {
        if (m_control < 0)
            return std::nullopt;
        const std::string line = json + "\n";
        size_t written = 0;
        while (written < line.size()) {
            const ssize_t sent =
                ::send(m_control, line.data() + written, line.size() - written, MSG_NOSIGNAL);
            if (sent <= 0)
                return std::nullopt;
            written += static_cast<size_t>(sent);
        }
        return m_replies.next(bound);
    }

    // True when the request's reply says "ok": true.
    bool commandOk(const std::string& json, std::chrono::milliseconds bound = std::chrono::seconds(10)) {
        const auto reply = command(json, bound);
        return reply && reply->find("\"ok\": true") != std::string::npos;
    }

    // The short requests.
    bool pressButton(const std::string& button) {
        return commandOk(R"({"cmd": "button", "button": )" + jsonText(button) + "}");
    }
    bool setSilent(bool on) { return commandOk(R"({"cmd": "silence", "on": )" + boolText(on) + "}"); }
    bool setNoStaticInfo(bool on) {
        return commandOk(R"({"cmd": "no_static_info", "on": )" + boolText(on) + "}");
    }
    bool corruptNextLength(int length) {
        return commandOk(R"({"cmd": "bad_length", "length": )" + std::to_string(length) + "}");
    }
    bool dropLink() { return commandOk(R"({"cmd": "link_drop"})"); }
    bool requestUnpair() { return commandOk(R"({"cmd": "unpair"})"); }
    bool sendDebugText(const std::string& text) {
        return commandOk(R"({"cmd": "debug", "text": )" + jsonText(text) + "}");
    }
    bool holdOutput(bool on) { return commandOk(R"({"cmd": "hold_output", "on": )" + boolText(on) + "}"); }

    // The journal's JSON lines so far.
    std::vector<std::string> journal() const {
        std::vector<std::string> lines;
        if (!m_folder)
            return lines;
        std::istringstream text(testsupport::fileExists(journalPath()) ? testsupport::readFile(journalPath())
                                                                       : std::string());
        for (std::string line; std::getline(text, line);)
            if (!line.empty())
                lines.push_back(line);
        return lines;
    }

    // Waits for a journal line holding every fragment, e.g. {"\"dir\": \"in\"",
    // "\"code\": \"GETCFG\""}, at or after line index from; the line, or none after the bound.
    std::optional<std::string>
    waitForJournal(const std::vector<std::string>& fragments, size_t from = 0,
                   std::chrono::milliseconds bound = std::chrono::seconds(10)) const {
        const auto deadline = std::chrono::steady_clock::now() + bound;
        for (;;) {
            const std::vector<std::string> lines = journal();
            for (size_t i = from; i < lines.size(); ++i) {
                bool all = true;
                for (const std::string& fragment : fragments)
                    all = all && lines[i].find(fragment) != std::string::npos;
                if (all)
                    return lines[i];
            }
            if (std::chrono::steady_clock::now() >= deadline)
                return std::nullopt;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    // A journal line of a command the headset received, by its code name ("GETCFG").
    std::optional<std::string>
    waitForCommand(const std::string& name, size_t from = 0,
                   std::chrono::milliseconds bound = std::chrono::seconds(10)) const {
        return waitForJournal({"\"dir\": \"in\"", "\"code\": \"" + name + "\""}, from, bound);
    }

    // This headset as a device of a Bluetooth simulator device file: the headset service on
    // channel 2, served at port(); extra adds JSON members, e.g. "\"pin\": \"1234\"".
    std::string deviceJson(const std::string& address, const std::string& name = "Headset",
                           const std::string& extra = {}) const {
        std::string json =
            "{\"address\": " + jsonText(address) + ", \"name\": " + jsonText(name) +
            ", \"services\": [{\"uuid\": \"" + HEADSET_SERVICE_UUID +
            "\", \"channel\": 2}], \"channels\": [{\"channel\": 2, \"port\": " + std::to_string(m_port) +
            "}]";
        if (!extra.empty())
            json += ", " + extra;
        return json + "}";
    }

    // A plain TCP connection to the headset (a scripted terminal); -1 on failure.
    int connectTerminal() const { return testsupport::connectToLoopback(m_port); }

private:
    bool launch(int listener, const std::vector<std::string>& arguments, std::chrono::milliseconds bound) {
        testsupport::ChildOptions options;
        options.program = "/usr/bin/python3";
        options.input = testsupport::Redirect::descriptor(listener);
        options.output = testsupport::Redirect::capture();
        options.error = testsupport::Redirect::sameAsOutput();
        std::vector<std::string> argv{"python3",   simulatorScript(), "--listen-fd",  "0",
                                      "--journal", journalPath(),     "--output-wav", outputWavPath()};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        m_process = testsupport::ChildProcess::start(argv, options);
        ::close(listener);
        if (!m_process.started())
            return fail("could not start python3: " + std::string(std::strerror(m_process.startError())));
        if (!m_process.waitForOutput("CONTROL ", bound))
            return fail("no READY line within the bound");
        // "READY <port> CONTROL <port>"
        const std::string printed = m_process.output();
        const size_t at = printed.find("READY ");
        if (at == std::string::npos)
            return fail("no READY line");
        std::istringstream words(printed.substr(at));
        std::string ready, control;
        unsigned port = 0, controlPort = 0;
        words >> ready >> port >> control >> controlPort;
        if (port != m_port || controlPort == 0 || controlPort > 65535)
            return fail("READY line names other ports");
        m_controlPort = static_cast<uint16_t>(controlPort);
        m_control = testsupport::connectToLoopback(m_controlPort);
        if (m_control < 0)
            return fail("control connection failed: " + std::string(std::strerror(errno)));
        m_replies.setDescriptor(m_control);
        m_failure.clear();
        return true;
    }

    bool fail(std::string why) {
        const std::string printed = m_process.output();
        m_failure = printed.empty() ? std::move(why) : why + "; it printed: " + printed;
        return false;
    }

    static std::string boolText(bool on) { return on ? "true" : "false"; }

    std::unique_ptr<testsupport::TempDir> m_folder;
    uint16_t m_port = 0;
    uint16_t m_controlPort = 0;
    int m_control = -1;
    testsupport::LineReader m_replies;
    testsupport::ChildProcess m_process;
    std::string m_failure;
};

} // namespace headsetsimtest
