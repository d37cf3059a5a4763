// CommInterface: the object through which the COMM manager resets its bookkeeping of the FTP
// client and the socket thread and starts both threads. One static instance lives as long as the
// library; the manager receives its address with its own PMS id at start.
#pragma once

#include <functional>

class CommInterface {
public:
    virtual ~CommInterface();
    // The manager's bookkeeping of the socket thread: node id back to 0xFFFF, nothing pending.
    virtual void resetSocketBookkeeping();
    // BSDSOCK_startThread: 1 started, -101 not.
    virtual int startSocketThread();
    // The manager's bookkeeping of the FTP client.
    virtual void resetFtpBookkeeping();
    // FTPC_startThread: 1 started, -101 not.
    virtual int startFtpThread();
    virtual void doNothing();

    // The manager hands in the resets of its own bookkeeping (run by the two reset operations;
    // an empty one does nothing).
    void setBookkeepingResets(std::function<void()> resetFtp, std::function<void()> resetSocket);

    // The library's instance.
    static CommInterface& instance();

private:
    std::function<void()> m_resetFtp;
    std::function<void()> m_resetSocket;
};
