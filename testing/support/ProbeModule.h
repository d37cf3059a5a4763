// The base of the probe modules host tests load: it takes its report's path (ProbeReport) from its
// "report" item and runs its probe in the run phase, reporting an escaped exception as
// "failed: <what>". The test reads the report with HostProcessRig::waitForLine.
#pragma once

#include "DidaruzuDovodoro/ServiceDirectory/InProcessModule.h"
#include "testing/support/ProbeReport.h"

#include <exception>
#include <map>
#include <string>

namespace testsupport {

class ProbeModule : public DidaruzuDovodoro::InProcessModule {
public:
    void configure(const std::map<std::wstring, std::wstring>& items) override {
        m_items = items;
        m_report.setPath(item(L"report"));
    }

    unsigned long run() override {
        try {
            probe();
        } catch (const std::exception& e) {
            m_report.add(std::string("failed: ") + e.what());
        }
        return 0;
    }

protected:
    // What the probe does in the run phase, on the host's run thread.
    virtual void probe() = 0;

    // The configuration item, empty when the descriptor has none.
    std::wstring item(const wchar_t* name) const {
        const auto it = m_items.find(name);
        return it == m_items.end() ? std::wstring() : it->second;
    }

    ProbeReport m_report;

private:
    std::map<std::wstring, std::wstring> m_items;
};

} // namespace testsupport
