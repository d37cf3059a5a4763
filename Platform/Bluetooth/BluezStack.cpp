// The BlueZ stack: inquiry and SDP through libbluetooth, RFCOMM sockets, records and PINs
// through bluetoothd's D-Bus managers.
#include "Platform/Bluetooth/BluezStack.h"

#include "Platform/Bluetooth/BluezAddress.h"
#include "Platform/Bluetooth/BluezDbus.h"
#include "Platform/Bluetooth/BluezInquiry.h"
#include "Platform/Bluetooth/BluezRecordXml.h"
#include "Platform/Bluetooth/BluezSdp.h"
#include "Platform/Bluetooth/BluezSocket.h"

#include <cerrno>
#include <mutex>
#include <stdexcept>

namespace DidaruzuDovodoro::Platform::Bluetooth {

namespace {

class BluezRecord : public BtServiceRecord {
public:
    explicit BluezRecord(std::string path) : m_path(std::move(path)) {}
    const std::string& path() const { return m_path; }
    // True the first time only.
    bool takeForRemoval() {
        std::lock_guard<std::mutex> lock(m_mutex);
        const bool first = !m_removed;
        m_removed = true;
        return first;
    }

private:
    std::string m_path;
    std::mutex m_mutex;
    bool m_removed = false;
};

class BluezAuthRegistration : public BtAuthRegistration {
public:
    BluezAuthRegistration(std::shared_ptr<BluezPinBook> pins, uint64_t id, BtAddr address)
        : m_pins(std::move(pins)), m_id(id), m_address(address) {}
    ~BluezAuthRegistration() override { m_pins->remove(m_id); }
    BtAddr address() const override { return m_address; }

private:
    std::shared_ptr<BluezPinBook> m_pins;
    uint64_t m_id;
    BtAddr m_address;
};

class BluezStack : public BtStack {
public:
    explicit BluezStack(BluezStackOptions options)
        : m_options(std::move(options)), m_pins(std::make_shared<BluezPinBook>()) {}

    std::string kind() const override { return "bluez"; }

    std::shared_ptr<BtInquiry> beginInquiry(int lengthUnits, int& error) override {
        return beginBluezInquiry(lengthUnits, error);
    }

    bool hasService(BtAddr address, const Uuid128& serviceClass) override {
        return deviceHasServiceClass(address, serviceClass);
    }

    std::unique_ptr<BtSocket> createSocket(int& error) override { return createBluezSocket(error); }

    std::shared_ptr<BtNetworkEvent> createNetworkEvent(int& error) override {
        return createBluezNetworkEvent(error);
    }

    std::shared_ptr<BtServiceRecord> publishRecord(const std::vector<uint8_t>& record,
                                                   const Uuid128& serviceClass, int channel,
                                                   int& error) override {
        error = 0;
        if (channel < 1 || channel > 30) {
            error = EINVAL;
            return nullptr;
        }
        std::string xml;
        try {
            xml = sdpRecordToBluezXml(record);
        } catch (const std::invalid_argument&) {
            error = EINVAL;
            return nullptr;
        }
        std::shared_ptr<BluezDbus> bus = dbus(error);
        if (!bus)
            return nullptr;
        auto published = std::make_shared<BluezRecord>(bus->newProfilePath());
        error = bus->registerProfile(published->path(), uuidToDbusText(serviceClass), xml);
        return error ? nullptr : published;
    }

    int removeRecord(const std::shared_ptr<BtServiceRecord>& record) override {
        auto* ours = dynamic_cast<BluezRecord*>(record.get());
        if (!ours)
            return EINVAL;
        if (!ours->takeForRemoval())
            return 0;
        int error = 0;
        std::shared_ptr<BluezDbus> bus = dbus(error);
        return bus ? bus->unregisterProfile(ours->path()) : error;
    }

    std::unique_ptr<BtAuthRegistration> registerAuthentication(BtAddr address, const std::string& pin,
                                                               int& error) override {
        error = 0;
        if (pin.empty()) {
            error = EINVAL;
            return nullptr;
        }
        std::shared_ptr<BluezDbus> bus = dbus(error);
        if (!bus)
            return nullptr;
        error = bus->ensureAgent();
        if (error)
            return nullptr;
        {
            std::lock_guard<std::mutex> lock(m_dbusMutex);
            m_agentWanted = true;
        }
        return std::make_unique<BluezAuthRegistration>(m_pins, m_pins->add(address, pin), address);
    }

private:
    // The bus connection, made on first use and again after it was lost (the agent is then
    // registered anew for the live PIN registrations). Users keep their reference for the call.
    std::shared_ptr<BluezDbus> dbus(int& error) {
        std::lock_guard<std::mutex> lock(m_dbusMutex);
        if (!m_dbus || !m_dbus->connected()) {
            m_dbus = std::make_shared<BluezDbus>(m_options.busAddress, m_pins);
            if (m_dbus->connected() && m_agentWanted)
                m_dbus->ensureAgent();
        }
        if (!m_dbus->connected()) {
            error = m_dbus->connectError();
            return nullptr;
        }
        return m_dbus;
    }

    BluezStackOptions m_options;
    std::shared_ptr<BluezPinBook> m_pins;
    std::mutex m_dbusMutex;
    std::shared_ptr<BluezDbus> m_dbus;
    bool m_agentWanted = false;
};

} // namespace

std::shared_ptr<BtStack> createBluezStack() {
    return createBluezStack(BluezStackOptions{});
}

std::shared_ptr<BtStack> createBluezStack(const BluezStackOptions& options) {
    return std::make_shared<BluezStack>(options);
}

} // namespace DidaruzuDovodoro::Platform::Bluetooth
