// The termios serial device: exclusive open (TIOCEXCL and flock), raw line settings with mark
// and space parity, ReadFile/WriteFile time-outs emulated with poll deadlines.
#include "DidaruzuDovodoro/SystemInterfaceLayer/SerialDevice.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>

namespace DidaruzuDovodoro::OSIL {

namespace serial_detail {
// Drives a serial port through termios, offering line settings, time-outs, modem lines and
// cancellable transfers behind the SerialDevice interface. open() takes the port exclusively and
// switches it to raw, non-blocking mode; read() and write() then share transfer(), which tries the
// descriptor first and polls when it would block. A cancel eventfd is polled alongside the port,
// so another thread can end a wait. Rates missing from the table go through the two functions
// declared here. Operations on the port need a successful open() and otherwise return EBADF.
int setCustomBaud(int fd, uint32_t baud);
int getCustomBaud(int fd, uint32_t& baud);
} // namespace serial_detail

// True for errors meaning that the port cannot be had: held by someone else, access refused, or
// the device absent or not responding. Others, such as EMFILE or EINVAL, give false.
bool isPortInUseError(int error) {
    switch (error) {
    case EBUSY:
    case EWOULDBLOCK:
    case EACCES:
    case EPERM:
    case ENOENT:
    case ENODEV:
    case ENXIO:
    case EIO:
        return true;
    default:
        return false;
    }
}

namespace {

struct BaudEntry {
    uint32_t rate;
    speed_t constant;
};

// Searched in both directions, by rate when setting and by constant when reading back. A rate that
// is not listed, such as 14400, takes the custom path.
constexpr BaudEntry BAUD_TABLE[] = {
    {50, B50},         {75, B75},         {110, B110},         {134, B134},         {150, B150},
    {200, B200},       {300, B300},       {600, B600},         {1200, B1200},       {1800, B1800},
    {2400, B2400},     {4800, B4800},     {9600, B9600},       {19200, B19200},     {38400, B38400},
    {57600, B57600},   {115200, B115200}, {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000}, {921600, B921600}, {1000000, B1000000}, {2000000, B2000000},
};

// Leaves constant untouched when the rate is not listed; setLine() relies on this to keep its
// B9600 start value.
bool baudConstant(uint32_t rate, speed_t& constant) {
    for (const BaudEntry& entry : BAUD_TABLE) {
        if (entry.rate == rate) {
            constant = entry.constant;
            return true;
        }
    }
    return false;
}

bool baudRate(speed_t constant, uint32_t& rate) {
    for (const BaudEntry& entry : BAUD_TABLE) {
        if (entry.constant == constant) {
            rate = entry.rate;
            return true;
        }
    }
    return false;
}

using Clock = std::chrono::steady_clock;

// Readable while the watched descriptor reports a hang-up or an error (epoll reports both
// without being asked, and nothing else is asked for), so waiting on it never spins on data.
class HangupObject : public KernelObject {
public:
    explicit HangupObject(int fd) : m_epoll(epoll_create1(EPOLL_CLOEXEC)) {
        if (m_epoll >= 0) {
            epoll_event event{};
            event.events = 0;
            event.data.fd = fd;
            if (epoll_ctl(m_epoll, EPOLL_CTL_ADD, fd, &event) != 0) {
                ::close(m_epoll);
                // Marks the object as unusable, so that valid() makes open() fail rather than run
                // without a hang-up watch.
                m_epoll = -1;
            }
        }
    }
    ~HangupObject() override {
        if (m_epoll >= 0)
            ::close(m_epoll);
    }
    bool valid() const { return m_epoll >= 0; }
    int pollDescriptor() const override { return m_epoll; }
    bool tryAcquire() override {
        epoll_event event{};
        // A time-out of zero only looks. The hang-up is not consumed, so every later call and
        // every other waiter sees it too.
        return m_epoll >= 0 && epoll_wait(m_epoll, &event, 1, 0) > 0;
    }

private:
    int m_epoll;
};

// m_fd is the open state: negative means closed. Most operations return 0 or an errno value rather
// than throwing.
class TermiosSerialDevice : public SerialDevice {
public:
    // The cancel descriptor lives as long as the object, not as long as one open port, so it
    // exists before the first open(). If it cannot be created, open() reports EMFILE.
    TermiosSerialDevice() : m_cancel(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}
    ~TermiosSerialDevice() override {
        // The member close() has to run before m_cancel is closed, since it still drains that
        // descriptor.
        close();
        if (m_cancel >= 0)
            ::close(m_cancel);
    }

