// The assertion reports of a test: while it lives, the debug output's OSIL_Assert lines are kept
// (from any thread) instead of written out. Header only, so tests over a single role use it too.
#pragma once

#include "DidaruzuDovodoro/SystemInterfaceLayer/Assert.h"

#include <mutex>
#include <string>
#include <vector>

namespace recogtest {

class AssertionCatcher {
public:
    AssertionCatcher() {
        DidaruzuDovodoro::OSIL::setDebugOutputSink([this](const std::wstring& text) {
            if (text.find(L"OSIL_Assert(") == std::wstring::npos)
                return;
            std::lock_guard<std::mutex> lock(m_mutex);
            m_lines.push_back(text);
        });
    }
    ~AssertionCatcher() { DidaruzuDovodoro::OSIL::setDebugOutputSink({}); }
    AssertionCatcher(const AssertionCatcher&) = delete;
    AssertionCatcher& operator=(const AssertionCatcher&) = delete;

    std::vector<std::wstring> lines() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_lines;
    }
    bool empty() const { return count() == 0; }
    size_t count() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_lines.size();
    }
    // Reports of exactly this asserted expression.
    size_t count(const std::wstring& expression) const {
        const std::wstring report = L"OSIL_Assert(" + expression + L")";
        std::lock_guard<std::mutex> lock(m_mutex);
        size_t n = 0;
        for (const std::wstring& line : m_lines)
            if (line.find(report) != std::wstring::npos)
                ++n;
        return n;
    }
    bool holds(const std::wstring& expression) const { return count(expression) > 0; }
    // All reports in one text, for a failure message.
    std::wstring joined() const {
        std::wstring all;
        for (const std::wstring& line : lines())
            all += line;
        return all;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<std::wstring> m_lines;
};

} // namespace recogtest
