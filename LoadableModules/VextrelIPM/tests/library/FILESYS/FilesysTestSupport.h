// A module with its four folders on a private data root, over a bridge record whose FLDBUG
// logger captures the library's lines.
#pragma once

#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "LoadableModules/VextrelIPM/VextrelInProcessModule.h"
#include "LoadableModules/VextrelIPM/bridge/tests/BridgeTestSupport.h"
#include "lib_vextrel/FILESYS/FilesysInternal.h"
#include "testing/support/TestDataRoot.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace filesystest {

// Builds Common, Ram and Unpack under a root made afresh for each test and points the current
// module at them, so tests can compare what the library did with the real files on disk. The
// module has to be acquired before useFlashRoot, which works on currentModule().
class FilesysTest : public bridgetest::BridgeTest {
protected:
    void SetUp() override {
        BridgeTest::SetUp();
        VextrelApplication::acquireModule();
        for (const char* folder : {"Common", "Ram", "Unpack"})
            std::filesystem::create_directories(root.folder() + folder);
        useFlashRoot(DidaruzuDovodoro::OSIL::widen(flash()));
    }
    void TearDown() override {
        // Dropped before the module goes, so that folders worked out for this root do not reach
        // the next test.
        Vextrel::Filesys::resetLocationCache();
        VextrelApplication::releaseModule();
        BridgeTest::TearDown();
    }
    // Replaces the flash folder alone; the others are set again from root. The cache reset comes
    // last, so a test may call this midway and get paths from the new root.
    void useFlashRoot(const std::wstring& flashRoot) {
        const std::wstring base = DidaruzuDovodoro::OSIL::widen(root.folder());
        VextrelApplication::currentModule()->setDirectories(flashRoot, base + L"Ram/", base + L"Unpack/",
                                                            base + L"Modules/");
        Vextrel::Filesys::resetLocationCache();
    }
    std::string flash() const { return root.folder() + "Common/"; }
    std::string ram() const { return root.folder() + "Ram/"; }

    static void write(const std::string& path, const std::string& bytes) {
        std::ofstream(path, std::ios::binary) << bytes;
    }
    // A missing file reads as an empty string, so a test that must tell the two apart checks
    // exists() as well.
    static std::string read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    std::vector<std::wstring> debugLines() const {
        return fieldDebug->texts(DidaruzuDovodoro::LOG_LEVEL_INFO);
    }

    testsupport::TestDataRoot root;
};

} // namespace filesystest
