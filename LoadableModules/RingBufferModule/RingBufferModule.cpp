// Phases of the ring-buffer module: settings, creation, registration and removal.
#include "LoadableModules/RingBufferModule/RingBufferModule.h"

#include "ConfigurationMgr/ConfigMgr.h"
#include "DidaruzuDovodoro/Logging/AppenderRegistryServiceV1.h"
#include "DidaruzuDovodoro/ServiceDirectory/ServiceLookup.h"

#include <cwctype>
#include <stdexcept>

namespace {

// Reads the settings, builds the appender and the service over it, and connects both to the
// framework. configure must come first because it creates the two objects; registerServices then
// publishes the service and initialize adds the appender to the registry. shutdown undoes this,
// taking the appender out of the registry before closing it and then withdrawing the service. The
// later phases test their pointers, so they do not fail when configure has not run.
constexpr uint32_t ABSENT = UINT32_MAX;

std::shared_ptr<DidaruzuDovodoro::AppenderRegistryServiceV1>
findAppenderRegistry(const std::shared_ptr<DidaruzuDovodoro::ServiceDirectoryV1>& directory) {
    return DidaruzuDovodoro::lookupService<DidaruzuDovodoro::AppenderRegistryServiceV1>(
        directory, DidaruzuDovodoro::AppenderRegistryServiceV1::REGISTRATION_NAME);
}

} // namespace

RingBufferModule::~RingBufferModule() {
    // A module that never reached shutdown still closes its appender before it goes.
    if (m_spRingBufferAppender && !m_spRingBufferAppender->isClosed())
        m_spRingBufferAppender->close();
}

void RingBufferModule::info(const std::wstring& text) const {
    BRONTHEIM_LOG(getLogger(), info, text);
}

void RingBufferModule::warn(const std::wstring& text) const {
    BRONTHEIM_LOG(getLogger(), warn, text);
}

// " +42abc" gives 42. Text without leading digits, such as "" or "abc", gives 0, which configure
// rejects for its numeric items.
uint32_t RingBufferModule::parseUnsigned(const std::wstring& text) {
    size_t i = 0;
    while (i < text.size() && std::iswspace(static_cast<wint_t>(text[i])))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == L'+' || text[i] == L'-')) {
        negative = text[i] == L'-';
        ++i;
    }
    uint64_t value = 0;
    for (; i < text.size() && text[i] >= L'0' && text[i] <= L'9'; ++i) {
        // Testing after each digit keeps the 64-bit value far from overflow, however long the text
        // is.
        value = value * 10 + static_cast<uint64_t>(text[i] - L'0');
        if (value > UINT32_MAX)
            return ABSENT;
    }
    // "-5" gives 4294967291, and "-1" gives 4294967295, which equals ABSENT.
    return negative ? static_cast<uint32_t>(0u - static_cast<uint32_t>(value)) : static_cast<uint32_t>(value);
}

