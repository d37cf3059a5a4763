// Phone-home service of the console tool.
#include "Farwarden/PhoneHomeSvc.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/PeerAdmission.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/RegistryStore.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Time.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cstdio>
#include <ctime>

using namespace DidaruzuDovodoro::OSIL;

namespace {
void out(const char* text) {
    std::fputs(text, stdout);
    std::fflush(stdout);
}
void err(const char* text) {
    std::fputs(text, stderr);
    std::fflush(stderr);
}

const wchar_t* const SEARCH_KEYS[] = {
    L"Software\\BrontheimVoice\\CONFIG_TEMP",
    L"Software\\BrontheimVoice\\CONFIG_PARAMS\\DIAG_FILE",
    L"Software\\BrontheimVoice\\CONFIG_PARAMS\\OPER_CFG",
    L"Software\\BrontheimVoice\\CONFIG_PARAMS\\OPER_FILE",
    L"Software\\BrontheimVoice\\CONFIG_PARAMS\\TASK_CFG",
    L"Software\\BrontheimVoice\\CONFIG_PARAMS\\TASK_FILE",
    L"Software\\BrontheimVoice\\CONFIG_PARAMS\\UNIT_CFG",
    L"Software\\BrontheimVoice\\CONFIG_PARAMS\\UNIT_TMGR",
};
constexpr int MAX_ATTEMPTS = 60;
constexpr uint32_t RETRY_INTERVAL_MS = 5000;
} // namespace

std::wstring PhoneHomeSvc::readSetting(const std::wstring& name, const std::wstring& fallback, bool& found) {
    found = false;
    for (const wchar_t* keyName : SEARCH_KEYS) {
        RegKey key;
        if (regOpenKey(HKEY_LOCAL_MACHINE, keyName, key, KEY_READ) != 0)
            continue;
        unsigned char buffer[512] = {};
        uint32_t type = 0;
        uint32_t size = sizeof buffer;
        uint32_t rc = regQueryValue(key, name, &type, buffer, &size);
        if (regCloseKey(key) != 0)
            return fallback;
        if (rc == OS_ERROR_FILE_NOT_FOUND)
            continue;
        if (rc != 0 || type != REG_SZ)
            return fallback;
        std::wstring text = fromUtf16LEBytes(std::string(reinterpret_cast<char*>(buffer), size));
        size_t zero = text.find(L'\0');
        if (zero != std::wstring::npos)
            text.resize(zero);
        found = true;
        return text;
    }
    return fallback;
}

PhoneHomeSvc::~PhoneHomeSvc() {
    out("phonehomesvc: destructor\n");
    out("phonehomesvc: signalStop\n");
    out("phonehomesvc: waitStop\n");
    // The thread uses this object's address and port: stop it and wait before going away.
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_stopChanged.notify_all();
    if (m_thread)
        m_thread->join();
}

bool PhoneHomeSvc::configure(const QUIB::ParamMap&) {
    out("phonehomesvc: configure\n");
    if (m_thread) {
        err("Cannot configure service - thread already running.\n");
        return false;
    }
    bool found = false;
    std::wstring address = readSetting(L"TonewrightIpAddress", L"127.0.0.1", found);
    if (!found)
        err("Unable to read the value of the Tonewright IP Address parameter\n");
    std::wstring port = readSetting(L"TonewrightPort", L"15390", found);
    if (!found)
        err("Unable to read the value of the Tonewright Port parameter\n");
    std::string narrowAddress = narrow(address);
    if (narrowAddress.size() < 256) {
        m_address = narrowAddress;
        m_port = parseLeadingInteger(port);
    }
    return true;
}

bool PhoneHomeSvc::setQuibTransport(QUIB::IConfigurable*) {
    return true;
}

bool PhoneHomeSvc::start() {
    out("phonehomesvc: start\n");
    try {
        m_thread =
            std::make_unique<ServiceThread>(this, &PhoneHomeSvc::serverThread, nullptr, "PhoneHomeSvc");
        m_thread->resume();
    } catch (...) {
        err("Unable to create thread.\n");
        return false;
    }
    return true;
}

bool PhoneHomeSvc::signalStop() {
    out("phonehomesvc: signalStop\n");
    return true;
}

bool PhoneHomeSvc::waitStop() {
    out("phonehomesvc: waitStop\n");
    return true;
}

bool PhoneHomeSvc::sleepUnlessStopped(uint32_t milliseconds) {
    std::unique_lock lock(m_mutex);
    return !m_stopChanged.wait_for(lock, std::chrono::milliseconds(milliseconds), [this] { return m_stop; });
}

std::string PhoneHomeSvc::buildReportLine() {
    char hostName[257] = {};
    if (gethostname(hostName, 256) != 0) {
        err("Failed to get the local host name\n");
        return {};
    }
    addrinfo hints{};
    hints.ai_family = AF_INET;
    addrinfo* resolved = nullptr;
    if (getaddrinfo(hostName, nullptr, &hints, &resolved) != 0 || resolved == nullptr) {
        err("Failed to get the local IP address\n");
        return {};
    }
    char address[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(resolved->ai_addr)->sin_addr, address, sizeof address);
    freeaddrinfo(resolved);
    if (std::string(address) == "0.0.0.0") {
        err("Local IP address is invalid\n");
        return {};
    }
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    std::string line =
        fmt::format("{:02}:{:02}:{:02} [tickCount: {}] [tid: {}] {:<5} {} - Address: {} Name: {}\r\n",
                    local.tm_hour, local.tm_min, local.tm_sec, getTickCount(), getCurrentThreadId(), "INFO",
                    "FWPhoneHomeSvc", address, hostName);
    if (line.size() > 1023) {
        err("Buffer too small for the phone home message\n");
        return {};
    }
    return line;
}

uint32_t PhoneHomeSvc::serverThread() {
    out("phonehomesvc: serverThread\n");
    for (int attempt = 0; attempt < MAX_ATTEMPTS; ++attempt) {
        if (attempt > 0 && !sleepUnlessStopped(RETRY_INTERVAL_MS))
            return 0;
        std::string line = buildReportLine();
        if (line.empty())
            continue;
        int sock = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
        if (sock < 0)
            continue;
        sockaddr_in peer{};
        peer.sin_family = AF_INET;
        peer.sin_port = htons(static_cast<uint16_t>(m_port));
        if (inet_pton(AF_INET, m_address.c_str(), &peer.sin_addr) != 1 ||
            ::connect(sock, reinterpret_cast<sockaddr*>(&peer), sizeof peer) != 0) {
            ::close(sock);
            continue;
        }
        // The log viewer's port is on this machine by default: another user's server there would
        // take the report. The next attempt may find the viewer.
        if (const auto refusal = refusedLoopbackServer(sock)) {
            err(("ERROR FWPhoneHomeSvc: nothing sent: " + *refusal + "\n").c_str());
            ::close(sock);
            continue;
        }
        size_t sent = 0;
        while (sent < line.size()) {
            ssize_t n = ::send(sock, line.data() + sent, line.size() - sent, MSG_NOSIGNAL);
            if (n <= 0)
                break;
            sent += static_cast<size_t>(n);
        }
        ::shutdown(sock, SHUT_RDWR);
        ::close(sock);
        if (sent == line.size())
            return 0;
    }
    return 0;
}

extern "C" QUIB::IConfigurable* quib_phonehome_createObj() {
    out("phonehomesvc: quib_phonehome_createObj\n");
    return new PhoneHomeSvc();
}

extern "C" void quib_phonehome_destroyObj(QUIB::IConfigurable* object) {
    out("phonehomesvc: quib_phonehome_destroyObj\n");
    delete object;
}
