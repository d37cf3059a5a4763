// The core: the window tree, the GUI-thread queue, dispatch, timers, geometry, focus, painting.
// The public functions are in CoreApi.cpp; menus, message boxes and dialogs in CoreModal.cpp.
#include "Platform/Windowing/CoreState.h"

#include "DidaruzuDovodoro/Logging/Logger.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cwctype>
#include <stdexcept>
#include <typeinfo>

namespace DidaruzuDovodoro::Platform::Windowing {

namespace core {

namespace {
// One value per thread, so a failed call on a worker thread does not overwrite the error the GUI
// thread is about to read. The functions here set it on failure and leave it alone on success, so
// it means something only after a call has reported failure.
thread_local std::uint32_t t_lastError = 0;
// Handles are handed out by counting upwards, so the handle of a destroyed window is not soon
// given to a new one: a stale handle fails the lookup instead of reaching a stranger. Rising
// numbers also let a sort by handle give creation order.
std::atomic<HWND> g_nextHandle{0x10};

// Guards only the pointer below, not the Core it points to. Core::current returns its own
// shared_ptr copy, so a caller keeps its Core alive even if setCurrent replaces it meanwhile.
std::mutex g_currentMutex;
std::shared_ptr<Core> g_current;

// Messages handled in one pumpMessages call at most (a window re-posting to itself forever
// must not hang its caller).
constexpr int PUMP_LIMIT = 100000;

// Sets a WindowImpl's handle (the member is protected; a derived class may name it).
struct HandleAccess : WindowImpl {
    // The expression &HandleAccess::m_hWnd passes the access check because it names the derived
    // class, yet its type is a pointer to a member of WindowImpl, so it can be applied to any
    // WindowImpl. No HandleAccess object is ever made.
    static void set(WindowImpl& window, HWND hwnd) { window.*(&HandleAccess::m_hWnd) = hwnd; }
};
} // namespace

void setError(std::uint32_t error) {
    t_lastError = error;
}

std::uint32_t lastError() {
    return t_lastError;
}

std::string utf8(const std::wstring& text) {
    return OSIL::narrow(text);
}

std::shared_ptr<Core> Core::current() {
    std::lock_guard lock(g_currentMutex);
    return g_current;
}

void Core::setCurrent(std::shared_ptr<Core> core) {
    std::lock_guard lock(g_currentMutex);
    g_current = std::move(core);
}

// The thread that constructs the Core is recorded as the GUI thread. The backend is attached in
// the body, when the members in the initializer list are already set.
Core::Core(const DesktopOptions& options, std::unique_ptr<Backend> backend)
    : m_options(options), m_backend(std::move(backend)), m_guiThread(std::this_thread::get_id()),
      m_resourceFolder(options.resourceFolder) {
    m_backend->attach(*this);
}

Core::~Core() = default;

std::filesystem::path Core::resourceFolder() const {
    // The folder has a mutex of its own, so reading it does not contend with the queue lock. The
    // path is returned by value and stays valid after a later setResourceFolder.
    std::lock_guard lock(m_folderMutex);
    return m_resourceFolder;
}

void Core::setResourceFolder(const std::filesystem::path& folder) {
    std::lock_guard lock(m_folderMutex);
    m_resourceFolder = folder;
}

void Core::log(const std::wstring& line) {
    if (m_options.logger)
        m_options.logger->error(line);
}

// ---------------------------------------------------------------------------------------------
// Clock and timers.
std::uint64_t Core::nowMs() const {
    // With the manual clock, time stands still except when advanceTime moves it. Otherwise the
    // steady clock is used, which does not jump when the system's wall clock is set.
    if (m_options.manualClock)
        return m_manualNow.load();
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now().time_since_epoch())
                                          .count());
}

// Moves the manual clock and queues the timers that fall due. It has to do the queuing itself,
// because processOne looks for due timers only when the real clock is in use. With the real clock
// the call does nothing.
void Core::advanceTime(std::uint32_t ms) {
    if (!m_options.manualClock)
        return;
    bool wake;
    {
        std::lock_guard lock(m_mutex);
        std::uint64_t now = m_manualNow.fetch_add(ms) + ms;
        auto before = m_queue.size();
        postDueTimersLocked(now);
        // The GUI thread is woken only if it is asleep and a timer message was really added; a
        // step that reaches no timer leaves it asleep.
        wake = m_waiting && m_queue.size() != before;
    }
    if (wake)
        m_backend->wake();
}

// The caller holds m_mutex. Due timers are first gathered and moved on to their next due time,
// then their messages are queued in order of the time they fell due.
void Core::postDueTimersLocked(std::uint64_t now) {
    std::vector<std::pair<std::uint64_t, std::pair<HWND, std::uintptr_t>>> due;
    for (auto& [key, timer] : m_timers) {
        if (timer.due > now)
            continue;
        // A timer whose last WM_TIMER is still waiting in the queue gets no second one, so a slow
        // window cannot pile them up. Its due time moves on all the same. dispatch clears the flag
        // when it takes the message.
        if (!timer.queued)
            due.push_back({timer.due, key});
        timer.queued = true;
        // An elapse of 0 counts as 1 ms, which keeps the division below defined and makes sure the
        // due time advances. Example: due 100, period 30, now 175 gives (75 / 30 + 1) * 30 = 90,
        // so the next due time is 190, and the ticks at 130 and 160 are passed over.
        std::uint64_t period = std::max<UINT>(timer.elapse, 1);
        // One WM_TIMER per timer however far time moved; the period keeps its phase.
        timer.due += ((now - timer.due) / period + 1) * period;
    }
    // Pairs compare by due time first, then by handle and timer id, so timers due at the same
    // moment are queued in a fixed order.
    std::sort(due.begin(), due.end());
    for (auto& [when, key] : due) {
        QueuedMessage message;
        message.hwnd = key.first;
        message.message = WM_TIMER;
        message.wParam = key.second;
        message.fromTimer = true;
        m_queue.push_back(std::move(message));
    }
}

std::uintptr_t Core::setTimer(HWND hwnd, std::uintptr_t id, UINT elapse) {
    bool wake;
    {
        std::lock_guard lock(m_mutex);
        if (m_closed || !m_live.count(hwnd)) {
            setError(EBADF);
            return 0;
        }
        // The pair of window and id is the key, so setting the same id again on the same window
        // changes the existing timer, while another window may use the same id independently.
        Timer& timer = m_timers[{hwnd, id}]; // a replaced timer keeps its queued message
        timer.elapse = elapse;
        timer.due = nowMs() + elapse;
        // A sleeping GUI thread chose its timeout from the timers known at that moment. It must
        // wake to take an earlier one into account. With the manual clock no timeout depends on
        // timers, so no wake is needed.
        wake = m_waiting && !m_options.manualClock;
    }
    if (wake)
        m_backend->wake();
    return id;
}

bool Core::killTimer(HWND hwnd, std::uintptr_t id) {
    std::lock_guard lock(m_mutex);
    // A WM_TIMER that is already queued is not removed here; dispatch drops it when it finds no
    // timer for its key.
    return m_timers.erase({hwnd, id}) > 0;
}

// ---------------------------------------------------------------------------------------------
// Queue.
bool Core::alive(HWND hwnd) const {
    // m_live repeats the set of living handles under m_mutex so that threads other than the GUI
    // thread can ask about them. The records in m_windows are read without a lock and belong to
    // the GUI thread. The mapped value tells whether the window is top-level.
    std::lock_guard lock(m_mutex);
    return m_live.count(hwnd) > 0;
}

void Core::wakeGui() {
    m_backend->wake();
}

// Queues a message and returns without waiting for it; true means queued, not handled. A window
// that dies before its turn simply never gets the message, because dispatch looks the handle up
// again.
bool Core::post(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, bool fromTimer) {
    if (hwnd == HWND_BROADCAST)
        return broadcast(message, wParam, lParam);
    bool wake;
    {
        std::lock_guard lock(m_mutex);
        // Once the outermost loop has ended, other threads are refused, since nobody may be left
        // to take their messages. The GUI thread may still post, because it can start pumping
        // again itself.
        if (m_closed || (m_loopEnded && !isGuiThread())) {
            setError(ENXIO);
            return false;
        }
        // Handle 0 passes this check and is queued, but dispatch discards such a message, as there
        // is no window to call.
        if (hwnd != 0 && !m_live.count(hwnd)) {
            setError(EBADF);
            return false;
        }
        QueuedMessage queued;
        queued.hwnd = hwnd;
        queued.message = message;
        queued.wParam = wParam;
        queued.lParam = lParam;
        queued.fromTimer = fromTimer;
        m_queue.push_back(std::move(queued));
        wake = m_waiting;
    }
    if (wake)
        m_backend->wake();
    return true;
}

