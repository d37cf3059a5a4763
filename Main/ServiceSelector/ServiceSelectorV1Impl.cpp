// The service selector: groups of alternative services and their switching in the directory.
#include "Main/ServiceSelector/ServiceSelectorV1Impl.h"

#include <stdexcept>

namespace DidaruzuDovodoro {

namespace {

// One object seen through different bases is still one object.
bool sameObject(const Service* a, const Service* b) {
    return a != nullptr && b != nullptr && dynamic_cast<const void*>(a) == dynamic_cast<const void*>(b);
}

} // namespace

ServiceSelectorV1Impl::ServiceSelectorV1Impl(std::shared_ptr<ServiceDirectoryV1> directory,
                                             std::shared_ptr<Logger> logger)
    : m_directory(std::move(directory)), m_logger(std::move(logger)) {}

ServiceSelectorV1Impl::~ServiceSelectorV1Impl() = default;

bool ServiceSelectorV1Impl::findGroup(const std::wstring& group, Entries& entries) {
    OSIL::Guard guard(m_groupsLock);
    const auto found = m_groups.find(group);
    if (found == m_groups.end())
        return false;
    entries = found->second;
    return true;
}

void ServiceSelectorV1Impl::registerSelectableService(const std::wstring& group,
                                                      const std::wstring& registration,
                                                      std::shared_ptr<SelectableService> service) {
    OSIL::Guard guard(m_groupsLock);
    Entries& entries = m_groups[group];
    if (!entries.emplace(registration, service).second)
        throw std::runtime_error("Service already registered.");
}

void ServiceSelectorV1Impl::activateServiceGroup(const std::wstring& group) {
    Entries entries;
    if (!findGroup(group, entries)) {
        BRONTHEIM_LOG(m_logger, warn,
                      L"ServiceSelector - could not find service group to activate it: <" + group + L">");
        return;
    }
    BRONTHEIM_LOG(m_logger, debug, L"ServiceSelector - activating service group <" + group + L">");

    for (const auto& [registration, entry] : entries) {
        const std::shared_ptr<SelectableService> service = entry.lock();
        if (!service)
            continue;
        const std::shared_ptr<Service> current = m_directory->lookupService(registration).lock();
        if (sameObject(current.get(), service.get()))
            continue;
        if (current) {
            m_directory->deregisterServiceName(registration);
            if (const auto previous = std::dynamic_pointer_cast<SelectableService>(current))
                previous->deactivate();
        }
        m_directory->registerService(registration, service);
        service->activate();
    }
}

void ServiceSelectorV1Impl::deactivateServiceGroup(const std::wstring& group) {
    Entries entries;
    if (!findGroup(group, entries)) {
        BRONTHEIM_LOG(m_logger, warn,
                      L"ServiceSelector - could not find service group to deactivate it: <" + group + L">");
        return;
    }
    BRONTHEIM_LOG(m_logger, debug, L"ServiceSelector - deactivating service group <" + group + L">");

    for (const auto& [registration, entry] : entries) {
        const std::shared_ptr<SelectableService> service = entry.lock();
        if (!service)
            continue;
        const std::shared_ptr<Service> current = m_directory->lookupService(registration).lock();
        if (!sameObject(current.get(), service.get()))
            continue;
        m_directory->deregisterServiceName(registration);
        service->deactivate();
    }
}

void ServiceSelectorV1Impl::deregisterServiceGroup(const std::wstring& group) {
    BRONTHEIM_LOG(m_logger, debug, L"ServiceSelector - deregistering service group <" + group + L">");
    Entries entries;
    if (!findGroup(group, entries))
        return;
    deactivateServiceGroup(group);
    OSIL::Guard guard(m_groupsLock);
    m_groups.erase(group);
}

} // namespace DidaruzuDovodoro