void RingBufferModule::configure(const std::map<std::wstring, std::wstring>& configItems) {
    info(L"> RingBufferModule::configure()");
    int64_t capacity = -1;
    int64_t maxMessageLength = -1;
    int64_t maxFileIndex = -1;
    int threshold = DidaruzuDovodoro::LOG_LEVEL_ALL;

    // A present item: its number, or -1 when it counts as absent.
    auto number = [&](const wchar_t* name, const char* failure, uint32_t highest) -> int64_t {
        auto it = configItems.find(name);
        if (it == configItems.end())
            return -1;
        warn(std::wstring(L"attempting to set ") + name + L" to " + it->second);
        // Out-of-range text and "-1" both arrive as ABSENT, so they select the default instead of
        // failing.
        const uint32_t value = parseUnsigned(it->second);
        if (value == ABSENT)
            return -1;
        // Throws before any member is assigned, so a bad item leaves the module's appender and
        // service as they were.
        if (value == 0 || value > highest)
            throw std::invalid_argument(failure);
        return value;
    };
    // With UINT32_MAX as the highest value only zero can be refused here; maxFileIndex also
    // refuses 10000 and above.
    capacity = number(L"ringBufferSize", "illegal configuration parameter : bad ringBufferSize", UINT32_MAX);
    maxMessageLength =
        number(L"maxPersistMsg", "illegal configuration parameter : bad maxPersistMsg", UINT32_MAX);
    maxFileIndex = number(L"maxFileIndex", "illegal configuration parameter : bad maxFileIndex", 9999);

    // An empty threshold is ignored, whereas an empty numeric item parses to 0 and throws.
    if (auto it = configItems.find(L"threshold"); it != configItems.end() && !it->second.empty()) {
        warn(L"attempting to set threshold to " + it->second);
        threshold =
            DidaruzuDovodoro::Logger::translateStringToLogLevel(it->second, DidaruzuDovodoro::LOG_LEVEL_ALL);
    }

    // Applied after the item, so this parameter wins over "threshold"; the level found so far is
    // passed as the fallback.
    std::shared_ptr<ConfigMgr> config = getConfigMgr();
    if (config) {
        std::wstring value;
        if (config->getStringParam(L"HCLoggingThreshold", value) == CONFIG_SUCCESS) {
            info(L"Setting HCLoggingThreshold (based on HCLoggingThreshold parameter) to " + value);
            warn(L"attempting to set threshold to " + value);
            threshold = DidaruzuDovodoro::Logger::translateStringToLogLevel(value, threshold);
        }
    }

    const auto& logger = getLogger();
    // A capacity of -1 and the fixed read length of -1 select the appender's own defaults.
    m_spRingBufferAppender = std::make_shared<RingBufferAppender>(
        logger ? logger->getSubLogger(L"RingBufferAppender") : nullptr, capacity, -1);
    m_spRingBufferAppender->setThreshold(threshold);

    // Only the exact value 1 removes the time stamp; without a configuration manager it stays.
    int removeTime = 0;
    if (config)
        config->getIntParam(L"RemoveTimeFromHCMessages", removeTime, 0);
    if (removeTime == 1)
        info(L"Removing timestamp from Harbor Staple log messages");
    m_spRingBufferAppender->setRemoveTimestamp(removeTime == 1);

    // The service shares this appender, so it reads the same ring that logging fills.
    m_spRingBufferService = std::make_shared<RingBufferServiceV2Impl>(
        logger ? logger->getSubLogger(L"RingBufferService") : nullptr, getPersistentDir(),
        m_spRingBufferAppender, maxFileIndex, maxMessageLength);
}

void RingBufferModule::registerServices() {
    info(L"> RingBufferModule::registerServices()");
    if (const auto& directory = getServiceDirectory(); directory && m_spRingBufferService)
        directory->registerService(RingBufferServiceV2::REGISTRATION_NAME, m_spRingBufferService);
    info(L"< RingBufferModule::registerServices()");
}

void RingBufferModule::initialize() {
    info(L"> RingBufferModule::initialize()");
    // A missing registry is only warned about: the module stays up, but the appender is not
    // attached to logging.
    auto registry = findAppenderRegistry(getServiceDirectory());
    if (registry && m_spRingBufferAppender) {
        registry->addAppender(m_spRingBufferAppender);
        info(L"< RingBufferModule::initialize()");
    } else {
        warn(L"< RingBufferModule::initialize() - Appender Registry Service not available");
    }
}

void RingBufferModule::shutdown() {
    // The registry is looked up afresh, and the appender is closed even if none is found. The
    // pointer is kept, which is why the destructor asks isClosed.
    if (m_spRingBufferAppender) {
        if (auto registry = findAppenderRegistry(getServiceDirectory()))
            registry->removeAppender(m_spRingBufferAppender);
        else
            warn(L" RingBufferModule::shutdown() - Appender Registry Service not available");
        m_spRingBufferAppender->close();
    }
    const auto& directory = getServiceDirectory();
    if (!directory) {
        warn(L"Unable to de-register as there are no service directory available");
    } else if (m_spRingBufferService) {
        // Deregistration needs the pointer, so the reset follows it; a second shutdown then skips
        // this branch.
        directory->deregisterService(m_spRingBufferService);
        m_spRingBufferService.reset();
    }
}
