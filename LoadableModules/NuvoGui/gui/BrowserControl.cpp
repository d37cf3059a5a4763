/*
 * Shows a page served by this machine in a browser child window, but only once its server accepts
 * connections. display() checks the address, stops any running probe and starts a worker thread
 * that tries to connect until it succeeds. The worker leaves the page alone: it posts
 * WM_BROWSER_READY with a generation number, and processWindowMessage() then navigates and sets
 * the visibility. m_workerMutex guards the worker's lifetime and is taken before m_mutex, which
 * guards the address, the generation and the probe clock. Navigations started by the page itself
 * are held to the same address rule.
 */
#include "LoadableModules/NuvoGui/gui/BrowserControl.h"

#include "DidaruzuDovodoro/Logging/NullLogger.h"
#include "DidaruzuDovodoro/Logging/PeerText.h"
#include "DidaruzuDovodoro/ServiceDirectory/ServiceLookup.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/PeerAdmission.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/PeerCredentials.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/ThreadedMethod.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Time.h"
#include "Platform/Windowing/BrowserView.h"
#include "lib_vextrel/platform/ConfigParamSvcV1.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cwctype>

namespace NuvoGui {

namespace Win = DidaruzuDovodoro::Platform::Windowing;
using DidaruzuDovodoro::Logger;
using DidaruzuDovodoro::OSIL::Thread;

namespace {

std::wstring lowered(std::wstring text) {
    for (wchar_t& c : text)
        c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
    return text;
}

// The slice in which a blocked connection attempt looks at the stop request.
constexpr int CONNECT_POLL_SLICE_MS = 100;

} // namespace

std::optional<LocalPageAddress> parseLocalPageAddress(const std::wstring& address) {
    // Printable ASCII only: no blanks, controls, backslashes or look-alike characters.
    for (wchar_t c : address)
        if (c <= 0x20 || c >= 0x7F || c == L'\\')
            return std::nullopt;
    const std::wstring text = lowered(address);
    std::uint16_t defaultPort = 0;
    std::size_t rest = 0;
    if (text.rfind(L"http://", 0) == 0) {
        defaultPort = 80;
        rest = 7;
    } else if (text.rfind(L"https://", 0) == 0) {
        defaultPort = 443;
        rest = 8;
    } else {
        return std::nullopt;
    }
    const std::size_t end = text.find_first_of(L"/?#", rest);
    const std::wstring authority =
        text.substr(rest, end == std::wstring::npos ? std::wstring::npos : end - rest);
    if (authority.find(L'@') != std::wstring::npos)
        return std::nullopt;

    LocalPageAddress result;
    std::wstring host;
    std::wstring port;
    // An IPv6 literal contains colons itself, so the port is looked for only behind the closing
    // bracket: "[::1]:8080" splits into host "[::1]" and port "8080".
    if (!authority.empty() && authority.front() == L'[') {
        const std::size_t close = authority.find(L']');
        if (close == std::wstring::npos)
            return std::nullopt;
        host = authority.substr(0, close + 1);
        const std::wstring after = authority.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != L':')
                return std::nullopt;
            port = after.substr(1);
            if (port.empty())
                return std::nullopt;
        }
    } else {
        // Splits at the first colon. With a second one, as in "localhost:80:90", the port text is
        // "80:90" and the digit check below refuses it. A colon with nothing behind it is refused
        // too, instead of falling back to the default port.
        const std::size_t colon = authority.find(L':');
        host = authority.substr(0, colon);
        if (colon != std::wstring::npos) {
            port = authority.substr(colon + 1);
            if (port.empty())
                return std::nullopt;
        }
    }
    // Printable ASCII, checked above.
    const std::string hostText(host.begin(), host.end());
    if (!DidaruzuDovodoro::OSIL::isLoopbackHost(hostText))
        return std::nullopt;
    // The address probed: the literal's own (an IPv4-mapped one in its IPv4 form), 127.0.0.1 for
    // localhost.
    std::string literal = hostText;
    // inet_pton takes neither a trailing dot nor brackets, so both are removed first.
    if (literal.back() == '.')
        literal.pop_back();
    if (literal.size() >= 2 && literal.front() == '[' && literal.back() == ']')
        literal = literal.substr(1, literal.size() - 2);
    in_addr v4{};
    in6_addr v6{};
    // The preset remains when neither inet_pton call accepts the text, which is the case for
    // localhost.
    char probed[INET6_ADDRSTRLEN] = "127.0.0.1";
    if (::inet_pton(AF_INET, literal.c_str(), &v4) == 1) {
        ::inet_ntop(AF_INET, &v4, probed, sizeof probed);
    } else if (::inet_pton(AF_INET6, literal.c_str(), &v6) == 1) {
        result.ipv6 = !IN6_IS_ADDR_V4MAPPED(&v6);
        if (result.ipv6)
            ::inet_ntop(AF_INET6, &v6, probed, sizeof probed);
        else
            ::inet_ntop(AF_INET, v6.s6_addr + 12, probed, sizeof probed);
    }
    result.address = probed;

    result.port = defaultPort;
    if (!port.empty()) {
        // At most five digits keep value at 99999 or below, so the sum cannot overflow; 70000
        // passes here and fails the range check after the loop.
        if (port.size() > 5)
            return std::nullopt;
        unsigned value = 0;
        for (wchar_t c : port) {
            if (c < L'0' || c > L'9')
                return std::nullopt;
            value = value * 10 + static_cast<unsigned>(c - L'0');
        }
        if (value == 0 || value > 65535)
            return std::nullopt;
        result.port = static_cast<std::uint16_t>(value);
    }
    return result;
}

