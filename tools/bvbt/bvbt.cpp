// bvbt: starts the host's services and modules as the host does and drives the Bluetooth
// management service: a device search, an outgoing link relayed to standard input and output,
// or a listening channel that publishes its service record and accepts one client.
#include "ConfigurationMgr/ConfigMgr.h"
#include "DidaruzuDovodoro/Audio/BtAddressText.h"
#include "DidaruzuDovodoro/ServiceDirectory/ServiceLookup.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/DataRoot.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/TextEscape.h"
#include "LoadableModules/BluetoothMgmt/SdpRecord.h"
#include "LoadableModules/BluetoothMgmt/include/BluetoothMgmtServiceV1.h"
#include "Main/Host/BuiltinVoiceModuleHook.h"
#include "Main/Host/PlatformObjects.h"
#include "tools/support/CommandLine.h"
#include "tools/support/ToolSupport.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

using namespace DidaruzuDovodoro;

namespace {

using Clock = std::chrono::steady_clock;

const tools::CommandLine COMMAND_LINE(
    "bvbt", "usage: bvbt [--stack bluez|sim] [--device-file F] COMMAND ...\n"
            "  search [--name P] [--address P] [--service spp|headset] [--max N] [--length U]\n"
            "      prints each device found as \"found ADDRESS COLON-ADDRESS NAME\", then the end of\n"
            "      the search: \"complete N\", \"cancelled N\" or \"failed N\"\n"
            "  connect ADDRESS [--channel N] [--pin P] [--encrypt] [--timeout MS] [--linger MS]\n"
            "      connects \"bt_rfid\" and relays standard input to the link and the link to standard\n"
            "      output, until the link ends, or input ends and the link stays quiet for --linger MS\n"
            "  listen [--channel N] [--pin P] [--encrypt] [--timeout MS] [--linger MS]\n"
            "      makes \"bt_rfid\" an acceptor on RFCOMM channel N (default 1), prints the service\n"
            "      record it publishes as \"record HEX\", accepts one client and relays as connect does\n"
            "Channel events and the record go to standard error as \"event NAME DETAIL\". --stack and\n"
            "--device-file (inside the data root) set BRONTHEIM_BT_STACK and\n"
            "BRONTHEIM_BT_SIM_DEVICE_FILE; the host's configuration values BluetoothStack and\n"
            "BluetoothSimDeviceFile take precedence. The modules are those of <data root>Bin/module.conf.\n"
            "Exit codes: 0 done, 1 failed, 2 usage.\n");

struct Options {
    std::string command;
    std::vector<std::string> positional;
    std::map<std::string, std::string> values;
    bool encrypt = false;
};

// Options that take a value.
bool takesValue(const std::string& name) {
    static const char* const names[] = {"--stack",   "--device-file", "--name",   "--address",
                                        "--service", "--max",         "--length", "--channel",
                                        "--pin",     "--timeout",     "--linger"};
    for (const char* n : names)
        if (name == n)
            return true;
    return false;
}

// Fills options; an exit code when the run ends here (a standard option or a usage error).
std::optional<int> parse(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (const std::optional<int> answered = COMMAND_LINE.answer(arg))
            return answered;
        if (arg == "--encrypt") {
            options.encrypt = true;
        } else if (tools::looksLikeOption(arg)) {
            if (!takesValue(arg))
                return COMMAND_LINE.unknownOption(arg);
            if (i + 1 >= argc)
                return COMMAND_LINE.missingValue(arg);
            options.values[arg] = argv[++i];
        } else if (options.command.empty()) {
            options.command = arg;
        } else {
            options.positional.push_back(arg);
        }
    }
    return std::nullopt;
}

// Why the options do not fit the command; empty when every option given belongs to it.
std::string misfit(const Options& options) {
    static const std::map<std::string, std::vector<std::string>> allowed = {
        {"search", {"--name", "--address", "--service", "--max", "--length"}},
        {"connect", {"--channel", "--pin", "--timeout", "--linger"}},
        {"listen", {"--channel", "--pin", "--timeout", "--linger"}},
    };
    const auto own = allowed.find(options.command);
    if (own == allowed.end())
        return "unknown command " + OSIL::escapeControlCharacters(options.command);
    if (options.encrypt && options.command == "search")
        return "--encrypt is no option of search";
    for (const auto& [name, text] : options.values) {
        if (name == "--stack" || name == "--device-file")
            continue;
        bool found = false;
        for (const std::string& option : own->second)
            found = found || option == name;
        if (!found)
            return OSIL::escapeControlCharacters(name) + " is no option of " + options.command;
    }
    if (options.command == "search" && !options.positional.empty())
        return "search takes no ADDRESS";
    return "";
}

