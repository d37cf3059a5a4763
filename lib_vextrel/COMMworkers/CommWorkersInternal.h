// What the communication workers share among themselves and with their tests: host lookup, the
// local-name rule, the end of a failed answer, the reply helper and the timing knobs tests shorten.
#pragma once

#include "lib_vextrel/COMMworkers/COMMWORKERS.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/IncomingFile.h"
#include "lib_vextrel/FILESYS/FILESYS.h"

#include <netinet/in.h>

#include <cstdint>
#include <functional>
#include <string>

namespace Vextrel::CommWorkers {

// Timings and the FTP port; the defaults are the terminal's.
struct Tuning {
    uint16_t ftpPort = 21;
    int ftpTimeoutSeconds = 0;       // 0: the "FtpTimeout" parameter
    uint32_t ftpRetryPauseMs = 2000; // before a new login after a lost data connection
    uint32_t ftpReceiveTenths = 30;  // the client's idle receive period
    // The millisecond tick the continuous socket times its requests and spoken reminders with;
    // empty: the system tick.
    std::function<uint32_t()> continuousClock;
};
Tuning& tuning();

// Host checks, by default those of the COMM API (an ICMP echo); tests replace them.
struct HostChecks {
    std::function<bool(const std::wstring& host)> isHostReachable;
    std::function<bool(in_addr address)> isAddressReachable;
};
void setHostChecks(HostChecks checks);
bool isHostReachable(const std::wstring& host);
bool isAddressReachable(in_addr address);
// The host (name or dotted address) as an IPv4 address (the COMM API's lookup); false when it
// does not resolve.
bool resolveHost(const std::wstring& host, in_addr* address);
// The port text as a port: a "tcp" service of the configured services list, else digits only;
// 0 when neither or outside 1..65535.
uint16_t servicePort(const std::wstring& port);

// Asks the network-log monitor for a snapshot (after a failed transfer).
void netLogSnapshot();

// A TCP socket connected to address:port within timeoutMs (non-blocking connect, the result from
// SO_ERROR), left non-blocking; -1 with the socket error (OSIL::socketErrorCode) in *error. A host
// on this machine whose socket is not this user's or root's is refused as one that is not there
// (ECONNREFUSED), with a line naming its port and owner (LoopbackServerCheck.h).
int connectBounded(in_addr address, uint16_t port, uint32_t timeoutMs, int* error);
// Sets linger on with time 0 (a hard close on close); false when the option cannot be set.
bool setAbortiveClose(int fd);

// A local file name from outside reduced to its last component (either separator); empty when that
// is empty, "." or "..".
std::wstring localBaseName(const std::wstring& name);
// True when the name carries CR or LF (a name must never carry a second FTP command).
bool hasLineBreak(const wchar_t* name);

// Ends a LUT answer that failed (its file may be closed already, by a failed commit): the received
// file goes, and with it an earlier answer under the name, so that the requester never takes that
// for this request's answer.
inline void dropAnswer(DidaruzuDovodoro::OSIL::IncomingFile& file, const std::wstring& name) {
    file.discard();
    FILESYS_deleteFile(name.c_str(), FILESYS_LOCATION_RAM);
}

// The reply of a worker: status and the worker's id, PMS_send from source to destination.
bool sendWorkerReply(uint16_t source, uint16_t destination, uint16_t type, int32_t status);

// The FTP client's idle count-down, for tests.
int ftpIdleCountdown();

} // namespace Vextrel::CommWorkers
