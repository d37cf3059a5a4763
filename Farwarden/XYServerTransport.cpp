// Serial XMODEM/YMODEM transport of the console tool.
#include "Farwarden/XYServerTransport.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/FileSystem.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/OsError.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/SerialDevice.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Time.h"
#include "Farwarden/LuaLibraries.h"
#include "Farwarden/TcpServerTransport.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace {
void out(const char* text) {
    std::fputs(text, stdout);
    std::fflush(stdout);
}
void err(const std::string& text) {
    std::fputs(text.c_str(), stderr);
    std::fflush(stderr);
}
uint64_t nowMs() {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
}
uint32_t tickCount() {
    return DidaruzuDovodoro::OSIL::getTickCount();
}
// The rates the transport accepts; anything else runs at 115200.
uint32_t supportedRate(uint32_t rate) {
    switch (rate) {
    case 57600:
    case 230400:
    case 460800:
        return rate;
    default:
        return 115200;
    }
}
} // namespace

XYServerTransportConnection::XYServerTransportConnection(const std::string& portName, uint32_t baudRate,
                                                         std::shared_ptr<StopSignal> stop,
                                                         uint64_t maxFileSize)
    : m_portName(portName), m_baudRate(baudRate), m_stop(std::move(stop)), m_maxFileSize(maxFileSize) {}

XYServerTransportConnection::~XYServerTransportConnection() {
    closeComPort();
    XYM_free(m_engine);
}

bool XYServerTransportConnection::openComPort() {
    auto port = DidaruzuDovodoro::OSIL::createTermiosSerialDevice();
    if (const int error = port->open(comPortDevicePath(m_portName)); error != 0) {
        err("QUIB: Unable to open " + m_portName +
            ". (error: " + std::to_string(DidaruzuDovodoro::OSIL::osErrorFromErrno(error)) + ")\n");
        return false;
    }
    DidaruzuDovodoro::OSIL::SerialLineSettings line;
    if (port->getLine(line) != 0) {
        err("QUIB: Unable to get COM state.\n");
        return false;
    }
    // 8 data bits, no parity, one stop bit, no flow control: DTR and RTS off.
    line = DidaruzuDovodoro::OSIL::SerialLineSettings{};
    line.baudRate = supportedRate(m_baudRate);
    if (port->setLine(line) != 0) {
        err("QUIB: Unable to set COM state.\n");
        return false;
    }
    m_port = std::move(port);
    return true;
}

void XYServerTransportConnection::closeComPort() {
    if (m_port)
        m_port->close();
    m_port.reset();
}

bool XYServerTransportConnection::initEngine() {
    return XYM_init(&m_engine, this, readByte, write, fileEvent) == 0;
}

int XYServerTransportConnection::readByte(void* user, unsigned char* byte, uint32_t waitMs) {
    auto* self = static_cast<XYServerTransportConnection*>(user);
    StopSignal* stop = self->m_stop.get();
    if (stop != nullptr && stop->raised())
        return -1;
    // In slices of at most 50 ms, so that a stop is seen soon; a zero wait takes what is there.
    DidaruzuDovodoro::OSIL::SerialTimeouts timeouts;
    if (waitMs == 0)
        timeouts.readInterval = DidaruzuDovodoro::OSIL::SerialTimeouts::MAXIMUM_INTERVAL;
    else
        timeouts.readConstant = std::min<uint32_t>(waitMs, 50);
    self->m_port->setTimeouts(timeouts);
    size_t done = 0;
    const int error = self->m_port->read(byte, 1, done);
    if (stop != nullptr && stop->raised())
        return -1;
    if (done == 1)
        return 1;
    if (error == 0 || error == EINTR)
        return 0;
    self->m_port->purge();
    err("QUIB: ReadFile returned FALSE.\n");
    return -1;
}

int XYServerTransportConnection::write(void* user, const unsigned char* data, size_t count) {
    auto* self = static_cast<XYServerTransportConnection*>(user);
    size_t done = 0;
    if (self->m_port->write(data, count, done) != 0 && done == 0) {
        err("QUIB: WriteFile returned FALSE.\n");
        return -1;
    }
    return static_cast<int>(done);
}