    // Works on a local descriptor and assigns the members only after every step has succeeded, so
    // a failed open leaves the object closed. Opening it twice gives EALREADY and keeps the first
    // port.
    int open(const std::string& devicePath) override {
        if (m_fd >= 0)
            return EALREADY;
        if (m_cancel < 0)
            return EMFILE;
        // O_NONBLOCK keeps open from waiting for a carrier and gives transfer() the EAGAIN it
        // needs for its own time-outs. O_NOCTTY keeps the port from becoming the controlling
        // terminal.
        const int fd = ::open(devicePath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            return errno;
        // flock keeps out other programs (and root, whom TIOCEXCL lets through).
        if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int error = errno;
            ::close(fd);
            // A lock held elsewhere is reported as EBUSY, the same code an exclusive tty gives.
            return error == EWOULDBLOCK ? EBUSY : error;
        }
        termios tio{};
        if (tcgetattr(fd, &tio) != 0) {
            const int error = errno;
            ::close(fd);
            return error;
        }
        ioctl(fd, TIOCEXCL);
        cfmakeraw(&tio);
        // CLOCAL ignores the carrier line, so a device that does not raise it can still be used;
        // CREAD turns the receiver on.
        tio.c_cflag |= CLOCAL | CREAD;
        // VMIN 1: an empty non-blocking read answers EAGAIN (with 0 it reads end-of-file).
        tio.c_cc[VMIN] = 1;
        tio.c_cc[VTIME] = 0;
        if (tcsetattr(fd, TCSANOW, &tio) != 0) {
            const int error = errno;
            ::close(fd);
            return error;
        }
        auto hangup = std::make_shared<HangupObject>(fd);
        if (!hangup->valid()) {
            const int error = errno;
            ::close(fd);
            return error;
        }
        // A cancel signalled while the port was closed would otherwise end the first wait of the
        // new session.
        drainCancel();
        m_timeouts = SerialTimeouts{};
        m_hangup = std::move(hangup);
        m_fd = fd;
        return 0;
    }

    int close() override {
        // Closing a closed port succeeds, which lets the destructor call this without a check.
        if (m_fd < 0)
            return 0;
        // Unsent output would make close wait for the drain (up to the driver's closing wait).
        tcflush(m_fd, TCIOFLUSH);
        ioctl(m_fd, TIOCNXCL);
        // Drops only this object's reference; a caller that still holds hangupHandle() keeps the
        // watch object alive.
        m_hangup.reset();
        const int result = ::close(m_fd);
        m_fd = -1;
        drainCancel();
        // On Linux the descriptor is released even when close is interrupted, so EINTR counts as
        // closed and must not be retried.
        return result == 0 || errno == EINTR ? 0 : errno;
    }

    bool isOpen() const override { return m_fd >= 0; }

    // Translates the driver's current flags back into settings, so it shows what is in force
    // rather than what was last asked for.
    int getLine(SerialLineSettings& settings) override {
        termios tio{};
        if (m_fd < 0)
            return EBADF;
        if (tcgetattr(m_fd, &tio) != 0)
            return errno;
        uint32_t rate = 0;
        const speed_t speed = cfgetospeed(&tio);
        if (!baudRate(speed, rate)) {
            if (serial_detail::getCustomBaud(m_fd, rate) != 0)
                rate = 0;
        }
        settings.baudRate = rate;
        settings.dataBits = (tio.c_cflag & CSIZE) == CS7   ? 7
                            : (tio.c_cflag & CSIZE) == CS6 ? 6
                            : (tio.c_cflag & CSIZE) == CS5 ? 5
                                                           : 8;
        settings.xonXoffOutput = (tio.c_iflag & IXON) != 0;
        settings.xonXoffInput = (tio.c_iflag & IXOFF) != 0;
        settings.xonChar = tio.c_cc[VSTART];
        settings.xoffChar = tio.c_cc[VSTOP];
        // PARENB decides whether there is parity at all. With CMSPAR set, PARODD selects mark over
        // space; without it, odd over even.
        if (!(tio.c_cflag & PARENB))
            settings.parity = SerialLineSettings::NONE;
        else if (tio.c_cflag & CMSPAR)
            settings.parity = (tio.c_cflag & PARODD) ? SerialLineSettings::MARK : SerialLineSettings::SPACE;
        else
            settings.parity = (tio.c_cflag & PARODD) ? SerialLineSettings::ODD : SerialLineSettings::EVEN;
        settings.parityCheck = (tio.c_iflag & INPCK) != 0;
        settings.stopBits = (tio.c_cflag & CSTOPB) ? SerialLineSettings::TWO : SerialLineSettings::ONE;
        settings.flow =
            (tio.c_cflag & CRTSCTS) ? SerialLineSettings::FLOW_HANDSHAKE : SerialLineSettings::FLOW_OFF;
        return 0;
    }

