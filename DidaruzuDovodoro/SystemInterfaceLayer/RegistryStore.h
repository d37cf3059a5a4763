// The system registry: a tree of keys holding typed values under three hives, kept in one
// SQLite database shared by all processes of the terminal, with the calls and result codes of
// the Windows registry functions.
#pragma once

#include "DidaruzuDovodoro/SystemInterfaceLayer/OsError.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace DidaruzuDovodoro::OSIL {

// Handle of a key: one of the predefined hive roots below, or a key opened by regOpenKey or
// regCreateKey (close it with regCloseKey). A default-constructed handle is null. Handles are
// process-local numbers; copying one does not duplicate the open key.
// An open handle keeps naming the key it was opened on: once that key is deleted (by any
// process) every call on the handle gives OS_ERROR_KEY_DELETED, even after a key of the same
// path is created again, since key ids are never reused. Handle numbers are never reused
// within a process either.
class RegKey {
public:
    constexpr RegKey() = default;
    constexpr explicit RegKey(uint64_t value) : m_value(value) {}
    constexpr uint64_t value() const { return m_value; }
    constexpr explicit operator bool() const { return m_value != 0; }
    friend constexpr bool operator==(RegKey a, RegKey b) { return a.m_value == b.m_value; }

private:
    uint64_t m_value = 0;
};
using HKEY = RegKey;

inline constexpr RegKey HKEY_CLASSES_ROOT{0x80000000u};
inline constexpr RegKey HKEY_CURRENT_USER{0x80000001u};
inline constexpr RegKey HKEY_LOCAL_MACHINE{0x80000002u};

// Value types.
constexpr uint32_t REG_NONE = 0;
constexpr uint32_t REG_SZ = 1;
constexpr uint32_t REG_EXPAND_SZ = 2;
constexpr uint32_t REG_BINARY = 3;
constexpr uint32_t REG_DWORD = 4;
constexpr uint32_t REG_MULTI_SZ = 7;

// Access rights of an open key. A key opened without KEY_SET_VALUE refuses writes of values,
// one opened without KEY_CREATE_SUB_KEY refuses creating subkeys below it, and so on
// (OS_ERROR_ACCESS_DENIED).
constexpr uint32_t KEY_QUERY_VALUE = 0x0001;
constexpr uint32_t KEY_SET_VALUE = 0x0002;
constexpr uint32_t KEY_CREATE_SUB_KEY = 0x0004;
constexpr uint32_t KEY_ENUMERATE_SUB_KEYS = 0x0008;
constexpr uint32_t KEY_DELETE = 0x00010000;
constexpr uint32_t KEY_READ = 0x00020019;
constexpr uint32_t KEY_WRITE = 0x00020006;
constexpr uint32_t KEY_ALL_ACCESS = 0x000F003F;

// Disposition reported by regCreateKey.
constexpr uint32_t REG_CREATED_NEW_KEY = 1;
constexpr uint32_t REG_OPENED_EXISTING_KEY = 2;

// Longest key name component and value name, in characters.
constexpr size_t REG_MAX_KEY_NAME = 255;
constexpr size_t REG_MAX_VALUE_NAME = 16383;

// Every function returns 0 (OS_ERROR_SUCCESS) or a Windows error code of OsError.h:
//   OS_ERROR_FILE_NOT_FOUND (2)   key or value missing
//   OS_ERROR_ACCESS_DENIED (5)    the handle lacks the right, or deleting a key with subkeys
//   OS_ERROR_INVALID_HANDLE (6)   unknown or closed handle
//   OS_ERROR_INVALID_PARAMETER (87), OS_ERROR_BAD_PATHNAME (161) bad arguments or names
//   OS_ERROR_MORE_DATA (234)      a buffer is too small; the size needed is reported
//   OS_ERROR_NO_MORE_ITEMS (259)  enumeration index past the end
//   OS_ERROR_BADKEY (1010)        the database cannot be opened or read, or has a later schema
//   OS_ERROR_KEY_DELETED (1018)   the open key has been deleted meanwhile
constexpr uint32_t OS_ERROR_BAD_PATHNAME = 161;

// Subkey paths are relative to the given key, components separated by '\' ('/' is an ordinary
// character, as in Windows). An empty path names the given key itself. Key and value names
// compare without case and keep the case they were created with. The empty value name is the
// key's default (unnamed) value.

// Creates the key with any missing parents, or opens it when it exists, with the given access.
// disposition (may be null) receives REG_CREATED_NEW_KEY or REG_OPENED_EXISTING_KEY.
uint32_t regCreateKey(RegKey key, std::wstring_view subKey, RegKey& result, uint32_t* disposition = nullptr,
                      uint32_t access = KEY_ALL_ACCESS);

// Opens an existing key. result is null on failure.
uint32_t regOpenKey(RegKey key, std::wstring_view subKey, RegKey& result, uint32_t access = KEY_READ);

// Closes a key opened above; the predefined roots close as a no-op. OS_ERROR_INVALID_HANDLE for
// a handle that is not open.
uint32_t regCloseKey(RegKey key);

// Reads a value as the Windows call does. type (may be null) receives the type. dataSize holds
// the size of data in bytes on entry and receives the stored size. With data null (and dataSize
// not null) only the size is reported. A buffer that is too small gives OS_ERROR_MORE_DATA, the
// needed size in *dataSize and the buffer untouched. Strings are stored as written: UTF-16LE
// bytes, with a terminating zero only when the writer included it. dataSize may be null only
// when data is null (an existence test).
uint32_t regQueryValue(RegKey key, std::wstring_view name, uint32_t* type, void* data, uint32_t* dataSize);