std::optional<std::string> value(const Options& options, const char* name) {
    const auto it = options.values.find(name);
    if (it == options.values.end())
        return std::nullopt;
    return it->second;
}

long number(const Options& options, const char* name, long fallback, long low, long high) {
    const auto text = value(options, name);
    if (!text)
        return fallback;
    char* end = nullptr;
    errno = 0;
    const long n = std::strtol(text->c_str(), &end, 10);
    if (text->empty() || *end != '\0' || errno != 0 || n < low || n > high)
        throw std::invalid_argument(std::string(name) + " needs a number from " + std::to_string(low) +
                                    " to " + std::to_string(high));
    return n;
}

// The device file as the module reads it: a path inside the data root, relative to it.
std::string deviceFileSetting(const std::string& file) {
    namespace fs = std::filesystem;
    if (!fs::path(file).is_absolute())
        return file;
    const fs::path root = fs::weakly_canonical(OSIL::getDataRootPath());
    const fs::path relative = fs::weakly_canonical(file).lexically_relative(root);
    if (relative.empty() || *relative.begin() == "..")
        throw std::invalid_argument("the device file " + file + " is not inside the data root " +
                                    root.string());
    return relative.string();
}

// Where results and relayed bytes go: the standard output bvbt was given. The host's own
// messages on standard output are sent to standard error instead.
FILE* g_results = stdout;

void printLine(FILE* stream, const std::wstring& text) {
    std::fprintf(stream, "%s\n", OSIL::narrow(text).c_str());
    std::fflush(stream);
}

class SearchPrinter : public BluetoothMgmtServiceV1::BluetoothSearchListenerV1 {
public:
    void onSearchStarted() override {}
    void onDeviceFound(const BtDeviceRecord& device) override {
        printLine(g_results, L"found " + device.address + L" " + device.colonAddress + L" " + device.name);
    }
    void onSearchCancelled(const std::vector<BtDeviceRecord>& matches) override {
        end(L"cancelled", matches);
    }
    void onSearchComplete(const std::vector<BtDeviceRecord>& matches) override { end(L"complete", matches); }
    void onSearchFailed(const std::vector<BtDeviceRecord>& matches) override { end(L"failed", matches); }

    bool failed = false;

private:
    void end(const wchar_t* how, const std::vector<BtDeviceRecord>& matches) {
        failed = std::wcscmp(how, L"failed") == 0;
        printLine(g_results, std::wstring(how) + L" " + std::to_wstring(matches.size()));
    }
};

// Channel events, handed from the connection thread to the main thread.
class EventQueue : public BluetoothEventListenerV1 {
public:
    struct Event {
        std::wstring name;
        std::wstring detail;
    };

    void onBluetoothEvent(const std::wstring&, const std::wstring& event,
                          const std::wstring& detail) override {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_events.push_back({event, detail});
        }
        m_added.notify_all();
    }

    // The next event, waiting until the deadline.
    std::optional<Event> next(Clock::time_point deadline) {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (!m_added.wait_until(lock, deadline, [this] { return !m_events.empty(); }))
            return std::nullopt;
        Event event = m_events.front();
        m_events.pop_front();
        return event;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_added;
    std::deque<Event> m_events;
};

// The host's configuration chooses the stack before the environment does: say so when it
// overrides an option.
void warnOverriddenStack(const Options& options) {
    const auto manager = getConfigMgr();
    if (!manager)
        return;
    const std::pair<const char*, const wchar_t*> settings[] = {{"--stack", L"BluetoothStack"},
                                                               {"--device-file", L"BluetoothSimDeviceFile"}};
    for (const auto& [option, name] : settings) {
        std::wstring configured;
        if (value(options, option) && manager->getStringParam(name, configured) == CONFIG_SUCCESS &&
            !configured.empty())
            std::fprintf(stderr, "bvbt: the host's configuration sets %s=%s, which %s does not override\n",
                         OSIL::narrow(name).c_str(), OSIL::narrow(configured).c_str(), option);
    }
}

