// Owner of one kernel-object handle; copies share the object, as duplicated handles do.
#pragma once

#include "DidaruzuDovodoro/SystemInterfaceLayer/KernelObject.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Mutex.h"

namespace DidaruzuDovodoro::OSIL {

class HandleObject {
public:
    HandleObject();
    // Takes ownership of the handle (null for none).
    explicit HandleObject(OSHandle handle);
    // Starts empty, then assigns from other.
    HandleObject(const HandleObject& other);
    HandleObject& operator=(const HandleObject& other);
    virtual ~HandleObject();

    // The handle, null when none is held; used to build lists for waitForMultipleObjects.
    OSHandle getHandle() const;

protected:
    // Replaces the held handle under the object's lock.
    void setHandle(OSHandle handle);

    // Guards replacing and closing the handle (and a semaphore's release).
    mutable Mutex m_mutex;

private:
    OSHandle m_handle;
};

} // namespace DidaruzuDovodoro::OSIL
