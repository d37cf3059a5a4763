// The console tool's host: plug-in managers, the property-file loader and the run sequence.
#include "DidaruzuDovodoro/Logging/PeerText.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/DynamicLibrary.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/FileSystem.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/OsError.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StopSignals.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/TextEscape.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/TextLines.h"
#include "Farwarden/Plugins.h"
#include "Farwarden/Quib.h"
#include "tools/support/CommandLine.h"

#include <csignal>
#include <cstdio>
#include <ctime>
#include <fmt/format.h>
#include <memory>
#include <optional>

namespace QUIB {

const std::vector<StaticPluginEntry>& staticPluginTable() {
    static const std::vector<StaticPluginEntry> table = {
        {"JsonRpcSvc", quib_jsonrpc_createObj, quib_jsonrpc_destroyObj},
        {"XYServerTransport", quib_xyserver_createObj, quib_xyserver_destroyObj},
        {"TcpServerTransport", quib_tcpserver_createObj, quib_tcpserver_destroyObj},
        {"PhoneHomeSvc", quib_phonehome_createObj, quib_phonehome_destroyObj},
    };
    return table;
}

void PluginMgrBase::forgetFunctions() {
    m_create = nullptr;
    m_destroy = nullptr;
}

bool PluginMgrBase::unloadPlugin() {
    for (IConfigurable* object : m_objects) {
        if (object != nullptr && m_destroy != nullptr) {
            try {
                m_destroy(object);
            } catch (...) {
            }
        }
    }
    m_objects.clear();
    forgetFunctions();
    return true;
}

IConfigurable* PluginMgrBase::createObject() {
    if (m_create == nullptr)
        return nullptr;
    IConfigurable* object = nullptr;
    try {
        object = m_create();
    } catch (...) {
        return nullptr;
    }
    if (object != nullptr)
        m_objects.insert(object);
    return object;
}

int PluginMgrBase::destroyObject(IConfigurable* object) {
    if (m_destroy == nullptr)
        return 0;
    if (object == nullptr)
        return 1;
    try {
        m_destroy(object);
    } catch (...) {
    }
    return static_cast<int>(m_objects.erase(object));
}

StaticPluginMgr::~StaticPluginMgr() {
    try {
        unloadPlugin();
    } catch (...) {
    }
}

bool StaticPluginMgr::loadPlugin(const std::string& name) {
    for (const StaticPluginEntry& entry : staticPluginTable()) {
        if (name == entry.name) {
            m_create = entry.create;
            m_destroy = entry.destroy;
            return true;
        }
    }
    return false;
}

DynamicPluginMgr::~DynamicPluginMgr() {
    try {
        unloadPlugin();
    } catch (...) {
    }
}

// Plug-in libraries come only from the program's own plugins folder, and their names must be
// identifiers, so no search path can plant one.
static bool isPluginName(const std::string& name) {
    if (name.empty())
        return false;
    for (char c : name) {
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_'))
            return false;
    }
    return true;
}

bool DynamicPluginMgr::loadPlugin(const std::string& name) {
    if (m_library.isOpen() || !isPluginName(name))
        return false;
    DidaruzuDovodoro::OSIL::DynamicLibrary library;
    if (!library.open(DidaruzuDovodoro::OSIL::getExeDirectory() + L"plugins/lib" +
                      DidaruzuDovodoro::OSIL::widen(name) + L".so"))
        return false;
    auto create = reinterpret_cast<CreateObjectFn>(library.findSymbol(name + "_createObj"));
    if (create == nullptr)
        return false;
    m_create = create;
    m_destroy = reinterpret_cast<DestroyObjectFn>(library.findSymbol(name + "_destroyObj"));
    m_library = std::move(library);
    return true;
}

bool DynamicPluginMgr::unloadPlugin() {
    PluginMgrBase::unloadPlugin();
    m_library.close();
    return true;
}

static std::string trimmed(const std::string& text) {
    static const char* const whitespace = " \t\v\f\b\a\r\n";
    size_t first = text.find_first_not_of(whitespace);
    if (first == std::string::npos)
        return {};
    size_t last = text.find_last_not_of(whitespace);
    return text.substr(first, last - first + 1);
}

// What a refused line held, as one line of the tool's output.
static std::string quoted(const std::string& text) {
    return "\"" + DidaruzuDovodoro::loggablePeerTextUtf8(text, 200) + "\"";
}

static bool refuse(std::string* why, const std::string& text) {
    if (why != nullptr)
        *why = text;
    return false;
}

bool PropertyFileLoader::parseLine(ServiceConfigList& list, const std::string& rawLine, std::string* why) {
    std::string line = trimmed(rawLine);
    if (line.empty() || line[0] == '#')
        return true;
    if (line.rfind("\xEF\xBB\xBF", 0) == 0)
        return refuse(why, "a byte-order mark before the text (save the file without one)");
    size_t equals = line.find('=');
    if (equals == std::string::npos)
        return refuse(why, "no \"=\" in " + quoted(line));
    std::string key = trimmed(line.substr(0, equals));
    std::string value = trimmed(line.substr(equals + 1));
    if (value.size() >= 2 && (value.front() == '\'' || value.front() == '"') && value.back() == value.front())
        value = value.substr(1, value.size() - 2);
    else if (value.size() == 1 && (value == "'" || value == "\""))
        value.clear();

    const auto unknownKey = [&] {
        return refuse(why, "the key " + quoted(key) +
                               " is none of service.<id>.type, service.<id>.param.<name>, "
                               "service.<id>.transport.type, service.<id>.transport.param.<name>");
    };
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= key.size()) {
        size_t dot = key.find('.', start);
        if (dot == std::string::npos)
            dot = key.size();
        if (dot > start)
            parts.push_back(key.substr(start, dot - start));
        start = dot + 1;
    }
    if (parts.size() < 3 || parts[0] != "service")
        return unknownKey();
    const std::string& id = parts[1];
    auto entryFor = [&]() -> ServiceConfig& {
        auto found = list.index.find(id);
        if (found != list.index.end())
            return list.entries[found->second];
        list.index[id] = list.entries.size();
        list.entries.emplace_back();
        return list.entries.back();
    };
    if (parts[2] == "type") {
        entryFor().serviceType = value;
        return true;
    }
    if (parts[2] == "param") {
        if (parts.size() < 4)
            return unknownKey();
        entryFor().serviceParams[parts[3]] = value;
        return true;
    }
    if (parts[2] == "transport") {
        if (parts.size() < 4)
            return unknownKey();
        if (parts[3] == "type") {
            entryFor().transportType = value;
            return true;
        }
        if (parts[3] == "param") {
            if (parts.size() < 5)
                return unknownKey();
            entryFor().transportParams[parts[4]] = value;
            return true;
        }
    }
    return unknownKey();
}

