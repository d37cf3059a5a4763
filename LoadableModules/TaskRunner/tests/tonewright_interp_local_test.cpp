// The interpreter inside a library loaded with local symbols, as the host loads the module: the
// extension modules of Python's own lib-dynload still find libpython's symbols. This program does
// not link libpython itself, so nothing else puts them in the global scope.
#include "DidaruzuDovodoro/SystemInterfaceLayer/DynamicLibrary.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"

#include "testing/support/Files.h"
#include "testing/support/TestDataRoot.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

namespace {

using ImportFunction = int(const char*, char*, size_t);

TEST(InterpreterInALocalLibrary, ImportsPythonsOwnExtensionModules) {
    testsupport::processDataRoot();
    testsupport::TempDir scripts("interp-local");
    std::filesystem::create_directories(scripts.path() / "voice");
    std::ofstream(scripts.path() / "voice" / "__init__.py") << "";
    ::setenv("PLOX_PYTHONHOME", scripts.str().c_str(), 1);

    DidaruzuDovodoro::OSIL::DynamicLibrary library;
    ASSERT_TRUE(library.open(DidaruzuDovodoro::OSIL::widen(INTERP_PLUGIN)))
        << DidaruzuDovodoro::OSIL::narrow(library.errorText());
    auto* importModule = library.findSymbolAs<ImportFunction>("interpPluginImport");
    ASSERT_NE(nullptr, importModule);
    for (const char* module : {"_contextvars", "_json", "_queue", "_decimal"}) {
        char error[512] = "";
        EXPECT_EQ(0, importModule(module, error, sizeof error)) << module << ": " << error;
    }
    library.release(); // libpython cannot be unloaded safely; the library stays
}

} // namespace
