// The operator-template package reader: any bytes as "template.zip" in the RAM folder of a private
// data root, imported for operator "1234". Nothing may be written outside the RAM and flash
// folders, the RAM folder is empty afterwards, and flash holds at most the operator's pool file.
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "LoadableModules/VextrelIPM/ApiInterface.h"
#include "LoadableModules/VextrelIPM/VextrelInProcessModule.h"
#include "LoadableModules/VextrelIPM/VoiceClient/Templates/VoiceClientTemplateUtilitiesImpl.h"
#include "lib_vextrel/FILESYS/FilesysInternal.h"
#include "testing/support/TestDataRoot.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

namespace {

namespace fs = std::filesystem;

struct Folders {
    Folders() {
        for (const char* folder : {"Common", "Ram", "Unpack", "Modules"})
            fs::create_directories(root.folder() + folder);
        VextrelApplication::setCurrentApiInterface(std::make_shared<VextrelApplication::ApiInterface>());
        VextrelApplication::acquireModule();
        const std::wstring base = DidaruzuDovodoro::OSIL::widen(root.folder());
        VextrelApplication::currentModule()->setDirectories(base + L"Common/", base + L"Ram/",
                                                            base + L"Unpack/", base + L"Modules/");
        Vextrel::Filesys::resetLocationCache();
    }
    std::string ram() const { return root.folder() + "Ram/"; }
    std::string flash() const { return root.folder() + "Common/"; }

    testsupport::TestDataRoot root;
};

std::set<std::string> names(const std::string& folder) {
    std::set<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        found.insert(fs::relative(entry.path(), folder).string());
    return found;
}

void require(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "template package: %s\n", what);
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Folders folders;
    static const std::set<std::string> rootBefore = names(folders.root.folder());
    fs::remove_all(folders.flash());
    fs::create_directories(folders.flash());
    std::ofstream(folders.ram() + "template.zip", std::ios::binary)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));

    VoiceClientTemplateUtilitiesImpl templates;
    const bool installed = templates.importOperatorTemplates(L"1234", L".bt2");

    require(names(folders.ram()).empty(), "the RAM folder keeps a file");
    const std::set<std::string> flash = names(folders.flash());
    require(flash.empty() || flash == std::set<std::string>{"1234_.mt2"}, "flash holds a foreign file");
    require(installed == !flash.empty(), "the result does not match flash");
    for (const auto& name : names(folders.root.folder()))
        require(rootBefore.count(name) != 0 || name.rfind("Common/", 0) == 0, "a file outside the folders");
    return 0;
}
