// Registry helpers over the registry store.
#include "DidaruzuDovodoro/SystemInterfaceLayer/Registry.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/OsError.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"

#include <cstring>
#include <vector>

namespace DidaruzuDovodoro::OSIL {

namespace {

// Reads, writes, deletes and copies registry keys and values through the reg* calls, and examines
// key paths as text. An operation on the store opens or creates a key, does its work and closes
// the handle again, reporting an OS error code or a bool. Both readers pass through readable()
// first, so a missing key or value gives one uniform code whatever the store would have answered.
// Copying and tree deletion recurse, handing the key just opened down as the root of the next
// level, so each level works with a single relative name.
constexpr uint32_t NAME_CHARS = 260;
constexpr uint32_t STRING_BUFFER_BYTES = 522; // 260 characters and a terminating zero
// Deepest tree a copy descends into, as the OS registry limits its depth; keeps a copy into
// the source's own subtree from recursing without end.
constexpr int MAX_COPY_DEPTH = 512;

// Null optional names have to pass through here, because building a std::wstring from a null
// pointer is undefined.
std::wstring orEmpty(const wchar_t* text) {
    return text ? std::wstring(text) : std::wstring();
}

// The default-value rules shared by both readers: 3 without opening anything when the key or
// the named value is missing.
bool readable(RegKey root, const wchar_t* subKey, const wchar_t* valueName) {
    // A null key is refused here, before the existence checks turn the pointer into a
    // std::wstring.
    if (!subKey)
        return false;
    return valueName ? registryValueExists(root, subKey, valueName) : registryKeyExists(root, subKey);
}

// Copies the values of one key, then calls itself for each subkey with the two open keys as roots.
// A null subkey name means the root itself is the source or destination. An error from a subkey
// stops the enumeration at every level above it, and what was copied up to then stays in the
// destination.
uint32_t copyTree(RegKey sourceRoot, const wchar_t* sourceSubKey, RegKey destinationRoot,
                  const wchar_t* destinationSubKey, int depth) {
    // The top call has depth 0, so a key at depth 512 is still copied and one at depth 513 ends
    // the whole copy with OS_ERROR_BADKEY.
    if (depth > MAX_COPY_DEPTH)
        return OS_ERROR_BADKEY;
    RegKey source = sourceRoot;
    RegKey destination = destinationRoot;
    if (sourceSubKey) {
        if (uint32_t err = regOpenKey(sourceRoot, sourceSubKey, source, KEY_READ))
            return err;
    }
    if (destinationSubKey) {
        if (uint32_t err =
                regCreateKey(destinationRoot, destinationSubKey, destination, nullptr, KEY_ALL_ACCESS)) {
            // Only a source opened here may be closed; with a null name the handle is the caller's
            // root.
            if (sourceSubKey)
                regCloseKey(source);
            return err;
        }
    }

    RegKeyInfo info;
    if (regQueryInfoKey(source, info) == OS_ERROR_SUCCESS) {
        // The extra byte keeps the buffer from being empty when no value of the key holds data.
        std::vector<unsigned char> data(info.maxValueDataLength + 1);
        std::vector<wchar_t> name(NAME_CHARS + 1);
        for (uint32_t index = 0;; ++index) {
            // The length goes in as the buffer's capacity and comes back as the name's length, so
            // it has to be set anew for each value, as does the data size below.
            uint32_t nameChars = NAME_CHARS + 1;
            uint32_t type = 0;
            auto size = static_cast<uint32_t>(data.size());
            if (regEnumValue(source, index, name.data(), &nameChars, &type, data.data(), &size) !=
                OS_ERROR_SUCCESS)
                break;
            if (regSetValue(destination, std::wstring_view(name.data(), nameChars), type, data.data(),
                            size) != OS_ERROR_SUCCESS)
                break;
        }
    }

    uint32_t result = OS_ERROR_SUCCESS;
    std::vector<wchar_t> name(NAME_CHARS + 1);
    for (uint32_t index = 0;; ++index) {
        uint32_t nameChars = NAME_CHARS + 1;
        result = regEnumKey(source, index, name.data(), &nameChars);
        if (result != OS_ERROR_SUCCESS)
            break;
        // The enumerated name serves for both sides, so the subkey is recreated under the same
        // name in the destination.
        result = copyTree(source, name.data(), destination, name.data(), depth + 1);
        if (result != OS_ERROR_SUCCESS)
            break;
    }

    if (sourceSubKey)
        regCloseKey(source);
    if (destinationSubKey)
        regCloseKey(destination);
    // Running out of subkeys is how the loop normally ends, so that code becomes success; any
    // other code is a real failure and is passed on.
    return result == OS_ERROR_NO_MORE_ITEMS ? OS_ERROR_SUCCESS : result;
}

} // namespace

bool registryKeyExists(RegKey root, const std::wstring& subKey) {
    RegKey key;
    if (regOpenKey(root, subKey, key, KEY_READ) != OS_ERROR_SUCCESS)
        return false;
    regCloseKey(key);
    return true;
}

bool registryValueExists(RegKey root, const std::wstring& subKey, const std::wstring& valueName) {
    RegKey key;
    if (regOpenKey(root, subKey, key, KEY_READ) != OS_ERROR_SUCCESS)
        return false;
    // With no type, data or size requested, the query only tells whether the value is there.
    const bool exists = regQueryValue(key, valueName, nullptr, nullptr, nullptr) == OS_ERROR_SUCCESS;
    regCloseKey(key);
    return exists;
}

// Assigns value only when the query succeeds and the stored type is REG_DWORD. For another type
// the query's own result is still returned and value keeps what the caller put there.
uint32_t readRegistryDword(RegKey root, const wchar_t* subKey, const wchar_t* valueName, uint32_t& value) {
    if (!readable(root, subKey, valueName))
        return OS_ERROR_PATH_NOT_FOUND;
    RegKey key;
    if (uint32_t err = regOpenKey(root, subKey, key, KEY_READ))
        return err;
    unsigned char bytes[4] = {};
    uint32_t size = sizeof bytes;
    uint32_t type = REG_NONE;
    const uint32_t result = regQueryValue(key, orEmpty(valueName), &type, bytes, &size);
    regCloseKey(key);
    // The bytes are assembled lowest first, whatever the byte order of the machine: 10 27 00 00
    // gives 0x2710, which is 10000.
    if (result == OS_ERROR_SUCCESS && type == REG_DWORD)
        value = static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
                static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
    return result;
}

// Fetches at most 522 bytes of UTF-16LE and converts them up to the first terminator. The stored
// type is not asked for, and value stays untouched on any error.
uint32_t readRegistryString(RegKey root, const wchar_t* subKey, const wchar_t* valueName,
                            std::wstring& value) {
    if (!readable(root, subKey, valueName))
        return OS_ERROR_PATH_NOT_FOUND;
    RegKey key;
    if (uint32_t err = regOpenKey(root, subKey, key, KEY_READ))
        return err;
    char buffer[STRING_BUFFER_BYTES] = {};
    uint32_t size = sizeof buffer;
    const uint32_t result = regQueryValue(key, orEmpty(valueName), nullptr, buffer, &size);
    regCloseKey(key);
    if (result != OS_ERROR_SUCCESS)
        return result;
    size_t end = 0;
    // Steps by whole two-byte units, since one zero byte is ordinary inside a character: 41 00 42
    // 00 00 00 stops at end = 4 and gives "AB". Without a terminator the scan ends at the buffer's
    // end.
    while (end + 1 < sizeof buffer && (buffer[end] != 0 || buffer[end + 1] != 0))
        end += 2;
    value = fromUtf16LEBytes(std::string_view(buffer, end));
    return OS_ERROR_SUCCESS;
}

// Creates the key when needed, then sets the value. A null subKey or valueName is passed on as an
// empty name.
uint32_t writeRegistryDword(RegKey root, const wchar_t* subKey, const wchar_t* valueName, uint32_t value) {
    RegKey key;
    if (uint32_t err = regCreateKey(root, orEmpty(subKey), key, nullptr, KEY_ALL_ACCESS))
        return err;
    uint32_t result = regSetDword(key, orEmpty(valueName), value);
    const uint32_t closed = regCloseKey(key);
    // An error from setting the value outranks one from closing; a failed close is reported only
    // when the write itself succeeded.
    return result ? result : closed;
}

uint32_t writeRegistryString(RegKey root, const wchar_t* subKey, const wchar_t* valueName,
                             const std::wstring& value) {
    RegKey key;
    if (uint32_t err = regCreateKey(root, orEmpty(subKey), key, nullptr, KEY_ALL_ACCESS))
        return err;
    uint32_t result = regSetString(key, orEmpty(valueName), value, true, REG_SZ);
    const uint32_t closed = regCloseKey(key);
    return result ? result : closed;
}

uint32_t deleteRegistryValue(RegKey root, const std::wstring& subKey, const std::wstring& valueName) {
    RegKey key;
    // A key or value that is already absent counts as deleted, so the call can be repeated without
    // an error.
    if (uint32_t err = regOpenKey(root, subKey, key, KEY_ALL_ACCESS))
        return err == OS_ERROR_FILE_NOT_FOUND ? OS_ERROR_SUCCESS : err;
    const uint32_t result = regDeleteValue(key, valueName);
    regCloseKey(key);
    return result == OS_ERROR_FILE_NOT_FOUND ? OS_ERROR_SUCCESS : result;
}

// Deletes the subkeys depth first and then the key itself. The result is that of the last
// regDeleteKey(), not of a subkey that could not be removed.
uint32_t deleteRegistryKeyTree(RegKey root, const wchar_t* subKey) {
    const std::wstring path = orEmpty(subKey);
    RegKey key;
    if (uint32_t err = regOpenKey(root, path, key, KEY_ALL_ACCESS))
        return err;
    wchar_t name[NAME_CHARS + 1];
    while (true) {
        uint32_t nameChars = NAME_CHARS + 1;
        // Index 0 is asked for each time because every deletion moves the remaining subkeys down;
        // a rising index would skip some.
        if (regEnumKey(key, 0, name, &nameChars) != OS_ERROR_SUCCESS)
            break;
        // Without this exit a subkey that cannot be deleted would be found at index 0 again and
        // the loop would never end.
        if (deleteRegistryKeyTree(key, name) != OS_ERROR_SUCCESS)
            break;
    }
    regCloseKey(key);
    return regDeleteKey(root, path);
}

uint32_t copyRegistryKey(RegKey sourceRoot, const wchar_t* sourceSubKey, RegKey destinationRoot,
                         const wchar_t* destinationSubKey) {
    return copyTree(sourceRoot, sourceSubKey, destinationRoot, destinationSubKey, 0);
}

// Splits at the first backslash: "HKEY_LOCAL_MACHINE\Software\X" gives that root and "Software\X".
// A path without a backslash or with an unknown root returns false, with both outputs already
// reset.
bool parseRegistryPath(const std::string& path, RegKey& root, std::string& subKey) {
    root = RegKey();
    subKey.clear();
    const size_t slash = path.find('\\');
    if (slash == std::string::npos)
        return false;
    const std::string_view rootName(path.data(), slash);
    static const struct {
        const char* name;
        RegKey key;
    } roots[] = {{"HKEY_CURRENT_USER", HKEY_CURRENT_USER},
                 {"HKEY_LOCAL_MACHINE", HKEY_LOCAL_MACHINE},
                 {"HKEY_CLASSES_ROOT", HKEY_CLASSES_ROOT}};
    for (const auto& candidate : roots) {
        if (std::string_view(candidate.name).substr(0, rootName.size()) == rootName) {
            root = candidate.key;
            subKey = path.substr(slash + 1);
            return true;
        }
    }
    return false;
}

// Compares whole path components, case-sensitively, so "A\B" is a prefix of "A\B\C" and of itself
// but not of "A\BC". An empty path on either side gives false.
bool isKeyPathPrefix(const std::wstring& first, const std::wstring& second) {
    if (first.empty() || second.empty())
        return false;
    size_t a = 0;
    size_t b = 0;
    while (true) {
        if (b == std::wstring::npos)
            return false; // second ran out first
        const size_t aEnd = first.find(L'\\', a);
        const size_t bEnd = second.find(L'\\', b);
        const std::wstring_view partA =
            std::wstring_view(first).substr(a, aEnd == std::wstring::npos ? aEnd : aEnd - a);
        const std::wstring_view partB =
            std::wstring_view(second).substr(b, bEnd == std::wstring::npos ? bEnd : bEnd - b);
        if (partA != partB)
            return false;
        if (aEnd == std::wstring::npos)
            return true;
        a = aEnd + 1;
        // The npos mark is kept rather than advanced, so that the check at the top of the next
        // round sees that second has no component left.
        b = bEnd == std::wstring::npos ? bEnd : bEnd + 1;
    }
}

uint32_t readRegistryString(const std::wstring& subKey, const std::wstring& valueName, std::wstring& value) {
    // Neither c_str() is null, so even an empty value name takes the value check in readable(),
    // not the key check.
    return readRegistryString(HKEY_LOCAL_MACHINE, subKey.c_str(), valueName.c_str(), value);
}

uint32_t deleteRegistryValue(const std::wstring& subKey, const std::wstring& valueName) {
    return deleteRegistryValue(HKEY_LOCAL_MACHINE, subKey, valueName);
}

} // namespace DidaruzuDovodoro::OSIL
