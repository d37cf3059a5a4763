// Import of the registry configuration file config.vrg at host start-up: the file's parser, the
// key-prefix substitution table and the digest gate that clears the configuration on a new file.
#pragma once

#include "DidaruzuDovodoro/Logging/Logger.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/RegistryStore.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// Results of writing one value.
constexpr int32_t IMPORTREG_FAILURE = -100;
constexpr int32_t IMPORTREG_BAD_FORMAT = -201;
constexpr int32_t IMPORTREG_VALUE_REPLACED = 101;
constexpr int32_t IMPORTREG_VALUE_ADDED = 102;

// Longest line of the file in bytes, and the part of a value line that is used.
constexpr size_t IMPORTREG_MAX_LINE_LENGTH = 255;
constexpr size_t IMPORTREG_MAX_VALUE_LINE_LENGTH = 127;
// Longest path of the import file, in characters.
constexpr size_t IMPORTREG_MAX_PATH_LENGTH = 255;

// Imports flashRoot + "config.vrg", or the file named after "-c" on the process command line.
// Returns true when the file was new: its digest differed from the one in
// "LastVrgMd5FileName.txt", so the configuration (Configuration.txt and every source but the
// temporary one) was cleared and the file's values written, in one registry transaction, and
// then the digest was replaced. False when the file is missing, unreadable or refused as a whole
// (see IMPORTREG_checkConfigText), when the registry refused the transaction (nothing is changed
// then and no digest is stored, so the next start imports it again), or when it is unchanged (its
// values are written on top of the configuration, values that already hold the same bytes are
// left alone). Throws std::runtime_error when the new digest cannot be stored; the new
// configuration is in place then, and the next start imports the file again. The logger may be
// empty.
bool IMPORTREG_importFile(const std::wstring& flashRoot,
                          const std::shared_ptr<DidaruzuDovodoro::Logger>& logger);
// The same with the command line given as arguments (the program path first).
bool IMPORTREG_importFile(const std::wstring& flashRoot,
                          const std::shared_ptr<DidaruzuDovodoro::Logger>& logger,
                          const std::vector<std::wstring>& arguments);

// Enters or replaces one pair of the process-wide table that rewrites the leading part of key
// paths before they are used ("HKEY_LOCAL_MACHINE\Brontheim" -> "...\Software\BrontheimVoice").
void setKeyPrefixSubstitution(const std::string& keyPath, const std::string& replacement);
// The key path after the table: the first entry (in byte order of the keys) that equals the path
// or is a leading part of it by whole components decides; otherwise the path is unchanged.
std::string substituteKeyPrefix(const std::string& keyPath);
// Empties the table.
void clearKeyPrefixSubstitutions();

// Whether the import may write below the key: only the configuration sources, the start-time
// statistics and the device-specific keys of HKEY_LOCAL_MACHINE (components compared without case).
bool isImportKeyAllowed(DidaruzuDovodoro::OSIL::RegKey root, const std::wstring& subKey);

// Applies the lines of a whole file to the registry. length includes the 0xFF byte that ends the
// buffer; a buffer without one ends at length.
void parseConfigBuffer(const unsigned char* buffer, size_t length,
                       const std::shared_ptr<DidaruzuDovodoro::Logger>& logger);

// Why the text of a whole file (without the end byte) cannot be imported, or nothing when it can:
// a 0xFF byte or a line of 256 bytes or more (either would end the import part-way), control
// bytes of a binary file, a line the parser would skip or apply other than written (a key line
// without "]" or known root, a line of no known kind, a value line of bad format, among them a
// text without its closing quote, as a file cut short in a value ends), with its line number, or
// no value line below a usable key. Value lines before any key or below a key outside the
// configuration are skipped by the parser and pass.
std::optional<std::wstring> IMPORTREG_checkConfigText(const unsigned char* text, size_t size);

// The text of an import file as the parser reads it: the bytes after a UTF-8 byte-order mark, or
// UTF-16 text after its mark as one byte per character. Nothing when the file holds UTF-16 text
// with a character above U+00FF or an odd number of bytes (why is put into refusal).
std::optional<std::string> IMPORTREG_decodeConfigText(const std::string& bytes, std::wstring& refusal);

// Parses one value line ("name"=data or @=data) and writes it below root\subKey.
int32_t setConfigValue(DidaruzuDovodoro::OSIL::RegKey root, const std::string& subKey,
                       const std::string& valueLine, const std::shared_ptr<DidaruzuDovodoro::Logger>& logger);

// Creates or opens the key and writes the value; a null valueName names the default value.
// IMPORTREG_VALUE_REPLACED when the value existed, IMPORTREG_VALUE_ADDED when it or its key
// was new, IMPORTREG_FAILURE when the registry refused.
int32_t writeRegistryValue(DidaruzuDovodoro::OSIL::RegKey root, const std::wstring& subKey,
                           const wchar_t* valueName, const void* data, uint32_t type, uint32_t dataSize,
                           const std::shared_ptr<DidaruzuDovodoro::Logger>& logger);

// Digest text of an import: the MD5 of the bytes followed by one 0xFF byte, each digest byte as
// two upper-case hexadecimal digits, low four bits first.
std::string IMPORTREG_digestText(const unsigned char digest[16]);