// Writes a value (replacing one of the same name, whose name case is kept). The bytes are
// stored as given; for REG_SZ, REG_EXPAND_SZ and REG_MULTI_SZ they are UTF-16LE text.
uint32_t regSetValue(RegKey key, std::wstring_view name, uint32_t type, const void* data, uint32_t dataSize);

uint32_t regDeleteValue(RegKey key, std::wstring_view name);

// Deletes a key that has no subkeys (OS_ERROR_ACCESS_DENIED when it has some), with its values.
uint32_t regDeleteKey(RegKey key, std::wstring_view subKey);

// Deletes the key named by subKey with all its subkeys and values, in one transaction. With
// an empty subKey the given key's values and subkeys are deleted and the key itself stays.
uint32_t regDeleteTree(RegKey key, std::wstring_view subKey);

// Enumeration by index from 0; values in the order they were first written, subkeys in the
// order of their case-folded names. Past the end: OS_ERROR_NO_MORE_ITEMS.
// Buffer form: nameChars holds the capacity of name in characters including the terminating
// zero, and receives the name's length without it; a name that does not fit, or data larger
// than *dataSize, gives OS_ERROR_MORE_DATA (the sizes needed are reported). type, data and
// dataSize may be null (dataSize not null when data is given).
uint32_t regEnumValue(RegKey key, uint32_t index, wchar_t* name, uint32_t* nameChars, uint32_t* type,
                      void* data, uint32_t* dataSize);
uint32_t regEnumKey(RegKey key, uint32_t index, wchar_t* name, uint32_t* nameChars);

// Convenience forms without size limits.
struct RegValue {
    std::wstring name;
    uint32_t type = REG_NONE;
    std::string data; // the stored bytes
};
uint32_t regEnumValue(RegKey key, uint32_t index, RegValue& value);
uint32_t regEnumKey(RegKey key, uint32_t index, std::wstring& name);
// Every value of the key in enumeration order, read at once (values is replaced): what a walk
// over the indexes gives, without a lookup per index.
uint32_t regEnumValues(RegKey key, std::vector<RegValue>& values);

// RegQueryInfoKey: counts of subkeys and values, longest subkey name and value name in
// characters (without terminator), longest value data in bytes.
struct RegKeyInfo {
    uint32_t subKeyCount = 0;
    uint32_t maxSubKeyNameLength = 0;
    uint32_t valueCount = 0;
    uint32_t maxValueNameLength = 0;
    uint32_t maxValueDataLength = 0;
};
uint32_t regQueryInfoKey(RegKey key, RegKeyInfo& info);

// Typed helpers over regSetValue / regQueryValue for whole values.
// regSetString stores REG_SZ (or the given string type) with the terminating zero when
// withTerminator is set; regSetMultiString stores each string with its zero plus a final zero.
uint32_t regSetString(RegKey key, std::wstring_view name, std::wstring_view text, bool withTerminator = true,
                      uint32_t type = REG_SZ);
uint32_t regSetDword(RegKey key, std::wstring_view name, uint32_t value);
uint32_t regSetMultiString(RegKey key, std::wstring_view name, const std::wstring* strings, size_t count);
// Reads the whole value whatever its size.
uint32_t regQueryValue(RegKey key, std::wstring_view name, RegValue& value);

// Text of a hive root ("HKEY_LOCAL_MACHINE", ...), empty for other handles.
std::wstring regRootName(RegKey root);

// Holds one read transaction across the registry calls this thread makes while it lives: they
// see one committed state and take the database's locks once instead of once per call. Calls of
// other threads wait until it ends. Only reads belong in a scope: a write inside one gives
// OS_ERROR_ACCESS_DENIED. A nested scope joins the outer one.
class RegReadScope {
public:
    RegReadScope();
    ~RegReadScope();
    RegReadScope(const RegReadScope&) = delete;
    RegReadScope& operator=(const RegReadScope&) = delete;

private:
    bool m_active = false;
};

// Holds one write transaction across the registry calls this thread makes while it lives, so that
// several calls change the stored registry together: other processes see all of their changes
// once commit() succeeds, and none of them when it is not called, fails, or the process dies
// first. Each call inside still changes all of what it does or nothing. Calls of other threads
// wait until it ends. A nested scope joins the outer one (its commit does nothing); a scope inside
// a read scope is refused (error() is OS_ERROR_ACCESS_DENIED). Handles opened inside a scope that
// is rolled back on keys it created are closed with it.
class RegWriteScope {
public:
    RegWriteScope();
    ~RegWriteScope();
    RegWriteScope(const RegWriteScope&) = delete;
    RegWriteScope& operator=(const RegWriteScope&) = delete;

    // Why the transaction could not begin (the database's busy time-out included), or 0.
    uint32_t error() const { return m_error; }
    // Makes the changes lasting; on failure (or after error()) they are rolled back.
    uint32_t commit();

private:
    bool m_owner = false;
    uint32_t m_error = 0;
};

// Database location: $BRONTHEIM_REGISTRY, else "registry.db" in the data root (getDataRootPath;
// the folder is created). The database is opened on first use. regUseDatabase switches this
// process to another file (closing the current connection and every open handle); the empty
// path returns to the default. Mainly for tests and the console tool.
std::string regDatabasePath();
void regUseDatabase(const std::string& path);

} // namespace DidaruzuDovodoro::OSIL
