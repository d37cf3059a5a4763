// The typed service lookup: the service registered under a name, as the interface the caller
// wants.
#pragma once

#include "DidaruzuDovodoro/ServiceDirectory/ServiceDirectoryV1.h"

#include <memory>
#include <string>

namespace DidaruzuDovodoro {

// Empty when there is no directory, nothing is registered under the name, the service has gone,
// or it does not implement T.
template <class T> std::shared_ptr<T> lookupService(ServiceDirectoryV1& directory, const std::wstring& name) {
    return std::dynamic_pointer_cast<T>(directory.lookupService(name).lock());
}

template <class T>
std::shared_ptr<T> lookupService(const std::shared_ptr<ServiceDirectoryV1>& directory,
                                 const std::wstring& name) {
    return directory ? lookupService<T>(*directory, name) : nullptr;
}

} // namespace DidaruzuDovodoro
