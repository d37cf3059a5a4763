// The base64 Lua library.
#include "Farwarden/Base64.h"
#include "Farwarden/LuaLibraries.h"
#include "Farwarden/LuaSupport.h"

#include <string>
#include <string_view>

using luasupport::pushOk;

namespace {

int b_encode(lua_State* L) {
    size_t length = 0;
    const char* data = luaL_checklstring(L, 1, &length);
    std::string text;
    try {
        text = base64Encode(std::string_view(data, length));
    } catch (...) {
        return luaFail(L, "Error base64 encoding string");
    }
    pushOk(L);
    lua_pushlstring(L, text.data(), text.size());
    return 2;
}

int b_decode(lua_State* L) {
    size_t length = 0;
    const char* text = luaL_checklstring(L, 1, &length);
    auto bytes = base64Decode(std::string_view(text, length));
    if (!bytes)
        return luaFail(L, "Error decoding base64 string");
    pushOk(L);
    lua_pushlstring(L, bytes->data(), bytes->size());
    return 2;
}

const luaL_Reg BASE64_FUNCTIONS[] = {
    {"encode", b_encode},
    {"decode", b_decode},
    {nullptr, nullptr},
};

} // namespace

extern "C" int luaopen_base64(lua_State* L) {
    luaL_register(L, "base64", BASE64_FUNCTIONS);
    return 1;
}
