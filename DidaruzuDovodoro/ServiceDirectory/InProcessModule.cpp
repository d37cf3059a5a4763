// Default phase operations and stored hand-overs of the module base class.
#include "DidaruzuDovodoro/ServiceDirectory/InProcessModule.h"

#include "DidaruzuDovodoro/Logging/Logger.h"
#include "DidaruzuDovodoro/ServiceDirectory/ServiceDirectoryV1.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Assert.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/FileSystem.h"

namespace DidaruzuDovodoro {

namespace {

std::wstring ensureDirectory(const std::wstring& directory) {
    if (!directory.empty())
        OSIL::createDirectory(directory);
    return directory;
}

} // namespace

void* const InProcessModule::INVALID_THREAD_HANDLE = reinterpret_cast<void*>(-1);

InProcessModule::InProcessModule() : m_moduleThread(INVALID_THREAD_HANDLE) {}

InProcessModule::~InProcessModule() = default;

void InProcessModule::setLogger(std::shared_ptr<Logger> logger) {
    m_logger = std::move(logger);
}

void InProcessModule::setupEnvironment(std::shared_ptr<EnvironmentConfigServiceV1>&) {}

void InProcessModule::registerServices() {}

void InProcessModule::initialize() {}

unsigned long InProcessModule::run() {
    return 0;
}

void InProcessModule::shutdown() {}

unsigned int InProcessModule::getNumPendingOperations() {
    return 0;
}

void InProcessModule::setDirectories(const std::wstring& persistentDir, const std::wstring& nonPersistentDir,
                                     const std::wstring& moduleUnpackDir,
                                     const std::wstring& persistentModuleDir) {
    // The arguments may alias the fields themselves; string assignment from itself is a no-op.
    m_persistentDir = persistentDir;
    m_nonPersistentDir = nonPersistentDir;
    m_moduleUnpackDir = moduleUnpackDir;
    m_persistentModuleDir = persistentModuleDir;
}

std::wstring InProcessModule::getPersistentDir() const {
    return ensureDirectory(m_persistentDir);
}

std::wstring InProcessModule::getNonPersistentDir() const {
    return ensureDirectory(m_nonPersistentDir);
}

std::wstring InProcessModule::getModuleUnpackDir() const {
    return ensureDirectory(m_moduleUnpackDir);
}

std::wstring InProcessModule::getPersistentModuleDir() const {
    return ensureDirectory(m_persistentModuleDir);
}

void InProcessModule::setServiceDirectory(std::shared_ptr<ServiceDirectoryV1> serviceDirectory) {
    m_serviceDirectory = std::move(serviceDirectory);
}

unsigned long InProcessModule::runModuleThread(void* threadHandle) {
    m_moduleThread = threadHandle;
    return run();
}

namespace ModuleExports {

void reportModuleReplaced() {
    OSIL::OSIL_Assert("!libraryModule", __FILE__, __LINE__);
}

} // namespace ModuleExports

} // namespace DidaruzuDovodoro
