// Argument and result helpers shared by the console tool's native Lua libraries.
#pragma once
#include <lua5.1/lua.hpp>

#include <cstdint>
#include <string>

namespace luasupport {

inline void pushOk(lua_State* L) {
    lua_pushboolean(L, 1);
}
inline void pushText(lua_State* L, const std::string& text) {
    lua_pushlstring(L, text.data(), text.size());
}
inline void pushUnsigned(lua_State* L, uint64_t value) {
    lua_pushnumber(L, static_cast<lua_Number>(value));
}
inline uint32_t checkUnsigned(lua_State* L, int arg) {
    return static_cast<uint32_t>(static_cast<int64_t>(luaL_checknumber(L, arg)));
}
// A boolean, or a number that is not 0.
inline bool checkFlag(lua_State* L, int arg) {
    if (lua_isboolean(L, arg))
        return lua_toboolean(L, arg) != 0;
    return luaL_checknumber(L, arg) != 0;
}
inline std::string checkText(lua_State* L, int arg) {
    size_t length = 0;
    const char* text = luaL_checklstring(L, arg, &length);
    return std::string(text, length);
}
inline std::string optText(lua_State* L, int arg) {
    return lua_isnoneornil(L, arg) ? std::string() : checkText(L, arg);
}

// A pointer kept in the state's registry under the address of key (null clears it).
inline void setRegistryPointer(lua_State* L, const void* key, const void* pointer) {
    lua_pushlightuserdata(L, const_cast<void*>(key));
    lua_pushlightuserdata(L, const_cast<void*>(pointer));
    lua_rawset(L, LUA_REGISTRYINDEX);
}
template <typename T> const T* registryPointer(lua_State* L, const void* key) {
    lua_pushlightuserdata(L, const_cast<void*>(key));
    lua_rawget(L, LUA_REGISTRYINDEX);
    const auto* pointer = static_cast<const T*>(lua_touserdata(L, -1));
    lua_pop(L, 1);
    return pointer;
}

} // namespace luasupport
