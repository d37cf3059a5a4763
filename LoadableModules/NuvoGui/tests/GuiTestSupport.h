// Shared support of the display's tests: a language-string service with a table of texts that
// counts its listener calls, and a headless desktop with a manual clock and the picture folder.
#pragma once

#include "DidaruzuDovodoro/Language/LanguageSystringServiceV2.h"
#include "DidaruzuDovodoro/Language/SystringErrors.h"
#include "DidaruzuDovodoro/Logging/NullLogger.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Thread.h"
#include "LoadableModules/NuvoGui/gui/Resources.h"
#include "Platform/Windowing/Backend.h"
#include "Platform/Windowing/Desktop.h"
#include "Platform/Windowing/Windowing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace nuvoguitest {

namespace win = DidaruzuDovodoro::Platform::Windowing;

// Language strings from a map. An id without a text throws as the real service does.
class FakeSystrings : public DidaruzuDovodoro::LanguageSystringServiceV2 {
public:
    FakeSystrings() = default;
    explicit FakeSystrings(std::map<int32_t, std::wstring> texts) : m_texts(std::move(texts)) {}

    void setText(int32_t id, std::wstring text) {
        std::lock_guard lock(m_mutex);
        m_texts[id] = std::move(text);
        // A pointer handed out earlier stays valid: old texts are kept alive.
        m_retired.push_back(m_texts[id]);
    }
    void removeText(int32_t id) {
        std::lock_guard lock(m_mutex);
        m_texts.erase(id);
    }

    const wchar_t* getSystring(int32_t id) override {
        std::lock_guard lock(m_mutex);
        ++m_getCalls;
        auto it = m_texts.find(id);
        if (it == m_texts.end())
            throw DidaruzuDovodoro::SystringIdNotFoundError("no systring " + std::to_string(id), id);
        return it->second.c_str();
    }
    void loadSystringFile(const wchar_t*) override { notifyListeners(); }
    void
    registerListener(const std::shared_ptr<DidaruzuDovodoro::LanguageSystringListenerV1>& listener) override {
        std::lock_guard lock(m_mutex);
        ++m_registerCalls;
        auto same = [&](const auto& weak) { return weak.lock() == listener; };
        if (std::none_of(m_listeners.begin(), m_listeners.end(), same))
            m_listeners.push_back(listener);
    }
    void unregisterListener(
        const std::shared_ptr<DidaruzuDovodoro::LanguageSystringListenerV1>& listener) override {
        std::lock_guard lock(m_mutex);
        ++m_unregisterCalls;
        std::erase_if(m_listeners,
                      [&](const auto& weak) { return weak.lock() == listener || weak.expired(); });
    }

    // Tells every live listener, as a loaded file would (under the service's lock).
    void notifyListeners() {
        std::lock_guard lock(m_mutex);
        for (const auto& weak : m_listeners)
            if (auto listener = weak.lock())
                listener->systringsChanged();
    }

    int registerCalls() const {
        std::lock_guard lock(m_mutex);
        return m_registerCalls;
    }
    int unregisterCalls() const {
        std::lock_guard lock(m_mutex);
        return m_unregisterCalls;
    }
    int getCalls() const {
        std::lock_guard lock(m_mutex);
        return m_getCalls;
    }
    std::size_t listenerCount() const {
        std::lock_guard lock(m_mutex);
        return static_cast<std::size_t>(std::count_if(m_listeners.begin(), m_listeners.end(),
                                                      [](const auto& weak) { return !weak.expired(); }));
    }

private:
    mutable std::recursive_mutex m_mutex;
    std::map<int32_t, std::wstring> m_texts;
    std::vector<std::wstring> m_retired;
    std::vector<std::weak_ptr<DidaruzuDovodoro::LanguageSystringListenerV1>> m_listeners;
    int m_registerCalls = 0;
    int m_unregisterCalls = 0;
    int m_getCalls = 0;
};

