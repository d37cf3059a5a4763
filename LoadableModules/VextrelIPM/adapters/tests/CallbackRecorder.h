// Records the calls of the C callbacks under test as short texts, from any thread.
#pragma once

#include <fmt/format.h>

#include <mutex>
#include <string>
#include <vector>

namespace adaptertest {

class CallbackRecorder {
public:
    static CallbackRecorder& instance() {
        static CallbackRecorder recorder;
        return recorder;
    }
    template <class... Args> static void record(fmt::format_string<Args...> format, Args&&... args) {
        auto& self = instance();
        std::lock_guard<std::mutex> lock(self.m_mutex);
        self.m_calls.push_back(fmt::format(format, std::forward<Args>(args)...));
    }
    // The calls so far, and forgets them.
    static std::vector<std::string> take() {
        auto& self = instance();
        std::lock_guard<std::mutex> lock(self.m_mutex);
        std::vector<std::string> calls;
        calls.swap(self.m_calls);
        return calls;
    }

private:
    std::mutex m_mutex;
    std::vector<std::string> m_calls;
};

using Calls = std::vector<std::string>;

} // namespace adaptertest
