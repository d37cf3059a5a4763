// A pty pair for a test (or a benchmark) that is the device or the peer on the master end: lines
// raw, so that bytes pass unchanged both ways.
#pragma once

#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <stdexcept>
#include <string>

namespace testsupport {

// Sets a terminal line raw; false when the OS refuses. lrzsz's programs leave the line in their
// own modes, also when they are killed.
inline bool makeRaw(int fd) {
    termios tio{};
    if (::tcgetattr(fd, &tio) != 0)
        return false;
    ::cfmakeraw(&tio);
    return ::tcsetattr(fd, TCSANOW, &tio) == 0;
}

// The descriptors belong to the caller.
struct PtyPair {
    int master = -1; // raw, close-on-exec, not a controlling terminal
    std::string slavePath;
    int slaveHold = -1; // the slave, raw, when held: a child's exit never hangs the line up
};

// Opens a pty pair; with holdSlave the slave is opened as well. Throws std::runtime_error naming
// the call that failed, with nothing left open.
inline PtyPair openPtyPair(bool holdSlave) {
    PtyPair pty;
    const auto fail = [&pty](const std::string& call) {
        for (int fd : {pty.master, pty.slaveHold})
            if (fd >= 0)
                ::close(fd);
        throw std::runtime_error("pty pair: " + call + " failed");
    };
    pty.master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (pty.master < 0)
        fail("posix_openpt");
    if (::grantpt(pty.master) != 0 || ::unlockpt(pty.master) != 0)
        fail("grantpt/unlockpt");
    char name[128];
    if (::ptsname_r(pty.master, name, sizeof name) != 0)
        fail("ptsname_r");
    pty.slavePath = name;
    if (!makeRaw(pty.master))
        fail("making the master raw");
    if (holdSlave) {
        pty.slaveHold = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (pty.slaveHold < 0)
            fail("opening the slave");
        if (!makeRaw(pty.slaveHold))
            fail("making the slave raw");
    }
    return pty;
}

} // namespace testsupport
