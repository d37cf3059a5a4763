// Events: unnamed ones over an eventfd that mirrors a binary signalled state; named ones
// come from the named-event layer.
#include "DidaruzuDovodoro/SystemInterfaceLayer/Event.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/NamedEventObject.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/OsError.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"

#include <fmt/format.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <stdexcept>

namespace DidaruzuDovodoro::OSIL {

namespace {

// The descriptor is readable exactly while the event is signalled, so a second set does not
// count twice and an auto-reset wait consumes the one signal.
class EventFdObject final : public EventObject {
public:
    // Takes ownership of fd, which the destructor closes.
    EventFdObject(int fd, bool manualReset) : m_fd(fd), m_manualReset(manualReset) {}
    ~EventFdObject() override { close(m_fd); }

    // Lets a waiter sleep in poll until the event is signalled. Readiness is only a hint: the
    // signal belongs to the caller whose tryAcquire succeeds.
    int pollDescriptor() const override { return m_fd; }

    // Test and drain happen under one lock, so of several threads woken by an auto-reset event one
    // gets the signal and the others see false. A manual-reset event stays signalled for all of
    // them.
    bool tryAcquire() override {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_signalled)
            return false;
        if (!m_manualReset)
            drain();
        return true;
    }

    bool set() override {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Skipping the write keeps the descriptor's counter at one, however often the event is
        // set.
        if (m_signalled)
            return true;
        const uint64_t one = 1;
        if (write(m_fd, &one, sizeof one) != static_cast<ssize_t>(sizeof one))
            return false;
        // Raised only after the write went through, so flag and descriptor do not drift apart when
        // it fails.
        m_signalled = true;
        return true;
    }

    bool reset() override {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_signalled)
            drain();
        return true;
    }

private:
    // The caller holds m_mutex. Reading an eventfd returns its counter and zeroes it, which makes
    // the descriptor unreadable again.
    void drain() {
        uint64_t value = 0;
        (void)!read(m_fd, &value, sizeof value);
        m_signalled = false;
    }

    const int m_fd;
    const bool m_manualReset;
    std::mutex m_mutex;
    // Mirrors the descriptor: true while its counter is one. Guarded by m_mutex.
    bool m_signalled = false;
};

// Refuses a null handle and one of another kind, as the cast gives null for both. The returned
// pointer does not own the event, so the handle must outlive its use.
EventObject* eventOf(const OSHandle& handle) {
    auto* event = dynamic_cast<EventObject*>(handle.get());
    if (event == nullptr)
        throw std::runtime_error("Attempt to set invalid event.");
    return event;
}

} // namespace

// Gives null when the descriptor cannot be made or the initial signal cannot be written; the Event
// constructor turns that into an exception.
std::shared_ptr<EventObject> createEventObject(bool manualReset, bool initialState) {
    // Non-blocking, so a read of a zero counter returns at once and cannot hang a thread that
    // holds the mutex. Close-on-exec keeps the descriptor out of programs started later.
    const int fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (fd < 0)
        return nullptr;
    auto event = std::make_shared<EventFdObject>(fd, manualReset);
    if (initialState && !event->set())
        return nullptr;
    return event;
}

Event::Event(bool manualReset, bool initialState) {
    auto event = createEventObject(manualReset, initialState);
    if (!event)
        throw std::runtime_error(fmt::format("Couldn't create Event. Error = {:x}", lastOsError()));
    setHandle(std::move(event));
}

Event::Event(bool manualReset, bool initialState, const std::string& name) {
    auto event = openNamedEventObject(widen(name), manualReset, initialState);
    if (!event) {
        // errno is taken before the message is formatted, since formatting may change it.
        const int err = errno;
        throw std::runtime_error(withOsReason(
            fmt::format("Couldn't create named Event. Error = {:x}", osErrorFromErrno(err)), {err, name}));
    }
    setHandle(std::move(event));
}

// Same steps as for a narrow name, but the code is printed in decimal and the name is narrowed for
// the reason text.
Event::Event(bool manualReset, bool initialState, const std::wstring& name) {
    auto event = openNamedEventObject(name, manualReset, initialState);
    if (!event) {
        const int err = errno;
        throw std::runtime_error(
            withOsReason(fmt::format("Couldn't create named Event. Error = {}", osErrorFromErrno(err)),
                         {err, narrow(name)}));
    }
    setHandle(std::move(event));
}

// Wraps an event that already exists, sharing its ownership with the other holders.
Event::Event(std::shared_ptr<EventObject> event) : WaitableObject(std::move(event)) {}

Event::~Event() = default;

void Event::set() {
    if (!eventOf(getHandle())->set())
        throw std::runtime_error(fmt::format("Event::set SetEvent failed. Error code: {:x}", lastOsError()));
}

void Event::reset() {
    if (!eventOf(getHandle())->reset())
        throw std::runtime_error(
            fmt::format("Event::reset ResetEvent failed. Error code: {:x}", lastOsError()));
}

bool Event::waitForSingle(uint32_t timeoutMs) {
    // The handle is fetched once, so the type check and the wait concern the same object.
    OSHandle handle = getHandle();
    // Called only for its exception on a handle that is not an event.
    eventOf(handle);
    return handle->waitFor(timeoutMs);
}

} // namespace DidaruzuDovodoro::OSIL
