// The process-local registry of named events and mutexes: weak references by name, so an object
// lives as long as a handle holds it, as a named kernel object does.
#include "lib_vextrel/SYSTEM/NamedObjects.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/Event.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Time.h"
#include "lib_vextrel/SYSTEM/SystemHandles.h"

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>

namespace OSIL = DidaruzuDovodoro::OSIL;

namespace Vextrel::System {

namespace {

class RecursiveMutex : public NamedMutex {
public:
    int pollDescriptor() const override { return -1; }

    bool tryAcquire() override {
        std::lock_guard<std::mutex> lock(m_mutex);
        return takeLocked(OSIL::getCurrentThreadId());
    }

    bool waitFor(uint32_t timeoutMs) override {
        const uint32_t self = OSIL::getCurrentThreadId();
        std::unique_lock<std::mutex> lock(m_mutex);
        const auto free = [&] { return m_count == 0 || m_owner == self; };
        if (timeoutMs == OSIL::INFINITE_WAIT)
            m_released.wait(lock, free);
        else if (!m_released.wait_for(lock, std::chrono::milliseconds(timeoutMs), free))
            return false;
        return takeLocked(self);
    }

    bool release() override {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_count == 0 || m_owner != OSIL::getCurrentThreadId())
                return false;
            if (--m_count > 0)
                return true;
            m_owner = 0;
        }
        m_released.notify_one();
        return true;
    }

private:
    bool takeLocked(uint32_t self) {
        if (m_count != 0 && m_owner != self)
            return false;
        m_owner = self;
        ++m_count;
        return true;
    }

    std::mutex m_mutex;
    std::condition_variable m_released;
    uint32_t m_owner = 0;
    uint32_t m_count = 0;
};

template <class Object> class Registry {
public:
    // The object of that name, made when there is none (created then says so).
    template <class Make>
    std::shared_ptr<Object> open(const std::wstring& name, Make make, bool* created = nullptr) {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (auto it = m_objects.begin(); it != m_objects.end();)
            it = it->second.expired() ? m_objects.erase(it) : std::next(it);
        std::shared_ptr<Object> object = m_objects[name].lock();
        if (created)
            *created = !object;
        if (!object) {
            object = make();
            m_objects[name] = object;
        }
        return object;
    }

private:
    std::mutex m_mutex;
    std::map<std::wstring, std::weak_ptr<Object>> m_objects;
};

Registry<OSIL::EventObject>& events() {
    static Registry<OSIL::EventObject> registry;
    return registry;
}

Registry<NamedMutex>& mutexes() {
    static Registry<NamedMutex> registry;
    return registry;
}

} // namespace

std::shared_ptr<OSIL::EventObject> namedEvent(const std::wstring& name, bool manualReset, bool initialState) {
    if (name.empty())
        return OSIL::createEventObject(manualReset, initialState);
    return events().open(name, [&] { return OSIL::createEventObject(manualReset, initialState); });
}

std::shared_ptr<NamedMutex> namedMutex(const std::wstring& name, bool* created) {
    if (name.empty()) {
        if (created)
            *created = true;
        return std::make_shared<RecursiveMutex>();
    }
    return mutexes().open(
        name, [] { return std::make_shared<RecursiveMutex>(); }, created);
}

} // namespace Vextrel::System

extern "C" {

SYSTEM_HANDLE SYSTEM_createMutex(bool initialOwner, const wchar_t* name) {
    bool created = false;
    auto mutex = Vextrel::System::namedMutex(name ? name : L"", &created);
    // As on Windows, only the creator of a mutex can be its first owner.
    if (initialOwner && created)
        mutex->tryAcquire();
    return Vextrel::System::makeHandle(std::move(mutex));
}

bool SYSTEM_releaseMutex(SYSTEM_HANDLE mutex) {
    const auto object =
        std::dynamic_pointer_cast<Vextrel::System::NamedMutex>(Vextrel::System::kernelObject(mutex));
    return object && object->release();
}

} // extern "C"
