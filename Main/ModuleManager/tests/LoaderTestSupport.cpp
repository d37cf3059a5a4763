// Fixtures of the module loader tests.
#include "Main/ModuleManager/tests/LoaderTestSupport.h"
#include "DidaruzuDovodoro/Logging/LoggerRegistryServiceV1.h"
#include "Main/Environment/EnvironmentConfigServiceV1.h"
#include "Main/Environment/EnvironmentServiceV1.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "Main/ModuleManager/tests/modules/LoaderTestRecorder.h"

#include "testing/support/ChildProcess.h"
#include "testing/support/Files.h"
#include "testing/support/TestDataRoot.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;
using namespace DidaruzuDovodoro;

namespace loadertest {

namespace {

const testsupport::TestDataRoot& root() {
    return testsupport::processDataRoot({.stem = "loadertest"});
}

// Set up before any test runs, so configuration and named events use private stores.
const testsupport::TestDataRoot& g_root = root();

} // namespace

const std::string& dataRoot() {
    return root().folder();
}

bool TestEnvironment::getValue(const std::wstring& key, std::wstring& value) {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_values.find(key);
    if (it == m_values.end())
        return false;
    value = it->second;
    return true;
}

void TestEnvironment::getKeys(std::vector<std::wstring>& keys) {
    std::lock_guard<std::mutex> lock(m_mutex);
    keys.clear();
    for (const auto& [key, value] : m_values)
        keys.push_back(key);
}

void TestEnvironment::addDynamicValue(const std::wstring&, std::shared_ptr<EnvironmentValueV1>) {}

void TestEnvironment::addStaticValue(const std::wstring& key, const std::wstring& value) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_values[key] = value;
}

void TestEnvironment::removeAll() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_values.clear();
    }
    record(L"environment:removeAll");
}

void TestVoiceModuleManager::registerBuiltinVoiceModules() {
    record(L"voiceManager:register");
}

std::string descriptorXml(const std::string& name, const std::vector<std::string>& files,
                          const std::string& dllPath, const std::map<std::string, std::string>& items,
                          const std::string& manufacturer) {
    std::string xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<module version=\"1.0\" author=\"test\">\n";
    xml += "  <name>" + DidaruzuDovodoro::OSIL::escapeMarkup(name) + "</name>\n";
    xml += "  <platform-requirements><manufacturer>" + DidaruzuDovodoro::OSIL::escapeMarkup(manufacturer) +
           "</manufacturer></platform-requirements>\n";
    for (const std::string& file : files)
        xml += "  <file><from-path>" + DidaruzuDovodoro::OSIL::escapeMarkup(file) + "</from-path><to-path>" +
               DidaruzuDovodoro::OSIL::escapeMarkup(file) + "</to-path></file>\n";
    if (!dllPath.empty())
        xml += "  <in-process><dll-path>" + DidaruzuDovodoro::OSIL::escapeMarkup(dllPath) +
               "</dll-path></in-process>\n";
    xml += "  <configuration>\n";
    for (const auto& [key, value] : items)
        xml += "    <config-item><name>" + DidaruzuDovodoro::OSIL::escapeMarkup(key) + "</name><value>" +
               DidaruzuDovodoro::OSIL::escapeMarkup(value) + "</value></config-item>\n";
    xml += "  </configuration>\n</module>\n";
    return xml;
}

bool makeArchive(const std::string& archivePath, const ArchiveSpec& spec) {
    const testsupport::TempDir staging("loaderzip");
    const fs::path& stage = staging.path();
    if (spec.withDescriptor)
        testsupport::writeFile(staging / "module-desc.xml", spec.descriptor);
    for (const auto& [entry, content] : spec.files)
        testsupport::writeFile((stage / "files" / entry).string(), content);
    for (const auto& [entry, source] : spec.copies) {
        fs::create_directories((stage / "files" / entry).parent_path());
        fs::copy_file(source, stage / "files" / entry, fs::copy_options::overwrite_existing);
    }
    fs::create_directories(fs::path(archivePath).parent_path());
    fs::remove(archivePath);

    // zip -q -r [-0] -X <archive> module-desc.xml [files], run in the staging folder.
    std::vector<std::string> args = {"zip", "-q", "-r", "-X"};
    if (spec.store)
        args.push_back("-0");
    args.push_back(fs::absolute(archivePath).string());
    if (spec.withDescriptor)
        args.push_back("module-desc.xml");
    if (!spec.files.empty() || !spec.copies.empty())
        args.push_back("files");
    return testsupport::run(args, {.directory = stage}).exitCode == 0;
}

void LoaderFixture::SetUp() {
    static int counter = 0;
    root = dataRoot() + "t" + std::to_string(++counter) + "/";
    flashRoot = root + "Common/";
    ramRoot = root + "Ram/";
    cacheRoot = root + "Common/ModuleCache";
    fs::create_directories(flashRoot);
    fs::create_directories(ramRoot + "Bin");

    clearEvents();
    openGate();
    registry = std::make_shared<RecordingLoggerRegistry>();
    environment = std::make_shared<TestEnvironment>();
    freshDirectory();
}

void LoaderFixture::freshDirectory() {
    publishRoots();
    directory = std::make_shared<ServiceDirectoryV1Impl>(
        DidaruzuDovodoro::LoggerRegistryServiceV1::REGISTRATION_NAME, registry);
    directory->registerService(DidaruzuDovodoro::EnvironmentServiceV1::REGISTRATION_NAME,
                               std::static_pointer_cast<EnvironmentServiceV1>(environment));
    directory->registerService(DidaruzuDovodoro::EnvironmentConfigServiceV1::REGISTRATION_NAME,
                               std::static_pointer_cast<EnvironmentConfigServiceV1>(environment));
    directory->allowModuleServiceRegistration();
}

void LoaderFixture::publishRoots() {
    environment->addStaticValue(L"FileSystem.FlashRoot", OSIL::widen(flashRoot));
    environment->addStaticValue(L"FileSystem.RamRoot", OSIL::widen(ramRoot));
    environment->addStaticValue(L"FileSystem.ModuleCacheRoot", OSIL::widen(cacheRoot));
}

void LoaderFixture::TearDown() {
    openGate();
}

std::string LoaderFixture::modulePath(const std::string& name, const std::string& file) const {
    return flashRoot + "Modules/" + name + "/" + file;
}

void LoaderFixture::addLibraryModule(const std::string& name,
                                     const std::map<std::string, std::string>& items) {
    ArchiveSpec spec;
    spec.descriptor = descriptorXml(name, {name + ".so"}, name + ".dll", items);
    spec.copies[name + ".so"] = LOADER_PHASE_MODULE;
    ASSERT_TRUE(makeArchive(modulePath(name, name + ".module"), spec));
}

void LoaderFixture::writeModuleConf(const std::string& text) {
    testsupport::writeFile(ramRoot + "Bin/module.conf", text);
}

} // namespace loadertest