bool PropertyFileLoader::loadConfig(ServiceConfigList& list, const std::string& path) {
    namespace OSIL = DidaruzuDovodoro::OSIL;
    m_failure.clear();
    std::string content;
    if (OSIL::readWholeFile(path, content) != OSIL::FileReadResult::Ok) {
        // A reason without the path: the message names the file already.
        const int err = OSIL::getLastOsReason().err;
        m_failure = err != 0 ? OSIL::osReasonText({err, {}}) : "not a regular file";
        return false;
    }
    const std::vector<std::string> lines = OSIL::splitLines(content);
    for (size_t i = 0; i < lines.size(); ++i) {
        std::string why;
        if (!parseLine(list, lines[i], &why)) {
            m_failure = "line " + std::to_string(i + 1) + ": " + why;
            return false;
        }
    }
    return true;
}

namespace {

constexpr const char* VERSION_LINE = "Far Warden v1.1, build 20110725160124\n";

constexpr const char* USAGE_TEXT =
    "Far Warden\n"
    "\n"
    "USAGE:\n"
    "  farwarden [[OPTION]...]\n"
    "\n"
    "OPTIONS:\n"
    "  -c PATH  specifies a relative or absolute path to a configuration file\n"
    "  -v       displays the application's version\n"
    "  -h       displays this help text\n"
    "\n"
    "CONFIGURATION FILE:\n"
    "  The configuration file follows a basic property=value format. All blank lines\n"
    "  and lines beginning with # are ignored. All other lines must contain a single\n"
    "  key = value pair. Whitespace around tokens are ignored.\n"
    "\n"
    "  There are four property types that can be put in the config file:\n"
    "    service.<id>.type = <service_name>\n"
    "    service.<id>.transport.type = <transport_name>\n"
    "    service.<id>.param.<param_name> = <value>\n"
    "    service.<id>.transport.param.<param_name> = <value>\n"
    "\n"
    "  <id> - an arbitrary string used to group config options for a single object\n"
    "  <service_name> - the name of a service\n"
    "  <transport_name> - the name of a transport (will be bound to service.<id>)\n"
    "  <param_name> - the name of a parameter for a service or transport to set\n"
    "  <value> - the value to assign to the desired service or transport parameter\n"
    "\n"
    "JSON-RPC SERVICE\n"
    "  The built-in JSON-RPC service can be loaded with the following property:\n"
    "\n"
    "    service.<id>.type = JsonRpcSvc\n"
    "\n"
    "  JsonRpcSvc supports the following configuration options (shown with\n"
    "  default values):\n"
    "\n"
    "    service.<id>.param.timeout = 10000\n"
    "    service.<id>.param.memthreshold = 16384\n"
    "    service.<id>.param.maxrequest = 1048576\n"
    "    service.<id>.param.authtimeout = 2000\n"
    "    service.<id>.transport.type = <transport_name>\n"
    "\n"
    "YMODEM SERIAL TRANSPORT\n"
    "  The built-in Ymodem serial transport can be loaded with the following\n"
    "  property:\n"
    "\n"
    "    service.<id>.transport.type = XYServerTransport\n"
    "\n"
    "  XYServerTransport supports the following configuration options (shown with\n"
    "  default values):\n"
    "\n"
    "    service.<id>.transport.param.comport = 1\n"
    "    service.<id>.transport.param.baudrate = 115200\n"
    "    service.<id>.transport.param.device = <device path, in place of comport>\n"
    "    service.<id>.transport.param.maxfilesize = 16777216\n"
    "\n"
    "TCP NETWORK TRANSPORT\n"
    "  The built-in TCP network transport can be loaded with the following property:\n"
    "\n"
    "    service.<id>.transport.type = TcpServerTransport\n"
    "\n"
    "    service.<id>.transport.param.tcpport = 8080\n"
    "    service.<id>.transport.param.bindaddress = 127.0.0.1\n"
    "    service.<id>.transport.param.credential = <text>\n"
    "\n"
    "  A credential is required when bindaddress is not a loopback address. With a\n"
    "  credential every client must authenticate first, within authtimeout ms of\n"
    "  connecting and in at most 1024 bytes; while 8 clients wait to authenticate,\n"
    "  a further one is refused at once (loopback clients of the tool's own user or\n"
    "  root are not counted). A wrong credential is answered after a second.\n"
    "  Without a credential only loopback clients of the tool's own user or root\n"
    "  are served, and any other client is refused at once.\n";

// Exit codes: the tool used to end with 0 on every path; failures now say so (a usage error: 2,
// tools::CommandLine::EXIT_USAGE).
constexpr int EXIT_OK = 0;
constexpr int EXIT_RUN_FAILED = 1;

struct HostState {
    std::map<std::string, std::unique_ptr<IPluginMgr>> managers;
    std::vector<IRunnable*> runList;
};

void out(const std::string& text) {
    std::fputs(text.c_str(), stdout);
    std::fflush(stdout);
}
void err(const std::string& text) {
    std::fputs(text.c_str(), stderr);
    std::fflush(stderr);
}

IPluginMgr* findOrLoadManager(HostState& state, const std::string& type) {
    auto found = state.managers.find(type);
    if (found != state.managers.end())
        return found->second.get();
    std::unique_ptr<IPluginMgr> manager = std::make_unique<StaticPluginMgr>();
    if (!manager->loadPlugin(type)) {
        manager = std::make_unique<DynamicPluginMgr>();
        if (!manager->loadPlugin(type))
            return nullptr;
    }
    IPluginMgr* result = manager.get();
    state.managers[type] = std::move(manager);
    return result;
}

bool loadObjects(HostState& state, const ServiceConfigList& list) {
    out("Loading objects.\n");
    for (const ServiceConfig& config : list.entries) {
        IPluginMgr* serviceMgr = findOrLoadManager(state, config.serviceType);
        if (serviceMgr == nullptr) {
            err("Unable to load plugin:" + config.serviceType + ".\n");
            return false;
        }
        IConfigurable* transport = nullptr;
        if (!config.transportType.empty()) {
            IPluginMgr* transportMgr = findOrLoadManager(state, config.transportType);
            if (transportMgr == nullptr) {
                err("Unable to load plugin: " + config.transportType + ".\n");
                return false;
            }
            transport = transportMgr->createObject();
            if (transport == nullptr) {
                err("Unable to create object from plugin " + config.transportType + ".\n");
                return false;
            }
            if (!transport->configure(config.transportParams)) {
                err("Unable to configure transport object.\n");
                return false;
            }
        }
        IConfigurable* object = serviceMgr->createObject();
        auto* service = dynamic_cast<IQuibService*>(object);
        if (service == nullptr) {
            err("Unable to create object from plugin " + config.serviceType + ".\n");
            return false;
        }
        if (!service->configure(config.serviceParams)) {
            err("Unable to configure service object.");
            return false;
        }
        if (transport != nullptr)
            service->setQuibTransport(transport);
        state.runList.push_back(service);
    }
    return true;
}

bool startServices(HostState& state) {
    out("Starting all services.\n");
    bool ok = true;
    for (IRunnable* runnable : state.runList) {
        if (!runnable->start()) {
            err("Unable to start service.\n");
            ok = false;
        }
    }
    return ok;
}

void unloadObjects(HostState& state) {
    out("Unloading objects.\n");
    state.runList.clear();
    // Map order: ascending plug-in name.
    for (auto& [name, manager] : state.managers)
        manager.reset();
    state.managers.clear();
}

// The tool runs until a stop signal (OSIL::installStopSignals: SIGTERM, SIGINT or SIGHUP, one
// stop however many come) ends it cleanly; the main thread alone takes them.
void idleUntilTerminated(HostState& state) {
    namespace OSIL = DidaruzuDovodoro::OSIL;
    const sigset_t stop = OSIL::stopSignalSet();
    pthread_sigmask(SIG_UNBLOCK, &stop, nullptr);
    OSIL::stopSignalLatch()->waitFor(OSIL::INFINITE_WAIT);
    for (IRunnable* runnable : state.runList)
        runnable->signalStop();
    for (IRunnable* runnable : state.runList)
        runnable->waitStop();
}

int runMainLoop(const std::string& path) {
    // A configuration that cannot be read is a failed start, told before anything starts.
    ServiceConfigList list;
    PropertyFileLoader loader;
    if (!loader.loadConfig(list, path)) {
        err("Error reading configuration from " + DidaruzuDovodoro::OSIL::escapeControlCharacters(path) +
            ": " + loader.failure() + ".\n");
        return EXIT_RUN_FAILED;
    }
    // Blocked before any service thread exists, so that the main thread takes the stop signals.
    DidaruzuDovodoro::OSIL::installStopSignals();
    const sigset_t stop = DidaruzuDovodoro::OSIL::stopSignalSet();
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    out("Starting mainloop.\n");
    HostState state;
    out("Loading config.\n");
    bool ok = loadObjects(state, list) && startServices(state);
    if (ok)
        idleUntilTerminated(state);
    unloadObjects(state);
    out("Shutting down.\n");
    return ok ? EXIT_OK : EXIT_RUN_FAILED;
}

} // namespace

int runFarwarden(int argc, char** argv) {
    const tools::CommandLine commandLine("Farwarden", USAGE_TEXT);
    if (const std::optional<int> answered = commandLine.answerFirst(argc, argv))
        return *answered;
    // The tool's own texts, with what is wrong beside the second one.
    if (argc == 1)
        return commandLine.usageError("Error! No config file specified at the command line.");
    const std::string first = argv[1];
    const auto refused = [&](const std::string& what) {
        return commandLine.usageError("Error processing command-line arguments: " + what);
    };
    const auto shown = [](std::string_view word) {
        return DidaruzuDovodoro::OSIL::escapeControlCharacters(word);
    };
    if (first == "-c" && argc == 2)
        return refused(first + " needs a value");
    if (first != "-c" && first != "-v")
        return refused((tools::looksLikeOption(first) ? "unknown option " : "unexpected argument ") +
                       shown(first));
    const int expected = first == "-c" ? 3 : 2;
    if (argc > expected)
        return refused("unexpected argument " + shown(argv[expected]));
    if (first == "-v") {
        out(VERSION_LINE);
        return EXIT_OK;
    }
    return runMainLoop(argv[2]);
}

} // namespace QUIB
