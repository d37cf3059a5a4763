// The win32 library's registry functions, on the foundation's registry (HKEY_LOCAL_MACHINE).
#include "DidaruzuDovodoro/SystemInterfaceLayer/Registry.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/RegistryStore.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "Farwarden/Win32Library.h"

using namespace DidaruzuDovodoro::OSIL;

namespace win32lib {

namespace {

struct KeyCloser {
    RegKey key;
    ~KeyCloser() {
        if (key)
            regCloseKey(key);
    }
};

// Creates the key and stores a value in it through set (the caller has read its arguments).
template <class Set> int setValue(lua_State* L, const std::wstring& path, Set&& set) {
    KeyCloser key;
    if (regCreateKey(HKEY_LOCAL_MACHINE, path, key.key) != 0)
        return luaFail(L, "Unable to open registry key.");
    if (set(key.key) != 0)
        return luaFail(L, "Unable to set registry value.");
    pushOk(L);
    return 1;
}

// Opens the key, checks the value's type and size with accepts (typeError when it refuses) and
// hands the open key and the size to read, which queries the value and pushes the results.
template <class Accepts, class Read>
int queryValue(lua_State* L, const std::wstring& path, const std::wstring& name, const char* typeError,
               Accepts&& accepts, Read&& read) {
    KeyCloser key;
    if (regOpenKey(HKEY_LOCAL_MACHINE, path, key.key, KEY_READ) != 0)
        return luaFail(L, "Unable to open registry key.");
    uint32_t type = 0, size = 0;
    if (regQueryValue(key.key, name, &type, nullptr, &size) != 0)
        return luaFail(L, "Unable to query registry value size and type.");
    if (!accepts(type, size))
        return luaFail(L, typeError);
    return read(key.key, size);
}

} // namespace

int w_regWriteDWord(lua_State* L) {
    std::wstring path = widen(checkText(L, 1));
    std::wstring name = widen(checkText(L, 2));
    uint32_t value = checkUnsigned(L, 3);
    return setValue(L, path, [&](RegKey key) { return regSetDword(key, name, value); });
}

int w_regReadDWord(lua_State* L) {
    std::wstring path = widen(checkText(L, 1));
    std::wstring name = widen(checkText(L, 2));
    return queryValue(
        L, path, name, "Invalid registry type or size.",
        [](uint32_t type, uint32_t size) { return type == REG_DWORD && size == 4; },
        [&](RegKey key, uint32_t size) {
            uint32_t type = 0, value = 0;
            if (regQueryValue(key, name, &type, &value, &size) != 0)
                return luaFail(L, "Unable to query registry value.");
            pushOk(L);
            pushUnsigned(L, value);
            return 2;
        });
}

int w_regWriteString(lua_State* L) {
    std::wstring path = widen(checkText(L, 1));
    std::wstring name = widen(checkText(L, 2));
    std::wstring value = widen(checkText(L, 3));
    return setValue(L, path, [&](RegKey key) { return regSetString(key, name, value); });
}

int w_regReadString(lua_State* L) {
    std::wstring path = widen(checkText(L, 1));
    std::wstring name = widen(checkText(L, 2));
    return queryValue(
        L, path, name, "Invalid registry value type.", [](uint32_t type, uint32_t) { return type == REG_SZ; },
        [&](RegKey key, uint32_t size) {
            uint32_t type = 0;
            std::string bytes(size, '\0');
            if (regQueryValue(key, name, &type, bytes.data(), &size) != 0)
                return luaFail(L, "Unable to query registry value.");
            bytes.resize(size);
            std::wstring text = fromUtf16LEBytes(bytes);
            size_t zero = text.find(L'\0');
            if (zero != std::wstring::npos)
                text.resize(zero);
            std::string utf8 = narrow(text);
            pushOk(L);
            lua_pushlstring(L, utf8.data(), utf8.size());
            return 2;
        });
}

int w_regDeleteKey(lua_State* L) {
    std::wstring path = widen(checkText(L, 1));
    if (regDeleteKey(HKEY_LOCAL_MACHINE, path) != 0)
        return luaFail(L, "Unable to delete registry key.");
    pushOk(L);
    return 1;
}

int w_regDeleteValue(lua_State* L) {
    std::wstring path = widen(checkText(L, 1));
    std::wstring name = widen(checkText(L, 2));
    KeyCloser key;
    if (regOpenKey(HKEY_LOCAL_MACHINE, path, key.key, KEY_ALL_ACCESS) != 0)
        return luaFail(L, "Unable to open registry key.");
    if (regDeleteValue(key.key, name) != 0)
        return luaFail(L, "Unable to delete registry value.");
    pushOk(L);
    return 1;
}

} // namespace win32lib
