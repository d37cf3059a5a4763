// A thread-safe log of the calls a fake received, and the results a test sets for them by name.
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace dialoguetest {

class CallRecorder {
public:
    // Calls in order: the operation's name, then its arguments as the fake writes them.
    std::vector<std::string> calls() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_calls;
    }
    // Calls whose text is name or begins with name followed by a blank.
    std::size_t count(const std::string& name) const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return static_cast<std::size_t>(
            std::count_if(m_calls.begin(), m_calls.end(), [&](const std::string& call) {
                return call == name || call.rfind(name + " ", 0) == 0;
            }));
    }
    bool called(const std::string& name) const { return count(name) > 0; }
    void clearCalls() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_calls.clear();
    }

    // What the operation of that name answers from now on (bool and integer results).
    void setResult(const std::string& name, int64_t value) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_results[name] = value;
    }

protected:
    void record(std::string call) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_calls.push_back(std::move(call));
    }
    int64_t result(const std::string& name, int64_t fallback) const {
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto it = m_results.find(name);
        return it == m_results.end() ? fallback : it->second;
    }
    // Records the call and answers its result.
    int64_t answer(const std::string& name, int64_t fallback) {
        record(name);
        return result(name, fallback);
    }

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_calls;
    std::map<std::string, int64_t> m_results;
};

} // namespace dialoguetest
