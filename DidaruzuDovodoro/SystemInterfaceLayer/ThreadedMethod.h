// A thread whose body is one member function of an object.
#pragma once

#include "DidaruzuDovodoro/SystemInterfaceLayer/Thread.h"

namespace DidaruzuDovodoro::OSIL {

template <class T> class ThreadedMethod : public Thread {
public:
    using Method = uint32_t (T::*)();

    // The object is not owned; the creator calls resume() afterwards.
    ThreadedMethod(T* object, Method method, std::shared_ptr<Logger> logger, const std::wstring& name,
                   int priority = NORMAL)
        : Thread(std::move(logger), name, priority), m_object(object), m_method(method) {
        bindBody();
    }
    ThreadedMethod(T* object, Method method, std::shared_ptr<Logger> logger, const std::string& name,
                   int priority = NORMAL)
        : Thread(std::move(logger), name, priority), m_object(object), m_method(method) {
        bindBody();
    }
    ThreadedMethod(T* object, Method method, std::shared_ptr<Logger> logger, const wchar_t* name,
                   int priority = NORMAL)
        : ThreadedMethod(object, method, std::move(logger), std::wstring(name), priority) {}

    ~ThreadedMethod() override = default;

protected:
    uint32_t run() override { return (m_object->*m_method)(); }

private:
    // The thread calls the member function through copies of the pointers, never through this
    // object, which its owner may destroy while the body still runs.
    void bindBody() {
        setBody([object = m_object, method = m_method] { return (object->*method)(); });
    }

    T* m_object;
    Method m_method;
};

} // namespace DidaruzuDovodoro::OSIL
