// teams.txt: any bytes list teams and operators or fail with the tokenizer's std::runtime_error;
// every operator key is the hash of its name; the rewrite of a file that loads reads back as the
// same entries.
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "LoadableModules/VextrelIPM/Mgmt/service/MgmtFilesFormat.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>

namespace {

bool sameEntries(const MgmtFiles::TeamsFile& a, const MgmtFiles::TeamsFile& b) {
    if (a.byteOrderMark != b.byteOrderMark || a.entries.size() != b.entries.size())
        return false;
    for (size_t i = 0; i < a.entries.size(); ++i)
        if (a.entries[i].team != b.entries[i].team || a.entries[i].operators != b.entries[i].operators ||
            a.entries[i].comment != b.entries[i].comment)
            return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    std::vector<MgmtFiles::ResponseData> teams;
    MgmtFiles::readTeamList(teams, bytes);
    for (const auto& team : teams)
        if (team.key.empty() || team.key != team.spokenName)
            std::abort();
    try {
        for (const bool numbering : {false, true}) {
            std::vector<MgmtFiles::ResponseData> operators;
            MgmtFiles::readOperatorList(operators, bytes, std::nullopt, numbering);
            for (const auto& item : operators)
                if (item.key != DidaruzuDovodoro::OSIL::hashTextToDecimal(item.spokenName))
                    std::abort();
        }
        if (!teams.empty()) {
            std::vector<MgmtFiles::ResponseData> operators;
            MgmtFiles::readOperatorList(operators, bytes, teams.front().key, false);
        }
    } catch (const std::runtime_error&) {
    }
    MgmtFiles::TeamsFile loaded;
    try {
        loaded = MgmtFiles::loadTeamsFileEntries(bytes);
    } catch (const std::runtime_error&) {
        return 0;
    }
    MgmtFiles::addOperatorToTeam(L"added", L"", loaded);
    const MgmtFiles::TeamsFile reread = MgmtFiles::loadTeamsFileEntries(MgmtFiles::formatTeamsFile(loaded));
    if (!sameEntries(loaded, reread))
        std::abort();
    return 0;
}
