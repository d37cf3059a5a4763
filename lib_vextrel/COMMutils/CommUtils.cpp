// COMM utilities: Base64, MD5, a file as Base64 text, the transfer-data log, the transfer-failure
// watch with its FTP session reset, and the release and renewal of the IP address.
#include "lib_vextrel/COMMutils/COMMUTILS.h"

#include "lib_vextrel/COMMutils/CommUtilsInternal.h"

#include "DidaruzuDovodoro/Logging/PeerText.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Md5.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/OsError.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "lib_vextrel/COMMworkers/COMMWORKERS.h"
#include "lib_vextrel/CONFIG/CONFIG.h"
#include "lib_vextrel/FILESYS/FILESYS.h"
#include "lib_vextrel/SYSTEM/FLDBUG.h"
#include "lib_vextrel/SharedData/SharedData.h"
#include "lib_vextrel/VUTILS/SYSMEM.h"
#include "lib_vextrel/platform/Pms.h"

#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

using DidaruzuDovodoro::OSIL::narrow;
using DidaruzuDovodoro::OSIL::widen;

namespace {

constexpr char BASE64_ALPHABET[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr size_t BASE64_LINE = 500;
constexpr size_t DATA_LOG_LINE = 60;

// The failure statuses the watch counts.
constexpr int32_t COUNTED_FAILURES[] = {-115, -113, -112, -107, -105, -104, -102};

constexpr uint32_t COMM_DM_BYTES = 20;
constexpr uint32_t FTP_BUSY_OFFSET = 1;
constexpr int FTP_IDLE_POLLS = 50;
constexpr auto FTP_IDLE_POLL = std::chrono::milliseconds(100);

struct FailureWatch {
    bool read = false;
    int resetCount = 0;
    bool snapshot = false;
    int failures = 0;
    int resets = 0;
};

// The watch, the FTP session reset and the address renewal run under this lock.
std::recursive_mutex& apiLock() {
    static std::recursive_mutex lock;
    return lock;
}

FailureWatch& watch() {
    static FailureWatch state;
    return state;
}

CommUtils::Pause& pauseHook() {
    static CommUtils::Pause pause = [](uint32_t ms) {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    };
    return pause;
}

void pause(uint32_t ms) {
    pauseHook()(ms);
}

bool isCountedFailure(int32_t status) {
    for (int32_t failure : COUNTED_FAILURES)
        if (status == failure)
            return true;
    return false;
}

// The FTP client's busy flag from "COMM_DM"; false also when the module cannot be opened.
bool ftpBusy(SDSTRUCT* commDm) {
    uint8_t busy = 0;
    if (PLOX_VsReadSharedData(commDm, FTP_BUSY_OFFSET, &busy, 1) != 0)
        return false;
    return busy != 0;
}

// The part of the session reset done before its final wait: true when the logout was sent.
bool resetFtpSessionLocked(bool wait) {
    SDSTRUCT* commDm = nullptr;
    void* data = nullptr;
    if (PLOX_VsOpenSharedData(L"COMM_DM", COMM_DM_BYTES, &commDm, &data) != 0 || !commDm)
        return false;
    bool idle = !ftpBusy(commDm);
    for (int poll = 0; wait && !idle && poll < FTP_IDLE_POLLS; ++poll) {
        pause(static_cast<uint32_t>(FTP_IDLE_POLL.count()));
        idle = !ftpBusy(commDm);
    }
    PLOX_VsCloseSharedData(commDm);
    if (!idle)
        return false;
    uint16_t ftp = PMS_INVALID_ID_NUM;
    if (PMS_getIdFromName("FTP_CLIENT", &ftp) != PMS_SUCCESS)
        return false;
    return FTPC_logout(ftp) == 1;
}

std::string printable(const wchar_t* text) {
    return text ? narrow(text) : std::string();
}

} // namespace

namespace CommUtils {

void setPause(Pause pause) {
    pauseHook() = pause ? std::move(pause)
                        : [](uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };
}

void resetFailureWatch() {
    std::lock_guard<std::recursive_mutex> lock(apiLock());
    watch() = FailureWatch{};
}

int failureWatchResets() {
    std::lock_guard<std::recursive_mutex> lock(apiLock());
    return watch().resets;
}

} // namespace CommUtils

extern "C" {

void COMM_base64Encode(const unsigned char* data, uint32_t length, char* out) {
    if (!out)
        return;
    size_t o = 0;
    for (uint32_t i = 0; data && i < length; i += 3) {
        const uint32_t remaining = length - i;
        const uint32_t b0 = data[i];
        const uint32_t b1 = remaining > 1 ? data[i + 1] : 0;
        const uint32_t b2 = remaining > 2 ? data[i + 2] : 0;
        const uint32_t triple = (b0 << 16) | (b1 << 8) | b2;
        out[o++] = BASE64_ALPHABET[(triple >> 18) & 0x3F];
        out[o++] = BASE64_ALPHABET[(triple >> 12) & 0x3F];
        out[o++] = remaining > 1 ? BASE64_ALPHABET[(triple >> 6) & 0x3F] : '=';
        out[o++] = remaining > 2 ? BASE64_ALPHABET[triple & 0x3F] : '=';
    }
    out[o] = '\0';
}

static_assert(sizeof(COMM_MD5_CTX) == sizeof(DidaruzuDovodoro::OSIL::MD5_CTX), "one MD5 context layout");

void COMM_md5Init(COMM_MD5_CTX* context) {
    DidaruzuDovodoro::OSIL::MD5Init(reinterpret_cast<DidaruzuDovodoro::OSIL::MD5_CTX*>(context));
}

void COMM_md5Update(COMM_MD5_CTX* context, const unsigned char* data, uint32_t length) {
    DidaruzuDovodoro::OSIL::MD5Update(reinterpret_cast<DidaruzuDovodoro::OSIL::MD5_CTX*>(context), data,
                                      length);
}

void COMM_md5Final(unsigned char digest[16], COMM_MD5_CTX* context) {
    DidaruzuDovodoro::OSIL::MD5Final(digest, reinterpret_cast<DidaruzuDovodoro::OSIL::MD5_CTX*>(context));
}

void COMM_md5Transform(uint32_t state[4], const unsigned char block[64]) {
    // One full block into an empty buffer is exactly one transform of the chaining words.
    DidaruzuDovodoro::OSIL::MD5_CTX context{};
    std::memcpy(context.state, state, sizeof context.state);
    DidaruzuDovodoro::OSIL::MD5Update(&context, block, 64);
    std::memcpy(state, context.state, sizeof context.state);
}

void COMM_md5Hex(const unsigned char* data, uint32_t length, char* out) {
    if (!out)
        return;
    unsigned char digest[16];
    DidaruzuDovodoro::OSIL::md5Digest(data, data ? length : 0, digest);
    static constexpr char HEX[] = "0123456789abcdef";
    for (int i = 0; i < 16; ++i) {
        out[2 * i] = HEX[digest[i] >> 4];
        out[2 * i + 1] = HEX[digest[i] & 0x0F];
    }
    out[32] = '\0';
}

int32_t COMM_encodeFileBase64(const wchar_t* sourceFile, const wchar_t* destinationFile) {
    if (!sourceFile || !destinationFile)
        return -100;
    const std::string path = printable(sourceFile);
    // The names as the log lines show them.
    const std::string source = DidaruzuDovodoro::loggablePeerTextUtf8(path);
    const std::string destination = DidaruzuDovodoro::loggablePeerTextUtf8(destinationFile);
    FLDBUG_printfA("COMM: Opening File = {} for reading", source);
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        FLDBUG_printfA("COMM: Unable to open file {}, Error = {}", source, errno);
        return -100;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        FLDBUG_printfA("COMM: Unable to determine size of file {}, Error = {}", source, errno);
        ::close(fd);
        return -100;
    }
    const auto size = static_cast<size_t>(info.st_size);
    FLDBUG_printfA("COMM: Reading data from file {}, Size = {}", source, size);
    auto* bytes = static_cast<unsigned char*>(SYSMEM_malloc(size + 1));
    if (!bytes) {
        FLDBUG_printfA("COMM: Unable to malloc memory to store file {}, Error = {}", source, ENOMEM);
        ::close(fd);
        return -100;
    }
    size_t read = 0;
    while (read < size) {
        const ssize_t n = ::read(fd, bytes + read, size - read);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            FLDBUG_printfA("COMM: Unable to read file {}, Error = {}", source, errno);
            SYSMEM_free(bytes);
            ::close(fd);
            return -100;
        }
        if (n == 0)
            break;
        read += static_cast<size_t>(n);
    }
    ::close(fd);
    if (read != size) {
        FLDBUG_printfA("COMM: Error reading file:  dwFileSize = {}, numberOfBytesRead = {}", size, read);
        SYSMEM_free(bytes);
        return -100;
    }
    bytes[size] = 0;
    FLDBUG_printfA("COMM: Successfully read {} bytes from file {}", read, source);