bool Core::broadcast(UINT message, WPARAM wParam, LPARAM lParam) {
    bool wake;
    {
        std::lock_guard lock(m_mutex);
        if (m_closed) {
            setError(ENXIO);
            return false;
        }
        // Each top-level window gets a queue entry of its own. Sorting by handle gives creation
        // order, independent of how m_live is ordered.
        std::vector<HWND> tops;
        for (auto& [hwnd, top] : m_live)
            if (top)
                tops.push_back(hwnd);
        std::sort(tops.begin(), tops.end());
        for (HWND hwnd : tops) {
            QueuedMessage queued;
            queued.hwnd = hwnd;
            queued.message = message;
            queued.wParam = wParam;
            queued.lParam = lParam;
            m_queue.push_back(std::move(queued));
        }
        wake = m_waiting;
    }
    if (wake)
        m_backend->wake();
    return true;
}

// On the GUI thread the window is called at once, ahead of whatever is queued. From another thread
// the message takes its turn in the queue and the caller blocks until dispatch has finished it, so
// the caller must not hold a lock that the window's procedure needs.
LRESULT Core::send(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (isGuiThread()) {
        if (m_closed)
            return 0;
        if (hwnd == HWND_BROADCAST) {
            // The loop runs over a copy, because a called window may create or destroy top-level
            // windows. A handle that died on the way is harmless: call returns 0 for it. A
            // broadcast has no single result and yields 0.
            for (HWND top : std::vector<HWND>(m_topLevels))
                call(top, message, wParam, lParam);
            return 0;
        }
        if (!find(hwnd)) {
            setError(EBADF);
            return 0;
        }
        return call(hwnd, message, wParam, lParam);
    }
    // Shared between the queue entry and the waiting thread, so it lives until both have let go of
    // it, whichever does so last.
    auto completion = std::make_shared<Completion>();
    bool wake;
    {
        std::lock_guard lock(m_mutex);
        // A send is refused when no loop is there to answer it, as the caller would otherwise wait
        // for a reply that does not come. Sends already queued when the loop ends are released by
        // outermostLoopEnded.
        if (m_closed || m_loopEnded) {
            setError(ENXIO);
            return 0;
        }
        if (hwnd != HWND_BROADCAST && !m_live.count(hwnd)) {
            setError(EBADF);
            return 0;
        }
        QueuedMessage queued;
        queued.kind = QueuedMessage::SEND;
        queued.hwnd = hwnd;
        queued.message = message;
        queued.wParam = wParam;
        queued.lParam = lParam;
        queued.completion = completion;
        m_queue.push_back(std::move(queued));
        wake = m_waiting;
    }
    if (wake)
        m_backend->wake();
    // Gives the procedure's result, or 0 if the window died or the loop ended first. The two cases
    // look alike to the caller, and no error code is set for the second.
    return completion->wait();
}

// Runs work on the GUI thread and returns after it has run; false means it did not run. On the GUI
// thread itself it is a plain call, and an exception leaves it directly.
bool Core::invoke(const std::function<void()>& work) {
    if (m_closed)
        return false;
    if (isGuiThread()) {
        work();
        return true;
    }
    auto completion = std::make_shared<Completion>();
    bool wake;
    {
        std::lock_guard lock(m_mutex);
        if (m_closed || m_loopEnded)
            return false;
        QueuedMessage queued;
        queued.kind = QueuedMessage::WORK;
        // The function object is copied into the queue, but what it captured by reference stays
        // valid, because this thread remains blocked in wait until the work is finished or
        // released.
        queued.work = work;
        queued.completion = completion;
        m_queue.push_back(std::move(queued));
        wake = m_waiting;
    }
    if (wake)
        m_backend->wake();
    // dispatch finishes work with 1 and releaseSendsLocked with 0, which is how a run is told from
    // a release. An exception caught on the GUI thread is thrown again here, on the thread that
    // asked for the work.
    LRESULT ran = completion->wait();
    if (completion->error)
        std::rethrow_exception(completion->error);
    return ran != 0;
}

void Core::postQuit(int code) {
    bool wake;
    {
        std::lock_guard lock(m_mutex);
        QueuedMessage queued;
        // The quit takes its place behind what is already queued, so earlier messages are still
        // handled before a loop sees it. The exit code travels in wParam and is read back in
        // processOne.
        queued.kind = QueuedMessage::QUIT;
        queued.wParam = static_cast<WPARAM>(code);
        m_queue.push_back(std::move(queued));
        wake = m_waiting;
    }
    if (wake)
        m_backend->wake();
}

// The caller holds m_mutex. Threads blocked in send or invoke are let go with result 0 for the
// handles that dead selects. Posted messages stay queued, since nobody waits for them and dispatch
// drops those for dead windows.
void Core::releaseSendsLocked(const std::function<bool(HWND)>& dead) {
    for (auto it = m_queue.begin(); it != m_queue.end();) {
        if ((it->kind == QueuedMessage::SEND || it->kind == QueuedMessage::WORK) && dead(it->hwnd)) {
            it->completion->finish(0);
            it = m_queue.erase(it);
        } else {
            ++it;
        }
    }
}

// Runs on the GUI thread with m_mutex free. For SEND and WORK each path must reach finish, or the
// thread at the other end would stay blocked.
void Core::dispatch(QueuedMessage& queued) {
    switch (queued.kind) {
    case QueuedMessage::WORK:
        try {
            queued.work();
        } catch (...) {
            // The error is stored before finish, because the waiting thread reads it as soon as
            // its wait returns.
            queued.completion->error = std::current_exception();
        }
        queued.completion->finish(1);
        return;
    case QueuedMessage::SEND: {
        // If the window has died since the message was queued, this 0 is what the sender gets.
        LRESULT result = 0;
        if (queued.hwnd == HWND_BROADCAST) {
            for (HWND top : std::vector<HWND>(m_topLevels))
                call(top, queued.message, queued.wParam, queued.lParam);
        } else if (find(queued.hwnd)) {
            result = call(queued.hwnd, queued.message, queued.wParam, queued.lParam);
        }
        queued.completion->finish(result);
        return;
    }
    case QueuedMessage::POST:
        // The lock is held only inside this block, so the window is called without it. A missing
        // entry means the timer was killed after its message had been queued, and the message is
        // dropped.
        if (queued.fromTimer) {
            std::lock_guard lock(m_mutex);
            auto timer = m_timers.find({queued.hwnd, queued.wParam});
            if (timer == m_timers.end())
                return;
            // Cleared before the window is called, so the timer can queue its next message while a
            // long handler runs a nested loop.
            timer->second.queued = false;
        }
        if (queued.hwnd == 0 || !find(queued.hwnd))
            return;
        call(queued.hwnd, queued.message, queued.wParam, queued.lParam);
        return;
    // processOne takes care of a quit itself and does not pass it on to here.
    case QueuedMessage::QUIT:
        return;
    }
}

// Takes at most one entry from the queue. HANDLED means that an entry was consumed, even if
// dispatch dropped it; NOTHING tells the loops that they may paint or sleep.
Core::Step Core::processOne(int& quitCode, bool requeueQuit) {
    QueuedMessage queued;
    {
        std::lock_guard lock(m_mutex);
        if (!m_options.manualClock && !m_timers.empty())
            postDueTimersLocked(nowMs());
        if (m_queue.empty())
            return Step::NOTHING;
        // With requeueQuit the entry stays at the front, so a nested loop can stop on it and the
        // loop around it finds the same quit again. Without it the quit is used up here.
        if (m_queue.front().kind == QueuedMessage::QUIT) {
            quitCode = static_cast<int>(m_queue.front().wParam);
            if (!requeueQuit)
                m_queue.pop_front();
            return Step::QUIT;
        }
        // The entry is moved out and the lock released before dispatch. The window called may
        // post, set timers or destroy windows, which lock m_mutex themselves, and other threads
        // can go on queuing meanwhile.
        queued = std::move(m_queue.front());
        m_queue.pop_front();
    }
    dispatch(queued);
    return Step::HANDLED;
}

