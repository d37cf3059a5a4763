// Phases of the serial-port appender module: settings, registration, removal.
#include "LoadableModules/SerialPortAppender/SerialPortAppenderModule.h"

#include "ConfigurationMgr/ConfigMgr.h"
#include "DidaruzuDovodoro/Logging/AppenderRegistryServiceV1.h"
#include "DidaruzuDovodoro/ServiceDirectory/ServiceLookup.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"

#include <stdexcept>

namespace {

// Drives the life of one serial-port appender inside its module. Configuration creates the
// appender and sets its threshold and time stamp; initialisation hands it the stored port items
// and adds it to the appender registry. The calls belong in the order configure, registerServices,
// initialize, shutdown. The appender pointer is the state they share: null before the first call
// and again after the last. A missing service or appender is logged as a warning, while a missing
// port item throws.
std::shared_ptr<DidaruzuDovodoro::AppenderRegistryServiceV1>
findAppenderRegistry(const std::shared_ptr<DidaruzuDovodoro::ServiceDirectoryV1>& directory) {
    return DidaruzuDovodoro::lookupService<DidaruzuDovodoro::AppenderRegistryServiceV1>(
        directory, DidaruzuDovodoro::AppenderRegistryServiceV1::REGISTRATION_NAME);
}

} // namespace

// Covers a module that goes away without shutdown(), for instance after configure() threw. After
// shutdown() the pointer is null, so the appender is not closed again here.
SerialPortAppenderModule::~SerialPortAppenderModule() {
    if (m_spSerialPortAppender)
        m_spSerialPortAppender->close();
}

void SerialPortAppenderModule::info(const std::wstring& text) const {
    BRONTHEIM_LOG(getLogger(), info, text);
}

void SerialPortAppenderModule::warn(const std::wstring& text) const {
    BRONTHEIM_LOG(getLogger(), warn, text);
}

// The appender exists before the items are read, so it stays behind when a missing item throws. A
// second call keeps the same appender and overwrites its settings.
void SerialPortAppenderModule::configure(const std::map<std::wstring, std::wstring>& configItems) {
    if (!m_spSerialPortAppender)
        m_spSerialPortAppender = std::make_shared<SerialPortAppender>(getLogger(), getServiceDirectory());

    // Tests presence only: an item with an empty value is accepted and passed on as it is.
    auto required = [&](const wchar_t* name, std::wstring& into) {
        auto it = configItems.find(name);
        if (it == configItems.end())
            throw std::runtime_error("Missing configuration parameter: " +
                                     DidaruzuDovodoro::OSIL::narrow(name));
        into = it->second;
    };
    required(L"baudRate", m_baudRate);
    required(L"parity", m_parity);
    required(L"dataBits", m_dataBits);
    required(L"stopBits", m_stopBits);

    int threshold = DidaruzuDovodoro::LOG_LEVEL_ALL;
    // An empty item counts as absent and leaves the level at LOG_LEVEL_ALL.
    if (auto it = configItems.find(L"threshold"); it != configItems.end() && !it->second.empty()) {
        warn(L"attempting to set threshold to " + it->second);
        threshold =
            DidaruzuDovodoro::Logger::translateStringToLogLevel(it->second, DidaruzuDovodoro::LOG_LEVEL_ALL);
    }
    std::shared_ptr<ConfigMgr> config = getConfigMgr();
    if (config) {
        std::wstring value;
        // The parameter is read after the item and so wins over it. The level found so far is
        // handed in where the item's call hands in LOG_LEVEL_ALL.
        if (config->getStringParam(L"SerialLoggingThreshold", value) == CONFIG_SUCCESS) {
            info(L"Setting SerialLoggingThreshold (based on SerialLoggingThreshold parameter) to " + value);
            warn(L"attempting to set threshold to " + value);
            threshold = DidaruzuDovodoro::Logger::translateStringToLogLevel(value, threshold);
        }
    }
    m_spSerialPortAppender->setThreshold(threshold);

    int removeTime = 0;
    // Without a configuration manager the value stays 0 and the time stamp is kept; a value of 2
    // keeps it too, since 1 alone removes it.
    if (config)
        config->getIntParam(L"RemoveTimeFromSerialMessages", removeTime, 0);
    if (removeTime == 1)
        info(L"Removing timestamp from serial log messages");
    m_spSerialPortAppender->setRemoveTimestamp(removeTime == 1);
}

void SerialPortAppenderModule::registerServices() {
    const auto& directory = getServiceDirectory();
    if (m_spSerialPortAppender && directory)
        directory->registerService(
            SerialPortAppenderServiceV1::REGISTRATION_NAME,
            std::static_pointer_cast<SerialPortAppenderServiceV1>(m_spSerialPortAppender));
    else
        warn(L"No serial port appender to register services");
}

void SerialPortAppenderModule::initialize() {
    if (!m_spSerialPortAppender) {
        warn(L"No serial port appender to init");
        return;
    }
    // The settings go in before the appender joins the registry, so they are in place when the
    // first event arrives.
    m_spSerialPortAppender->setPortSettings(m_baudRate, m_parity, m_dataBits, m_stopBits);
    info(L"Successfully configured the serial port.");
    if (auto registry = findAppenderRegistry(getServiceDirectory()))
        registry->addAppender(m_spSerialPortAppender);
    else
        warn(L"Couldn't register serial port appender - svc not available");
}

// Leaves the registry before closing, so that the registry no longer holds the appender when its
// queue ends. The pointer is cleared last, which turns a repeated call into a mere warning.
void SerialPortAppenderModule::shutdown() {
    if (!m_spSerialPortAppender) {
        warn(L"No serial port appender to register services");
        return;
    }
    if (auto registry = findAppenderRegistry(getServiceDirectory()))
        registry->removeAppender(m_spSerialPortAppender);
    else
        warn(L"Couldn't unregister serial port appender - svc not available");
    m_spSerialPortAppender->close();
    if (const auto& directory = getServiceDirectory())
        directory->deregisterService(
            std::static_pointer_cast<SerialPortAppenderServiceV1>(m_spSerialPortAppender));
    else
        warn(L"Unable to de-register as No service directory available");
    m_spSerialPortAppender.reset();
}
