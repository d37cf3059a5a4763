// The teams file and the operator configuration file.
#include "LoadableModules/VextrelIPM/Mgmt/service/MgmtFilesFormat.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"

#include <boost/tokenizer.hpp>

#include <algorithm>

namespace MgmtFiles {

namespace {

constexpr std::string_view BYTE_ORDER_MARK = "\xEF\xBB\xBF";

// The file's lines without their line ends (LF or CR LF); a last line without one counts.
std::vector<std::string_view> linesOf(std::string_view file) {
    std::vector<std::string_view> lines;
    while (!file.empty()) {
        const size_t end = file.find('\n');
        std::string_view line = file.substr(0, end);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos)
            break;
        file.remove_prefix(end + 1);
    }
    return lines;
}

std::string_view withoutByteOrderMark(std::string_view line) {
    if (line.size() > 2 && line.substr(0, 3) == BYTE_ORDER_MARK)
        line.remove_prefix(3);
    return line;
}

bool isBlank(wchar_t c) {
    return c == L' ' || c == L'\t' || c == L'\v' || c == L'\f' || c == L'\r';
}

// Blank, or a comment after leading white space.
bool isIgnoredLine(const std::wstring& line) {
    const auto first = std::find_if_not(line.begin(), line.end(), isBlank);
    return first == line.end() || *first == L'#';
}

std::wstring teamTextOf(const std::wstring& line) {
    return line.substr(0, line.find(L','));
}

bool hasKey(const std::vector<ResponseData>& list, const std::wstring& key) {
    return std::any_of(list.begin(), list.end(), [&](const ResponseData& item) { return item.key == key; });
}

std::wstring namePartOf(const std::wstring& token) {
    return token.substr(0, token.find(L':'));
}

} // namespace

std::vector<std::wstring> splitTeamLine(const std::wstring& line) {
    using Separator = boost::escaped_list_separator<wchar_t>;
    boost::tokenizer<Separator, std::wstring::const_iterator, std::wstring> fields(
        line, Separator(L'\\', L',', L'"'));
    return {fields.begin(), fields.end()};
}

std::wstring quoteTeamField(const std::wstring& field) {
    // A leading '#' would make a first field a comment line, a leading U+FEFF the file's mark.
    if (field.find_first_of(L",\"\\\n\r") == std::wstring::npos &&
        (field.empty() || (field.front() != L'#' && field.front() != L'\uFEFF')))
        return field;
    std::wstring quoted = L"\"";
    for (const wchar_t c : field) {
        if (c == L'\\' || c == L'"')
            quoted += L'\\';
        if (c == L'\n') {
            quoted += L"\\n";
            continue;
        }
        quoted += c;
    }
    return quoted + L'"';
}

void readTeamList(std::vector<ResponseData>& list, std::string_view teamsFile) {
    for (std::string_view bytes : linesOf(teamsFile)) {
        if (bytes.empty())
            continue;
        const std::wstring line = DidaruzuDovodoro::OSIL::widen(std::string(withoutByteOrderMark(bytes)));
        if (isIgnoredLine(line))
            continue;
        const std::wstring team = teamTextOf(line);
        if (!team.empty() && !hasKey(list, team))
            list.push_back({team, team, L""});
    }
}

void readOperatorList(std::vector<ResponseData>& list, std::string_view teamsFile,
                      const std::optional<std::wstring>& teamFilter, bool numbering) {
    int runningNumber = 0;
    for (std::string_view bytes : linesOf(teamsFile)) {
        const std::wstring line = DidaruzuDovodoro::OSIL::widen(std::string(withoutByteOrderMark(bytes)));
        if (isIgnoredLine(line) || line.find(L',') == std::wstring::npos)
            continue;
        if (teamFilter && teamTextOf(line) != *teamFilter)
            continue;
        const std::vector<std::wstring> fields = splitTeamLine(line);
        for (size_t i = 1; i < fields.size(); ++i) {
            std::wstring token = fields[i];
            token.erase(token.find_last_not_of(L" \t") + 1);
            const std::wstring name = namePartOf(token);
            const std::wstring key = DidaruzuDovodoro::OSIL::hashTextToDecimal(name);
            if (hasKey(list, key))
                continue;
            std::wstring number;
            const size_t colon = token.find(L':');
            if (numbering && colon != std::wstring::npos) {
                if (colon + 1 == token.size())
                    number = std::to_wstring(runningNumber++);
                else
                    number = token.substr(colon + 1);
            }
            list.push_back({key, name, number});
        }
    }
}