void Core::waitIdle() {
    int timeout = -1;
    {
        std::lock_guard lock(m_mutex);
        // Checked under the same lock that sets m_waiting. A thread that queues something either
        // does so before this check, and then there is no sleep, or after it, and then it sees
        // m_waiting and wakes the backend.
        if (!m_queue.empty() || m_closed)
            return;
        if (!m_options.manualClock && !m_timers.empty()) {
            std::uint64_t next = UINT64_MAX;
            for (auto& [key, timer] : m_timers)
                next = std::min(next, timer.due);
            std::uint64_t now = nowMs();
            // A timer due in 250 ms gives 250, one already due gives 0. The cap at 60000 keeps the
            // value within an int; after such a wait the loop comes round and works out the rest
            // anew. The -1 set above is passed when there is no timer to wait for.
            timeout = next <= now ? 0 : static_cast<int>(std::min<std::uint64_t>(next - now, 60000));
        }
        m_waiting = true;
    }
    m_backend->waitForWork(timeout);
    std::lock_guard lock(m_mutex);
    m_waiting = false;
}

void Core::loopRunning() {
    std::lock_guard lock(m_mutex);
    // Lets other threads post and send again after an earlier loop has ended.
    m_loopEnded = false;
}

void Core::outermostLoopEnded() {
    std::lock_guard lock(m_mutex);
    // The flag is set and the waiting senders released under one lock. A send therefore either was
    // queued before and is released here, or comes later and is refused.
    m_loopEnded = true;
    releaseSendsLocked([](HWND) { return true; });
}

// Each round prefers a queued message, then painting, then sleep, so windows are painted only when
// the queue has run empty. Called on another thread it returns 0 without doing anything.
int Core::runLoop() {
    if (!isGuiThread())
        return 0;
    loopRunning();
    ++m_loopDepth;
    int quitCode = 0;
    while (!m_closed) {
        Step step = processOne(quitCode, false);
        // Each nested loop consumes one quit. With two loops running, the first quit takes the
        // depth from 2 to 1 and other threads are still served; the second takes it to 0 and ends
        // that.
        if (step == Step::QUIT) {
            if (--m_loopDepth == 0)
                outermostLoopEnded();
            return quitCode;
        }
        if (step == Step::HANDLED)
            continue;
        if (paintPending())
            continue;
        waitIdle();
    }
    --m_loopDepth;
    return 0;
}

// Works through what is pending without ever sleeping. It returns false on a quit or when the
// layer is closed, which tells the caller to stop its own loop. keepQuit leaves the quit in the
// queue for a loop further out.
bool Core::pump(bool keepQuit) {
    if (!isGuiThread())
        return false;
    // Outside runLoop the queue may still be closed to other threads from an earlier loop, so
    // pumping opens it again.
    if (m_loopDepth == 0)
        loopRunning();
    int quitCode = 0;
    // Rounds that paint count towards the limit as well as messages, so a window that invalidates
    // itself in each paint cannot hold the caller either.
    for (int handled = 0; handled < PUMP_LIMIT && !m_closed; ++handled) {
        Step step = processOne(quitCode, keepQuit);
        if (step == Step::QUIT)
            return false;
        if (step == Step::HANDLED)
            continue;
        if (!paintPending())
            break;
    }
    return !m_closed;
}

// Runs until finished says so, which gives true; a quit or the closing of the layer gives false.
bool Core::modalLoop(const std::function<bool()>& finished) {
    int quitCode = 0;
    auto done = [&] {
        // The predicate is called with m_mutex held, so it can read state that other threads
        // change under that lock.
        std::lock_guard lock(m_mutex);
        return finished();
    };
    while (!m_closed) {
        if (done())
            return true;
        Step step = processOne(quitCode, true);
        if (step == Step::QUIT)
            return false; // WM_QUIT stays queued for the outer loop
        if (step == Step::HANDLED)
            continue;
        if (paintPending())
            continue;
        {
            // Asked once more just before sleeping, as another thread may have supplied the answer
            // since the check at the top of the round.
            std::lock_guard lock(m_mutex);
            if (finished())
                return true;
        }
        waitIdle();
    }
    return false;
}

// ---------------------------------------------------------------------------------------------
// The tree.
WindowRec* Core::find(HWND hwnd) {
    // m_windows owns the record. A procedure may destroy its own window, so code that has called
    // one looks the handle up again before it uses the record.
    auto it = m_windows.find(hwnd);
    if (it == m_windows.end())
        return nullptr;
    return it->second.get();
}

HWND Core::topLevelOf(HWND hwnd) {
    WindowRec* rec = find(hwnd);
    // Only parents of child windows are followed. The owner of a top-level window is not, so an
    // owned dialog is its own top level. A broken chain gives 0.
    while (rec && rec->child)
        rec = find(rec->parent);
    return rec ? rec->handle : 0;
}

std::int32_t Core::nonClientTop(const WindowRec& rec) const {
    // A menu bar takes its height from the top of the window's rectangle, and only a top-level
    // window has one. The sizes and origins below subtract or add it through this function.
    return (!rec.child && rec.menu) ? MENU_BAR_HEIGHT : 0;
}

Size Core::clientSize(const WindowRec& rec) const {
    // Clamped at 0, so a window lower than its menu bar has an empty client area rather than a
    // negative height.
    return {std::max(0, rec.rect.width()), std::max(0, rec.rect.height() - nonClientTop(rec))};
}

Point Core::clientOrigin(HWND hwnd) {
    WindowRec* rec = find(hwnd);
    if (!rec)
        return {};
    // A top-level rectangle is in screen coordinates, a child's in the client area of its parent.
    // With a menu-less window at (100, 50) and a child at (10, 20) the child's origin is (110,
    // 70).
    if (!rec->child)
        return {rec->rect.left, rec->rect.top + nonClientTop(*rec)};
    Point parent = clientOrigin(rec->parent);
    return {parent.x + rec->rect.left, parent.y + rec->rect.top};
}

Rect Core::rectInTopLevel(HWND hwnd) {
    WindowRec* rec = find(hwnd);
    if (!rec)
        return {};
    // Both origins are screen positions, so their difference no longer depends on where the
    // top-level window stands; moving that window leaves the result as it was.
    Point origin = clientOrigin(hwnd);
    Point topOrigin = clientOrigin(topLevelOf(hwnd));
    Size size = clientSize(*rec);
    return {origin.x - topOrigin.x, origin.y - topOrigin.y, origin.x - topOrigin.x + size.cx,
            origin.y - topOrigin.y + size.cy};
}

bool Core::visibleOnScreen(HWND hwnd) {
    WindowRec* rec = find(hwnd);
    if (!rec)
        return false;
    // One hidden or minimized window on the way up is enough to hide everything inside it. The
    // walk ends at the top-level window, so a hidden owner does not count.
    for (; rec; rec = rec->child ? find(rec->parent) : nullptr)
        if (!rec->visible || rec->iconic)
            return false;
    return true;
}

void Core::collectSubtree(HWND hwnd, std::vector<HWND>& out) {
    WindowRec* rec = find(hwnd);
    if (!rec)
        return;
    // A window comes before its children and siblings keep their order. Painting relies on this to
    // draw from back to front, and destruction walks the list backwards to reach the children
    // first.
    out.push_back(hwnd);
    for (HWND child : std::vector<HWND>(rec->children))
        collectSubtree(child, out);
}

void Core::placementChanged(HWND hwnd) {
    std::vector<HWND> all;
    // Descendants are told too, because moving or hiding a parent changes where they are and
    // whether they can be seen although their own records stay the same.
    collectSubtree(hwnd, all);
    for (HWND each : all) {
        WindowRec* rec = find(each);
        if (rec && rec->builtin) {
            // A failure in one control is logged and the others are still placed.
            try {
                rec->builtin->placementChanged(rectInTopLevel(each), visibleOnScreen(each));
            } catch (const std::exception& e) {
                log(L"Window layer: placement of a control failed: " + OSIL::widen(e.what()));
            }
        }
    }
}

