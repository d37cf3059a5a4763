// The connection thread's byte transfers over the non-blocking socket, and its PIN answers.
#include "LoadableModules/BluetoothMgmt/MsBtConnectionThread.h"

#include "DidaruzuDovodoro/Audio/BtAddressText.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/WaitableObject.h"
#include "LoadableModules/CommChannelMgr/include/CommChannelErrors.h"

#include <cerrno>
#include <cstdio>
#include <mutex>
#include <stdexcept>

namespace BluetoothMgmt {

using DidaruzuDovodoro::OSIL::Guard;
using DidaruzuDovodoro::OSIL::INFINITE_WAIT;
using DidaruzuDovodoro::OSIL::WaitableObject;
using namespace DidaruzuDovodoro::Platform::Bluetooth;

namespace {

std::wstring socketText(const BtSocket& socket) {
    char text[32];
    std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(socket.handle()));
    return std::wstring(text, text + std::char_traits<char>::length(text));
}

} // namespace

int MsBtConnectionThread::transmit(const unsigned char* buffer, int length) {
    return transfer(false, const_cast<unsigned char*>(buffer), length);
}

int MsBtConnectionThread::receive(unsigned char* buffer, int length) {
    return transfer(true, buffer, length);
}

int MsBtConnectionThread::transfer(bool isReceive, unsigned char* buffer, int length) {
    if (!isConnected() || length <= 0)
        return 0;
    if (!buffer) {
        const wchar_t* text = isReceive ? L"receive got a NULL buffer" : L"transmit got a NULL buffer";
        BRONTHEIM_LOG(m_logger, error, text);
        throw std::invalid_argument(isReceive ? "receive got a NULL buffer" : "transmit got a NULL buffer");
    }
    Guard serial(isReceive ? m_receiveLock : m_transmitLock);
    DidaruzuDovodoro::OSIL::Event& ready = isReceive ? m_readReady : m_writeReady;
    const int32_t timeout = isReceive ? m_readTimeout.load() : m_writeTimeout.load();
    const uint64_t start = m_timings.clock.nowMs();
    int done = 0;
    while (done < length && isConnected()) {
        // Cleared before the call, so a readiness reported between the call and the wait is kept.
        ready.reset();
        int error = 0;
        ptrdiff_t moved;
        {
            std::shared_lock<std::shared_mutex> sockets(m_socketUse);
            if (!m_connectionSocket)
                break;
            moved = isReceive ? m_connectionSocket->receive(buffer + done, size_t(length - done), error)
                              : m_connectionSocket->send(buffer + done, size_t(length - done), error);
        }
        if (moved > 0) {
            done += int(moved);
            if (isReceive && timeout == 0)
                break;
            continue;
        }
        if (moved == 0) {
            // A receive of nothing: the peer closed; FD_CLOSE tells the thread.
            break;
        }
        if (error == EAGAIN) {
            if (timeout == 0)
                break;
            uint32_t wait = INFINITE_WAIT;
            if (timeout > 0) {
                const uint64_t elapsed = m_timings.clock.nowMs() - start;
                if (elapsed >= uint64_t(timeout))
                    break;
                wait = uint32_t(uint64_t(timeout) - elapsed);
            }
            unsigned index = 0;
            if (!WaitableObject::waitForMultipleObjects(
                    {ready.getHandle(), m_stop.getHandle(), m_disconnected.getHandle()}, index, wait))
                break;
            if (index == 0)
                continue;
            if (isReceive)
                BRONTHEIM_LOG(m_logger, warn,
                              L"Receive was terminated by event: " + std::to_wstring(index) + L". " +
                                  std::to_wstring(done) + L"/" + std::to_wstring(length) +
                                  L" bytes received");
            else
                BRONTHEIM_LOG(m_logger, warn,
                              L"Transmit was terminated by event: " + std::to_wstring(index) + L". " +
                                  std::to_wstring(done) + L"/" + std::to_wstring(length) +
                                  L" bytes transmitted");
            break;
        }
        m_connected.reset();
        if (isReceive) {
            BRONTHEIM_LOG(m_logger, error, L"Unknown error on recv: " + std::to_wstring(error));
            throw GenericCommError("Unknown error on recv", uint32_t(error));
        }
        BRONTHEIM_LOG(m_logger, error, L"Unknown error on send" + std::to_wstring(error));
        throw GenericCommError("Unknown error on send", uint32_t(error));
    }
    return done;
}

void MsBtConnectionThread::registerAuthentication(BtSocket& socket) {
    Guard current(m_settingsLock);
    if (m_current.pin.empty() || !m_current.hasAddress) {
        // The stack answers only a known device; without an address no answer is registered.
        unregisterAuthentication(socket);
        return;
    }
    m_current.authRegistration.reset();
    int error = 0;
    std::unique_ptr<BtAuthRegistration> registration =
        m_stack->registerAuthentication(m_current.address, m_current.pin, error);
    if (!registration) {
        BRONTHEIM_LOG(m_logger, warn,
                      L"Failed to register authentication for socket " + socketText(socket) + L"; error " +
                          std::to_wstring(error));
        return;
    }
    m_current.authRegistration = std::move(registration);
}

void MsBtConnectionThread::unregisterAuthentication(BtSocket& socket) {
    Guard current(m_settingsLock);
    if (!m_current.authRegistration) {
        BRONTHEIM_LOG(m_logger, debug,
                      L"PIN code auth is not needed - invalid handle for socket: " + socketText(socket));
        return;
    }
    // Destroying the registration ends the stack's answers.
    m_current.authRegistration.reset();
}

bool MsBtConnectionThread::getPinForAddress(uint64_t address, std::string& pin) {
    using DidaruzuDovodoro::Audio::btAddressToText;
    Guard current(m_settingsLock);
    if (m_current.pin.empty()) {
        BRONTHEIM_LOG(m_logger, debug, L"no pin for BT Addr: " + btAddressToText(address));
        return false;
    }
    if (m_current.hasAddress && m_current.address == address) {
        BRONTHEIM_LOG(m_logger, debug, L"BT addrs match. BT Addr: " + btAddressToText(address));
        pin = m_current.pin;
        return true;
    }
    // Without a configured device an acceptor hands its PIN only while waiting for its first client.
    const State state = m_state;
    if (!m_current.isInitiator && !m_current.hasAddress && !m_clientAccepted &&
        (state == LISTEN || state == ACCEPT || state == EVENT)) {
        BRONTHEIM_LOG(m_logger, debug,
                      L"Acceptor is connecting; answering a PIN request for this BTCommChannel's BT Addr: " +
                          btAddressToText(m_current.address));
        pin = m_current.pin;
        return true;
    }
    BRONTHEIM_LOG(m_logger, debug,
                  L"BT PIN Request mismatch. PIN requestor BT Addr: " + btAddressToText(address) +
                      L". This BTCommChannel's BT Addr: " + btAddressToText(m_current.address));
    return false;
}

} // namespace BluetoothMgmt