    // The data and its added zero byte; 4 * ceil(n / 3) + 1 fits in n * 4 / 3 + 4096.
    const size_t encodedCapacity = (size + 1) * 4 / 3 + 4096;
    char* encoded = static_cast<char*>(SYSMEM_malloc(encodedCapacity));
    if (!encoded) {
        FLDBUG_printfA("COMM: Unable to malloc memory to store encoded data, Error = {}", ENOMEM);
        SYSMEM_free(bytes);
        return -100;
    }
    COMM_base64Encode(bytes, static_cast<uint32_t>(size + 1), encoded);
    SYSMEM_free(bytes);
    const size_t encodedLength = std::strlen(encoded);

    FLDBUG_printfA("COMM: Opening File = {} for writing", destination);
    HANDLE out = FILESYS_createFile(destinationFile, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr, FILESYS_LOCATION_RAM);
    if (out == INVALID_HANDLE_VALUE) {
        FLDBUG_printfA(
            "COMM: Unable to open file {}, Error = {}{}", destination, DidaruzuDovodoro::OSIL::getLastError(),
            DidaruzuDovodoro::OSIL::withOsReason(std::string(), DidaruzuDovodoro::OSIL::getLastOsReason()));
        SYSMEM_free(encoded);
        return -100;
    }
    size_t total = 0;
    for (size_t at = 0; at < encodedLength; at += BASE64_LINE) {
        std::string line(encoded + at, std::min(BASE64_LINE, encodedLength - at));
        line += "\r\n";
        uint32_t written = 0;
        if (!FILESYS_write(out, line.data(), static_cast<uint32_t>(line.size()), &written) ||
            written != line.size()) {
            FLDBUG_printfA("COMM: Error writing data to {}, Error = {}, # Written = {}, # Expected = {}{}",
                           destination, DidaruzuDovodoro::OSIL::getLastError(), written, line.size(),
                           DidaruzuDovodoro::OSIL::withOsReason(std::string(),
                                                                DidaruzuDovodoro::OSIL::getLastOsReason()));
            FILESYS_close(out);
            FILESYS_deleteFile(destinationFile, FILESYS_LOCATION_RAM);
            SYSMEM_free(encoded);
            return -100;
        }
        total += written;
    }
    FILESYS_close(out);
    SYSMEM_free(encoded);
    FLDBUG_printfA("COMM: Successfully wrote {} bytes to file {}, size = {}", total, destination,
                   encodedLength);
    return 0;
}