// The window is registered before its first message, so its procedure can already use the handle.
// Each message may destroy the window again, hence the repeated lookups; the result is 0 if it did
// not survive its creation.
HWND Core::createWindowImpl(const CreateStruct& create, MessageMap* procedure, bool dialog) {
    bool child = (create.style & WS_CHILD) != 0;
    if (child && !find(create.parent)) {
        setError(EINVAL);
        return 0;
    }
    auto owned = std::make_unique<WindowRec>();
    WindowRec& rec = *owned;
    rec.handle = g_nextHandle.fetch_add(1);
    // The counter may land on the value that means broadcast, which cannot name a window, so that
    // value is skipped.
    if (rec.handle == HWND_BROADCAST)
        rec.handle = g_nextHandle.fetch_add(1);
    rec.child = child;
    // For a child, create.parent is the parent; for a top-level window it names the owner, and a
    // child given there is replaced by its top-level window.
    if (child)
        rec.parent = create.parent;
    else if (create.parent)
        rec.owner = topLevelOf(create.parent);
    rec.className = create.className.empty() ? std::wstring(WINDOW_CLASS) : create.className;
    rec.text = create.text;
    // These two bits follow the visible and iconic flags, which start out unset. show sets the bit
    // and the flag together.
    rec.style = create.style & ~(WS_VISIBLE | WS_MINIMIZE);
    rec.exStyle = create.exStyle;
    rec.id = static_cast<std::int32_t>(create.id);
    rec.enabled = (create.style & WS_DISABLED) == 0;
    rec.dialog = dialog;
    Rect r = create.rect;
    // CW_USEDEFAULT as left: the layer places the window at the origin; right and bottom are
    // then the width and height (CW_USEDEFAULT there too: 640 x 480).
    if (r.left == CW_USEDEFAULT) {
        // Example: left CW_USEDEFAULT, right 300 and bottom CW_USEDEFAULT give {0, 0, 300, 480}.
        std::int32_t w = r.right == CW_USEDEFAULT ? 640 : r.right;
        std::int32_t h = r.bottom == CW_USEDEFAULT ? 480 : r.bottom;
        r = {0, 0, w, h};
    }
    rec.rect = r;
    // A built-in control is kept apart from the procedures: call asks it after them, so a
    // procedure attached to a control can take messages first.
    if (detail::isBuiltinClass(rec.className))
        rec.builtin = detail::makeBuiltinControl(rec.className);
    if (procedure) {
        rec.procs.push_back(procedure);
        // The object learns its handle before WM_CREATE reaches it, so its handler can already use
        // it. A procedure that is no WindowImpl learns the handle only from the messages.
        if (auto* impl = dynamic_cast<WindowImpl*>(procedure))
            HandleAccess::set(*impl, rec.handle);
    }
    HWND hwnd = rec.handle;
    m_windows.emplace(hwnd, std::move(owned));
    {
        std::lock_guard lock(m_mutex);
        // From here on other threads can post to the window. This waits until the record is in
        // m_windows, where dispatch will look for it.
        m_live[hwnd] = !child;
    }
    // The end of the list is the top of the stacking order, so a new child lies above its older
    // siblings.
    if (child)
        find(create.parent)->children.push_back(hwnd);
    else
        m_topLevels.push_back(hwnd);

    if (!child) {
        // The backend hears of the window before WM_CREATE, since the handler may already change
        // the title or the size, and those changes are passed on to the backend.
        WindowRec* top = find(hwnd);
        m_backend->topLevelCreated(hwnd, top->rect, top->text, top->style, top->exStyle);
    }
    // A dialog gets neither WM_CREATE nor the first WM_SIZE here, and further down it is not shown
    // even if its style has WS_VISIBLE.
    if (!dialog) {
        // The procedure sees the rectangle and class name really used, not the placeholders or the
        // empty name the caller may have passed.
        CreateStruct actual = create;
        actual.rect = r;
        actual.className = find(hwnd)->className;
        // The answer -1 refuses the creation. The error is set after the destruction, so that
        // nothing done on the way replaces it.
        if (call(hwnd, WM_CREATE, 0, reinterpret_cast<LPARAM>(&actual)) == -1) {
            destroyWindowImpl(hwnd);
            setError(ECANCELED);
            return 0;
        }
        WindowRec* now = find(hwnd);
        if (!now)
            return 0;
        Size size = clientSize(*now);
        call(hwnd, WM_SIZE, SIZE_RESTORED, makeLParam(size.cx, size.cy));
        if (!find(hwnd))
            return 0;
    }
    if ((create.style & WS_VISIBLE) && !dialog)
        show(hwnd, SW_SHOW);
    else
        placementChanged(hwnd);
    return find(hwnd) ? hwnd : 0;
}

// Owned windows go first, then the subtree gets WM_DESTROY while it is still whole, then the
// handles die, and last come the final messages and the records. The order matters because
// handlers run in between and may look at the tree or call in here again.
bool Core::destroyWindowImpl(HWND hwnd) {
    WindowRec* rec = find(hwnd);
    if (!rec) {
        setError(EBADF);
        return false;
    }
    // A handler that destroys its window again while it is being taken down gets success, and the
    // work is not done twice.
    if (rec->destroying)
        return true;
    // What a visible child covered paints again (while the windows under it are known).
    if (rec->child && rec->visible)
        exposeUnder(hwnd, rec->rect);
    // Owned top-level windows go first.
    if (!rec->child) {
        // A copy, since each destruction changes the list; a window that has already gone with
        // another one is not found and is skipped.
        for (HWND top : std::vector<HWND>(m_topLevels)) {
            WindowRec* other = find(top);
            if (other && other->owner == hwnd)
                destroyWindowImpl(top);
        }
        // Handlers of the owned windows may have destroyed this one too, so the record is fetched
        // again.
        rec = find(hwnd);
        if (!rec)
            return true;
    }
    // Windows a destruction further out is taking down already are left to it.
    std::vector<HWND> all, subtree;
    collectSubtree(hwnd, all);
    // The mark is set on the whole subtree before the first handler runs, so a nested call for one
    // of these windows returns at once.
    for (HWND each : all) {
        WindowRec* r = find(each);
        if (!r->destroying) {
            r->destroying = true;
            subtree.push_back(each);
        }
    }
    // Both are needed after the record has gone, so they are read now.
    bool topLevel = !rec->child;
    HWND owner = rec->owner;
    // The focus is dropped without WM_KILLFOCUS, as its holder is on the way out.
    if (std::find(subtree.begin(), subtree.end(), m_focus) != subtree.end())
        m_focus = 0;
    if (m_foreground == hwnd)
        m_foreground = 0;
    if (topLevel && rec->visible)
        m_backend->topLevelShown(hwnd, SW_HIDE);
    // Parents come before their children here. Records and handles are still valid, so a handler
    // can read its controls' texts or send them messages.
    for (HWND each : subtree)
        if (find(each))
            call(each, WM_DESTROY, 0, 0);
    // The handles die.
    {
        // Handles, timers and blocked senders are dealt with under one lock, so another thread
        // cannot queue a send for a dying window in between and be left waiting.
        std::lock_guard lock(m_mutex);
        for (HWND each : subtree) {
            m_live.erase(each);
            for (auto it = m_timers.begin(); it != m_timers.end();)
                it = it->first.first == each ? m_timers.erase(it) : std::next(it);
        }
        releaseSendsLocked(
            [&](HWND h) { return std::find(subtree.begin(), subtree.end(), h) != subtree.end(); });
    }
    // Only the root of the subtree has to be taken out of its parent's list; the lists further
    // down go with their records.
    if (WindowRec* still = find(hwnd); still && still->child) {
        if (WindowRec* parent = find(still->parent)) {
            auto& siblings = parent->children;
            siblings.erase(std::remove(siblings.begin(), siblings.end(), hwnd), siblings.end());
        }
    }
    if (topLevel)
        m_topLevels.erase(std::remove(m_topLevels.begin(), m_topLevels.end(), hwnd), m_topLevels.end());
    // Checked a second time, because a WM_DESTROY handler may have put the focus back into the
    // subtree.
    if (m_focus && std::find(subtree.begin(), subtree.end(), m_focus) != subtree.end())
        m_focus = 0;
    // Final messages, children first; the records go only after that.
    std::vector<std::unique_ptr<WindowRec>> gone;
    for (auto it = subtree.rbegin(); it != subtree.rend(); ++it) {
        auto found = m_windows.find(*it);
        if (found == m_windows.end())
            continue;
        // The records leave m_windows before the final messages go out, so find no longer knows
        // these handles and a message sent to one from there reaches nobody. gone keeps the
        // records alive meanwhile.
        gone.push_back(std::move(found->second));
        m_windows.erase(found);
    }
    for (auto& dead : gone) {
        // A copy, newest procedure first. It is unaffected if onFinalMessage changes the record's
        // own list.
        auto procs = dead->procs;
        for (auto it = procs.rbegin(); it != procs.rend(); ++it) {
            try {
                (*it)->onFinalMessage(dead->handle);
            } catch (const std::exception& e) {
                log(L"Window layer: onFinalMessage threw: " + OSIL::widen(e.what()));
            } catch (...) {
                log(L"Window layer: onFinalMessage threw");
            }
        }
        if (dead->builtin) {
            try {
                dead->builtin->onFinalMessage(dead->handle);
            } catch (...) {
                log(L"Window layer: a control's onFinalMessage threw");
            }
        }
    }
    // Further up the stack a call may still be using one of these records or its control. They are
    // parked until the outermost call returns, where Depth frees them; with no call running they
    // go at once.
    if (m_callDepth > 0) {
        for (auto& dead : gone)
            m_graveyard.push_back(std::move(dead));
    }
    gone.clear();
    if (topLevel)
        m_backend->topLevelDestroyed(hwnd);
    // An owner that was disabled, as under a modal window, takes input again once the window it
    // owns has gone.
    if (owner) {
        WindowRec* ownerRec = find(owner);
        if (ownerRec && !ownerRec->enabled)
            enable(owner, true);
    }
    return true;
}