BrowserControl::BrowserControl(std::shared_ptr<DidaruzuDovodoro::ServiceDirectoryV1> serviceDirectory,
                               std::shared_ptr<Logger> logger)
    : m_serviceDirectory(std::move(serviceDirectory)), m_logger(std::move(logger)) {}

BrowserControl::~BrowserControl() {
    // The window goes first, while this object can still answer its WM_DESTROY.
    if (isWindow())
        destroyWindow();
    // Locked only after destroyWindow(), because the WM_DESTROY handler takes this same mutex. The
    // call here covers a worker that is left when there was no window to destroy.
    std::lock_guard<std::mutex> lock(m_workerMutex);
    stopDetection();
}

// The window starts on about:blank and gets its real page only from WM_BROWSER_READY. The policy
// is a callback into this object and runs for navigations made by navigate() as well, which is why
// mayOpen() lets about:blank through.
HWND BrowserControl::createHost(HWND parent, const Win::Rect& rect) {
    const HWND hwnd = create(parent, rect, L"about:blank",
                             Win::WS_CHILD | Win::WS_CLIPSIBLINGS | Win::WS_CLIPCHILDREN | Win::WS_HSCROLL |
                                 Win::WS_VSCROLL,
                             Win::WS_EX_CLIENTEDGE, 0, 0, Win::CLASS_BROWSER_HOST);
    m_host = hwnd;
    // The page may lead anywhere: each of its navigations is held to the rule of display().
    if (Win::BrowserView* view = Win::getBrowserView(hwnd))
        view->setNavigationPolicy([this](const std::wstring& address) { return mayOpen(address); });
    return hwnd;
}

bool BrowserControl::mayOpen(const std::wstring& address) {
    if (address == L"about:blank" || parseLocalPageAddress(address))
        return true;
    // A page can try again without end: one line per interval, with the number held back.
    const std::optional<std::string> line = m_refusals.pass(
        DidaruzuDovodoro::OSIL::narrow(L"Refused to open an address that is not a local page: " +
                                       DidaruzuDovodoro::loggablePeerText(address)));
    if (line && DidaruzuDovodoro::isLoggingOn(m_logger))
        m_logger->warn(DidaruzuDovodoro::OSIL::widen(*line));
    return false;
}

void BrowserControl::setProbeClock(DidaruzuDovodoro::OSIL::InjectableClock clock) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_probeClock = std::move(clock);
}

std::wstring BrowserControl::currentAddress() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_address;
}

bool BrowserControl::isProbing() const {
    std::lock_guard<std::mutex> lock(m_workerMutex);
    return m_worker && m_worker->isRunning();
}

