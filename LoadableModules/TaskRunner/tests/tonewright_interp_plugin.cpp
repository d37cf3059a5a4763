// A library holding the interpreter, loaded by its test with local symbols as the host loads a
// module: it starts the interpreter and imports extension modules of Python's own lib-dynload.
#include "LoadableModules/TaskRunner/tests/tonewright_interp_support.h"

#include <cstring>

extern "C" __attribute__((visibility("default"))) int interpPluginImport(const char* module, char* error,
                                                                         size_t errorSize) {
    try {
        interptest::FixedContext context;
        Tonewright::PyRex rex(&context);
        rex.execute("try:\n"
                    "    import " +
                    std::string(module) +
                    "\n"
                    "    imported = ''\n"
                    "except ImportError as e:\n"
                    "    imported = str(e)\n");
        const std::string failure = rex.evaluateAsString("imported");
        std::snprintf(error, errorSize, "%s", failure.c_str());
        return failure.empty() ? 0 : 1;
    } catch (const std::exception& e) {
        std::snprintf(error, errorSize, "%s", e.what());
        return 2;
    }
}