// A procedure's exception is logged and the message counts as handled with result 0.
bool Core::callProcedure(MessageMap& procedure, const wchar_t* what, HWND hwnd, UINT message, WPARAM wParam,
                         LPARAM lParam, LRESULT& result) {
    try {
        return procedure.processWindowMessage(hwnd, message, wParam, lParam, result);
    } catch (const std::exception& e) {
        log(std::wstring(L"Window layer: ") + what + L" threw on message " + std::to_wstring(message) +
            L": " + OSIL::widen(e.what()));
    } catch (...) {
        log(std::wstring(L"Window layer: ") + what + L" threw on message " + std::to_wstring(message));
    }
    // The procedure may have written a result before it threw; the caller gets 0 in any case.
    // Returning true ends the chain, so neither later procedures nor the default see the message.
    result = 0;
    return true;
}

// Offers the message to the procedures from the newest to the oldest, then to the built-in
// control, then to defaultProc; the first to handle it ends the walk. With after set, the walk
// starts behind that procedure, which lets it hand a message on to those it covers.
LRESULT Core::call(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, const MessageMap* after) {
    WindowRec* rec = find(hwnd);
    if (!rec)
        return 0;
    // Counts nested calls. Being a destructor, the release runs on each way out of the function,
    // and only the outermost call frees the parked records.
    struct Depth {
        Core& core;
        explicit Depth(Core& c) : core(c) { ++core.m_callDepth; }
        ~Depth() {
            if (--core.m_callDepth == 0 && !core.m_graveyard.empty()) {
                // Moved into a local first, so that freeing the records does not work on a list
                // which their destructors might add to.
                auto buried = std::move(core.m_graveyard);
                core.m_graveyard.clear();
            }
        }
    } depth(*this);
    {
        // The walk uses a copy because a procedure may attach or remove others. For procs {A, B,
        // C} the copy is {C, B, A}, and after = C starts at index 1, which is B.
        std::vector<MessageMap*> procs(rec->procs.rbegin(), rec->procs.rend());
        std::size_t start = 0;
        if (after) {
            auto it = std::find(procs.begin(), procs.end(), after);
            // If after is no longer attached, no procedure is asked and the message goes straight
            // to the control and the default.
            start = it == procs.end() ? procs.size() : static_cast<std::size_t>(it - procs.begin()) + 1;
        }
        for (std::size_t i = start; i < procs.size(); ++i) {
            // A procedure that went away meanwhile (unsubclassed) is skipped.
            WindowRec* now = find(hwnd);
            // An earlier procedure passed the message on but destroyed the window; nothing is left
            // to ask.
            if (!now)
                return 0;
            if (std::find(now->procs.begin(), now->procs.end(), procs[i]) == now->procs.end())
                continue;
            LRESULT result = 0;
            if (callProcedure(*procs[i], L"a window procedure", hwnd, message, wParam, lParam, result))
                return result;
        }
    }
    rec = find(hwnd);
    if (!rec)
        return 0;
    if (rec->builtin) {
        LRESULT result = 0;
        if (callProcedure(*rec->builtin, L"a control", hwnd, message, wParam, lParam, result))
            return result;
        if (!find(hwnd))
            return 0;
    }
    return defaultProc(hwnd, message, wParam, lParam);
}

LRESULT Core::defaultProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    WindowRec* rec = find(hwnd);
    if (!rec)
        return 0;
    switch (message) {
    case WM_CLOSE:
        destroyWindowImpl(hwnd);
        return 0;
    case WM_PAINT: {
        // A window that does not handle WM_PAINT still goes through a begin and end, which draws
        // its background if an erase is pending and marks it as painted.
        PaintStruct paint;
        beginPaint(hwnd, paint);
        endPaint(hwnd);
        return 0;
    }
    case WM_ERASEBKGND:
        // A dialog fills its client area with the brush its WM_CTLCOLORDLG gives, else the
        // button face.
        if (rec->dialog && wParam != 0) {
            // The question goes through the dialog's own procedures, which may destroy it, so the
            // record is looked up again before the size is taken. A brush of 0 means that nobody
            // chose one.
            auto brush = static_cast<HBRUSH>(call(hwnd, WM_CTLCOLORDLG, wParam, static_cast<LPARAM>(hwnd)));
            if (WindowRec* now = find(hwnd)) {
                const Size size = clientSize(*now);
                reinterpret_cast<DeviceContext*>(wParam)->fillRect(
                    {0, 0, size.cx, size.cy}, brush != 0 ? brush : getSysColorBrush(COLOR_BTNFACE));
            }
        }
        return 1;
    case WM_SETTEXT:
        setText(hwnd,
                lParam ? std::wstring_view(reinterpret_cast<const wchar_t*>(lParam)) : std::wstring_view());
        return 1;
    case WM_GETTEXT: {
        // wParam is the room in the buffer including the closing zero. "Hello" with room for 4
        // copies "Hel" and returns 3. Room of 0 is turned away first, as wParam - 1 would wrap
        // round to a huge number.
        auto* buffer = reinterpret_cast<wchar_t*>(lParam);
        if (!buffer || wParam == 0)
            return 0;
        std::size_t n = std::min<std::size_t>(rec->text.size(), wParam - 1);
        std::copy_n(rec->text.data(), n, buffer);
        buffer[n] = 0;
        return static_cast<LRESULT>(n);
    }
    case WM_SETFONT:
        rec->font = static_cast<HFONT>(wParam);
        if (lParam)
            invalidate(hwnd, nullptr, true);
        return 0;
    case WM_GETFONT:
        return static_cast<LRESULT>(rec->font);
    case WM_SETFOCUS:
        // A dialog passes the focus on: to the control that had it last, else its first tab stop.
        if (rec->dialog) {
            // A remembered control may have been hidden, disabled or destroyed since, so it is
            // tested before it gets the focus.
            const auto usable = [this](HWND control) {
                const WindowRec* c = find(control);
                return c && c->visible && c->enabled;
            };
            // Confirms that the remembered control still lies somewhere below this dialog, at any
            // depth.
            const auto inside = [this, hwnd](HWND control) {
                for (const WindowRec* c = find(control); c && c->child; c = find(c->parent))
                    if (c->parent == hwnd)
                        return true;
                return false;
            };
            HWND target = 0;
            if (usable(rec->focusControl) && inside(rec->focusControl))
                target = rec->focusControl;
            // The search covers the dialog's direct children in their order and takes the first
            // visible, enabled one with WS_TABSTOP.
            for (std::size_t i = 0; !target && i < rec->children.size(); ++i) {
                const HWND control = rec->children[i];
                if (usable(control) && (find(control)->style & WS_TABSTOP))
                    target = control;
            }
            // This is a nested focus change: the dialog gets WM_KILLFOCUS in its turn. If there is
            // no target, the dialog itself keeps the focus.
            if (target)
                setFocus(target);
        }
        return 0;
    default:
        return 0;
    }
}