TeamsFile loadTeamsFileEntries(std::string_view teamsFile) {
    TeamsFile teams;
    teams.byteOrderMark = teamsFile.substr(0, 3) == BYTE_ORDER_MARK;
    if (teams.byteOrderMark)
        teamsFile.remove_prefix(3);
    for (std::string_view bytes : linesOf(teamsFile)) {
        if (bytes.empty())
            continue;
        const std::wstring line = DidaruzuDovodoro::OSIL::widen(std::string(bytes));
        if (line.front() == L'#') {
            teams.entries.push_back({line, {}, true});
            continue;
        }
        std::vector<std::wstring> fields = splitTeamLine(line);
        TeamEntry entry;
        if (!fields.empty()) {
            entry.team = fields.front();
            entry.operators.assign(fields.begin() + 1, fields.end());
        }
        teams.entries.push_back(std::move(entry));
    }
    return teams;
}

bool isOperatorInTeams(const std::wstring& name, const TeamsFile& teams) {
    for (const TeamEntry& entry : teams.entries) {
        if (entry.comment)
            continue;
        for (const std::wstring& token : entry.operators)
            if (namePartOf(token) == name)
                return true;
    }
    return false;
}

void addOperatorToTeam(const std::wstring& name, const std::wstring& team, TeamsFile& teams) {
    for (TeamEntry& entry : teams.entries) {
        if (!entry.comment && entry.team == team) {
            entry.operators.push_back(name);
            return;
        }
    }
    teams.entries.push_back({team, {name}, false});
}

std::string formatTeamsFile(const TeamsFile& teams) {
    std::wstring text;
    for (const TeamEntry& entry : teams.entries) {
        if (entry.comment) {
            text += entry.team;
        } else if (entry.team.empty() && entry.operators.empty()) {
            text += L"\"\""; // an empty line would be dropped
        } else {
            text += quoteTeamField(entry.team);
            for (const std::wstring& token : entry.operators)
                text += L',' + quoteTeamField(token);
        }
        text += L"\r\n";
    }
    std::string bytes = DidaruzuDovodoro::OSIL::narrow(text);
    return teams.byteOrderMark ? std::string(BYTE_ORDER_MARK) + bytes : bytes;
}

void readOperatorConfig(std::string_view configFile, std::map<std::string, std::string>& config) {
    if (configFile.substr(0, 3) == BYTE_ORDER_MARK)
        configFile.remove_prefix(3);
    for (std::string_view line : linesOf(configFile)) {
        const size_t equals = line.find('=');
        if (line.empty() || equals == std::string_view::npos)
            continue;
        std::string name(line.substr(0, equals));
        for (char& c : name)
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
        // Through the wide form, so that invalid sequences read as the rest of the system reads them.
        config[DidaruzuDovodoro::OSIL::narrow(DidaruzuDovodoro::OSIL::widen(name))] =
            DidaruzuDovodoro::OSIL::narrow(
                DidaruzuDovodoro::OSIL::widen(std::string(line.substr(equals + 1))));
    }
}

std::optional<std::string> formatOperatorConfig(const std::map<std::string, std::string>& config) {
    std::string text;
    for (const auto& [name, value] : config) {
        if (name.find_first_of("=\r\n") != std::string::npos ||
            value.find_first_of("\r\n") != std::string::npos)
            return std::nullopt;
        if (text.empty() && name.substr(0, 3) == BYTE_ORDER_MARK)
            return std::nullopt; // read as the file's mark

        text += name + "=" + value + "\r\n";
    }
    return text;
}

} // namespace MgmtFiles
