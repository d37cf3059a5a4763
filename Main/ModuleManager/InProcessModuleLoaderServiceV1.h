// Service interface of the module loader, first version: the pending-operation count of all
// running modules.
#pragma once

#include "DidaruzuDovodoro/ServiceDirectory/Service.h"

namespace DidaruzuDovodoro {

class InProcessModuleLoaderServiceV1 : public Service {
public:
    ~InProcessModuleLoaderServiceV1() override = default;

    // Sum of every module's pending operations (wraps on overflow).
    virtual unsigned int getNumPendingOperations() = 0;
};

} // namespace DidaruzuDovodoro
