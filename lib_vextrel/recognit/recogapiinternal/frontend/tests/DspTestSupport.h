// Test support of the front end's signal processing: the assertion reports of a test.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "DidaruzuDovodoro/SystemInterfaceLayer/Assert.h"

namespace dsptest {

// Collects the assertion reports while it lives.
class AssertReports {
public:
    AssertReports() {
        DidaruzuDovodoro::OSIL::setDebugOutputSink([this](const std::wstring& line) {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_lines.push_back(line);
        });
    }
    ~AssertReports() { DidaruzuDovodoro::OSIL::setDebugOutputSink({}); }
    bool empty() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_lines.empty();
    }
    bool holds(const std::wstring& expression) const {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const auto& line : m_lines)
            if (line.find(L"OSIL_Assert(" + expression + L")") != std::wstring::npos)
                return true;
        return false;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<std::wstring> m_lines;
};

} // namespace dsptest