// Replaces the page. An empty url means no page, and the address already set is ignored, so
// repeating a call does not restart the probe or hide a page that is showing.
void BrowserControl::display(const std::wstring& url) {
    if (!url.empty() && !parseLocalPageAddress(url)) {
        BRONTHEIM_LOG(m_logger, warn,
                      L"Refused to display an address that is not a local page: " +
                          DidaruzuDovodoro::loggablePeerText(url));
        return;
    }
    // Held to the end, so two concurrent calls cannot both start a worker.
    std::lock_guard<std::mutex> workerLock(m_workerMutex);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (url == m_address)
            return;
    }
    stopDetection();
    std::uint64_t generation = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Done after the old worker has been joined, since that worker could otherwise set m_ready
        // again for the old address.
        m_ready = false;
        m_address = url;
        generation = ++m_generation;
    }
    if (url.empty()) {
        // An empty address needs no probe. m_ready is still false, so the handler loads
        // about:blank and hides the window.
        Win::postMessage(m_host, WM_BROWSER_READY, static_cast<WPARAM>(generation));
        return;
    }
    // With the switch on no probe runs, so the page is never shown.
    if (uiWindowDisabled())
        return;
    m_worker = std::make_unique<DidaruzuDovodoro::OSIL::ThreadedMethod<BrowserControl>>(
        this, &BrowserControl::detectionLoop, std::make_shared<DidaruzuDovodoro::NullLogger>(L"Null Logger"),
        L"DisplayDetect");
    m_worker->resume();
}

// A missing configuration service or parameter counts as not disabled; any value other than 0
// disables.
bool BrowserControl::uiWindowDisabled() const {
    const auto config = DidaruzuDovodoro::lookupService<ConfigParamSvcV1>(
        m_serviceDirectory, ConfigParamSvcV1::REGISTRATION_NAME);
    std::int32_t value = 0;
    if (!config || !config->getParamAsInt(L"DisableUIWindow", value))
        return false;
    return value != 0;
}

// The caller holds m_workerMutex. That cannot deadlock with the join, because the worker never
// takes this mutex.
void BrowserControl::stopDetection() {
    if (!m_worker)
        return;
    {
        // Set under the mutex pause() waits with; otherwise the request could fall between its
        // check and its wait, and the wake-up would be lost for a whole pause.
        std::lock_guard<std::mutex> lock(m_pauseMutex);
        m_stopRequest = true;
    }
    m_pauseSignal.notify_all();
    m_worker->join(DidaruzuDovodoro::OSIL::INFINITE_WAIT);
    m_worker.reset();
    // Cleared only after the join: earlier, the old worker might miss the request; not at all, the
    // next worker would end at once.
    m_stopRequest = false;
}

std::uint32_t BrowserControl::detectionLoop() {
    std::wstring address;
    std::uint64_t generation = 0;
    {
        // Address and generation are read under one lock so that they belong together when the
        // message is posted.
        std::lock_guard<std::mutex> lock(m_mutex);
        address = m_address;
        generation = m_generation;
    }
    const std::optional<LocalPageAddress> target = parseLocalPageAddress(address);
    if (!target)
        return 0;
    while (Win::isWindow(m_host)) {
        if (m_stopRequest)
            return 0;
        if (probeOnce(*target)) {
            // Set before the message is posted, because its handler reads the flag to decide
            // whether to show the window.
            m_ready = true;
            Win::postMessage(m_host, WM_BROWSER_READY, static_cast<WPARAM>(generation));
            return 0;
        }
        if (m_stopRequest)
            return 0;
        pause();
    }
    return 0;
}