void Core::setText(HWND hwnd, std::wstring_view text) {
    WindowRec* rec = find(hwnd);
    if (!rec)
        return;
    // Written straight into the record without sending WM_SETTEXT. The default handling of that
    // message ends up here, so sending it would go round in circles.
    rec->text = std::wstring(text);
    if (!rec->child)
        m_backend->topLevelTitle(hwnd, rec->text);
    invalidate(hwnd, nullptr, true);
}

// ---------------------------------------------------------------------------------------------
// Geometry and state.
bool Core::setGeometry(HWND hwnd, const Rect& rect, bool move, bool size, WPARAM sizeType, bool repaint) {
    WindowRec* rec = find(hwnd);
    if (!rec) {
        setError(EBADF);
        return false;
    }
    // A move uses only the left and top of rect, a size only its width and height. Moving {10, 10,
    // 110, 60} to left 30, top 10 gives {30, 10, 130, 60}; the size is kept.
    Rect next = rec->rect;
    if (move)
        next = next.offset(rect.left - next.left, rect.top - next.top);
    if (size) {
        next.right = next.left + std::max(0, rect.width());
        next.bottom = next.top + std::max(0, rect.height());
    }
    bool moved = next.left != rec->rect.left || next.top != rec->rect.top;
    bool resized = next.width() != rec->rect.width() || next.height() != rec->rect.height();
    const Rect before = rec->rect;
    // The new rectangle is stored before any message goes out, so the handlers already see it.
    rec->rect = next;
    if (!rec->child && (moved || resized))
        m_backend->topLevelMoved(hwnd, next);
    // A state such as maximized is reported even if the size did not change; a plain resize to the
    // same size sends nothing.
    if (resized || (size && sizeType != SIZE_RESTORED)) {
        Size client = clientSize(*rec);
        call(hwnd, WM_SIZE, sizeType, makeLParam(client.cx, client.cy));
    }
    // The WM_SIZE handler may have destroyed or moved the window, so the position is read afresh.
    if (moved && find(hwnd)) {
        WindowRec* now = find(hwnd);
        Point origin{now->rect.left, now->rect.top + nonClientTop(*now)};
        call(hwnd, WM_MOVE, 0, makeLParam(origin.x, origin.y));
    }
    // The new geometry had been applied before a handler destroyed the window, so this counts as
    // success.
    if (!find(hwnd))
        return true;
    if (repaint && (moved || resized)) {
        invalidate(hwnd, nullptr, true);
        const WindowRec* now = find(hwnd);
        // What has to be painted beneath covers the old and the new place. From {0, 0, 50, 50} to
        // {40, 0, 90, 50} the area is {0, 0, 90, 50}.
        if (now->child && now->visible)
            exposeUnder(hwnd,
                        {std::min(before.left, now->rect.left), std::min(before.top, now->rect.top),
                         std::max(before.right, now->rect.right), std::max(before.bottom, now->rect.bottom)});
        else if (now->child)
            invalidate(now->parent, nullptr, true);
    }
    placementChanged(hwnd);
    return true;
}

// Returns whether the window was visible before, not whether the call worked; an unknown handle
// also gives false, with the error set.
bool Core::show(HWND hwnd, int command) {
    WindowRec* rec = find(hwnd);
    if (!rec) {
        setError(EBADF);
        return false;
    }
    bool wasVisible = rec->visible;
    bool wasIconic = rec->iconic;
    bool visible = command != SW_HIDE;
    if (visible != wasVisible) {
        // Flag and style bit change before WM_SHOWWINDOW, so a handler that asks finds the new
        // state.
        rec->visible = visible;
        if (visible)
            rec->style |= WS_VISIBLE;
        else
            rec->style &= ~WS_VISIBLE;
        call(hwnd, WM_SHOWWINDOW, visible ? 1 : 0, 0);
        rec = find(hwnd);
        if (!rec)
            return wasVisible;
    }
    if (command == SW_MINIMIZE || command == SW_SHOWMINIMIZED) {
        // A minimized window keeps its visible flag; visibleOnScreen is what treats it as unseen.
        // Its rectangle stays as it was, so restoring can report the old size.
        if (!rec->iconic) {
            rec->iconic = true;
            rec->style |= WS_MINIMIZE;
            call(hwnd, WM_SIZE, SIZE_MINIMIZED, 0);
        }
    } else if (command == SW_RESTORE || command == SW_SHOWNORMAL || command == SW_MAXIMIZE) {
        if (rec->iconic) {
            rec->iconic = false;
            rec->style &= ~WS_MINIMIZE;
            Size client = clientSize(*rec);
            call(hwnd, WM_SIZE, command == SW_MAXIMIZE ? SIZE_MAXIMIZED : SIZE_RESTORED,
                 makeLParam(client.cx, client.cy));
        }
    }
    rec = find(hwnd);
    if (!rec)
        return wasVisible;
    // A repeated SW_SHOW that changes nothing is kept from the backend. Other commands are passed
    // on even without a change here, as they may mean more to a screen than these flags record.
    if (!rec->child && (visible != wasVisible || rec->iconic != wasIconic || command != SW_SHOW))
        m_backend->topLevelShown(hwnd, command);
    if (visible && !wasVisible) {
        // The contents become visible together with the window, so they are marked along with it.
        std::vector<HWND> all;
        collectSubtree(hwnd, all);
        for (HWND each : all)
            invalidate(each, nullptr, true);
    }
    if (visible != wasVisible && rec->child)
        exposeUnder(hwnd, rec->rect);
    if (!visible && m_focus) {
        // Walks up from the window with the focus. If the hidden window is on that path, the focus
        // would sit where it cannot be seen, so it is taken away.
        for (HWND f = m_focus; f; f = find(f) && find(f)->child ? find(f)->parent : 0) {
            if (f == hwnd) {
                setFocus(0);
                break;
            }
        }
    }
    // A top-level window shown or restored by an activating command comes to the front, as on a
    // screen.
    if (!rec->child && visible && (!wasVisible || wasIconic) &&
        (command == SW_SHOWNORMAL || command == SW_SHOW || command == SW_RESTORE || command == SW_MAXIMIZE))
        setForeground(hwnd);
    placementChanged(hwnd);
    return wasVisible;
}

// Returns whether the window was disabled before. If the state is already the wanted one, no
// message is sent and nothing is repainted.
bool Core::enable(HWND hwnd, bool enable) {
    WindowRec* rec = find(hwnd);
    if (!rec) {
        setError(EBADF);
        return false;
    }
    bool wasDisabled = !rec->enabled;
    if (rec->enabled != enable) {
        rec->enabled = enable;
        if (enable)
            rec->style &= ~WS_DISABLED;
        else
            rec->style |= WS_DISABLED;
        if (!enable && m_focus == hwnd)
            setFocus(0);
        call(hwnd, WM_ENABLE, enable ? 1 : 0, 0);
        invalidate(hwnd, nullptr, true);
    }
    return wasDisabled;
}

HWND Core::setFocus(HWND hwnd) {
    if (hwnd && !find(hwnd)) {
        setError(EBADF);
        return 0;
    }
    HWND old = m_focus;
    // Setting the focus to where it already is sends no messages.
    if (old == hwnd)
        return old;
    // Stored before the messages, so a handler that asks sees the new holder and may itself move
    // the focus on.
    m_focus = hwnd;
    // The nearest dialog around a control remembers it, to give it the focus back.
    for (WindowRec* rec = hwnd ? find(hwnd) : nullptr; rec && rec->child;) {
        WindowRec* parent = find(rec->parent);
        if (parent && parent->dialog) {
            parent->focusControl = hwnd;
            break;
        }
        rec = parent;
    }
    if (old && find(old))
        call(old, WM_KILLFOCUS, hwnd, 0);
    // The WM_KILLFOCUS handler may have destroyed the window or moved the focus elsewhere; then
    // this window must not be told that it has it.
    if (hwnd && find(hwnd) && m_focus == hwnd)
        call(hwnd, WM_SETFOCUS, old, 0);
    return old;
}

