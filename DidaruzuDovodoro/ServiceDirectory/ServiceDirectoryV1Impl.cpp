// The service directory: registration, deregistration, lookup, gates and listing.
#include "DidaruzuDovodoro/ServiceDirectory/ServiceDirectoryV1Impl.h"

#include "DidaruzuDovodoro/Logging/Logger.h"
#include "DidaruzuDovodoro/Logging/LoggerRegistryServiceV1.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Assert.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace DidaruzuDovodoro {

namespace {

constexpr std::size_t LISTING_SIZE_LIMIT = 1024;

constexpr char32_t highSurrogate(char32_t c) {
    return 0xD800 + ((c - 0x10000) >> 10);
}

bool sameOwner(const std::weak_ptr<Service>& entry, const std::shared_ptr<Service>& service) {
    // The owning object, not the Service subobject: one object registered through several of its
    // interfaces has a different Service address under each name.
    return !entry.owner_before(service) && !service.owner_before(entry);
}

} // namespace

bool Utf16OrdinalLess::operator()(const std::wstring& a, const std::wstring& b) const noexcept {
    const std::size_t common = std::min(a.size(), b.size());
    std::size_t i = 0;
    // The common prefix, four characters to a comparison (names share long namespace prefixes).
    constexpr std::size_t STEP = 4;
    while (i + STEP <= common && std::memcmp(a.data() + i, b.data() + i, STEP * sizeof(wchar_t)) == 0)
        i += STEP;
    while (i < common && a[i] == b[i])
        ++i;
    if (i == common)
        return a.size() < b.size();
    const auto x = static_cast<char32_t>(a[i]);
    const auto y = static_cast<char32_t>(b[i]);
    const bool xPair = x > 0xFFFF;
    const bool yPair = y > 0xFFFF;
    if (xPair == yPair)
        return x < y;
    // Only one of them is a surrogate pair in UTF-16: its first unit decides.
    const char32_t xUnit = xPair ? highSurrogate(x) : x;
    const char32_t yUnit = yPair ? highSurrogate(y) : y;
    if (xUnit != yUnit)
        return xUnit < yUnit;
    // A lone surrogate against the pair's first unit: compare the rest unit by unit.
    return OSIL::toUtf16(std::wstring_view(a).substr(i)) < OSIL::toUtf16(std::wstring_view(b).substr(i));
}

ServiceDirectoryV1Impl::ServiceDirectoryV1Impl(const std::wstring& loggerRegistryName,
                                               std::shared_ptr<LoggerRegistryServiceV1> loggerRegistry) {
    if (loggerRegistry)
        m_logger = loggerRegistry->getLogger(L"ServiceDirectoryV1");
    addService(loggerRegistryName, loggerRegistry);
}

ServiceDirectoryV1Impl::~ServiceDirectoryV1Impl() = default;

void ServiceDirectoryV1Impl::registerService(const std::wstring& name, std::shared_ptr<Service> service) {
    addService(name, service);
}

void ServiceDirectoryV1Impl::addService(const std::wstring& name, const std::shared_ptr<Service>& service) {
    bool inserted = false;
    {
        OSIL::Guard guard(m_mutex);
        inserted = m_services.emplace(name, service).second;
        if (inserted && !m_moduleRegistrationAllowed.load())
            m_coreServices.insert(name);
    }
    if (name != QUIET_SERVICE_NAME)
        BRONTHEIM_LOG(m_logger, info, L"registerService: " + name);
    if (!inserted)
        BRONTHEIM_LOG(m_logger, error, L"Duplication of existing name <" + name + L">");
    if (!inserted)
        throw std::runtime_error("ServiceDirectoryV1Impl::registerService() - Duplicate name");
}

unsigned long ServiceDirectoryV1Impl::deregisterService(std::shared_ptr<Service> service) {
    // Removed references die after the lock is released: the last one runs the deleter's cleanup.
    std::vector<std::weak_ptr<Service>> removed;
    unsigned long count = 0;
    OSIL::Guard guard(m_mutex);
    for (auto it = m_services.begin(); it != m_services.end();) {
        const bool expired = it->second.expired();
        const bool same = !expired && sameOwner(it->second, service);
        if (!expired && !same) {
            ++it;
            continue;
        }
        if (same)
            ++count;
        m_coreServices.erase(it->first);
        removed.push_back(std::move(it->second));
        it = m_services.erase(it);
    }
    return count;
}

unsigned long ServiceDirectoryV1Impl::deregisterServiceName(const std::wstring& name) {
    std::weak_ptr<Service> removed;
    OSIL::Guard guard(m_mutex);
    const auto it = m_services.find(name);
    if (it == m_services.end())
        return 0;
    removed = std::move(it->second);
    m_services.erase(it);
    m_coreServices.erase(name);
    return 1;
}

std::weak_ptr<Service> ServiceDirectoryV1Impl::lookupService(const std::wstring& name) {
    std::weak_ptr<Service> found;
    std::weak_ptr<Service> expiredEntry;
    bool earlyLookup = false;
    const wchar_t* failure = nullptr;
    {
        OSIL::Guard guard(m_mutex);
        earlyLookup =
            !m_moduleLookupAllowed.load(std::memory_order_relaxed) && !m_coreServices.contains(name);
        const auto it = m_services.find(name);
        if (it == m_services.end()) {
            failure = L"failed to find service";
        } else if (!it->second.expired()) {
            found = it->second;
        } else {
            failure = L"found service but pointer is no longer valid";
            expiredEntry = std::move(it->second);
            m_services.erase(it);
        }
    }
    if (earlyLookup)
        BRONTHEIM_LOG(
            m_logger, warn,
            L"DidaruzuDovodoro::ServiceDirectoryV1Impl::lookupService: early lookup of module service " +
                name);
    if (failure && name != QUIET_SERVICE_NAME)
        BRONTHEIM_LOG(m_logger, info, L"lookupService( " + name + L") failed (" + failure + L")");
    return found;
}

void ServiceDirectoryV1Impl::allowModuleServiceRegistration() {
    if (m_moduleRegistrationAllowed.exchange(true))
        throw std::runtime_error(
            "DidaruzuDovodoro::ServiceDirectoryV1Impl::allowModuleServiceRegistration already called");
}

void ServiceDirectoryV1Impl::allowModuleServiceLookup() {
    if (m_moduleLookupAllowed.exchange(true))
        throw std::runtime_error(
            "DidaruzuDovodoro::ServiceDirectoryV1Impl::allowModuleServiceLookup already called");
}

void ServiceDirectoryV1Impl::listAvailServices(std::vector<std::wstring>& names) const {
    std::size_t size = 0;
    {
        OSIL::Guard guard(m_mutex);
        size = m_services.size();
        names.clear();
        names.reserve(size);
        for (const auto& entry : m_services)
            names.push_back(entry.first);
    }
    if (size > LISTING_SIZE_LIMIT)
        OSIL::OSIL_Assert("m_services.size() <= 1024", "ServiceDirectory\\ServiceDirectoryV1Impl", __LINE__);
}

unsigned long ServiceDirectoryV1Impl::serviceCount() const {
    OSIL::Guard guard(m_mutex);
    return m_services.size();
}

} // namespace DidaruzuDovodoro