int XYServerTransportConnection::fileEvent(XymFileEvent* event, void* user) {
    return static_cast<XYServerTransportConnection*>(user)->onFileEvent(event);
}

int XYServerTransportConnection::onFileEvent(XymFileEvent* event) {
    switch (event->kind) {
    case XYM_EVENT_FILE_BEGIN: {
        const char* name = static_cast<const char*>(event->pointer);
        if (m_message != nullptr)
            m_message->clear();
        m_output.abandon(); // left by a transfer that broke off
        m_fileBytes = 0;
        m_announcedSize = event->number;
        if (event->number > 0 && static_cast<uint64_t>(event->number) > m_maxFileSize)
            return 0; // too large: the engine cancels the transfer
        if (std::strcmp(name, JSON_RPC_MESSAGE_FILE) == 0) {
            m_messageMode = true;
            if (m_message != nullptr && event->number > 0)
                m_message->reserve(static_cast<size_t>(event->number));
            return 1;
        }
        m_messageMode = false;
        std::string plain(name);
        if (!DidaruzuDovodoro::OSIL::isSafeRelativePath(plain) ||
            plain.find_first_of("/\\:") != std::string::npos)
            return 0;
        m_output = DidaruzuDovodoro::OSIL::IncomingFile::create(plain);
        return static_cast<bool>(m_output);
    }
    case XYM_EVENT_FILE_DATA:
        m_fileBytes += static_cast<uint64_t>(event->number);
        if (m_fileBytes > m_maxFileSize)
            return 0;
        if (m_messageMode) {
            if (m_message != nullptr)
                m_message->append(static_cast<const char*>(event->pointer),
                                  static_cast<size_t>(event->number));
            return 1;
        }
        return m_output.write(event->pointer, static_cast<size_t>(event->number));
    case XYM_EVENT_FILE_END:
        if (m_messageMode) {
            m_replySent = false;
            return 1;
        }
        if (!m_output)
            return 0;
        // Whole only when the sender ended it and, with a size announced, all of it came; else
        // the earlier file of the name stays.
        if (event->number == 0 ||
            (m_announcedSize > 0 && m_fileBytes != static_cast<uint64_t>(m_announcedSize))) {
            m_output.abandon();
            return 1;
        }
        return m_output.commit();
    case XYM_EVENT_NEXT_FILE: {
        char* buffer = static_cast<char*>(event->pointer);
        if (m_replySent || m_message == nullptr) {
            buffer[0] = '\0';
            event->size = 0;
            return 1;
        }
        std::strncpy(buffer, JSON_RPC_MESSAGE_FILE, static_cast<size_t>(event->number) - 1);
        buffer[event->number - 1] = '\0';
        m_responseLength = static_cast<uint32_t>(m_message->size());
        m_responsePosition = 0;
        event->size = static_cast<int32_t>(m_responseLength);
        return 1;
    }
    case XYM_EVENT_SEND_DATA: {
        if (m_replySent || m_message == nullptr) {
            *event->count = 0;
            return 1;
        }
        uint32_t n = std::min(*event->count, m_responseLength - m_responsePosition);
        std::memcpy(event->pointer, m_message->data() + m_responsePosition, n);
        m_responsePosition += n;
        *event->count = n;
        return 1;
    }
    case XYM_EVENT_SENT_END:
        m_replySent = true;
        return 1;
    default:
        return 0;
    }
}

bool XYServerTransportConnection::receive(std::string& data, uint32_t timeoutMs) {
    m_message = &data;
    uint64_t start = nowMs();
    bool result = false;
    do {
        const int outcome = XYM_receive(m_engine);
        m_output.abandon(); // a file still open when a run ends did not arrive whole
        if (outcome == 0) {
            result = !data.empty() && m_messageMode;
            break;
        }
    } while (!stopRaised() && nowMs() - start < timeoutMs);
    m_message = nullptr;
    return result;
}

bool XYServerTransportConnection::send(const std::string& data, uint32_t timeoutMs) {
    std::string reply = data;
    m_message = &reply;
    uint64_t start = nowMs();
    bool result = false;
    for (;;) {
        if (XYM_send(m_engine) == 0) {
            result = true;
            break;
        }
        if (stopRaised() || nowMs() - start >= timeoutMs)
            break;
    }
    m_message = nullptr;
    return result;
}