void COMM_print_ODR_LUT_Data(const char* data, uint32_t length, const char* prefix, int32_t quiet) {
    if (!data)
        return;
    // Whether anything is logged is known before the data is converted.
    int mode = 1;
    CONFIG_getIntParam("printOdrLutData", &mode, 1);
    if (mode != 1 && mode != 0)
        return;
    if (mode == 0 && quiet != 0)
        return;
    int charset = DidaruzuDovodoro::OSIL::CODE_PAGE_WINDOWS_1252;
    CONFIG_getIntParam("WmsCharset", &charset, DidaruzuDovodoro::OSIL::CODE_PAGE_WINDOWS_1252);
    std::wstring text;
    try {
        text = widen(std::string(data, length), static_cast<unsigned>(charset));
    } catch (const std::exception&) {
        FLDBUG_printfA("COMM: Encoding conversion failed, COMM_print_ODR_LUT_Data()");
        return;
    }
    const bool firstLineOnly = mode == 0;
    const std::wstring label = widen(prefix ? prefix : "");
    std::wstring line;
    size_t characters = 0;
    for (wchar_t c : text) {
        if (c == L'\0')
            line += L"<NULL>";
        else if (c == L'\n')
            line += L"<LF>";
        else if (c == L'\r')
            line += L"<CR>";
        else // other control characters escaped as in every line of outside text
            line += DidaruzuDovodoro::loggablePeerText(std::wstring_view(&c, 1));
        if (++characters == DATA_LOG_LINE) {
            if (firstLineOnly) {
                FLDBUG_sendPrintf(L"{}: {}  ...", label, line);
                return;
            }
            FLDBUG_sendPrintf(L"{}: {}", label, line);
            line.clear();
            characters = 0;
        }
    }
    if (!line.empty())
        FLDBUG_sendPrintf(L"{}: {}", label, line);
}

