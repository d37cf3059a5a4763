// An operator's config.txt: any bytes read as name=value entries with lower-case names; what is
// written back from them reads back the same.
#include "LoadableModules/VextrelIPM/Mgmt/service/MgmtFilesFormat.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    std::map<std::string, std::string> config;
    MgmtFiles::readOperatorConfig(bytes, config);
    for (const auto& [name, value] : config)
        for (const char c : name)
            if (c >= 'A' && c <= 'Z')
                std::abort();
    const auto written = MgmtFiles::formatOperatorConfig(config);
    if (!written)
        return 0;
    std::map<std::string, std::string> reread;
    MgmtFiles::readOperatorConfig(*written, reread);
    if (reread != config)
        std::abort();
    return 0;
}