// Tests only whether a connection can be made and whose server answers; no request is sent. The
// socket is non-blocking so that a stop request can end the attempt early.
bool BrowserControl::probeOnce(const LocalPageAddress& target) {
    const int family = target.ipv6 ? AF_INET6 : AF_INET;
    const int fd = ::socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_storage storage{};
    socklen_t length = 0;
    if (target.ipv6) {
        auto* in6 = reinterpret_cast<sockaddr_in6*>(&storage);
        in6->sin6_family = AF_INET6;
        in6->sin6_port = htons(target.port);
        ::inet_pton(AF_INET6, target.address.c_str(), &in6->sin6_addr);
        length = sizeof(sockaddr_in6);
    } else {
        auto* in4 = reinterpret_cast<sockaddr_in*>(&storage);
        in4->sin_family = AF_INET;
        in4->sin_port = htons(target.port);
        ::inet_pton(AF_INET, target.address.c_str(), &in4->sin_addr);
        length = sizeof(sockaddr_in);
    }
    bool connected = false;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&storage), length) == 0) {
        connected = true;
    } else if (errno == EINPROGRESS) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(CONNECT_BOUND_MS);
        while (!m_stopRequest) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  deadline - std::chrono::steady_clock::now())
                                  .count();
            if (left <= 0)
                break;
            pollfd entry{fd, POLLOUT, 0};
            // Waits for the rest of the time bound, but no longer than one slice: with 250 ms left
            // it polls for 100, with 40 ms left for 40. An interrupted poll simply goes round
            // again.
            const int ready =
                ::poll(&entry, 1, static_cast<int>(std::min<long long>(left, CONNECT_POLL_SLICE_MS)));
            if (ready < 0 && errno != EINTR)
                break;
            if (ready > 0) {
                int error = 0;
                socklen_t size = sizeof(error);
                // A failed connection also makes the socket writable, so only SO_ERROR tells
                // success from refusal.
                connected = ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
                break;
            }
        }
    }
    // A page server of another user on the port would be shown to the operator as ours.
    if (connected) {
        if (const std::optional<std::string> refusal = DidaruzuDovodoro::OSIL::refusedLoopbackServer(fd)) {
            connected = false;
            const std::optional<std::string> line =
                m_foreignServers.pass("Not showing the local page: " + *refusal);
            if (line && DidaruzuDovodoro::isLoggingOn(m_logger))
                m_logger->error(DidaruzuDovodoro::OSIL::widen(*line));
        }
    }
    ::close(fd);
    return connected;
}

// The clock is copied out so that the sleep does not hold m_mutex, which would block display() and
// the window's messages. Without a set clock the wait ends early on a stop request.
void BrowserControl::pause() {
    std::optional<DidaruzuDovodoro::OSIL::InjectableClock> clock;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        clock = m_probeClock;
    }
    if (clock) {
        clock->sleepMs(RETRY_PAUSE_MS);
        return;
    }
    std::unique_lock<std::mutex> lock(m_pauseMutex);
    m_pauseSignal.wait_for(lock, std::chrono::milliseconds(RETRY_PAUSE_MS),
                           [this] { return m_stopRequest.load(); });
}

void BrowserControl::navigate(const std::wstring& address) {
    if (Win::BrowserView* view = Win::getBrowserView(m_hWnd))
        view->navigate(address, Win::NAV_NO_HISTORY);
}

void BrowserControl::setAllowed(bool allowed) {
    m_allowed = allowed;
    applyVisibility();
}

// The window shows only when the server has answered and the owner allows it, so either one may
// come first.
void BrowserControl::applyVisibility() {
    if (!isWindow())
        return;
    showWindow(m_ready && m_allowed ? Win::SW_SHOW : Win::SW_HIDE);
}

bool BrowserControl::processWindowMessage(HWND, UINT message, WPARAM wParam, LPARAM, LRESULT& result) {
    if (message == WM_BROWSER_READY) {
        std::wstring address;
        bool current = false;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            address = m_address;
            // If display() moved on from generation 4 to 5 while the message of 4 was still
            // queued, 4 no longer matches and nothing is loaded.
            current = static_cast<std::uint64_t>(wParam) == m_generation;
        }
        // A message of an address replaced since is stale: the new one is not ready yet.
        if (current)
            navigate(address.empty() ? std::wstring(L"about:blank") : address);
        applyVisibility();
        result = 0;
        return true;
    }
    if (message == Win::WM_DESTROY) {
        std::lock_guard<std::mutex> lock(m_workerMutex);
        // The worker has to be gone before m_host is cleared, since it uses that handle for its
        // loop and its message. Returning false leaves WM_DESTROY to further handling.
        stopDetection();
        m_host = 0;
        return false;
    }
    return false;
}

} // namespace NuvoGui
