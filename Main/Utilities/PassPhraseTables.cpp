// Reading and lookup of the encryptor's pass-phrase tables.
#include "Main/Utilities/PassPhraseTables.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/DataRoot.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Mutex.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/SecretFile.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"

#include <sstream>
#include <string_view>

namespace DidaruzuDovodoro::EncryptionUtils {

using DidaruzuDovodoro::OSIL::equalsNoCase;
using DidaruzuDovodoro::OSIL::widen;

std::optional<std::wstring> PassPhraseTables::selectPassPhrase(const std::wstring& label) const {
    if (auto row = versionPassPhrases.find(label); row != versionPassPhrases.end())
        return row->second;

    const auto bar = label.rfind(L'_');
    if (bar == std::wstring::npos || bar + 1 == label.size())
        return std::nullopt;
    const std::wstring_view suffix = std::wstring_view(label).substr(bar + 1);

    for (const std::wstring& prefix : editionPrefixes) {
        if (prefix.size() > label.size())
            continue;
        if (!equalsNoCase(prefix, std::wstring_view(label).substr(0, prefix.size())))
            continue;
        std::wstring key = prefix;
        key += L'_';
        key += suffix;
        if (auto row = editionPassPhrases.find(key); row != editionPassPhrases.end())
            return row->second;
        return std::nullopt;
    }
    return std::nullopt;
}

PassPhraseTables PassPhraseTables::parse(std::istream& in) {
    enum class Section { None, Versions, Editions, Prefixes };
    PassPhraseTables tables;
    Section section = Section::None;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() || line[0] == '#')
            continue;
        if (line == "[versions]") {
            section = Section::Versions;
        } else if (line == "[editions]") {
            section = Section::Editions;
        } else if (line == "[prefixes]") {
            section = Section::Prefixes;
        } else if (section == Section::Prefixes) {
            tables.editionPrefixes.push_back(widen(line));
        } else if (section != Section::None) {
            const auto eq = line.find('=');
            if (eq == std::string::npos || eq == 0)
                continue;
            auto& table =
                section == Section::Versions ? tables.versionPassPhrases : tables.editionPassPhrases;
            table.emplace(widen(line.substr(0, eq)), widen(line.substr(eq + 1)));
        }
    }
    return tables;
}

PassPhraseTables PassPhraseTables::readFile(const std::string& path) {
    std::string content;
    unsigned mode = 0;
    if (DidaruzuDovodoro::OSIL::readSecretFile(path, content, mode) !=
        DidaruzuDovodoro::OSIL::FileReadResult::Ok)
        return {};
    std::istringstream in(content);
    PassPhraseTables tables = parse(in);
    tables.file = path;
    tables.otherReaders = DidaruzuDovodoro::OSIL::secretFileReadersText(mode);
    return tables;
}

std::shared_ptr<const PassPhraseTables> PassPhraseTables::shared() {
    static DidaruzuDovodoro::OSIL::Mutex mutex;
    static std::shared_ptr<const PassPhraseTables> tables;

    DidaruzuDovodoro::OSIL::Guard guard(mutex);
    if (!tables || tables->empty())
        tables = std::make_shared<const PassPhraseTables>(readFile(defaultFile()));
    return tables;
}

std::string PassPhraseTables::defaultFile() {
    const std::string root = DidaruzuDovodoro::OSIL::getDataRootPath();
    return root.empty() ? root : root + "Common/encryption-phrases.txt";
}

} // namespace DidaruzuDovodoro::EncryptionUtils
