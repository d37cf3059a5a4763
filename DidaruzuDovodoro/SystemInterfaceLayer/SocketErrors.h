// Socket error numbers in the numbering the terminal's and the tools' messages use (10004
// interrupted, 10061 refused, ...), taken from errno, and the names and texts of those numbers.
#pragma once
#include <cerrno>

namespace DidaruzuDovodoro::OSIL {

inline int socketErrorCode(int err) {
    switch (err) {
    case EINTR:
        return 10004;
    case EBADF:
        return 10009;
    case EACCES:
        return 10013;
    case EFAULT:
        return 10014;
    case EINVAL:
        return 10022;
    case EMFILE:
        return 10024;
    case EAGAIN:
        return 10035;
    case EINPROGRESS:
        return 10036;
    case EALREADY:
        return 10037;
    case ENOTSOCK:
        return 10038;
    case EDESTADDRREQ:
        return 10039;
    case EMSGSIZE:
        return 10040;
    case EPROTOTYPE:
        return 10041;
    case ENOPROTOOPT:
        return 10042;
    case EPROTONOSUPPORT:
        return 10043;
    case ESOCKTNOSUPPORT:
        return 10044;
    case EOPNOTSUPP:
        return 10045;
    case EPFNOSUPPORT:
        return 10046;
    case EAFNOSUPPORT:
        return 10047;
    case EADDRINUSE:
        return 10048;
    case EADDRNOTAVAIL:
        return 10049;
    case ENETDOWN:
        return 10050;
    case ENETUNREACH:
        return 10051;
    case ENETRESET:
        return 10052;
    case ECONNABORTED:
        return 10053;
    case ECONNRESET:
        return 10054;
    case ENOBUFS:
        return 10055;
    case EISCONN:
        return 10056;
    case ENOTCONN:
        return 10057;
    case EPIPE:
        return 10058;
    case ESHUTDOWN:
        return 10058;
    case ETIMEDOUT:
        return 10060;
    case ECONNREFUSED:
        return 10061;
    case EHOSTDOWN:
        return 10064;
    case EHOSTUNREACH:
        return 10065;
    default:
        return err;
    }
}

// One socket error number with its constant's name, a short text and a longer explanation.
struct SocketErrorText {
    int code;
    const char* name;
    const char* text;
    const char* description;
};

// The entry of a socket error number (10004 ...); null for a number without one.
inline const SocketErrorText* findSocketErrorText(int code) {
    static constexpr SocketErrorText TABLE[] = {
        {10004, "WSAEINTR", "Interrupted function call",
         "A blocking operation was interrupted by a call that cancelled it."},
        {10013, "WSAEACCES", "Permission denied",
         "An attempt was made to access a socket in a way forbidden by its access permissions, such as using "
         "a broadcast address without the broadcast option or binding an address in exclusive use."},
        {10014, "WSAEFAULT", "Bad address",
         "The system detected an invalid pointer address in attempting to use a pointer argument of a call, "
         "or a buffer or address length was too small."},
        {10022, "WSAEINVAL", "Invalid argument",
         "An invalid argument was supplied, or the socket is in a state in which the operation is not valid "
         "(for example listening on a socket that is not bound)."},
        {10024, "WSAEMFILE", "Too many open files",
         "Too many open sockets: the process or the system has reached its limit of open handles."},
        {10035, "WSAEWOULDBLOCK", "Resource temporarily unavailable",
         "A non-blocking socket operation could not be completed immediately; it is normal to retry it "
         "later."},
        {10036, "WSAEINPROGRESS", "Operation now in progress",
         "A blocking operation is currently executing."},
        {10037, "WSAEALREADY", "Operation already in progress",
         "An operation was attempted on a non-blocking socket that already had an operation in progress."},
        {10038, "WSAENOTSOCK", "Socket operation on non-socket",
         "An operation was attempted on something that is not a socket."},
        {10039, "WSAEDESTADDRREQ", "Destination address required",
         "A required address was omitted from an operation on a socket."},
        {10040, "WSAEMSGSIZE", "Message too long",
         "A message sent on a datagram socket was larger than the internal message buffer or some other "
         "network limit, or the buffer used to receive a datagram was smaller than the datagram itself."},
        {10041, "WSAEPROTOTYPE", "Protocol wrong type for socket",
         "A protocol was specified in the socket call that does not support the semantics of the socket type "
         "requested."},
        {10042, "WSAENOPROTOOPT", "Bad protocol option",
         "An unknown, invalid or unsupported option or level was specified in a socket option call."},
        {10043, "WSAEPROTONOSUPPORT", "Protocol not supported",
         "The requested protocol has not been configured into the system, or no implementation for it "
         "exists."},
        {10044, "WSAESOCKTNOSUPPORT", "Socket type not supported",
         "The support for the specified socket type does not exist in this address family."},
        {10045, "WSAEOPNOTSUPP", "Operation not supported",
         "The attempted operation is not supported for the type of object referenced."},
        {10046, "WSAEPFNOSUPPORT", "Protocol family not supported",
         "The protocol family has not been configured into the system or no implementation for it exists."},
        {10047, "WSAEAFNOSUPPORT", "Address family not supported by protocol family",
         "An address incompatible with the requested protocol was used."},
        {10048, "WSAEADDRINUSE", "Address already in use",
         "Only one usage of each socket address (protocol, network address and port) is normally permitted."},
        {10049, "WSAEADDRNOTAVAIL", "Cannot assign requested address",
         "The requested address is not valid in its context, for example an address that is not local to "
         "this machine."},
        {10050, "WSAENETDOWN", "Network is down", "A socket operation encountered a dead network."},
        {10051, "WSAENETUNREACH", "Network is unreachable",
         "A socket operation was attempted to an unreachable network."},
        {10052, "WSAENETRESET", "Network dropped connection on reset",
         "The connection has been broken due to keep-alive activity detecting a failure while the operation "
         "was in progress."},
        {10053, "WSAECONNABORTED", "Software caused connection abort",
         "An established connection was aborted by the software in the host machine, possibly due to a data "
         "transmission time-out or protocol error."},
        {10054, "WSAECONNRESET", "Connection reset by peer",
         "An existing connection was forcibly closed by the remote host."},
        {10055, "WSAENOBUFS", "No buffer space available",
         "An operation on a socket could not be performed because the system lacked sufficient buffer space "
         "or because a queue was full."},
        {10056, "WSAEISCONN", "Socket is already connected",
         "A connect request was made on an already connected socket."},
        {10057, "WSAENOTCONN", "Socket is not connected",
         "A request to send or receive data was disallowed because the socket is not connected and no "
         "address was supplied."},
        {10058, "WSAESHUTDOWN", "Cannot send after socket shutdown",
         "A request to send or receive data was disallowed because the socket had already been shut down in "
         "that direction."},
        {10060, "WSAETIMEDOUT", "Connection timed out",
         "A connection attempt failed because the connected party did not properly respond after a period of "
         "time, or the established connection failed because the connected host has failed to respond."},
        {10061, "WSAECONNREFUSED", "Connection refused",
         "No connection could be made because the target machine actively refused it."},
        {10064, "WSAEHOSTDOWN", "Host is down",
         "A socket operation failed because the destination host was down."},
        {10065, "WSAEHOSTUNREACH", "No route to host",
         "A socket operation was attempted to an unreachable host."},
        {10067, "WSAEPROCLIM", "Too many processes",
         "The socket implementation has a limit on the number of applications that may use it "
         "simultaneously, and that limit was reached."},
        {10091, "WSASYSNOTREADY", "Network subsystem is unavailable",
         "The underlying network subsystem is not ready for network communication."},
        {10092, "WSAVERNOTSUPPORTED", "WINSOCK.DLL version out of range",
         "The socket implementation does not support the requested version of the interface."},
        {10093, "WSANOTINITIALISED", "Successful WSAStartup not yet performed",
         "The application has not started the socket library, or the start failed."},
        {10094, "WSAEDISCON", "Graceful shutdown in progress",
         "The remote party has initiated a graceful shutdown sequence."},
        {10109, "WSATYPE_NOT_FOUND", "Class type not found", "The specified class was not found."},
        {11001, "WSAHOST_NOT_FOUND", "Host not found",
         "No such host is known: the name is not an official host name or alias, or it cannot be found in "
         "the databases being queried."},
        {11002, "WSATRY_AGAIN", "Non-authoritative host not found",
         "This is usually a temporary error during host name resolution: the local server did not receive a "
         "response from an authoritative server."},
        {11003, "WSANO_RECOVERY", "This is a non-recoverable error",
         "A non-recoverable error occurred during a database lookup."},
        {11004, "WSANO_DATA", "Valid name, no data record of requested type",
         "The requested name is valid and was found in the database, but it does not have the correct "
         "associated data being resolved for."},
    };
    for (const SocketErrorText& entry : TABLE) {
        if (entry.code == code)
            return &entry;
    }
    return nullptr;
}

} // namespace DidaruzuDovodoro::OSIL
