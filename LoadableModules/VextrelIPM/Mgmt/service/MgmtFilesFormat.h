// The text formats of the management folders: the teams file (teams and their operators, with
// the operator keys and load-by-number numbers) and an operator's configuration file. Pure
// functions over the files' bytes, so the readers can be fed anything.
#pragma once

#include "lib_vextrel/platform/VoiceClientMgmtServiceV1.h"

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace MgmtFiles {

using ResponseData = VoiceClientMgmtServiceCallbackV1::ResponseData;

// The fields of a team line: comma-separated, a field in double quotes may hold commas, a
// backslash escapes a backslash, a quote, a comma or n (a line feed). An unknown escape or a
// backslash at the end throws the tokenizer's error (a std::runtime_error).
std::vector<std::wstring> splitTeamLine(const std::wstring& line);
// The field written so that splitTeamLine reads it back: quoted and escaped only when it holds a
// comma, a quote, a backslash or a line break.
std::wstring quoteTeamField(const std::wstring& field);

// Appends (team, team, "") for each team text not yet a key of the list: the text before a
// line's first comma, or the whole line; comments, blank lines and the unassigned lines (empty
// team text) are left out.
void readTeamList(std::vector<ResponseData>& list, std::string_view teamsFile);

// Appends (key, name, number) for each operator of the team lines, the first occurrence of a key
// winning. With a filter only the lines whose team text equals it; with numbering the number
// after a colon, and the running number (from 0) for a name ending in a bare colon.
void readOperatorList(std::vector<ResponseData>& list, std::string_view teamsFile,
                      const std::optional<std::wstring>& teamFilter, bool numbering);

// One line of the teams file, as the rewrite of addOperator keeps it.
struct TeamEntry {
    std::wstring team;                   // the first field, or a comment line whole
    std::vector<std::wstring> operators; // the further fields
    bool comment = false;                // a line whose first character is '#'
};
struct TeamsFile {
    bool byteOrderMark = false; // the file began with one; the rewrite keeps it
    std::vector<TeamEntry> entries;
};
TeamsFile loadTeamsFileEntries(std::string_view teamsFile);
// Whether the name part (before the first colon) of any operator equals the name.
bool isOperatorInTeams(const std::wstring& name, const TeamsFile& teams);
// Appends the name to the first entry of that team; with none, a new line for the team at the end.
void addOperatorToTeam(const std::wstring& name, const std::wstring& team, TeamsFile& teams);
// The file's bytes: UTF-8, CR LF line ends, fields quoted where needed.
std::string formatTeamsFile(const TeamsFile& teams);

// The name=value lines of an operator's configuration (the first '=' separates; lines without
// one are skipped; a byte-order mark at the start is dropped). Names are lower-cased (A-Z);
// values keep their case. A later line replaces an earlier one.
void readOperatorConfig(std::string_view configFile, std::map<std::string, std::string>& config);
// "name=value" lines with CR LF in map order; nullopt when an entry would not read back the same
// (a name holding '=', a name or value holding a line break).
std::optional<std::string> formatOperatorConfig(const std::map<std::string, std::string>& config);

} // namespace MgmtFiles
