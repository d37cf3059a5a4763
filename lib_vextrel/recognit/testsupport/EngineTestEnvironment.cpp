// The engine test environment: module host up to its services, the engine's host over temporary
// folders and the clip feeder.
#include "lib_vextrel/recognit/testsupport/EngineTestEnvironment.h"

#include "ConfigurationMgr/ConfigMgr.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "lib_vextrel/CONFIG/SYSPARAM.h"

#include <stdexcept>

namespace recogtest {

// Builds the engine host on two temporary folders, a clip feeder and an event recorder, and undoes
// in the destructor what a test set up. The default constructor delegates with default options.
EngineTestEnvironment::EngineTestEnvironment() : EngineTestEnvironment(Options{}) {}

EngineTestEnvironment::EngineTestEnvironment(Options options) {
    feeder = std::make_shared<WavClipFeeder>(options.feeder);
    events = std::make_shared<RecordingEventInterface>();
    attach(flash.str(), ram.str(), feeder, events);
}

EngineTestEnvironment::~EngineTestEnvironment() {
    // The instance goes here, while the folders, feeder and recorder still exist; members are
    // destroyed only after this body.
    if (recog != RECOG_INVALID_HANDLE)
        destroyInstance();
    for (const std::string& name : parameters)
        getConfigMgr()->deleteParamFromAllSources(DidaruzuDovodoro::OSIL::widen(name).c_str());
}

void EngineTestEnvironment::setParameter(const std::string& name, const std::string& value) {
    const uint32_t status = SYSPARAM_setByName(name.c_str(), value.c_str());
    if (status != SYSPARAM_SUCCESS && status != SYSPARAM_UPDATED && status != SYSPARAM_ADDED)
        throw std::runtime_error("cannot set " + name);
    // Noted only after success, so a setting that failed adds nothing to the destructor's
    // deletions.
    parameters.push_back(name);
}

} // namespace recogtest
