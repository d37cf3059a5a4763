// A module the host tests load after NUVOM_RBLA: in its initialize phase it drives the ring
// service as its "actions" item says and writes what it got to the file of its "report" item.
// Actions are separated by ';', their fields by '|': log|text, persist|prefix,
// add|path|prefix, list|prefix, remove|path.
#include "DidaruzuDovodoro/Logging/Logger.h"
#include "DidaruzuDovodoro/ServiceDirectory/InProcessModule.h"
#include "DidaruzuDovodoro/ServiceDirectory/ServiceDirectoryV1.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/FileSystem.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "LoadableModules/RingBufferModule/include/RingBufferServiceV2.h"

#include <exception>
#include <string>

namespace {

using DidaruzuDovodoro::OSIL::narrow;
using DidaruzuDovodoro::OSIL::splitString;

// Stores its two items in configure and does all its work in initialize: each action goes through
// run, whose text is appended to one report. configure has to come first, as initialize reads the
// strings it stored.
class RingProbeModule : public DidaruzuDovodoro::InProcessModule {
public:
    void configure(const std::map<std::wstring, std::wstring>& items) override {
        // An absent item leaves its member empty, and initialize runs with the empty string.
        if (auto it = items.find(L"actions"); it != items.end())
            m_actions = it->second;
        if (auto it = items.find(L"report"); it != items.end())
            m_report = it->second;
    }

    void initialize() override {
        std::string report;
        // The locked pointer keeps the service alive for the whole loop. It is null both when
        // nothing is registered under the name and when the object found has another type; either
        // way the report says "no service".
        auto service = std::dynamic_pointer_cast<RingBufferServiceV2>(
            getServiceDirectory()->lookupService(RingBufferServiceV2::REGISTRATION_NAME).lock());
        if (!service) {
            report = "no service\n";
        } else {
            for (const std::wstring& action : splitString(m_actions, L";")) {
                const std::vector<std::wstring> f = splitString(action, L"|");
                // The try block covers one action, so a throwing one adds a line such as "persist
                // failed: file index overflow" and the following actions still run.
                try {
                    report += run(*service, f);
                } catch (const std::exception& e) {
                    report += narrow(f.empty() ? L"" : f[0]) + " failed: " + e.what() + "\n";
                }
            }
        }
        // Written once after the last action, and also when there was no service, so the host test
        // can tell that case from the file.
        DidaruzuDovodoro::OSIL::writeFileAtomically(m_report, report);
    }

private:
    // Returns the report text of one action. Missing fields become empty strings, so a short
    // action still reaches the service. For example add|/tmp/a.log|snap stored under index 1 gives
    // "add snap 1".
    std::string run(RingBufferServiceV2& service, const std::vector<std::wstring>& f) {
        const std::wstring verb = f.empty() ? L"" : f[0];
        const std::wstring a = f.size() > 1 ? f[1] : L"";
        const std::wstring b = f.size() > 2 ? f[2] : L"";
        if (verb == L"log") {
            // Logging adds nothing to the report; without a logger the action has no effect.
            if (getLogger())
                getLogger()->info(a);
            return {};
        }
        if (verb == L"persist")
            return "persist " + narrow(a) + " " + std::to_string(service.persistNewMessages(a)) + "\n";
        // The report names the prefix b, the second field after the verb, and leaves the source
        // path out.
        if (verb == L"add")
            return "add " + narrow(b) + " " + std::to_string(service.addFile(a, b)) + "\n";
        if (verb == L"remove")
            return "remove " + std::string(service.removeFile(a) ? "true" : "false") + "\n";
        if (verb == L"list") {
            std::list<std::wstring> files;
            std::string lines =
                "list " + narrow(a) + " " + std::to_string(service.listFiles(a, files)) + "\n";
            for (const std::wstring& file : files)
                lines += "file " + narrow(file) + "\n";
            return lines;
        }
        return "unknown " + narrow(verb) + "\n";
    }

    std::wstring m_actions;
    std::wstring m_report;
};

} // namespace

BRONTHEIM_DEFINE_MODULE_EXPORTS(RingProbeModule);
