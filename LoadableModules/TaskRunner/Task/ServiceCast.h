// The typed view of a service found in the directory, held weakly.
#pragma once

#include "DidaruzuDovodoro/ServiceDirectory/Service.h"

#include <memory>

namespace TaskExecution {

// Empty when the reference has expired or the service does not implement T.
template <class T> std::weak_ptr<T> serviceCast(const std::weak_ptr<DidaruzuDovodoro::Service>& service) {
    return std::dynamic_pointer_cast<T>(service.lock());
}

} // namespace TaskExecution