std::shared_ptr<BluetoothMgmtServiceV1> bluetoothService() {
    const std::shared_ptr<ServiceDirectoryV1> directory = getBuiltinVoiceModuleDirectory();
    auto service =
        directory
            ? lookupService<BluetoothMgmtServiceV1>(directory, BluetoothMgmtServiceV1::REGISTRATION_NAME)
            : nullptr;
    if (!service)
        throw std::runtime_error("no Bluetooth management service (is NUVOM_BluetoothMgmt in " +
                                 OSIL::getDataRootPath() + "Bin/module.conf?)");
    return service;
}

BtSearchCriteria searchCriteria(const Options& options) {
    BtSearchCriteria criteria;
    if (const auto name = value(options, "--name"))
        criteria.names.push_back(OSIL::widen(*name));
    if (const auto address = value(options, "--address"))
        criteria.addressPrefix = OSIL::widen(*address);
    if (const auto service = value(options, "--service")) {
        if (*service == "spp")
            criteria.service = 3;
        else if (*service == "headset")
            criteria.service = 1;
        else
            throw std::invalid_argument("--service is spp or headset");
    }
    criteria.maxMatches = static_cast<uint32_t>(number(options, "--max", 0xFFFFFFFFl, 1, 0xFFFFFFFFl));
    criteria.inquiryTimeout = static_cast<int32_t>(number(options, "--length", 8, 1, 60));
    return criteria;
}

int search(const BtSearchCriteria& criteria) {
    const auto service = bluetoothService();
    SearchPrinter printer;
    service->findDevices(criteria, printer);
    return printer.failed ? 1 : 0;
}

void printEvent(const EventQueue::Event& event) {
    printLine(stderr, L"event " + event.name + (event.detail.empty() ? L"" : L" " + event.detail));
}

// Moves bytes both ways until the link ends, or input has ended and the link stayed quiet for
// lingerMs.
int relay(BluetoothCommChannel& channel, EventQueue& events, int lingerMs) {
    bool inputOpen = true;
    auto quietSince = Clock::now();
    std::vector<unsigned char> buffer(4096);
    for (;;) {
        while (const auto event = events.next(Clock::now())) {
            printEvent(*event);
            if (event->name == L"Disconnected")
                return 0;
        }
        if (inputOpen) {
            pollfd entry{STDIN_FILENO, POLLIN, 0};
            if (::poll(&entry, 1, 0) > 0) {
                const ssize_t n = ::read(STDIN_FILENO, buffer.data(), buffer.size());
                if (n <= 0) {
                    inputOpen = false;
                    quietSince = Clock::now();
                } else {
                    for (ssize_t sent = 0; sent < n;) {
                        const int count = channel.send(buffer.data() + sent, static_cast<int>(n - sent));
                        if (count <= 0)
                            throw std::runtime_error("the link took no more bytes");
                        sent += count;
                    }
                }
            }
        }
        // Waits up to the channel's read time-out.
        const int received = channel.receive(buffer.data(), static_cast<int>(buffer.size()));
        if (received > 0) {
            std::fwrite(buffer.data(), 1, static_cast<size_t>(received), g_results);
            std::fflush(g_results);
            quietSince = Clock::now();
        } else if (!inputOpen && Clock::now() - quietSince >= std::chrono::milliseconds(lingerMs)) {
            return 0;
        }
    }
}

struct LinkSettings {
    CommChannelConfig config;
    int channel = 0; // 0: chosen by the service class
    int timeoutMs = 0;
    int lingerMs = 0;
};

