// Parameter lines: splitting never yields more than two fields, a name and value written by
// formatParamLine and a field quoted by quoteField read back unchanged.
#include "ConfigurationMgr/ConfigLineFormat.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

using namespace DidaruzuDovodoro::ConfigLineFormat;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::wstring line =
        DidaruzuDovodoro::OSIL::widen(std::string(reinterpret_cast<const char*>(data), size));
    const std::vector<std::wstring> fields = splitParamLine(line);
    if (fields.size() > 2 || (line.empty() != fields.empty()))
        std::abort();

    const std::wstring name = fields.empty() ? std::wstring() : fields[0];
    const std::wstring value = fields.size() < 2 ? line : fields[1];
    if (splitParamLine(formatParamLine(name, value)) != std::vector<std::wstring>{name, value})
        std::abort();
    if (splitParamLine(quoteField(line, false)) !=
        (line.empty() ? std::vector<std::wstring>{} : std::vector<std::wstring>{line}))
        std::abort();

    loggableLine(line);
    parseLongLikeWtol(line);
    return 0;
}