// Writes "<folder>/<id>.png": a solid RGB picture (stored deflate blocks, so no library is
// needed), for tests that want pictures of given sizes.
inline void writeSolidPng(const std::filesystem::path& file, std::uint32_t width, std::uint32_t height,
                          std::array<std::uint8_t, 3> colour = {0, 0, 255}) {
    auto crc32 = [](const std::string& bytes) {
        std::uint32_t crc = 0xFFFFFFFFu;
        for (unsigned char c : bytes) {
            crc ^= c;
            for (int k = 0; k < 8; ++k)
                crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        }
        return crc ^ 0xFFFFFFFFu;
    };
    auto be32 = [](std::uint32_t v) {
        return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                           static_cast<char>(v)};
    };
    auto chunk = [&](const std::string& type, const std::string& data) {
        return be32(static_cast<std::uint32_t>(data.size())) + type + data + be32(crc32(type + data));
    };
    std::string raw;
    for (std::uint32_t y = 0; y < height; ++y) {
        raw.push_back('\0'); // no filter
        for (std::uint32_t x = 0; x < width; ++x)
            raw.append(
                {static_cast<char>(colour[0]), static_cast<char>(colour[1]), static_cast<char>(colour[2])});
    }
    std::string z = "\x78\x01";
    std::uint32_t a = 1, b = 0;
    for (unsigned char c : raw) {
        a = (a + c) % 65521;
        b = (b + a) % 65521;
    }
    for (std::size_t at = 0; at < raw.size() || at == 0; at += 65535) {
        const std::size_t n = std::min<std::size_t>(65535, raw.size() - at);
        const bool last = at + n >= raw.size();
        z.push_back(last ? '\x01' : '\x00');
        z.append({static_cast<char>(n & 0xFF), static_cast<char>(n >> 8), static_cast<char>(~n & 0xFF),
                  static_cast<char>((~n >> 8) & 0xFF)});
        z.append(raw, at, n);
        if (last)
            break;
    }
    z += be32((b << 16) | a);
    std::string ihdr = be32(width) + be32(height) + std::string{8, 2, 0, 0, 0};
    std::ofstream out(file, std::ios::binary);
    out << std::string("\x89PNG\r\n\x1a\n", 8) << chunk("IHDR", ihdr) << chunk("IDAT", z)
        << chunk("IEND", "");
}

// A named thread running one function; joined (bounded) by the destructor.
class WorkerThread : public DidaruzuDovodoro::OSIL::Thread {
public:
    WorkerThread(const std::string& name, std::function<void()> body)
        : Thread(std::make_shared<DidaruzuDovodoro::NullLogger>(L"test"), name) {
        setBody([body = std::move(body)] {
            body();
            return 0u;
        });
        resume();
    }
    ~WorkerThread() override { join(10000); }

protected:
    std::uint32_t run() override { return 0; }
};

// Handles the GUI thread's messages until the condition holds or the bound passes.
inline bool pumpUntil(const std::function<bool()>& condition,
                      std::chrono::milliseconds bound = std::chrono::seconds(10)) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        win::pumpMessages();
        std::this_thread::yield();
    }
    return true;
}

// The same on a desktop whose backend has its own events (a screen: GTK's and WebKit's): between
// turns the backend runs them, waiting for work at most 20 ms.
inline bool pumpUntil(win::Desktop& desktop, const std::function<bool()>& condition,
                      std::chrono::milliseconds bound) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (std::chrono::steady_clock::now() < deadline) {
        win::pumpMessages();
        if (condition())
            return true;
        desktop.backend().waitForWork(20);
    }
    return condition();
}

// A plain top-level (or child) window that records the messages it gets and handles none.
class RecordingWindow : public win::WindowImpl {
public:
    struct Message {
        win::UINT message;
        win::WPARAM wParam;
        win::LPARAM lParam;
    };
    ~RecordingWindow() override {
        if (isWindow())
            destroyWindow();
    }
    bool processWindowMessage(win::HWND, win::UINT message, win::WPARAM wParam, win::LPARAM lParam,
                              win::LRESULT&) override {
        messages.push_back({message, wParam, lParam});
        return false;
    }
    // The WM_COMMAND messages, in order.
    std::vector<Message> commands() const {
        std::vector<Message> found;
        for (const auto& m : messages)
            if (m.message == win::WM_COMMAND)
                found.push_back(m);
        return found;
    }
    std::vector<Message> messages;
};

// A headless desktop opened on the test thread (the GUI thread) with a manual clock, reading the
// display's pictures. Closed when the test ends.
class HeadlessDesktopTest : public ::testing::Test {
protected:
    void SetUp() override {
        win::DesktopOptions options;
        options.backend = win::BackendKind::HEADLESS;
        options.manualClock = true;
        options.resourceFolder = NuvoGui::pictureFolder();
        m_desktop = win::Desktop::open(options);
    }
    void TearDown() override {
        if (m_desktop)
            m_desktop->close();
        m_desktop.reset();
    }

    // Handles what is queued; then moves the clock on and handles the timers that fell due.
    void pump() { win::pumpMessages(); }
    void advance(std::uint32_t ms) {
        m_desktop->advanceTime(ms);
        win::pumpMessages();
    }

    std::shared_ptr<win::Desktop> m_desktop;
};

} // namespace nuvoguitest
