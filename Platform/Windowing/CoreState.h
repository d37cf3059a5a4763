// The core's state, shared by Core.cpp, Desktop.cpp and Driver.cpp: the window tree (touched on
// the GUI thread only), the queue, timers and modal state (behind one mutex, reachable from any
// thread), and the core's side of the backend.
#pragma once

#include "Platform/Windowing/Backend.h"
#include "Platform/Windowing/Desktop.h"
#include "Platform/Windowing/Internal.h"

#include <json/value.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace DidaruzuDovodoro::Platform::Windowing::core {

// Height of the menu bar row above a top-level window's client area (headless geometry: no
// border, no caption).
inline constexpr std::int32_t MENU_BAR_HEIGHT = 20;
// The headless screen (centring of DS_CENTER dialogs without an owner).
inline constexpr std::int32_t SCREEN_WIDTH = 1024;
inline constexpr std::int32_t SCREEN_HEIGHT = 768;
inline constexpr const wchar_t* DIALOG_CLASS = L"#32770";
inline constexpr const wchar_t* WINDOW_CLASS = L"BrontheimWindow";

void setError(std::uint32_t error);
std::uint32_t lastError();

struct WindowRec {
    HWND handle = 0;
    HWND parent = 0; // children only
    HWND owner = 0;  // top-level windows only
    bool child = false;
    std::vector<HWND> children;
    std::wstring className;
    std::wstring text;
    std::uint32_t style = 0;
    std::uint32_t exStyle = 0;
    std::int32_t id = 0;
    Rect rect; // in the parent's client coordinates (screen for a top-level window)
    bool visible = false;
    bool enabled = true;
    bool iconic = false;
    bool dialog = false;
    HWND focusControl = 0; // a dialog's control that had the focus last
    bool destroying = false;
    // Front-most last.
    std::vector<MessageMap*> procs;
    std::unique_ptr<detail::BuiltinControl> builtin;
    HMENU menu = 0;
    HFONT font = 0;
    bool invalid = false;
    bool erase = false;
    Rect invalidRect;
    std::unique_ptr<DeviceContext> paintContext;
    ClippingContext* externalContext = nullptr; // a backend's context while painting its top-level
    Json::Value lastPaint{Json::arrayValue};
};

// One completion for a cross-thread send or invoke.
struct Completion {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    LRESULT result = 0;
    std::exception_ptr error;
    void finish(LRESULT value) {
        {
            std::lock_guard lock(mutex);
            if (finished)
                return;
            finished = true;
            result = value;
        }
        done.notify_all();
    }
    LRESULT wait() {
        std::unique_lock lock(mutex);
        done.wait(lock, [this] { return finished; });
        return result;
    }
};

struct QueuedMessage {
    enum Kind { POST, SEND, WORK, QUIT } kind = POST;
    HWND hwnd = 0;
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    bool fromTimer = false;
    std::shared_ptr<Completion> completion;
    std::function<void()> work;
};

struct Timer {
    UINT elapse = 0;
    std::uint64_t due = 0;
    bool queued = false; // its WM_TIMER waits in the queue: no second one until it is handled
};

struct OpenMessageBox {
    HWND owner = 0;
    std::wstring text;
    std::wstring caption;
    UINT type = 0;
    bool answered = false;
    int answer = 0;
};

struct OpenPopupMenu {
    HMENU menu = 0;
    HWND owner = 0;
    bool answered = false;
    std::uintptr_t choice = 0;
};

class Core final : public BackendEvents {
public:
    Core(const DesktopOptions& options, std::unique_ptr<Backend> backend);
    ~Core() override;

    // The open desktop's core (null when none is open).
    static std::shared_ptr<Core> current();
    static void setCurrent(std::shared_ptr<Core> core);

    bool isGuiThread() const { return std::this_thread::get_id() == m_guiThread; }
    bool closed() const { return m_closed.load(); }
    Backend& backend() { return *m_backend; }
    const DesktopOptions& options() const { return m_options; }
    std::filesystem::path resourceFolder() const;
    void setResourceFolder(const std::filesystem::path& folder);

