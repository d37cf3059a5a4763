// Named events shared between processes of the same user.
#pragma once

#include "DidaruzuDovodoro/SystemInterfaceLayer/KernelObject.h"

#include <memory>
#include <string>

namespace DidaruzuDovodoro::OSIL {

// Creates the named event, or opens it when a process already holds it (the flags then have no
// effect). The event lives while any process holds it, as a file in the user's run-time folder
// (RuntimeFolder.h), which is made when missing and refused when another user could reach it.
// Returns null with errno set on failure (namedEventFailure says why).
std::shared_ptr<EventObject> openNamedEventObject(const std::wstring& name, bool manualReset,
                                                  bool initialState);

// Why the last open or sweep of named events on this thread failed, for a message: the event,
// the folder or file and the reason; empty after one that succeeded.
std::string namedEventFailure();

} // namespace DidaruzuDovodoro::OSIL
