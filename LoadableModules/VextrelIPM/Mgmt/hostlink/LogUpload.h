// What the two log senders share: their one process-wide instance, and how their upload commands
// are posted (to the management service with no reply node, or through a test's hook).
#pragma once

#include <functional>
#include <memory>
#include <mutex>

namespace Vextrel {
class TerminalCommand;
}

namespace Vextrel::HostLink {

using CommandPoster = std::function<bool(std::shared_ptr<TerminalCommand> command)>;

class UploadPoster {
public:
    void setHook(CommandPoster hook) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_hook = std::move(hook);
    }
    // True when the command was handed on.
    bool post(std::shared_ptr<TerminalCommand> command);

private:
    std::mutex m_mutex;
    CommandPoster m_hook;
};

// The one instance of a sender thread: made and resumed on first use, serialized.
template <class T> class ProcessInstance {
public:
    template <class Make> T* getOrCreate(Make make) {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_instance) {
            m_instance = make();
            m_instance->resume();
        }
        return m_instance.get();
    }
    T* get() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_instance.get();
    }
    // Destroys it outside the lock (its destructor joins the thread).
    void destroy() {
        std::unique_ptr<T> instance;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            instance = std::move(m_instance);
        }
    }

private:
    std::mutex m_mutex;
    std::unique_ptr<T> m_instance;
};

} // namespace Vextrel::HostLink
