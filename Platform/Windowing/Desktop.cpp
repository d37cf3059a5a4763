// The desktop: opening and closing the process's window system, its clock and backend choice.
#include "DidaruzuDovodoro/Logging/Logger.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "Platform/Windowing/CoreState.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <stdexcept>

namespace DidaruzuDovodoro::Platform::Windowing {

struct Desktop::State {
    std::shared_ptr<core::Core> core;
    std::filesystem::path folder;
    std::mutex closeMutex;
};

namespace {
std::mutex g_desktopMutex;
std::weak_ptr<Desktop> g_desktop;

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char ch) { return std::tolower(ch); });
    return text;
}

std::optional<BackendKind> parseBackend(const std::string& name) {
    std::string key = lower(name);
    if (key == "headless")
        return BackendKind::HEADLESS;
    if (key == "gtk")
        return BackendKind::GTK;
    return std::nullopt;
}
} // namespace

BackendKind chooseBackend(const std::string& configured) {
    std::string name = configured;
    if (name.empty()) {
        if (const char* env = std::getenv("BRONTHEIM_DISPLAY_BACKEND"))
            name = env;
    }
    if (!name.empty()) {
        auto kind = parseBackend(name);
        if (!kind)
            throw std::invalid_argument("unknown display backend \"" + name + "\"");
        return *kind;
    }
    if (displayNamed() && gtkBackendAvailable())
        return BackendKind::GTK;
    return BackendKind::HEADLESS;
}

bool displayNamed() {
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (x11 && *x11) || (wayland && *wayland);
}

Desktop::Desktop() : m_state(std::make_unique<State>()) {}

std::shared_ptr<Desktop> Desktop::open(const DesktopOptions& options) {
    std::lock_guard lock(g_desktopMutex);
    auto existing = g_desktop.lock();
    if (core::Core::current() || (existing && !existing->m_state->core->closed()))
        throw std::logic_error("a desktop is open already");
    std::unique_ptr<Backend> backend =
        options.backend == BackendKind::GTK ? makeGtkBackend() : makeHeadlessBackend();
    if (!backend)
        throw std::runtime_error("the display backend could not start");
    if (options.backend == BackendKind::HEADLESS && options.logger) {
        // A display was there but GTK could not serve it: say why the windows are headless.
        if (const std::string problem = detail::gtkBackendProblem(); !problem.empty())
            options.logger->warn(L"Display backend headless: " + OSIL::widen(problem));
    }
    std::shared_ptr<Desktop> desktop(new Desktop());
    desktop->m_state->core = std::make_shared<core::Core>(options, std::move(backend));
    desktop->m_state->folder = options.resourceFolder;
    core::Core::setCurrent(desktop->m_state->core);
    g_desktop = desktop;
    return desktop;
}

std::shared_ptr<Desktop> Desktop::current() {
    std::lock_guard lock(g_desktopMutex);
    auto desktop = g_desktop.lock();
    if (desktop && desktop->m_state->core->closed())
        return nullptr;
    return desktop;
}

void Desktop::close() {
    std::lock_guard closing(m_state->closeMutex);
    auto& c = m_state->core;
    if (!c || c->closed())
        return;
    c->close();
    {
        std::lock_guard lock(g_desktopMutex);
        if (core::Core::current() == c)
            core::Core::setCurrent(nullptr);
    }
}

Desktop::~Desktop() {
    close();
}

BackendKind Desktop::backendKind() const {
    return m_state->core->backend().kind();
}

bool Desktop::isGuiThread() const {
    return m_state->core->isGuiThread();
}

bool Desktop::invoke(const std::function<void()>& work) {
    return m_state->core->invoke(work);
}

std::uint64_t Desktop::nowMs() const {
    return m_state->core->nowMs();
}

void Desktop::advanceTime(std::uint32_t milliseconds) {
    m_state->core->advanceTime(milliseconds);
}

void Desktop::setResourceFolder(const std::filesystem::path& folder) {
    m_state->folder = folder;
    m_state->core->setResourceFolder(folder);
}

const std::filesystem::path& Desktop::resourceFolder() const {
    return m_state->folder;
}

Backend& Desktop::backend() {
    return m_state->core->backend();
}

namespace core {

void Core::close() {
    if (m_closed)
        return;
    auto destroyAll = [this] {
        for (HWND top : std::vector<HWND>(m_topLevels))
            if (find(top))
                destroyWindowImpl(top);
    };
    if (isGuiThread()) {
        destroyAll();
    } else {
        // From another thread the windows go on the GUI thread, when it still runs a loop; the
        // wait is bounded so a GUI thread that has ended cannot hold the close up.
        auto completion = std::make_shared<Completion>();
        bool wake;
        {
            std::lock_guard lock(m_mutex);
            if (m_loopEnded)
                completion->finish(0);
            QueuedMessage queued;
            queued.kind = QueuedMessage::WORK;
            queued.work = destroyAll;
            queued.completion = completion;
            m_queue.push_back(std::move(queued));
            wake = m_waiting;
        }
        if (wake)
            m_backend->wake();
        std::unique_lock lock(completion->mutex);
        completion->done.wait_for(lock, std::chrono::seconds(2), [&] { return completion->finished; });
    }
    std::deque<QueuedMessage> left;
    {
        std::lock_guard lock(m_mutex);
        m_closed = true;
        left.swap(m_queue);
        m_timers.clear();
        m_live.clear();
        for (auto& box : m_openBoxes)
            box->answered = true;
        for (auto& popup : m_openPopups)
            popup->answered = true;
    }
    for (auto& queued : left)
        if (queued.completion)
            queued.completion->finish(0);
    m_backend->wake();
}

} // namespace core

} // namespace DidaruzuDovodoro::Platform::Windowing