    // Starts from the current settings and clears each group of bits before setting it, so nothing
    // of the earlier configuration is mixed in while unrelated flags survive. Data bits outside 5
    // to 7 are taken as 8.
    int setLine(const SerialLineSettings& settings) override {
        termios tio{};
        if (m_fd < 0)
            return EBADF;
        if (tcgetattr(m_fd, &tio) != 0)
            return errno;
        // For an unlisted rate 9600 is only a stopgap: with 14400 the other settings are applied
        // at 9600 and the custom call then replaces the speed.
        speed_t speed = B9600;
        const bool standardRate = baudConstant(settings.baudRate, speed);
        cfsetispeed(&tio, speed);
        cfsetospeed(&tio, speed);
        tio.c_cflag &= ~CSIZE;
        switch (settings.dataBits) {
        case 5:
            tio.c_cflag |= CS5;
            break;
        case 6:
            tio.c_cflag |= CS6;
            break;
        case 7:
            tio.c_cflag |= CS7;
            break;
        default:
            tio.c_cflag |= CS8;
            break;
        }
        tio.c_iflag &= ~(IXON | IXOFF | IXANY);
        if (settings.xonXoffOutput)
            tio.c_iflag |= IXON;
        if (settings.xonXoffInput)
            tio.c_iflag |= IXOFF;
        tio.c_cc[VSTART] = settings.xonChar;
        tio.c_cc[VSTOP] = settings.xoffChar;
        tio.c_cflag &= ~(PARENB | PARODD | CMSPAR);
        switch (settings.parity) {
        case SerialLineSettings::ODD:
            tio.c_cflag |= PARENB | PARODD;
            break;
        case SerialLineSettings::EVEN:
            tio.c_cflag |= PARENB;
            break;
        case SerialLineSettings::MARK:
            tio.c_cflag |= PARENB | CMSPAR | PARODD;
            break;
        case SerialLineSettings::SPACE:
            tio.c_cflag |= PARENB | CMSPAR;
            break;
        default:
            break;
        }
        // Input checking is enabled only together with a parity mode, as there is no parity bit to
        // check otherwise.
        if (settings.parityCheck && settings.parity != SerialLineSettings::NONE)
            tio.c_iflag |= INPCK;
        else
            tio.c_iflag &= ~INPCK;
        if (settings.stopBits == SerialLineSettings::TWO)
            tio.c_cflag |= CSTOPB;
        else
            tio.c_cflag &= ~CSTOPB;
        if (settings.flow == SerialLineSettings::FLOW_HANDSHAKE)
            tio.c_cflag |= CRTSCTS;
        else
            tio.c_cflag &= ~CRTSCTS;
        if (tcsetattr(m_fd, TCSANOW, &tio) != 0)
            return errno;
        // Has to follow tcsetattr: the custom call rereads the settings and changes just the
        // speed, while a later tcsetattr would put 9600 back.
        if (!standardRate) {
            if (const int error = serial_detail::setCustomBaud(m_fd, settings.baudRate); error != 0)
                return error;
        }
        // Modem lines: off lowers DTR and RTS, handshake raises DTR (RTS follows CRTSCTS). Devices
        // without modem lines (ptys) refuse these, which changes nothing.
        int lines = TIOCM_DTR | TIOCM_RTS;
        if (settings.flow == SerialLineSettings::FLOW_HANDSHAKE) {
            lines = TIOCM_DTR;
            ioctl(m_fd, TIOCMBIS, &lines);
        } else {
            ioctl(m_fd, TIOCMBIC, &lines);
        }
        return 0;
    }

    int getTimeouts(SerialTimeouts& timeouts) override {
        if (m_fd < 0)
            return EBADF;
        timeouts = m_timeouts;
        return 0;
    }

    int setTimeouts(const SerialTimeouts& timeouts) override {
        if (m_fd < 0)
            return EBADF;
        m_timeouts = timeouts;
        return 0;
    }

    // The sizes are ignored; the call only checks that the port is open.
    int setQueues(uint32_t, uint32_t) override { return m_fd < 0 ? EBADF : 0; }

    int purge() override {
        if (m_fd < 0)
            return EBADF;
        return tcflush(m_fd, TCIOFLUSH) == 0 ? 0 : errno;
    }