    // Runs `work` on the GUI thread and waits (at once when called there).
    bool invoke(const std::function<void()>& work);
    // Destroys every window and refuses calls from now on; releases blocked senders.
    void close();

    // Clock.
    std::uint64_t nowMs() const;
    void advanceTime(std::uint32_t ms);

    // Queue.
    bool post(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, bool fromTimer = false);
    bool broadcast(UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT send(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    void postQuit(int code);
    int runLoop();
    // `keepQuit`: a WM_QUIT met stays queued for the loop that waits for it (the driver's pumps).
    bool pump(bool keepQuit = false);
    // A nested loop until `finished` holds (read under the queue lock); false when WM_QUIT or
    // the closing desktop ended it.
    bool modalLoop(const std::function<bool()>& finished);
    void wakeGui();

    // Timers.
    std::uintptr_t setTimer(HWND hwnd, std::uintptr_t id, UINT elapse);
    bool killTimer(HWND hwnd, std::uintptr_t id);

    // Liveness, from any thread.
    bool alive(HWND hwnd) const;

    // Tree (GUI thread).
    WindowRec* find(HWND hwnd);
    HWND createWindowImpl(const CreateStruct& create, MessageMap* procedure, bool dialog);
    bool destroyWindowImpl(HWND hwnd);
    // The window's procedures front-most first (after `after` when given), then its control's
    // own procedure, then the default one.
    LRESULT call(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, const MessageMap* after = nullptr);
    LRESULT defaultProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    HWND topLevelOf(HWND hwnd);
    std::vector<HWND> topLevels() const { return m_topLevels; }
    Point clientOrigin(HWND hwnd); // in screen coordinates
    Size clientSize(const WindowRec& rec) const;
    std::int32_t nonClientTop(const WindowRec& rec) const;
    Rect rectInTopLevel(HWND hwnd);
    bool visibleOnScreen(HWND hwnd);
    void placementChanged(HWND hwnd);
    bool setGeometry(HWND hwnd, const Rect& rect, bool move, bool size, WPARAM sizeType, bool repaint);
    bool show(HWND hwnd, int command);
    bool enable(HWND hwnd, bool enable);
    HWND setFocus(HWND hwnd);
    bool setForeground(HWND hwnd);
    void setText(HWND hwnd, std::wstring_view text);
    bool invalidate(HWND hwnd, const Rect* rect, bool erase);
    // Where the window shows, in its client coordinates: its client area within its ancestors',
    // less the later siblings of each window on the way up that has WS_CLIPSIBLINGS, less its
    // own children when it has WS_CLIPCHILDREN (visible windows only).
    detail::Region visibleRegion(HWND hwnd);
    // A child window appeared, went, moved or changed size over `area` (its parent's client
    // coordinates): its parent and the earlier siblings that meet the area (with their children)
    // paint again, so that each window's last paint is what it shows.
    void exposeUnder(HWND hwnd, const Rect& area);
    void paintWindow(HWND hwnd);
    bool paintPending();
    DeviceContext* beginPaint(HWND hwnd, PaintStruct& paint);
    void endPaint(HWND hwnd);
    bool setMenu(HWND hwnd, HMENU menu);
    void menuBarChangedFor(HMENU menu);

    // Focus and activation.
    HWND focus() const { return m_focus; }
    HWND foreground() const { return m_foreground; }
    void setForegroundRaw(HWND hwnd) { m_foreground = hwnd; }

    // Modal state.
    int messageBox(HWND owner, std::wstring_view text, std::wstring_view caption, UINT type);
    void queueMessageBoxAnswer(int answer);
    bool answerMessageBox(int answer);
    std::vector<driver::MessageBoxRecord> messageBoxHistory();
    std::optional<OpenMessageBox> openMessageBox();
    std::uintptr_t trackPopup(HMENU menu, UINT flags, Point screen, HWND owner);
    void queuePopupChoice(std::uintptr_t id);
    bool choosePopup(std::uintptr_t id);

    void log(const std::wstring& line);
    bool callProcedure(MessageMap& procedure, const wchar_t* what, HWND hwnd, UINT message, WPARAM wParam,
                       LPARAM lParam, LRESULT& result);

    // BackendEvents.
    void mouseButton(HWND topLevel, Point clientPoint, bool down) override;
    void keyEvent(WPARAM virtualKey, bool down, bool repeat) override;
    void topLevelResized(HWND topLevel, Size clientSize, WPARAM sizeType) override;
    void topLevelActivated(HWND topLevel, bool active) override;
    void closeRequested(HWND topLevel) override;
    void menuItemChosen(HWND topLevel, std::uintptr_t commandId) override;
    void messageBoxAnswered(int answer) override;
    void popupMenuChosen(std::uintptr_t commandId) override;
    void paintTopLevel(HWND topLevel, ClippingContext& dc) override;

    HWND hitTest(HWND topLevel, Point clientPoint, Point& local);

private:
    enum class Step { NOTHING, HANDLED, QUIT };
    Step processOne(int& quitCode, bool requeueQuit);
    void dispatch(QueuedMessage& message);
    void postDueTimersLocked(std::uint64_t now);
    void waitIdle();
    void releaseSendsLocked(const std::function<bool(HWND)>& dead);
    void loopRunning();
    // The outermost runMessageLoop returned: other threads' sends and invokes fail from now on
    // (and those waiting are released) until the GUI thread runs or pumps its queue again.
    void outermostLoopEnded();
    void collectSubtree(HWND hwnd, std::vector<HWND>& out);

    DesktopOptions m_options;
    std::unique_ptr<Backend> m_backend;
    std::thread::id m_guiThread;
    std::atomic<bool> m_closed{false};
    mutable std::mutex m_folderMutex;
    std::filesystem::path m_resourceFolder;

    // Behind m_mutex: queue, liveness, timers, modal answers.
    mutable std::mutex m_mutex;
    std::deque<QueuedMessage> m_queue;
    bool m_waiting = false;
    bool m_loopEnded = false;
    std::unordered_map<HWND, bool> m_live; // handle -> top-level
    std::map<std::pair<HWND, std::uintptr_t>, Timer> m_timers;
    std::atomic<std::uint64_t> m_manualNow{0};
    std::deque<int> m_boxAnswers;
    std::vector<std::shared_ptr<OpenMessageBox>> m_openBoxes;
    std::vector<driver::MessageBoxRecord> m_boxHistory;
    std::deque<std::uintptr_t> m_popupChoices;
    std::vector<std::shared_ptr<OpenPopupMenu>> m_openPopups;

    // GUI thread only.
    std::unordered_map<HWND, std::unique_ptr<WindowRec>> m_windows;
    std::vector<HWND> m_topLevels;
    HWND m_focus = 0;
    HWND m_foreground = 0;
    int m_paintDepth = 0;
    int m_loopDepth = 0;
    // Records of destroyed windows wait here until no procedure runs any more (a control's own
    // procedure may still be on the stack when its window goes).
    int m_callDepth = 0;
    std::vector<std::unique_ptr<WindowRec>> m_graveyard;
};

// Runs `work` on the GUI thread of the open desktop and gives its result; `fail` without one.
template <typename R, typename F> R onGui(R fail, F&& work) {
    auto core = Core::current();
    if (!core || core->closed()) {
        setError(6 /* ENXIO */);
        return fail;
    }
    if (core->isGuiThread())
        return work(*core);
    R result = fail;
    if (!core->invoke([&] { result = work(*core); })) {
        setError(6);
        return fail;
    }
    return result;
}

// Menus (any thread; no desktop needed).
std::optional<std::vector<MenuItemInfo>> menuItems(HMENU menu);
bool menuContainsCommand(HMENU menu, std::uintptr_t id);

std::string utf8(const std::wstring& text);

} // namespace DidaruzuDovodoro::Platform::Windowing::core
