// Plug-in interfaces of the console tool: configurable and runnable objects, services, transports
// and their connections, plug-in managers and the property-file loader.
#pragma once
#include "DidaruzuDovodoro/SystemInterfaceLayer/DynamicLibrary.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/PeerAdmission.h"

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace QUIB {

using ParamMap = std::map<std::string, std::string>;

class IConfigurable {
public:
    virtual ~IConfigurable() = default;
    virtual bool configure(const ParamMap& params) = 0;
};

class IRunnable {
public:
    virtual ~IRunnable() = default;
    virtual bool start() = 0;
    virtual bool signalStop() = 0;
    virtual bool waitStop() = 0;
};

class IQuibService : public IConfigurable, public IRunnable {
public:
    // The transport exactly as its plug-in created it.
    virtual bool setQuibTransport(IConfigurable* transport) = 0;
};

class IQuibTransport : public IConfigurable, public IRunnable {};

class ICommServerConnection {
public:
    virtual ~ICommServerConnection() = default;
    // Appends received bytes to data.
    virtual bool receive(std::string& data, uint32_t timeoutMs) = 0;
    virtual bool send(const std::string& data, uint32_t timeoutMs) = 0;
    virtual bool close() = 0;
    virtual bool isOpen() = 0;
    // The credential a peer must present before any request runs; null when none is required.
    virtual const std::string* requiredCredential() const { return nullptr; }
    // A peer that may not be served and has no way to authenticate: the service answers it with
    // a refusal at once instead of giving it a place among the connections it serves.
    virtual bool refused() const { return false; }
    // The far end as it was accepted: whether it is this user's (it still presents a required
    // credential, but never waits behind peers that owe one), and whom a later connection (a file
    // transfer's data) is held to. Unknown (no address) for a serial line.
    virtual DidaruzuDovodoro::OSIL::Peer peer() const { return {}; }
};

class ICommServer : public IQuibTransport {
public:
    virtual ICommServerConnection* acceptClientConnection(uint32_t timeoutMs) = 0;
    virtual bool releaseClientConnection(ICommServerConnection* connection) = 0;
    // How many accepted connections may be open at once (a serial port has one).
    virtual unsigned maxConnections() const { return 1; }
};

using CreateObjectFn = IConfigurable* (*)();
using DestroyObjectFn = void (*)(IConfigurable*);

class IPluginMgr {
public:
    virtual ~IPluginMgr() = default;
    virtual bool loadPlugin(const std::string& name) = 0;
    virtual bool unloadPlugin() = 0;
    virtual IConfigurable* createObject() = 0;
    virtual int destroyObject(IConfigurable* object) = 0;
};

// Shared part of both managers: the entry points and the objects made through them.
class PluginMgrBase : public IPluginMgr {
public:
    bool unloadPlugin() override;
    IConfigurable* createObject() override;
    int destroyObject(IConfigurable* object) override;

protected:
    void forgetFunctions();
    CreateObjectFn m_create = nullptr;
    DestroyObjectFn m_destroy = nullptr;
    std::set<IConfigurable*> m_objects;
};

// A plug-in from the built-in table.
class StaticPluginMgr : public PluginMgrBase {
public:
    ~StaticPluginMgr() override;
    bool loadPlugin(const std::string& name) override;
};

// A plug-in library "lib<name>.so" in the program's plugins folder.
class DynamicPluginMgr : public PluginMgrBase {
public:
    ~DynamicPluginMgr() override;
    bool loadPlugin(const std::string& name) override;
    bool unloadPlugin() override;

private:
    DidaruzuDovodoro::OSIL::DynamicLibrary m_library;
};

struct ServiceConfig {
    std::string serviceType;
    ParamMap serviceParams;
    std::string transportType;
    ParamMap transportParams;
};

struct ServiceConfigList {
    std::vector<ServiceConfig> entries;
    std::map<std::string, size_t> index; // id -> position in entries
};

class IConfigLoader {
public:
    virtual ~IConfigLoader() = default;
    // False when the file cannot be read or its content is refused; failure() then says why.
    virtual bool loadConfig(ServiceConfigList& list, const std::string& path) = 0;
    virtual const std::string& failure() const = 0;
};

class PropertyFileLoader : public IConfigLoader {
public:
    bool loadConfig(ServiceConfigList& list, const std::string& path) override;
    // Why the last loadConfig failed: the OS's reason, or the line and the rule it breaks.
    const std::string& failure() const override { return m_failure; }
    // One line of the file; false when it breaks the rules, with the rule in why when given.
    static bool parseLine(ServiceConfigList& list, const std::string& line, std::string* why = nullptr);

private:
    std::string m_failure;
};

struct StaticPluginEntry {
    const char* name;
    CreateObjectFn create;
    DestroyObjectFn destroy;
};
// The built-in plug-ins, in search order.
const std::vector<StaticPluginEntry>& staticPluginTable();

// The whole program: command line, configuration, objects, start, idle. Returns the exit code.
int runFarwarden(int argc, char** argv);

} // namespace QUIB