bool Core::setForeground(HWND hwnd) {
    // A child handle is accepted and stands for its top-level window.
    HWND top = topLevelOf(hwnd);
    if (!top) {
        setError(EBADF);
        return false;
    }
    HWND old = m_foreground;
    if (old == top)
        return true;
    // Recorded before the backend is told. If the backend reports the activation back through
    // topLevelActivated, that call finds the window already in front and stops there.
    m_foreground = top;
    m_backend->topLevelForeground(top);
    if (old && find(old))
        call(old, WM_ACTIVATE, makeWParam(WA_INACTIVE, 0), static_cast<LPARAM>(top));
    if (find(top))
        call(top, WM_ACTIVATE, makeWParam(WA_ACTIVE, 0), static_cast<LPARAM>(old));
    // The focus may not stay in a window that is no longer in front. It is cleared rather than
    // moved; key events then go to the foreground window.
    if (m_focus && topLevelOf(m_focus) != top)
        setFocus(0);
    return true;
}

// ---------------------------------------------------------------------------------------------
// Painting.
bool Core::invalidate(HWND hwnd, const Rect* rect, bool erase) {
    WindowRec* rec = find(hwnd);
    if (!rec) {
        setError(EBADF);
        return false;
    }
    Size size = clientSize(*rec);
    Rect whole{0, 0, size.cx, size.cy};
    Rect add = rect ? *rect : whole;
    // Successive areas grow into one bounding box: {0, 0, 10, 10} and {50, 50, 60, 60} become {0,
    // 0, 60, 60}.
    if (rec->invalid) {
        rec->invalidRect = {
            std::min(rec->invalidRect.left, add.left), std::min(rec->invalidRect.top, add.top),
            std::max(rec->invalidRect.right, add.right), std::max(rec->invalidRect.bottom, add.bottom)};
    } else {
        rec->invalidRect = add;
    }
    rec->invalid = true;
    // Once asked for, the erase stays pending until a paint, even if later calls do not ask for
    // it.
    rec->erase = rec->erase || erase;
    // The headless backend needs no notice, since paintPending looks for the flags on its own.
    // Other backends are asked to redraw the whole top-level window.
    if (m_backend->kind() != BackendKind::HEADLESS) {
        if (HWND top = topLevelOf(hwnd))
            m_backend->invalidate(top);
    }
    return true;
}

// Gives the part of the client area that may be drawn on, in the window's own coordinates. It
// starts with the full area and takes away children, what lies outside each ancestor, and covering
// siblings.
detail::Region Core::visibleRegion(HWND hwnd) {
    WindowRec* rec = find(hwnd);
    if (!rec)
        return {};
    const auto shows = [](const WindowRec* w) { return w && w->visible && !w->iconic; };
    const Size size = clientSize(*rec);
    detail::Region region{{0, 0, size.cx, size.cy}};
    if (rec->style & WS_CLIPCHILDREN)
        for (HWND child : rec->children)
            if (const WindowRec* c = find(child); shows(c))
                region = detail::subtractFromRegion(region, c->rect);
    // Up the tree; `origin` is the parent's client origin in this window's coordinates.
    const Point self = clientOrigin(hwnd);
    for (const WindowRec* cur = rec; cur->child;) {
        const WindowRec* parent = find(cur->parent);
        if (!parent)
            break;
        const Point at = clientOrigin(parent->handle);
        // With this window's origin at (130, 90) and the parent's at (100, 50) the result is (-30,
        // -40), so a parent area of 200 x 100 becomes {-30, -40, 170, 60} here.
        const Point origin{at.x - self.x, at.y - self.y};
        const Size within = clientSize(*parent);
        region = detail::intersectRegion(region, Rect{0, 0, within.cx, within.cy}.offset(origin.x, origin.y));
        // The style is read from each window on the way up, so an ancestor with this style also
        // keeps the drawing of its descendants off the siblings above it.
        if (cur->style & WS_CLIPSIBLINGS) {
            // Later siblings lie above.
            auto it = std::find(parent->children.begin(), parent->children.end(), cur->handle);
            // If the window is not in the list, the iterator is already at the end and must not be
            // stepped further.
            for (it = it == parent->children.end() ? it : std::next(it); it != parent->children.end(); ++it)
                if (const WindowRec* sibling = find(*it); shows(sibling))
                    region = detail::subtractFromRegion(region, sibling->rect.offset(origin.x, origin.y));
        }
        cur = parent;
    }
    return region;
}

void Core::exposeUnder(HWND hwnd, const Rect& area) {
    const WindowRec* rec = find(hwnd);
    if (!rec || !rec->child || !find(rec->parent))
        return;
    const HWND parent = rec->parent;
    std::vector<HWND> under;
    // Children listed before this one lie beneath it, so the search stops at the window itself.
    // area is in the parent's client coordinates, like the sibling rectangles.
    for (HWND sibling : find(parent)->children) {
        if (sibling == hwnd)
            break;
        const WindowRec* s = find(sibling);
        if (s && s->visible && !detail::intersectRects(s->rect, area).isEmpty())
            collectSubtree(sibling, under);
    }
    // The parent is marked whole, and the overlapped siblings with their contents, so that they
    // are drawn again over its fresh background.
    invalidate(parent, nullptr, true);
    for (HWND each : under)
        invalidate(each, nullptr, true);
}

