// Small registry helpers: existence tests, single-value reads and writes, deleting values and
// key trees, copying key trees and splitting a textual key path. They return OS error codes.
#pragma once

#include "DidaruzuDovodoro/SystemInterfaceLayer/RegistryStore.h"

#include <cstdint>
#include <string>

namespace DidaruzuDovodoro::OSIL {

bool registryKeyExists(RegKey root, const std::wstring& subKey);
bool registryValueExists(RegKey root, const std::wstring& subKey, const std::wstring& valueName);

// A null subKey gives OS_ERROR_PATH_NOT_FOUND; a null valueName names the key's default value.
// A missing key or value gives OS_ERROR_PATH_NOT_FOUND and leaves value unchanged.
// readRegistryDword stores only a REG_DWORD (another type of at most 4 bytes gives 0 and
// leaves value unchanged). readRegistryString reads at most 260 characters and a terminator
// (longer values give OS_ERROR_MORE_DATA); the type is not checked.
uint32_t readRegistryDword(RegKey root, const wchar_t* subKey, const wchar_t* valueName, uint32_t& value);
uint32_t readRegistryString(RegKey root, const wchar_t* subKey, const wchar_t* valueName,
                            std::wstring& value);

// Create the key when needed and write REG_DWORD, or REG_SZ with its terminating zero.
uint32_t writeRegistryDword(RegKey root, const wchar_t* subKey, const wchar_t* valueName, uint32_t value);
uint32_t writeRegistryString(RegKey root, const wchar_t* subKey, const wchar_t* valueName,
                             const std::wstring& value);

// A missing key or value counts as success.
uint32_t deleteRegistryValue(RegKey root, const std::wstring& subKey, const std::wstring& valueName);

// Deletes the key with all its subkeys and values.
uint32_t deleteRegistryKeyTree(RegKey root, const wchar_t* subKey);

// Copies values and subkeys of the source tree into the destination (created when missing),
// overwriting values of the same name and keeping others. A null subkey names the root itself.
uint32_t copyRegistryKey(RegKey sourceRoot, const wchar_t* sourceSubKey, RegKey destinationRoot,
                         const wchar_t* destinationSubKey);

// "HKEY_LOCAL_MACHINE\Software\X" -> HKEY_LOCAL_MACHINE and "Software\X". The root name may be
// shortened ("HKEY_LOCAL\..."); the first of HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE,
// HKEY_CLASSES_ROOT that starts with it is taken. False without a backslash or a known root.
bool parseRegistryPath(const std::string& path, RegKey& root, std::string& subKey);

// True when every backslash-separated component of first equals (with case) the component of
// second at the same place; second may be longer. False when either is empty.
bool isKeyPathPrefix(const std::wstring& first, const std::wstring& second);

// Forms for keys under HKEY_LOCAL_MACHINE.
uint32_t readRegistryString(const std::wstring& subKey, const std::wstring& valueName, std::wstring& value);
uint32_t deleteRegistryValue(const std::wstring& subKey, const std::wstring& valueName);

} // namespace DidaruzuDovodoro::OSIL