LinkSettings linkSettings(const Options& options, bool initiator) {
    LinkSettings link;
    CommChannelConfig& config = link.config;
    config[L"Bt_IsInitiator"] = initiator ? L"true" : L"false";
    if (initiator) {
        if (options.positional.size() != 1)
            throw std::invalid_argument("connect needs one ADDRESS");
        config[L"Bt_Address"] = OSIL::widen(options.positional[0]);
    } else if (!options.positional.empty()) {
        throw std::invalid_argument("listen takes no ADDRESS");
    }
    link.channel = static_cast<int>(number(options, "--channel", initiator ? 0 : 1, 1, 30));
    if (link.channel != 0)
        config[L"Bt_RFCOMMChannel"] = std::to_wstring(link.channel);
    if (const auto pin = value(options, "--pin")) {
        config[L"Bt_SecurityPIN"] = OSIL::widen(*pin);
        config[L"Bt_AuthenticationEnable"] = L"true";
    }
    if (options.encrypt) {
        config[L"Bt_AuthenticationEnable"] = L"true";
        config[L"Bt_EncryptionEnable"] = L"true";
    }
    // Short reads keep the relay turning between input and the link.
    config[CommChannelConfigKeys::ReadTimeout] = L"50";
    config[CommChannelConfigKeys::WriteTimeout] = L"5000";
    link.timeoutMs = static_cast<int>(number(options, "--timeout", 60000, 1, 3600000));
    link.lingerMs = static_cast<int>(number(options, "--linger", 1000, 0, 3600000));
    return link;
}

void printRecord(int channel) {
    Audio::BtUuid serviceClass{};
    Audio::parseBtGuid(Audio::SERIAL_PORT_GUID_TEXT, serviceClass);
    std::string hex;
    char pair[3];
    for (uint8_t byte : BluetoothMgmt::buildSppRecord(serviceClass, static_cast<uint8_t>(channel))) {
        std::snprintf(pair, sizeof pair, "%02X", byte);
        hex += pair;
    }
    std::fprintf(stderr, "record %s\n", hex.c_str());
    std::fflush(stderr);
}

int runLink(const LinkSettings& link) {
    const auto service = bluetoothService();
    auto events = std::make_shared<EventQueue>();
    service->registerListener(events);
    const std::shared_ptr<BluetoothCommChannel> channel =
        service->getOrCreateChannel(BluetoothMgmtServiceV1::BT_RFID);
    if (!channel)
        throw std::runtime_error("no \"bt_rfid\" channel");
    channel->setConfig(link.config);

    const auto deadline = Clock::now() + std::chrono::milliseconds(link.timeoutMs);
    bool connected = false;
    channel->open(0);
    while (!connected) {
        const auto event = events->next(deadline);
        if (!event)
            break;
        printEvent(*event);
        // An acceptor publishes the record once it listens.
        if (event->name == L"Listening")
            printRecord(link.channel);
        connected = event->name == L"Connected";
    }
    int result = 1;
    if (connected)
        result = relay(*channel, *events, link.lingerMs);
    else
        std::fprintf(stderr, "bvbt: no connection within %d ms\n", link.timeoutMs);
    channel->close();
    service->unregisterListener(events);
    return result;
}

} // namespace

int main(int argc, char** argv) {
    Options options;
    if (const std::optional<int> ended = parse(argc, argv, options))
        return *ended;
    if (options.command.empty())
        return COMMAND_LINE.usageError("no command given");
    if (options.command == "help") {
        COMMAND_LINE.printUsage(stdout);
        return 0;
    }
    const std::string& command = options.command;
    if (const std::string fault = misfit(options); !fault.empty())
        return COMMAND_LINE.usageError(fault);
    BtSearchCriteria criteria;
    LinkSettings settings;
    try {
        if (command == "search")
            criteria = searchCriteria(options);
        else
            settings = linkSettings(options, command == "connect");
        if (const auto stack = value(options, "--stack"))
            ::setenv("BRONTHEIM_BT_STACK", stack->c_str(), 1);
        if (const auto file = value(options, "--device-file"))
            ::setenv("BRONTHEIM_BT_SIM_DEVICE_FILE", deviceFileSetting(*file).c_str(), 1);
    } catch (const std::exception& e) {
        // The fault names the words of the command line it refuses.
        return COMMAND_LINE.usageError(OSIL::escapeControlCharacters(std::string_view(e.what())));
    }
    g_results = tools::keepResultsApart();
    try {
        PlatformObjects host(L"bvbt");
        warnOverriddenStack(options);
        return command == "search" ? search(criteria) : runLink(settings);
    } catch (const std::exception& e) {
        std::fputs(startupFailureReport("bvbt", e.what()).c_str(), stderr);
        return 1;
    }
}