DeviceContext* Core::beginPaint(HWND hwnd, PaintStruct& paint) {
    WindowRec* rec = find(hwnd);
    if (!rec) {
        setError(EBADF);
        return nullptr;
    }
    Size size = clientSize(*rec);
    // A paint without a pending area, for instance one called directly, covers the whole client
    // area.
    paint.paint = rec->invalid ? rec->invalidRect : Rect{0, 0, size.cx, size.cy};
    paint.erase = rec->erase;
    rec->invalid = false;
    rec->erase = false;
    ClippingContext* dc;
    // paintTopLevel lends a context while it draws on a screen. Otherwise a recording one is made,
    // which the record owns until endPaint; the pointer returned must not be used after that.
    if (rec->externalContext) {
        dc = rec->externalContext;
    } else {
        auto recording = std::make_unique<detail::RecordingContext>(m_backend->textMetrics());
        dc = recording.get();
        rec->paintContext = std::move(recording);
    }
    // Clipping comes before the erase, so that the background too stays within the visible part.
    dc->clipTo(visibleRegion(hwnd));
    if (paint.erase)
        call(hwnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
    return dc;
}

void Core::endPaint(HWND hwnd) {
    WindowRec* rec = find(hwnd);
    if (!rec)
        return;
    // With a lent context paintContext is null, the cast gives null, and lastPaint is left for
    // paintTopLevel to fill in.
    if (auto* recording = dynamic_cast<detail::RecordingContext*>(rec->paintContext.get()))
        rec->lastPaint = recording->operations();
    rec->paintContext.reset();
}

void Core::paintWindow(HWND hwnd) {
    call(hwnd, WM_PAINT, 0, 0);
    // Cleared here as well, because a procedure may handle WM_PAINT without calling beginPaint.
    // The window would otherwise stay pending and the loops would paint it again and again instead
    // of sleeping.
    if (WindowRec* rec = find(hwnd)) {
        rec->invalid = false;
        rec->erase = false;
    }
}

bool Core::paintPending() {
    // The depth check keeps a paint handler that pumps messages from starting a second paint pass
    // inside the first.
    if (m_backend->kind() != BackendKind::HEADLESS || m_paintDepth > 0)
        return false;
    ++m_paintDepth;
    bool painted = false;
    // The order is fixed before the first paint, as handlers may change the tree; each window is
    // then looked up and tested again at its turn.
    std::vector<HWND> order;
    for (HWND top : m_topLevels)
        collectSubtree(top, order);
    for (HWND hwnd : order) {
        WindowRec* rec = find(hwnd);
        if (!rec || !rec->invalid)
            continue;
        // A hidden window stays marked and is painted once it can be seen.
        if (!visibleOnScreen(hwnd))
            continue;
        paintWindow(hwnd);
        painted = true;
    }
    --m_paintDepth;
    return painted;
}

// A backend's context, translated to one window's client area. What is drawn is also recorded in
// the window's own coordinates, as the headless backend records it, so that the window's last
// paint on a screen can be read back (driver::lastPaint, dumpTree) as well as seen.
namespace {
class TranslatedContext final : public ClippingContext {
public:
    TranslatedContext(ClippingContext& target, Point offset, TextMetrics& metrics)
        : m_target(target), m_dx(offset.x), m_dy(offset.y), m_record(metrics) {}
    void clipTo(const detail::Region& region) override {
        m_record.clipTo(region);
        detail::Region moved;
        for (const Rect& part : region)
            moved.push_back(part.offset(m_dx, m_dy));
        m_target.clipTo(moved);
    }
    void unclip() override {
        m_record.unclip();
        m_target.unclip();
    }
    HFONT selectFont(HFONT font) override {
        m_record.selectFont(font);
        // The previous font returned is the target's, and currentFont also answers from the
        // target; the recorder's return value is not used.
        return m_target.selectFont(font);
    }
    HFONT currentFont() const override { return m_target.currentFont(); }
    void fillRect(const Rect& rect, HBRUSH brush) override {
        // With an offset of (20, 30) a fill of {0, 0, 10, 10} is recorded as it stands and reaches
        // the target as {20, 30, 30, 40}.
        m_record.fillRect(rect, brush);
        m_target.fillRect(rect.offset(m_dx, m_dy), brush);
    }
    void drawEdge(const Rect& rect, UINT edge, UINT flags) override {
        m_record.drawEdge(rect, edge, flags);
        m_target.drawEdge(rect.offset(m_dx, m_dy), edge, flags);
    }
    void drawBitmap(HBITMAP bitmap, std::int32_t x, std::int32_t y) override {
        m_record.drawBitmap(bitmap, x, y);
        m_target.drawBitmap(bitmap, x + m_dx, y + m_dy);
    }
    void drawImage(HIMAGELIST list, int index, std::int32_t x, std::int32_t y, UINT style) override {
        m_record.drawImage(list, index, x, y, style);
        m_target.drawImage(list, index, x + m_dx, y + m_dy, style);
    }
    void setTextColor(COLORREF colour) override {
        m_record.setTextColor(colour);
        m_target.setTextColor(colour);
    }
    void textOut(std::int32_t x, std::int32_t y, std::wstring_view text) override {
        m_record.textOut(x, y, text);
        m_target.textOut(x + m_dx, y + m_dy, text);
    }
    const Json::Value& operations() const { return m_record.operations(); }

private:
    ClippingContext& m_target;
    std::int32_t m_dx;
    std::int32_t m_dy;
    detail::RecordingContext m_record;
};
} // namespace

// Draws the window and its visible contents from back to front into the backend's context, parents
// before their children.
void Core::paintTopLevel(HWND topLevel, ClippingContext& dc) {
    if (!find(topLevel) || !visibleOnScreen(topLevel))
        return;
    std::vector<HWND> order;
    collectSubtree(topLevel, order);
    Point topOrigin = clientOrigin(topLevel);
    for (HWND hwnd : order) {
        if (!find(hwnd) || !visibleOnScreen(hwnd))
            continue;
        Point origin = clientOrigin(hwnd);
        // The offset is relative to the top-level client origin, so the top-level window itself is
        // drawn at (0, 0) and its menu bar lies outside.
        TranslatedContext translated(dc, {origin.x - topOrigin.x, origin.y - topOrigin.y},
                                     m_backend->textMetrics());
        // The screen is drawn anew: every window with its background.
        find(hwnd)->externalContext = &translated;
        find(hwnd)->invalid = true;
        find(hwnd)->erase = true;
        paintWindow(hwnd);
        // All windows share the backend's context, so this window's clip has to go before the next
        // one is drawn.
        translated.unclip();
        if (WindowRec* rec = find(hwnd)) {
            // The context is a local of this round and must not stay reachable from the record
            // afterwards.
            rec->externalContext = nullptr;
            rec->lastPaint = translated.operations();
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Input from a backend.
HWND Core::hitTest(HWND topLevel, Point clientPoint, Point& local) {
    // Goes down from the top-level window to the deepest visible child under the point. local
    // becomes the point in that window's own client coordinates.
    WindowRec* rec = find(topLevel);
    if (!rec)
        return 0;
    HWND current = topLevel;
    Point p = clientPoint;
    for (;;) {
        WindowRec* cur = find(current);
        HWND hit = 0;
        // Later siblings lie on top.
        for (auto it = cur->children.rbegin(); it != cur->children.rend(); ++it) {
            WindowRec* child = find(*it);
            // Disabled children are found as well; mouseButton then drops the click instead of
            // letting it fall through to what lies behind.
            if (child && child->visible && child->rect.contains(p)) {
                hit = *it;
                break;
            }
        }
        if (!hit)
            break;
        WindowRec* child = find(hit);
        // A point (50, 40) in the parent, over a child placed at (30, 20), becomes (20, 20) in the
        // child.
        p = {p.x - child->rect.left, p.y - child->rect.top};
        current = hit;
    }
    local = p;
    return current;
}

void Core::mouseButton(HWND topLevel, Point clientPoint, bool down) {
    Point local;
    HWND target = hitTest(topLevel, clientPoint, local);
    if (!target)
        return;
    // One disabled window between the target and the top level is enough to swallow the click,
    // which is how a disabled dialog blocks its controls.
    for (HWND h = target; h; h = find(h)->child ? find(h)->parent : 0)
        if (!find(h)->enabled)
            return;
    call(target, down ? WM_LBUTTONDOWN : WM_LBUTTONUP, down ? 1 : 0, makeLParam(local.x, local.y));
    // A built-in control gets its click on release, after WM_LBUTTONUP. The record is looked up
    // again because that message may have destroyed the window.
    if (!down) {
        if (WindowRec* rec = find(target); rec && rec->builtin)
            rec->builtin->clickAt(target, local);
    }
}

void Core::keyEvent(WPARAM virtualKey, bool down, bool repeat) {
    HWND target = m_focus ? m_focus : m_foreground;
    if (!target || !find(target))
        return;
    // The low bits carry a repeat count of 1. A first press is just that; a held key adds
    // KEY_WAS_DOWN, and a release adds both that and bit 31.
    LPARAM lParam = 1;
    if (repeat || !down)
        lParam |= KEY_WAS_DOWN;
    if (!down)
        lParam |= LPARAM{1} << 31;
    call(target, down ? WM_KEYDOWN : WM_KEYUP, virtualKey, lParam);
}

void Core::topLevelResized(HWND topLevel, Size client, WPARAM sizeType) {
    WindowRec* rec = find(topLevel);
    if (!rec)
        return;
    // Only the flag and style change; the rectangle keeps the size from before.
    if (sizeType == SIZE_MINIMIZED) {
        if (!rec->iconic) {
            rec->iconic = true;
            rec->style |= WS_MINIMIZE;
            call(topLevel, WM_SIZE, SIZE_MINIMIZED, 0);
        }
        return;
    }
    if (rec->iconic) {
        rec->iconic = false;
        rec->style &= ~WS_MINIMIZE;
    }
    // The backend reports the client size, while the record holds the size with the menu bar, so
    // its height is added. For a client height of 600, clientSize then gives 600 back.
    Rect next{rec->rect.left, rec->rect.top, rec->rect.left + client.cx,
              rec->rect.top + client.cy + nonClientTop(*rec)};
    setGeometry(topLevel, next, false, true, sizeType, true);
}

void Core::topLevelActivated(HWND topLevel, bool active) {
    if (!find(topLevel))
        return;
    if (active) {
        setForeground(topLevel);
    } else if (m_foreground == topLevel) {
        // A late notice about a window that is no longer in front is ignored by the test above.
        // The focus is kept, so it is still there when the window comes back.
        m_foreground = 0;
        call(topLevel, WM_ACTIVATE, makeWParam(WA_INACTIVE, 0), 0);
    }
}

void Core::closeRequested(HWND topLevel) {
    // The window may handle WM_CLOSE and stay open; defaultProc destroys it.
    if (find(topLevel))
        call(topLevel, WM_CLOSE, 0, 0);
}

void Core::menuItemChosen(HWND topLevel, std::uintptr_t commandId) {
    // Posted, not called, so the command runs from the message loop and not inside the backend's
    // notification.
    post(topLevel, WM_COMMAND, makeWParam(static_cast<std::uint16_t>(commandId), 0), 0);
}

void Core::messageBoxAnswered(int answer) {
    answerMessageBox(answer);
}

void Core::popupMenuChosen(std::uintptr_t commandId) {
    choosePopup(commandId);
}

} // namespace core

} // namespace DidaruzuDovodoro::Platform::Windowing
