// A library test with a message service, the module's flash and RAM folders on a private data
// root, and configuration cleared: the fixture of the COMM utility, radio, network check and site
// survey tests.
#pragma once

#include "ConfigurationMgr/ConfigMgr.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "LoadableModules/VextrelIPM/VextrelInProcessModule.h"
#include "LoadableModules/VextrelIPM/tests/library/SYSAUDIO/SysaudioTestSupport.h"
#include "lib_vextrel/FILESYS/FilesysInternal.h"
#include "testing/support/TestDataRoot.h"

#include <filesystem>
#include <string>
#include <vector>

namespace utilstest {

class UtilsTest : public sysaudiotest::LibraryTest {
protected:
    void SetUp() override {
        LibraryTest::SetUp();
        record->environmentService = environment;
        getConfigMgr()->deleteAllSources();
        VextrelApplication::acquireModule();
        std::filesystem::create_directories(flash);
        std::filesystem::create_directories(ram);
        VextrelApplication::currentModule()->setDirectories(DidaruzuDovodoro::OSIL::widen(flash),
                                                            DidaruzuDovodoro::OSIL::widen(ram),
                                                            DidaruzuDovodoro::OSIL::widen(base + "Unpack/"),
                                                            DidaruzuDovodoro::OSIL::widen(base + "Modules/"));
        Vextrel::Filesys::resetLocationCache();
    }
    void TearDown() override {
        disconnectNodes();
        getConfigMgr()->deleteAllSources();
        Vextrel::Filesys::resetLocationCache();
        VextrelApplication::releaseModule();
        LibraryTest::TearDown();
    }

    // Sets a configuration value in the manual source.
    static void setParam(const wchar_t* name, const std::wstring& value) {
        getConfigMgr()->setParamValue(2, name, value);
    }

    static inline const auto& g_root = testsupport::processDataRoot();
    testsupport::TestDataRoot root;
    std::string base = root.folder();
    std::string flash = base + "Common/";
    std::string ram = base + "Ram/";
};

} // namespace utilstest
