// A headless desktop on a manual clock for the window layer's tests, and a window that records
// what it is sent and answers through a handler.
#pragma once

#include "Platform/Windowing/Desktop.h"
#include "Platform/Windowing/Windowing.h"
#include "testing/support/CapturingLogger.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace windowingtest {

using namespace DidaruzuDovodoro::Platform::Windowing;

// Runs window tests against a desktop opened afresh for each test on a manual clock. A test
// creates windows from Recorder objects through the fixture's helpers; each message reaching a
// Recorder is first copied into its Journal, if it has one, and then offered to its handler. The
// test afterwards queries the journal by message kind or by window.
struct Seen {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};

// Every message of every Recorder sharing one journal, in order (thread-safe).
class Journal {
public:
    void add(const Seen& seen) {
        std::lock_guard lock(m_mutex);
        m_seen.push_back(seen);
    }
    std::vector<Seen> all() const {
        // The copy is made under the lock, so callers can walk the result while other threads keep
        // adding.
        std::lock_guard lock(m_mutex);
        return m_seen;
    }
    // The messages of one kind, in order.
    std::vector<Seen> of(UINT message) const {
        std::vector<Seen> out;
        // Takes no lock here: all() locks the non-recursive mutex itself, and the loop runs over
        // its snapshot.
        for (const Seen& s : all())
            if (s.message == message)
                out.push_back(s);
        return out;
    }
    // A window appears once per matching message, so duplicates stay and the order shows the
    // delivery sequence.
    std::vector<HWND> windowsThatGot(UINT message) const {
        std::vector<HWND> out;
        for (const Seen& s : of(message))
            out.push_back(s.hwnd);
        return out;
    }
    void clear() {
        std::lock_guard lock(m_mutex);
        m_seen.clear();
    }

private:
    mutable std::mutex m_mutex;
    std::vector<Seen> m_seen;
};

class Recorder : public WindowImpl {
public:
    using Handler = std::function<std::optional<LRESULT>(HWND, UINT, WPARAM, LPARAM)>;
    // The journal is borrowed, may be null and must outlive the Recorder's use of it. With no
    // handler, every message is reported as unhandled.
    explicit Recorder(Journal* journal = nullptr, Handler handler = {})
        : m_journal(journal), m_handler(std::move(handler)) {}
    ~Recorder() override = default;

    bool processWindowMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam,
                              LRESULT& result) override {
        // Recording comes before the handler, so messages the handler sends synchronously are
        // journalled after the one that caused them.
        if (m_journal)
            m_journal->add({hwnd, message, wParam, lParam});
        if (m_handler) {
            // Tests whether an answer exists, not its value: an answer of 0 counts as handled,
            // while nullopt returns false and leaves result untouched.
            if (auto answer = m_handler(hwnd, message, wParam, lParam)) {
                result = *answer;
                return true;
            }
        }
        return false;
    }
    void onFinalMessage(HWND hwnd) override {
        finalMessages++;
        WindowImpl::onFinalMessage(hwnd);
    }
    void setHandler(Handler handler) { m_handler = std::move(handler); }

    int finalMessages = 0;

private:
    Journal* m_journal;
    Handler m_handler;
};

class DesktopTest : public ::testing::Test {
protected:
    void SetUp() override {
        DesktopOptions options;
        options.manualClock = true;
        options.logger = logger;
        desktop = Desktop::open(options);
    }
    void TearDown() override {
        // The pointer is null if SetUp got no desktop or the test released it.
        if (desktop)
            desktop->close();
        desktop.reset();
    }

    HWND topLevel(Recorder& window, const Rect& rect = {100, 50, 400, 250},
                  std::uint32_t style = WS_OVERLAPPEDWINDOW, HWND owner = 0) {
        return window.create(owner, rect, L"top", style);
    }
    HWND child(Recorder& window, HWND parent, const Rect& rect, std::uint32_t id = 0,
               std::uint32_t style = WS_CHILD | WS_VISIBLE) {
        return window.create(parent, rect, L"child", style, 0, id);
    }

    // Initialised with the fixture, so it already exists when SetUp passes it to the desktop.
    std::shared_ptr<testsupport::CapturingLogger> logger = std::make_shared<testsupport::CapturingLogger>();
    std::shared_ptr<Desktop> desktop;
    // Lives until the fixture is destroyed, after TearDown, so messages recorded while the desktop
    // closes still have a valid target.
    Journal journal;
};

} // namespace windowingtest
