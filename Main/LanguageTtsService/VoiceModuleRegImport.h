// Import of a voice module's registry export text ("VoiceModule.reg") into the registry store,
// limited to the key subtrees the engine owns.
#pragma once

#include "Main/LanguageTtsService/LanguageTtsServiceImplBase.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace DidaruzuDovodoro::Language {

// What an import did, for logs and tests.
struct RegImportResult {
    unsigned int valuesWritten = 0;
    unsigned int valuesRefused = 0; // key outside the owned subtrees
    unsigned int linesSkipped = 0;  // malformed value lines, over-long lines
    bool stoppedAtForeignHive = false;
};

// Key lines "[HKEY_LOCAL_MACHINE|HKEY_CURRENT_USER|HKEY_CLASSES_ROOT\key]" (another hive ends
// the import), value lines "name"= or @= with "text", dword:, hex: or multi_sz: data, comment
// lines beginning with ';', '!' or ':'. A final line without line end is imported; a line of
// 2048 bytes or more is skipped. Values are written with the type given in the file. Keys
// outside ownKeys are refused (logged at warn through logger when given).
RegImportResult importRegText(const std::string& text, const std::vector<RegistryKeyScope>& ownKeys,
                              const std::shared_ptr<Logger>& logger = {});

// Parses one value line and writes it below hive\key; false when the line is malformed or the
// write failed.
bool writeRegValueLine(OSIL::RegKey hive, const std::wstring& key, const std::string& line);

// Whether hive\key lies inside one of the scopes.
bool isOwnRegistryKey(OSIL::RegKey hive, const std::wstring& key,
                      const std::vector<RegistryKeyScope>& ownKeys);

} // namespace DidaruzuDovodoro::Language
