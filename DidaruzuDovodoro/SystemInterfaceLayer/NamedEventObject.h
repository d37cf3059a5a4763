// Named events shared between processes of the same user.
#pragma once

#include "DidaruzuDovodoro/SystemInterfaceLayer/KernelObject.h"

#include <memory>
#include <string>

namespace DidaruzuDovodoro::OSIL {

// Creates the named event, or opens it when a process already holds it (the flags then have no
// effect). The event lives while any process holds it. Returns null with errno set on failure.
std::shared_ptr<EventObject> openNamedEventObject(const std::wstring& name, bool manualReset,
                                                  bool initialState);

} // namespace DidaruzuDovodoro::OSIL
