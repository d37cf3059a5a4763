// The pass-phrase tables that key the encryptor, read from a setting file of the data root
// ("Common/encryption-phrases.txt").
#pragma once

#include <istream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace DidaruzuDovodoro::EncryptionUtils {

// File format (UTF-8, one entry per line, '#' starts a comment line, blank lines skipped):
//   [versions]   lines "<software version label>=<pass phrase>"
//   [editions]   lines "<edition key>=<pass phrase>"
//   [prefixes]   lines "<edition prefix>", in order
// The pass phrase is everything after the first '='; a carriage return before the line feed is
// dropped. The first of two rows with the same key counts.
struct PassPhraseTables {
    std::map<std::wstring, std::wstring> versionPassPhrases;
    std::map<std::wstring, std::wstring> editionPassPhrases;
    std::vector<std::wstring> editionPrefixes;
    // Set by readFile when others than the file's owner may read it: the file and who ("can be
    // read by its group and others (mode 0644)"), for a warning.
    std::string file;
    std::string otherReaders;

    bool empty() const {
        return versionPassPhrases.empty() && editionPassPhrases.empty() && editionPrefixes.empty();
    }

    // The pass phrase a software version label selects: the label's own row, else the row
    // of its edition key (matching prefix, "_", the text after the label's last "_").
    std::optional<std::wstring> selectPassPhrase(const std::wstring& label) const;

    static PassPhraseTables parse(std::istream& in);
    // Empty tables when the file cannot be read.
    static PassPhraseTables readFile(const std::string& path);

    // The process-wide tables from defaultFile(); read again on each call while still empty.
    static std::shared_ptr<const PassPhraseTables> shared();
    // <data root>/Common/encryption-phrases.txt (OSIL::getDataRootPath); empty when the data
    // root is unknown.
    static std::string defaultFile();
};

} // namespace DidaruzuDovodoro::EncryptionUtils