    int getDsr(bool& dsrHigh) override {
        if (m_fd < 0)
            return EBADF;
        int lines = 0;
        if (ioctl(m_fd, TIOCMGET, &lines) != 0) {
            // A device without modem lines, such as a pty, counts as ready, so callers that wait
            // for DSR are not held up.
            if (errno == ENOTTY || errno == EINVAL) {
                dsrHigh = true;
                return 0;
            }
            return errno;
        }
        dsrHigh = (lines & TIOCM_DSR) != 0;
        return 0;
    }

    // An interval of MAXIMUM_INTERVAL with both other values zero means take what is there and
    // return. Otherwise the limit is multiplier times length plus constant: 2 ms for 100 bytes
    // plus 50 ms gives 250 ms, and a total of 0 sets no limit.
    int read(unsigned char* buffer, size_t length, size_t& done) override {
        const SerialTimeouts t = m_timeouts;
        const bool immediate = t.readInterval == SerialTimeouts::MAXIMUM_INTERVAL && t.readConstant == 0 &&
                               t.readMultiplier == 0;
        // Widened before multiplying, since a large length would overflow 32 bits.
        const uint64_t total = uint64_t(t.readMultiplier) * length + t.readConstant;
        return transfer(buffer, nullptr, length, done, immediate, total);
    }

    int write(const unsigned char* data, size_t length, size_t& done) override {
        const SerialTimeouts t = m_timeouts;
        const uint64_t total = uint64_t(t.writeMultiplier) * length + t.writeConstant;
        return transfer(nullptr, data, length, done, false, total);
    }

    // Wakes a transfer that is waiting in poll. transfer() does not read the counter back, so the
    // signal also ends later waits until open() or close() drains it.
    void cancelTransfers() override {
        const uint64_t one = 1;
        if (m_cancel >= 0)
            (void)!::write(m_cancel, &one, sizeof one);
    }

    OSHandle hangupHandle() override { return m_hangup; }

private:
    void drainCancel() {
        // One read resets the whole counter, however many cancels were added; when it is already
        // zero the non-blocking read just fails.
        uint64_t value = 0;
        if (m_cancel >= 0)
            (void)!::read(m_cancel, &value, sizeof value);
    }

    // Exactly one of in and out is set and decides the direction. A return of 0 with done below
    // length means a time-out, a cancel or an immediate read; done also holds the bytes moved
    // before an error.
    int transfer(unsigned char* in, const unsigned char* out, size_t length, size_t& done, bool immediate,
                 uint64_t totalMs) {
        done = 0;
        const int fd = m_fd;
        if (fd < 0)
            return EBADF;
        // Fixed once for the whole transfer, so arriving bytes do not extend the limit.
        const auto deadline = Clock::now() + std::chrono::milliseconds(totalMs);
        while (done < length) {
            const ssize_t n =
                in ? ::read(fd, in + done, length - done) : ::write(fd, out + done, length - done);
            if (n > 0) {
                done += static_cast<size_t>(n);
                continue;
            }
            if (n == 0)
                return in ? EIO : 0; // a hung-up tty reads end-of-file
            if (errno == EINTR)
                continue;
            if (errno != EAGAIN)
                return errno;
            // The descriptor has nothing more to give, so an immediate read ends here with what it
            // has, possibly nothing.
            if (immediate)
                return 0;
            int waitMs = -1;
            if (totalMs > 0) {
                const auto left =
                    std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
                if (left.count() <= 0)
                    return 0;
                // The remaining time was rounded down, so one is added: 10.7 ms counts as 10 and
                // waits 11, which avoids waking just before the deadline. The cap keeps the value
                // within int, and the loop recomputes it after each wake-up.
                waitMs = static_cast<int>(std::min<int64_t>(left.count() + 1, 1 << 30));
            }
            pollfd fds[2] = {{fd, short(in ? POLLIN : POLLOUT), 0}, {m_cancel, POLLIN, 0}};
            const int ready = poll(fds, 2, waitMs);
            // After an interrupted poll revents still holds its initial zeros, so the tests below
            // do nothing and the loop tries again.
            if (ready < 0 && errno != EINTR)
                return errno;
            if (fds[1].revents & POLLIN)
                return 0;
            // A hang-up ends the transfer only when the port is not also ready, so data that
            // arrived before it can still be read.
            if ((fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) && !(fds[0].revents & (POLLIN | POLLOUT)))
                return EIO;
        }
        return 0;
    }

    int m_fd = -1;
    int m_cancel;
    SerialTimeouts m_timeouts;
    std::shared_ptr<HangupObject> m_hangup;
};

} // namespace

// The device comes back closed; the caller has to open() it with a path.
std::shared_ptr<SerialDevice> createTermiosSerialDevice() {
    return std::make_shared<TermiosSerialDevice>();
}

} // namespace DidaruzuDovodoro::OSIL
