// The report file of a probe module a host test loads: one line per event, the file rewritten
// whole for each line (atomically), so a reader never sees half a line. Any thread may add.
#pragma once

#include "DidaruzuDovodoro/SystemInterfaceLayer/FileSystem.h"

#include <mutex>
#include <string>
#include <utility>

namespace testsupport {

class ProbeReport {
public:
    void setPath(std::wstring path) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_path = std::move(path);
    }
    // Lines told before a path is known are kept and written with the next one.
    void add(const std::string& line) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_text += line + "\n";
        if (!m_path.empty())
            DidaruzuDovodoro::OSIL::writeFileAtomically(m_path, m_text);
    }

private:
    std::mutex m_mutex;
    std::wstring m_path;
    std::string m_text;
};

} // namespace testsupport
