// ListenerMgr: a list of weak listener references that notifies live listeners in registration
// order, outside its lock, on the calling thread.
#pragma once

#include "DidaruzuDovodoro/Logging/Logger.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Mutex.h"

#include <fmt/xchar.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

namespace DidaruzuDovodoro {

// The list never owns a listener. Its mutex is held only while the list is read or changed, so a
// listener may register or unregister listeners from inside a notification (the change takes
// effect at the next notification). An exception thrown by a listener ends the notification and
// reaches the caller. Expired entries are skipped by notifications and removed by the next
// registration, or by an unregistration that walks past them.
template <typename T> class ListenerMgr {
public:
    using ListenerPtr = std::shared_ptr<T>;
    using Call = std::function<void(T&)>;
    using AnswerCall = std::function<uint16_t(T&)>;

    explicit ListenerMgr(std::shared_ptr<Logger> logger = {}, bool throwOnInvalidListener = false)
        : m_logger(std::move(logger)), m_throwOnInvalidListener(throwOnInvalidListener) {}
    ListenerMgr(const ListenerMgr&) = delete;
    ListenerMgr& operator=(const ListenerMgr&) = delete;
    virtual ~ListenerMgr() = default;

    // Throws std::runtime_error for an empty pointer; a listener already present is not added again.
    virtual void registerListener(ListenerPtr listener) {
        OSIL::Guard guard(m_listMutex);
        if (!listener) {
            logError(L"Invalid listener provided to registerListener");
            throw std::runtime_error("Invalid listener provided to registerListener");
        }
        for (auto it = m_listeners.begin(); it != m_listeners.end();) {
            ListenerPtr entry = it->lock();
            if (!entry) {
                logError(L"Invalid listener found in registerListener");
                if (m_throwOnInvalidListener)
                    throw std::runtime_error("Invalid listener found in registerListener");
                it = m_listeners.erase(it);
                continue;
            }
            if (entry.get() == listener.get()) {
                logError(L"Duplicate listener entry detected: " + addressText(listener.get()));
                return;
            }
            ++it;
        }
        logDebug(L"Adding listener to list: " + addressText(listener.get()));
        m_listeners.push_back(listener);
    }

    // An empty pointer is only logged (unless the list throws on invalid listeners); a listener
    // that is not registered changes nothing.
    virtual void unregisterListener(ListenerPtr listener) {
        OSIL::Guard guard(m_listMutex);
        if (!listener) {
            logError(L"Invalid listener provided to unregisterListener");
            if (m_throwOnInvalidListener)
                throw std::runtime_error("Invalid listener provided to unregisterListener");
            return;
        }
        for (auto it = m_listeners.begin(); it != m_listeners.end();) {
            ListenerPtr entry = it->lock();
            if (!entry) {
                logError(L"Invalid listener found in unregisterListener");
                if (m_throwOnInvalidListener)
                    throw std::runtime_error("Invalid listener found in unregisterListener");
                it = m_listeners.erase(it);
                continue;
            }
            if (entry.get() == listener.get()) {
                logDebug(L"Erasing listener: " + addressText(listener.get()) + L" from list");
                m_listeners.erase(it);
                return;
            }
            ++it;
        }
    }

    // Replaces the logger; for the owner's initialisation, before listeners are told anything.
    void setLogger(std::shared_ptr<Logger> logger) {
        OSIL::Guard guard(m_listMutex);
        m_logger = std::move(logger);
    }

    // Calls every live listener of a copy of the list taken at the start.
    void syncNotifyListeners(const Call& call) {
        for (const auto& weak : snapshot()) {
            if (ListenerPtr listener = weak.lock()) {
                call(*listener);
            } else {
                logError(L"Invalid listener found in syncNotifyListeners");
                if (m_throwOnInvalidListener)
                    throw std::runtime_error("Invalid listener found in syncNotifyListeners");
            }
        }
    }

    // syncNotifyListeners with a listener operation and copies of its arguments, taken once for
    // the whole pass.
    template <typename... Params, typename... Args>
    void notifyListeners(void (T::*operation)(Params...), Args&&... args) {
        auto bound = std::make_tuple(std::decay_t<Args>(std::forward<Args>(args))...);
        syncNotifyListeners([operation, &bound](T& listener) {
            std::apply([&](const auto&... values) { (listener.*operation)(values...); }, bound);
        });
    }

    // As syncNotifyListeners; answers gets each live listener's answer, in list order.
    void syncNotifyListenersAndReturnPrivate(const AnswerCall& call, std::vector<uint16_t>& answers) {
        answers.clear();
        for (const auto& weak : snapshot()) {
            if (ListenerPtr listener = weak.lock()) {
                answers.push_back(call(*listener));
            } else {
                logError(L"Invalid listener found in syncNotifyListenersAndReturnPrivate");
                if (m_throwOnInvalidListener)
                    throw std::runtime_error("Invalid listener found in syncNotifyListenersAndReturnPrivate");
            }
        }
    }

    // Registers, through this object's registerListener, every live listener of other. Adds only.
    void registerListenersFrom(const ListenerMgr& other) {
        OSIL::Guard guard(m_listMutex);
        for (const auto& weak : other.snapshot()) {
            if (ListenerPtr listener = weak.lock())
                registerListener(listener);
        }
    }

    // Makes this list hold exactly other's live listeners: entries other no longer holds are
    // dropped, then other's listeners are registered in its order.
    void replaceListenersWith(const ListenerMgr& other) {
        OSIL::Guard guard(m_listMutex);
        const std::vector<std::weak_ptr<T>> wanted = other.snapshot();
        for (auto it = m_listeners.begin(); it != m_listeners.end();) {
            ListenerPtr entry = it->lock();
            bool keep = false;
            if (entry) {
                for (const auto& weak : wanted) {
                    if (weak.lock().get() == entry.get()) {
                        keep = true;
                        break;
                    }
                }
            }
            it = keep ? it + 1 : m_listeners.erase(it);
        }
        registerListenersFrom(other);
    }

    // Drops every entry.
    void clearListeners() {
        OSIL::Guard guard(m_listMutex);
        m_listeners.clear();
    }

    // Live listeners, in list order.
    std::vector<ListenerPtr> getListeners() const {
        std::vector<ListenerPtr> live;
        for (const auto& weak : snapshot()) {
            if (ListenerPtr listener = weak.lock())
                live.push_back(std::move(listener));
        }
        return live;
    }

    // Entries, expired ones included.
    std::size_t getListenerEntryCount() const {
        OSIL::Guard guard(m_listMutex);
        return m_listeners.size();
    }

protected:
    std::vector<std::weak_ptr<T>> snapshot() const {
        OSIL::Guard guard(m_listMutex);
        return m_listeners;
    }

private:
    static std::wstring addressText(const void* address) {
        return fmt::format(L"{:x}", reinterpret_cast<std::uintptr_t>(address));
    }
    void logError(const wchar_t* text) const { BRONTHEIM_LOG(m_logger, error, text); }
    void logError(const std::wstring& text) const { BRONTHEIM_LOG(m_logger, error, text); }
    void logDebug(const std::wstring& text) const { BRONTHEIM_LOG(m_logger, debug, text); }

    mutable OSIL::Mutex m_listMutex;
    std::vector<std::weak_ptr<T>> m_listeners;
    std::shared_ptr<Logger> m_logger;
    bool m_throwOnInvalidListener;
};

} // namespace DidaruzuDovodoro
