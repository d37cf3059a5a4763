// Socket error numbers in the numbering the terminal's and the tools' messages use (10004
// interrupted, 10061 refused, ...), taken from errno, and the names and texts of those numbers.
#pragma once
#include <cerrno>

namespace DidaruzuDovodoro::OSIL {

// The numbers by name (the Winsock constant without its "WSA").
inline constexpr int SOCKET_EINTR = 10004;
// The numbers from here to 10024 are 10000 plus the errno value that Linux also uses: EBADF is 9
// and gives 10009, EINVAL is 22 and gives 10022. That sum holds only for these low values, so code
// that has an errno must go through socketErrorCode instead of adding 10000.
inline constexpr int SOCKET_EBADF = 10009;
inline constexpr int SOCKET_EACCES = 10013;
inline constexpr int SOCKET_EFAULT = 10014;
inline constexpr int SOCKET_EINVAL = 10022;
inline constexpr int SOCKET_EMFILE = 10024;
// From this constant on the sum with the Linux errno no longer works: EAGAIN is 11 there but
// belongs to 10035, and ETIMEDOUT is 110 but belongs to 10060. The values follow the Winsock
// numbering and must stay literal, since messages show them as numbers.
inline constexpr int SOCKET_EWOULDBLOCK = 10035;
inline constexpr int SOCKET_EINPROGRESS = 10036;
inline constexpr int SOCKET_EALREADY = 10037;
inline constexpr int SOCKET_ENOTSOCK = 10038;
inline constexpr int SOCKET_EDESTADDRREQ = 10039;
inline constexpr int SOCKET_EMSGSIZE = 10040;
inline constexpr int SOCKET_EPROTOTYPE = 10041;
inline constexpr int SOCKET_ENOPROTOOPT = 10042;
inline constexpr int SOCKET_EPROTONOSUPPORT = 10043;
inline constexpr int SOCKET_ESOCKTNOSUPPORT = 10044;
inline constexpr int SOCKET_EOPNOTSUPP = 10045;
inline constexpr int SOCKET_EPFNOSUPPORT = 10046;
inline constexpr int SOCKET_EAFNOSUPPORT = 10047;
inline constexpr int SOCKET_EADDRINUSE = 10048;
inline constexpr int SOCKET_EADDRNOTAVAIL = 10049;
inline constexpr int SOCKET_ENETDOWN = 10050;
inline constexpr int SOCKET_ENETUNREACH = 10051;
inline constexpr int SOCKET_ENETRESET = 10052;
inline constexpr int SOCKET_ECONNABORTED = 10053;
inline constexpr int SOCKET_ECONNRESET = 10054;
inline constexpr int SOCKET_ENOBUFS = 10055;
inline constexpr int SOCKET_EISCONN = 10056;
inline constexpr int SOCKET_ENOTCONN = 10057;
inline constexpr int SOCKET_ESHUTDOWN = 10058;
// The sequence has gaps, here at 10059 and again at 10062 and 10063, so a value cannot be found by
// counting on from its neighbour.
inline constexpr int SOCKET_ETIMEDOUT = 10060;
inline constexpr int SOCKET_ECONNREFUSED = 10061;
inline constexpr int SOCKET_EHOSTDOWN = 10064;
inline constexpr int SOCKET_EHOSTUNREACH = 10065;
// From here to the end of the list the numbers have no errno in socketErrorCode, which therefore
// never translates an errno into one of them. They do have rows in the table, so
// findSocketErrorText can still explain such a number when it comes from elsewhere.
inline constexpr int SOCKET_EPROCLIM = 10067;
inline constexpr int SOCKET_SYSNOTREADY = 10091;
inline constexpr int SOCKET_VERNOTSUPPORTED = 10092;
inline constexpr int SOCKET_NOTINITIALISED = 10093;
inline constexpr int SOCKET_EDISCON = 10094;
inline constexpr int SOCKET_TYPE_NOT_FOUND = 10109;
// The last four are results of host name look-up, not of a socket call: 11000 plus the classic
// resolver codes 1 to 4. A resolver reports those codes apart from errno, and passing one to
// socketErrorCode would treat it as an errno: 2, "try again" for a resolver, is ENOENT there and
// stays 2.
inline constexpr int SOCKET_HOST_NOT_FOUND = 11001;
inline constexpr int SOCKET_TRY_AGAIN = 11002;
inline constexpr int SOCKET_NO_RECOVERY = 11003;
inline constexpr int SOCKET_NO_DATA = 11004;

// Translates an errno value that the caller passes in; errno itself is not read here, so the
// caller has to take it before another call can overwrite it. On Linux ECONNREFUSED is 111 and
// comes out as 10061. A number already translated matches no case on Linux, where errno values are
// far smaller, and comes back as it is, so translating twice does no harm.
inline int socketErrorCode(int err) {
    // The cases use the errno names because their values differ between systems; only the results
    // are fixed numbers.
    switch (err) {
    case EINTR:
        return SOCKET_EINTR;
    case EBADF:
        return SOCKET_EBADF;
    case EACCES:
        return SOCKET_EACCES;
    case EFAULT:
        return SOCKET_EFAULT;
    case EINVAL:
        return SOCKET_EINVAL;
    case EMFILE:
        return SOCKET_EMFILE;
    // On Linux EWOULDBLOCK is the same value as EAGAIN, so this one label covers both, and a
    // second label for EWOULDBLOCK would be a duplicate case that does not compile. A receive or
    // send that runs into the socket's own time-out option also ends with EAGAIN on Linux and so
    // gives 10035, not 10060.
    case EAGAIN:
        return SOCKET_EWOULDBLOCK;
    // A non-blocking connect that has only been started reports EINPROGRESS on POSIX systems,
    // where Winsock reports 10035. Code that checks for a pending connect by these numbers has to
    // expect 10036 here.
    case EINPROGRESS:
        return SOCKET_EINPROGRESS;
    case EALREADY:
        return SOCKET_EALREADY;
    case ENOTSOCK:
        return SOCKET_ENOTSOCK;
    case EDESTADDRREQ:
        return SOCKET_EDESTADDRREQ;
    case EMSGSIZE:
        return SOCKET_EMSGSIZE;
    case EPROTOTYPE:
        return SOCKET_EPROTOTYPE;
    case ENOPROTOOPT:
        return SOCKET_ENOPROTOOPT;
    case EPROTONOSUPPORT:
        return SOCKET_EPROTONOSUPPORT;
    case ESOCKTNOSUPPORT:
        return SOCKET_ESOCKTNOSUPPORT;
    // ENOTSUP has the same value as EOPNOTSUPP on Linux, so it ends up here as well.
    case EOPNOTSUPP:
        return SOCKET_EOPNOTSUPP;
    case EPFNOSUPPORT:
        return SOCKET_EPFNOSUPPORT;
    case EAFNOSUPPORT:
        return SOCKET_EAFNOSUPPORT;
    case EADDRINUSE:
        return SOCKET_EADDRINUSE;
    case EADDRNOTAVAIL:
        return SOCKET_EADDRNOTAVAIL;
    case ENETDOWN:
        return SOCKET_ENETDOWN;
    case ENETUNREACH:
        return SOCKET_ENETUNREACH;
    case ENETRESET:
        return SOCKET_ENETRESET;
    case ECONNABORTED:
        return SOCKET_ECONNABORTED;
    case ECONNRESET:
        return SOCKET_ECONNRESET;
    case ENOBUFS:
        return SOCKET_ENOBUFS;
    case EISCONN:
        return SOCKET_EISCONN;
    case ENOTCONN:
        return SOCKET_ENOTCONN;
    // Writing to a connection whose sending side is closed gives EPIPE, for which Winsock has no
    // number of its own, so it shares 10058 with ESHUTDOWN. The mapping therefore cannot be
    // reversed: 10058 does not tell which of the two errno values it came from.
    case EPIPE:
        return SOCKET_ESHUTDOWN;
    case ESHUTDOWN:
        return SOCKET_ESHUTDOWN;
    case ETIMEDOUT:
        return SOCKET_ETIMEDOUT;
    case ECONNREFUSED:
        return SOCKET_ECONNREFUSED;
    case EHOSTDOWN:
        return SOCKET_EHOSTDOWN;
    case EHOSTUNREACH:
        return SOCKET_EHOSTUNREACH;
    default:
        // An errno without a case is passed on unchanged: 0 stays 0 and ENOENT stays 2. A result
        // below 10000 is thus still a plain errno, whose text has to come from the system, as the
        // table below has no row for it.
        return err;
    }
}

// One socket error number with its constant's name, a short text and a longer explanation.
struct SocketErrorText {
    // The key of the look-up, in the translated numbering and not an errno.
    int code;
    // The full Winsock name with its prefix, so SOCKET_EINTR carries "WSAEINTR". Like the two
    // texts below it points to a string literal, which lives as long as the program and must not
    // be freed.
    const char* name;
    // A short phrase without a full stop, fit for use inside a longer message.
    const char* text;
    // One or more whole sentences with their full stop; in the table, adjacent literals are joined
    // by the compiler, so each piece that continues needs its own space at the break.
    const char* description;
};

// The entry of a socket error number (10004 ...); null for a number without one.
inline const SocketErrorText* findSocketErrorText(int code) {
    // Static, so the returned pointer stays valid after the call, and constexpr, so the table
    // needs no set-up at run time and threads may read it together. Nothing ties the rows to the
    // constants above: a new constant gets a text only when a row is added here too.
    static constexpr SocketErrorText TABLE[] = {
        {SOCKET_EINTR, "WSAEINTR", "Interrupted function call",
         "A blocking operation was interrupted by a call that cancelled it."},
        {SOCKET_EACCES, "WSAEACCES", "Permission denied",
         "An attempt was made to access a socket in a way forbidden by its access permissions, such as using "
         "a broadcast address without the broadcast option or binding an address in exclusive use."},
        {SOCKET_EFAULT, "WSAEFAULT", "Bad address",
         "The system detected an invalid pointer address in attempting to use a pointer argument of a call, "
         "or a buffer or address length was too small."},
        {SOCKET_EINVAL, "WSAEINVAL", "Invalid argument",
         "An invalid argument was supplied, or the socket is in a state in which the operation is not valid "
         "(for example listening on a socket that is not bound)."},
        {SOCKET_EMFILE, "WSAEMFILE", "Too many open files",
         "Too many open sockets: the process or the system has reached its limit of open handles."},
        {SOCKET_EWOULDBLOCK, "WSAEWOULDBLOCK", "Resource temporarily unavailable",
         "A non-blocking socket operation could not be completed immediately; it is normal to retry it "
         "later."},
        {SOCKET_EINPROGRESS, "WSAEINPROGRESS", "Operation now in progress",
         "A blocking operation is currently executing."},
        {SOCKET_EALREADY, "WSAEALREADY", "Operation already in progress",
         "An operation was attempted on a non-blocking socket that already had an operation in progress."},
        {SOCKET_ENOTSOCK, "WSAENOTSOCK", "Socket operation on non-socket",
         "An operation was attempted on something that is not a socket."},
        {SOCKET_EDESTADDRREQ, "WSAEDESTADDRREQ", "Destination address required",
         "A required address was omitted from an operation on a socket."},
        {SOCKET_EMSGSIZE, "WSAEMSGSIZE", "Message too long",
         "A message sent on a datagram socket was larger than the internal message buffer or some other "
         "network limit, or the buffer used to receive a datagram was smaller than the datagram itself."},
        {SOCKET_EPROTOTYPE, "WSAEPROTOTYPE", "Protocol wrong type for socket",
         "A protocol was specified in the socket call that does not support the semantics of the socket type "
         "requested."},
        {SOCKET_ENOPROTOOPT, "WSAENOPROTOOPT", "Bad protocol option",
         "An unknown, invalid or unsupported option or level was specified in a socket option call."},
        {SOCKET_EPROTONOSUPPORT, "WSAEPROTONOSUPPORT", "Protocol not supported",
         "The requested protocol has not been configured into the system, or no implementation for it "
         "exists."},
        {SOCKET_ESOCKTNOSUPPORT, "WSAESOCKTNOSUPPORT", "Socket type not supported",
         "The support for the specified socket type does not exist in this address family."},
        {SOCKET_EOPNOTSUPP, "WSAEOPNOTSUPP", "Operation not supported",
         "The attempted operation is not supported for the type of object referenced."},
        {SOCKET_EPFNOSUPPORT, "WSAEPFNOSUPPORT", "Protocol family not supported",
         "The protocol family has not been configured into the system or no implementation for it exists."},
        {SOCKET_EAFNOSUPPORT, "WSAEAFNOSUPPORT", "Address family not supported by protocol family",
         "An address incompatible with the requested protocol was used."},
        {SOCKET_EADDRINUSE, "WSAEADDRINUSE", "Address already in use",
         "Only one usage of each socket address (protocol, network address and port) is normally permitted."},
        {SOCKET_EADDRNOTAVAIL, "WSAEADDRNOTAVAIL", "Cannot assign requested address",
         "The requested address is not valid in its context, for example an address that is not local to "
         "this machine."},
        {SOCKET_ENETDOWN, "WSAENETDOWN", "Network is down", "A socket operation encountered a dead network."},
        {SOCKET_ENETUNREACH, "WSAENETUNREACH", "Network is unreachable",
         "A socket operation was attempted to an unreachable network."},
        {SOCKET_ENETRESET, "WSAENETRESET", "Network dropped connection on reset",
         "The connection has been broken due to keep-alive activity detecting a failure while the operation "
         "was in progress."},
        {SOCKET_ECONNABORTED, "WSAECONNABORTED", "Software caused connection abort",
         "An established connection was aborted by the software in the host machine, possibly due to a data "
         "transmission time-out or protocol error."},
        {SOCKET_ECONNRESET, "WSAECONNRESET", "Connection reset by peer",
         "An existing connection was forcibly closed by the remote host."},
        {SOCKET_ENOBUFS, "WSAENOBUFS", "No buffer space available",
         "An operation on a socket could not be performed because the system lacked sufficient buffer space "
         "or because a queue was full."},
        {SOCKET_EISCONN, "WSAEISCONN", "Socket is already connected",
         "A connect request was made on an already connected socket."},
        {SOCKET_ENOTCONN, "WSAENOTCONN", "Socket is not connected",
         "A request to send or receive data was disallowed because the socket is not connected and no "
         "address was supplied."},
        {SOCKET_ESHUTDOWN, "WSAESHUTDOWN", "Cannot send after socket shutdown",
         "A request to send or receive data was disallowed because the socket had already been shut down in "
         "that direction."},
        {SOCKET_ETIMEDOUT, "WSAETIMEDOUT", "Connection timed out",
         "A connection attempt failed because the connected party did not properly respond after a period of "
         "time, or the established connection failed because the connected host has failed to respond."},
        {SOCKET_ECONNREFUSED, "WSAECONNREFUSED", "Connection refused",
         "No connection could be made because the target machine actively refused it."},
        {SOCKET_EHOSTDOWN, "WSAEHOSTDOWN", "Host is down",
         "A socket operation failed because the destination host was down."},
        {SOCKET_EHOSTUNREACH, "WSAEHOSTUNREACH", "No route to host",
         "A socket operation was attempted to an unreachable host."},
        {SOCKET_EPROCLIM, "WSAEPROCLIM", "Too many processes",
         "The socket implementation has a limit on the number of applications that may use it "
         "simultaneously, and that limit was reached."},
        {SOCKET_SYSNOTREADY, "WSASYSNOTREADY", "Network subsystem is unavailable",
         "The underlying network subsystem is not ready for network communication."},
        {SOCKET_VERNOTSUPPORTED, "WSAVERNOTSUPPORTED", "WINSOCK.DLL version out of range",
         "The socket implementation does not support the requested version of the interface."},
        {SOCKET_NOTINITIALISED, "WSANOTINITIALISED", "Successful WSAStartup not yet performed",
         "The application has not started the socket library, or the start failed."},
        {SOCKET_EDISCON, "WSAEDISCON", "Graceful shutdown in progress",
         "The remote party has initiated a graceful shutdown sequence."},
        {SOCKET_TYPE_NOT_FOUND, "WSATYPE_NOT_FOUND", "Class type not found",
         "The specified class was not found."},
        {SOCKET_HOST_NOT_FOUND, "WSAHOST_NOT_FOUND", "Host not found",
         "No such host is known: the name is not an official host name or alias, or it cannot be found in "
         "the databases being queried."},
        {SOCKET_TRY_AGAIN, "WSATRY_AGAIN", "Non-authoritative host not found",
         "This is usually a temporary error during host name resolution: the local server did not receive a "
         "response from an authoritative server."},
        {SOCKET_NO_RECOVERY, "WSANO_RECOVERY", "This is a non-recoverable error",
         "A non-recoverable error occurred during a database lookup."},
        {SOCKET_NO_DATA, "WSANO_DATA", "Valid name, no data record of requested type",
         "The requested name is valid and was found in the database, but it does not have the correct "
         "associated data being resolved for."},
    };
    // The loop variable has to be a reference: its address is handed out, and the address of a
    // copy would dangle once the function returns. The rows stand in ascending order, but this
    // search from the front does not rely on it.
    for (const SocketErrorText& entry : TABLE) {
        // The first match wins, so a second row with the same code would never be found. For 10061
        // the loop passes the lower codes and stops at the "WSAECONNREFUSED" row.
        if (entry.code == code)
            return &entry;
    }
    // Reached for 0, for an errno that socketErrorCode passed on unchanged, and for 10009, which
    // has a constant but no row. A caller must therefore check for null even when the number comes
    // straight from socketErrorCode.
    return nullptr;
}

} // namespace DidaruzuDovodoro::OSIL