void COMM_countTransferResult(int32_t status) {
    std::lock_guard<std::recursive_mutex> lock(apiLock());
    FailureWatch& state = watch();
    if (!state.read) {
        int count = 0;
        CONFIG_getIntParam("PCMCIAResetCount", &count, 0);
        int snapshot = 0;
        CONFIG_getIntParam("PCMCIASnapShotEnable", &snapshot, 0);
        state.read = true;
        state.resetCount = count;
        state.snapshot = snapshot == 1;
    }
    const int resetCount = state.resetCount;
    if (resetCount == 0)
        return;
    if (resetCount > 0) {
        if (status == 1) {
            if (state.failures != 0) {
                state.failures = 0;
                FLDBUG_printfA("COMM: Transfer Success, resetting count to 0");
            }
        } else if (isCountedFailure(status)) {
            ++state.failures;
            FLDBUG_printfA("COMM: Transfer Failed, failure count incremented = {}", state.failures);
        }
    } else {
        if (status == 1) {
            ++state.failures;
            FLDBUG_printfA("COMM: Transfer Success, count incremented (test) = {}", state.failures);
        } else if (isCountedFailure(status)) {
            ++state.failures;
            FLDBUG_printfA("COMM: Transfer Failed, count incremented (test) = {}", state.failures);
        }
    }
    if (state.failures >= std::abs(resetCount)) {
        ++state.resets;
        COMM_resetFtpSession(0);
        state.failures = 0;
        if (state.snapshot)
            FLDBUG_writeSnapshot();
    }
}

void COMM_resetFtpSession(int32_t wait) {
    std::lock_guard<std::recursive_mutex> lock(apiLock());
    resetFtpSessionLocked(wait != 0);
    if (wait)
        pause(5000);
}

int32_t COMM_releaseRenewIp(int32_t wait) {
    struct ifaddrs* interfaces = nullptr;
    if (::getifaddrs(&interfaces) != 0)
        return errno == ENOMEM ? -96 : -100;
    std::string first;
    for (const struct ifaddrs* entry = interfaces; entry; entry = entry->ifa_next) {
        if (entry->ifa_addr && entry->ifa_addr->sa_family == AF_INET && !(entry->ifa_flags & IFF_LOOPBACK)) {
            first = entry->ifa_name;
            break;
        }
    }
    ::freeifaddrs(interfaces);
    {
        std::lock_guard<std::recursive_mutex> lock(apiLock());
        resetFtpSessionLocked(wait != 0);
    }
    FLDBUG_printfA("COMM: Releasing/Renewing IP Address");
    if (wait)
        pause(5000);
    if (first.empty()) {
        FLDBUG_printfA("COMM: Error returned by GetInterfaceInfo\n");
        return -100;
    }
    // The address is leased by the system's network service, which this process does not drive.
    FLDBUG_printfA("COMM: Releasing IP Address\n");
    FLDBUG_printfA("COMM: Error returned by IpReleaseAddress\n");
    return -100;
}

} // extern "C"
