// The process-wide table of engine adapter factories; the Null adapter is always present.
#include "Main/LanguageTtsService/EngineFactory.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "Main/LanguageTtsService/LanguageTtsServiceImplNull.h"

#include <map>
#include <mutex>

namespace DidaruzuDovodoro::Language {

namespace {

struct FactoryTable {
    std::mutex mutex;
    std::map<std::wstring, std::pair<std::wstring, EngineAdapterCreateFunction>> entries; // folded name

    FactoryTable() {
        entries[OSIL::foldCase(ADAPTER_NULL)] = {ADAPTER_NULL, [](const EngineAdapterArgs& args) {
                                                     return std::make_unique<LanguageTtsServiceImplNull>(
                                                         args.logger, args.dataDirectory);
                                                 }};
    }
};

// Constructed on first use, so registrars of other translation units may run in any order.
FactoryTable& table() {
    static FactoryTable instance;
    return instance;
}

} // namespace

void EngineFactory::registerAdapter(const std::wstring& adapterName, EngineAdapterCreateFunction create) {
    FactoryTable& t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    t.entries[OSIL::foldCase(adapterName)] = {adapterName, std::move(create)};
}

void EngineFactory::unregisterAdapter(const std::wstring& adapterName) {
    FactoryTable& t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    t.entries.erase(OSIL::foldCase(adapterName));
}

EngineAdapterCreateFunction EngineFactory::find(const std::wstring& adapterName) {
    FactoryTable& t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    const auto it = t.entries.find(OSIL::foldCase(adapterName));
    return it == t.entries.end() ? EngineAdapterCreateFunction() : it->second.second;
}

std::vector<std::wstring> EngineFactory::registeredAdapters() {
    FactoryTable& t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    std::vector<std::wstring> names;
    for (const auto& entry : t.entries)
        names.push_back(entry.second.first);
    return names;
}

} // namespace DidaruzuDovodoro::Language
