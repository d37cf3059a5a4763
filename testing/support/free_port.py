"""A loopback port for a server a test starts, kept from the other test processes of this user
while this process lives: the protocol of testing/support/FreePort.h (a port below the kernel's
ephemeral range, locked by a file of its own in a folder the test processes share)."""
import fcntl
import os
import random
import socket
import stat

RESERVED_LOW = 20000
_held = []


def _ephemeral_low():
    try:
        with open("/proc/sys/net/ipv4/ip_local_port_range") as f:
            return int(f.read().split()[0])
    except (OSError, ValueError, IndexError):
        return 32768


def _lock_folder():
    path = "/tmp/brontheim-test-ports-%d" % os.geteuid()
    try:
        os.mkdir(path, 0o700)
    except FileExistsError:
        pass
    except OSError:
        return None
    status = os.lstat(path)
    if not stat.S_ISDIR(status.st_mode) or status.st_uid != os.geteuid() or status.st_mode & 0o022:
        return None
    return path


def _bindable(port, kind):
    with socket.socket(socket.AF_INET, kind) as probe:
        try:
            probe.bind(("127.0.0.1", port))
            return True
        except OSError:
            return False


def _kernel_pick(kind):
    with socket.socket(socket.AF_INET, kind) as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def free_loopback_port(kind=socket.SOCK_STREAM):
    folder = _lock_folder()
    end = _ephemeral_low()
    if folder is None or end <= RESERVED_LOW + 1000:
        return _kernel_pick(kind)
    count = end - RESERVED_LOW
    start = random.randrange(count)
    for i in range(count):
        port = RESERVED_LOW + (start + i) % count
        try:
            fd = os.open(os.path.join(folder, str(port)), os.O_RDWR | os.O_CREAT | os.O_NOFOLLOW, 0o600)
        except OSError:
            continue
        try:
            fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
        except OSError:
            os.close(fd)
            continue
        _held.append(fd)
        if _bindable(port, kind):
            return port
    return _kernel_pick(kind)