bool XYServerTransportConnection::stopRaised() const {
    return m_stop != nullptr && m_stop->raised();
}

bool XYServerTransportConnection::close() {
    return true;
}

bool XYServerTransportConnection::isOpen() {
    return true;
}

bool XYServerTransport::configure(const QUIB::ParamMap& params) {
    out("XYServerTransport: configure\n");
    if (m_running) {
        err("Cannot configure transport while it is running.\n");
        return false;
    }
    bool ok = true;
    for (const auto& [name, value] : params) {
        if (name == "comport") {
            m_portName = "\\\\.\\COM" + value;
        } else if (name == "device") {
            m_portName = value;
        } else if (name == "maxfilesize") {
            uint64_t size = 0;
            if (parseUnsignedParam(value, size))
                m_maxFileSize = size;
        } else if (name == "baudrate") {
            if (value == "57600" || value == "115200" || value == "230400" || value == "460800") {
                m_baudRate = static_cast<uint32_t>(std::stoul(value));
            } else {
                err("Cannot configure transport - invalid value: " + value + ".\n");
                ok = false;
            }
        } else {
            err("Cannot configure transport - invalid parameter: " + name + ".\n");
            ok = false;
        }
    }
    return ok;
}

bool XYServerTransport::start() {
    out("XYServerTransport: start\n");
    XYM_setHooks(std::malloc, std::free, tickCount);
    if (!XYM_hooksInstalled()) {
        err("QUIB: Unable to initialize XYMODEM class.\n");
        return false;
    }
    // Received files are written beside their names in the working folder: what a killed run
    // left there goes.
    DidaruzuDovodoro::OSIL::removeAtomicWriteLeftovers(std::string("."));
    m_stop->clear();
    m_running = true;
    return true;
}

bool XYServerTransport::signalStop() {
    out("XYServerTransport: signalStop\n");
    m_running = false;
    m_stop->raise();
    return true;
}

bool XYServerTransport::waitStop() {
    out("XYServerTransport: waitStop\n");
    std::unique_lock lock(m_mutex);
    if (!m_released.wait_for(lock, std::chrono::seconds(10), [this] { return m_connections == 0; })) {
        err("QUIB: Connections still open at stop.\n");
        return false;
    }
    return true;
}

QUIB::ICommServerConnection* XYServerTransport::acceptClientConnection(uint32_t timeoutMs) {
    out("XYServerTransport: acceptClientConnection\n");
    if (!m_running)
        return nullptr;
    auto* connection = new XYServerTransportConnection(m_portName, m_baudRate, m_stop, m_maxFileSize);
    uint64_t start = nowMs();
    while (!m_stop->raised()) {
        if (connection->openComPort()) {
            if (connection->initEngine()) {
                std::lock_guard lock(m_mutex);
                ++m_connections;
                return connection;
            }
            err("QUIB: XYM_init() return failure.\n");
            connection->closeComPort();
        } else {
            err("QUIB: openComPort() return false.\n");
        }
        uint64_t elapsed = nowMs() - start;
        if (elapsed >= timeoutMs)
            break;
        m_stop->waitFor(static_cast<uint32_t>(std::min<uint64_t>(500, timeoutMs - elapsed)));
    }
    delete connection;
    return nullptr;
}

bool XYServerTransport::releaseClientConnection(QUIB::ICommServerConnection* connection) {
    out("XYServerTransport: releaseClientConnection\n");
    if (connection == nullptr)
        return false;
    delete connection;
    {
        std::lock_guard lock(m_mutex);
        if (m_connections > 0)
            --m_connections;
    }
    m_released.notify_all();
    return true;
}

extern "C" QUIB::IConfigurable* quib_xyserver_createObj() {
    out("xyserver: quib_xyserver_createObj\n");
    return new XYServerTransport();
}

extern "C" void quib_xyserver_destroyObj(QUIB::IConfigurable* object) {
    out("xyserver: quib_xyserver_destroyObj\n");
    delete object;
}
