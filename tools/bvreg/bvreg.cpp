// bvreg: the registry store from the command line: get, set and delete values and keys, and
// export a key tree as registry import-file text. Names echoed in messages show their control
// characters escaped; an export refuses a name or text that holds one, since the import-file form
// has no escapes (its reader refuses such bytes); a value got is printed as stored.
#include "DidaruzuDovodoro/SystemInterfaceLayer/OsError.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Registry.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/RegistryStore.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/TextEscape.h"
#include "tools/support/CommandLine.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

using namespace DidaruzuDovodoro::OSIL;

namespace {

// The command names and TYPE words here are repeated in COMMANDS in main() and in the type chain
// of cmdSet(), so a new command or type has to be added in both places.
const tools::CommandLine COMMAND_LINE(
    "bvreg",
    "usage: bvreg [--db FILE] COMMAND ...\n"
    "  get KEY [NAME]                 print a value (no NAME or @: the default value)\n"
    "  set KEY NAME TYPE DATA...      TYPE: sz, expand_sz, dword (decimal or 0x hex),\n"
    "                                 binary (hex bytes, e.g. 0a,1b,2c), multi_sz (one DATA per string)\n"
    "  delete KEY NAME                delete a value\n"
    "  delete-key KEY                 delete a key with all its subkeys\n"
    "  export KEY                     print the key tree in import-file form\n"
    "KEY: HKEY_LOCAL_MACHINE\\path (also HKLM, HKCU, HKCR). The database is $BRONTHEIM_REGISTRY,\n"
    "else registry.db in the data root. Exit codes: 0 done, 1 failed, 2 usage.\n");

// A parsed KEY argument. subKey is relative to root and empty when the argument names just a root.
struct KeyPath {
    RegKey root;
    std::wstring subKey;
};

// Expands a short root name, then lets parseRegistryPath() split the root from the rest.
// "HKLM\Software" becomes "HKEY_LOCAL_MACHINE\Software" before the split. False means the text is
// no key path, and main() then reports a usage error.
bool parseKey(const std::string& text, KeyPath& key) {
    static const struct {
        const char* alias;
        const char* name;
    } aliases[] = {
        {"HKLM", "HKEY_LOCAL_MACHINE"}, {"HKCU", "HKEY_CURRENT_USER"}, {"HKCR", "HKEY_CLASSES_ROOT"}};
    std::string path = text;
    for (const auto& a : aliases) {
        const size_t n = std::strlen(a.alias);
        // The alias must end the text or be followed by a backslash, so a longer word such as
        // "HKLMX" is left unexpanded. An expanded path starts with "HKEY_", which matches none of
        // the later aliases, so the loop can run on.
        if (path.compare(0, n, a.alias) == 0 && (path.size() == n || path[n] == '\\'))
            path = a.name + path.substr(n);
    }
    // A bare root gets its separator here: "HKLM" reaches the parser as "HKEY_LOCAL_MACHINE\", the
    // same text that "HKLM\" gives.
    if (path.find('\\') == std::string::npos)
        path += '\\';
    std::string subKey;
    if (!parseRegistryPath(path, key.root, subKey))
        return false;
    key.subKey = widen(subKey);
    return true;
}

// A key path as messages show it: each part with its control characters escaped (a key name holds
// no backslash, so an ordinary path reads as it is).
std::string shownKey(std::string_view path) {
    std::string shown;
    for (size_t start = 0;;) {
        const size_t end = path.find('\\', start);
        // npos as the length takes all that remains. For "a\b" the first pass copies "a" and the
        // backslash, the second finds no separator and returns after "b". A trailing backslash
        // leaves an empty last part and so stays in the result.
        shown +=
            escapeControlCharacters(path.substr(start, end == std::string_view::npos ? end : end - start));
        if (end == std::string_view::npos)
            return shown;
        shown += '\\';
        start = end + 1;
    }
}

// An empty name is how the store's calls are given the default value. "@" and an empty argument
// both end up as that.
std::wstring valueNameArg(const char* arg) {
    return std::strcmp(arg, "@") == 0 ? std::wstring() : widen(arg);
}

// With the OS's reason when the database's file failed.
int fail(const std::string& what, uint32_t code) {
    // The reason may stem from another file than the database. It is added to the message only if
    // its path is the database's, so an unrelated one does not mislead. The result is the exit
    // code 1, which lets callers write "return fail(...)".
    const OsReason reason = getLastOsReason();
    const std::string text = fmt::format("bvreg: {} failed: error {}", what, code);
    std::fprintf(stderr, "%s\n",
                 (reason.path == regDatabasePath() ? withOsReason(text, reason) : text).c_str());
    return 1;
}

// A key, or a value of it, as the command line named them.
struct Target {
    std::string key;
    std::optional<std::string> value; // "@": the default value; none: the key itself
};

// A key or value the store does not hold is named as such ("no key K", "no value K\N"); any
// other failure as fail() gives it.
int failOn(const Target& target, const std::string& what, uint32_t code) {
    // A "not found" that comes with a reason on the database's own file is about that file, not
    // about the key or value, so it must not be reported as "no key".
    if (code != OS_ERROR_FILE_NOT_FOUND || getLastOsReason().path == regDatabasePath())
        return fail(what, code);
    std::string key = target.key;
    // "HKLM\Software\" is named as "HKLM\Software", which also avoids a doubled backslash before a
    // value name. The size test keeps a text of backslashes alone from becoming empty.
    while (key.size() > 1 && key.back() == '\\')
        key.pop_back();
    key = shownKey(key);
    if (!target.value)
        std::fprintf(stderr, "bvreg: no key %s\n", key.c_str());
    else if (target.value->empty() || *target.value == "@")
        std::fprintf(stderr, "bvreg: no default value in %s\n", key.c_str());
    else
        std::fprintf(stderr, "bvreg: no value %s\\%s\n", key.c_str(),
                     escapeControlCharacters(*target.value).c_str());
    return 1;
}

// Text of UTF-16LE data up to its first zero character.
std::wstring textOf(const std::string& data) {
    // Steps by whole two-byte characters, since one zero byte is ordinary in UTF-16LE: 41 00 42 00
    // 00 00 stops at end = 4 and gives "AB". Data without a terminator is taken to its end, less
    // an odd last byte.
    size_t end = 0;
    while (end + 1 < data.size() && (data[end] != 0 || data[end + 1] != 0))
        end += 2;
    return fromUtf16LEBytes(std::string_view(data.data(), end));
}

// Splits multi_sz data at its zero characters. "one", zero, "two", zero, zero gives two items: the
// empty item found after "two" ends the list. A last item that lacks its terminator is still kept.
std::vector<std::wstring> multiTextOf(const std::string& data) {
    std::vector<std::wstring> items;
    const std::wstring all = fromUtf16LEBytes(data);
    size_t start = 0;
    while (start < all.size()) {
        const size_t end = all.find(L'\0', start);
        const std::wstring item = all.substr(start, end == std::wstring::npos ? end : end - start);
        if (item.empty())
            break;
        items.push_back(item);
        if (end == std::wstring::npos)
            break;
        start = end + 1;
    }
    return items;
}

std::string hexBytes(const std::string& data) {
    std::string out;
    // The cast to unsigned char keeps bytes from 0x80 up from being sign-extended into more than
    // two digits.
    for (size_t i = 0; i < data.size(); ++i)
        out += fmt::format("{}{:02x}", i ? "," : "", static_cast<unsigned char>(data[i]));
    return out;
}

// The data side of a value line: "text", dword:0000001e, hex:0a,1b, multi_sz:"a","b".
std::string formatData(const RegValue& value) {
    switch (value.type) {
    case REG_SZ:
        return "\"" + narrow(textOf(value.data)) + "\"";
    case REG_DWORD:
        // The stored size is not taken for granted: a dword of any other length is written as raw
        // bytes under its type number instead of being read past its end.
        if (value.data.size() == 4) {
            uint32_t n = 0;
            // The data is little-endian, so the loop starts at the highest byte: 1e 00 00 00 gives
            // n = 0x1e, written as dword:0000001e.
            for (int i = 3; i >= 0; --i)
                n = n << 8 | static_cast<unsigned char>(value.data[static_cast<size_t>(i)]);
            return fmt::format("dword:{:08x}", n);
        }
        return "hex(4):" + hexBytes(value.data);
    case REG_BINARY:
        return "hex:" + hexBytes(value.data);
    case REG_MULTI_SZ: {
        std::string out = "multi_sz:";
        bool first = true;
        for (const auto& item : multiTextOf(value.data)) {
            out += (first ? "\"" : ",\"") + narrow(item) + "\"";
            first = false;
        }
        return out;
    }
    // Every other type, expand_sz among them, is written as its raw bytes with the terminator
    // included: an expand_sz "A" gives hex(2):41,00,00,00.
    default:
        return fmt::format("hex({:x}):", value.type) + hexBytes(value.data);
    }
}

// The value's line with the name as given (empty: the default value, "@").
std::string valueLine(const RegValue& value, const std::string& name) {
    // Whether this is the default value is decided by the stored name, while the text shown is the
    // caller's: cmdGet() may pass an escaped name, exportTree() passes it unchanged.
    return (value.name.empty() ? std::string("@") : "\"" + name + "\"") + "=" + formatData(value);
}

// The texts a value's line writes between quotes: those of sz and multi_sz data.
std::vector<std::wstring> quotedTexts(const RegValue& value) {
    // Has to cover the same types that formatData() writes in quotes. A type quoted there but
    // absent here would get its control characters into an export unchecked. Types written as hex
    // or dword digits need no check.
    if (value.type == REG_SZ)
        return {textOf(value.data)};
    if (value.type == REG_MULTI_SZ)
        return multiTextOf(value.data);
    return {};
}

// An export: the import-file text, or what it cannot hold.
struct Export {
    std::string text;
    std::string refused; // "key K", "value K\N" or "the data of value K\N", escaped; empty: none
};

// Appends the key's header, its values and a blank line, then does the same for each subkey, depth
// first. A refusal is not an error code: it returns 0 with out.refused set, so callers must look
// at both. The text in out is incomplete after either. The caller keeps ownership of key.
uint32_t exportTree(RegKey key, const std::string& path, Export& out) {
    if (hasControlCharacters(path)) {
        out.refused = "key " + shownKey(path);
        return 0;
    }
    out.text += "[" + path + "]\n";
    RegValue value;
    uint32_t err = 0;
    // The loop ends on any nonzero code. OS_ERROR_NO_MORE_ITEMS is the normal end, and anything
    // else is a real failure passed up below.
    for (uint32_t i = 0; (err = regEnumValue(key, i, value)) == 0; ++i) {
        const std::string name = narrow(value.name);
        const std::string shown = "value " + shownKey(path) + "\\" + escapeControlCharacters(name);
        if (hasControlCharacters(name)) {
            out.refused = shown;
            return 0;
        }
        // Checked before the line is appended, and on the decoded texts, because these are what
        // formatData() puts between the quotes.
        for (const std::wstring& text : quotedTexts(value)) {
            if (hasControlCharacters(text)) {
                out.refused = "the data of " + shown;
                return 0;
            }
        }
        out.text += valueLine(value, name) + "\n";
    }
    if (err != OS_ERROR_NO_MORE_ITEMS)
        return err;
    out.text += "\n";
    std::wstring name;
    for (uint32_t i = 0; (err = regEnumKey(key, i, name)) == 0; ++i) {
        RegKey child;
        if (uint32_t openErr = regOpenKey(key, name, child, KEY_READ))
            return openErr;
        const uint32_t childErr = exportTree(child, path + "\\" + narrow(name), out);
        // Closed before the result is looked at, so that neither an error nor a refusal further
        // down leaves the child open.
        regCloseKey(child);
        // A refusal inside the child arrives with childErr 0. Without the second test the loop
        // would go on with the next subkey and could overwrite what was refused.
        if (childErr || !out.refused.empty())
            return childErr;
    }
    return err == OS_ERROR_NO_MORE_ITEMS ? 0 : err;
}

// Gathers the digits first and pairs them afterwards, so "0a,1b", "0a 1b" and "0a1b" all give the
// bytes 0a 1b. The bytes are appended, which lets cmdSet() join several DATA arguments. An odd
// count is refused per argument, and a refusal leaves bytes as it was.
bool parseHexBytes(const std::string& text, std::string& bytes) {
    std::string digits;
    for (char c : text) {
        if (c == ',' || c == ' ')
            continue;
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return false;
        digits += c;
    }
    if (digits.size() % 2)
        return false;
    for (size_t i = 0; i < digits.size(); i += 2)
        bytes += static_cast<char>(std::stoul(digits.substr(i, 2), nullptr, 16));
    return true;
}

// target.value must hold something, as it is dereferenced here; main() fills in "@" when no NAME
// is given. A key that does not open is reported without the value, so the message reads "no key"
// rather than "no value".
int cmdGet(const KeyPath& path, const Target& target) {
    RegKey key;
    if (uint32_t err = regOpenKey(path.root, path.subKey, key, KEY_READ))
        return failOn({target.key, std::nullopt}, "open key", err);
    RegValue value;
    const uint32_t err = regQueryValue(key, valueNameArg(target.value->c_str()), value);
    regCloseKey(key);
    if (err)
        return failOn(target, "query value", err);
    // The data is the result asked for, printed as stored; the name is shown as messages show it.
    const std::string name = narrow(value.name);
    std::printf("%s\n",
                valueLine(value, hasControlCharacters(name) ? escapeControlCharacters(name) : name).c_str());
    return 0;
}

// The value a set names, as messages show it: "value K\\N", or "the default value of K".
std::string shownValue(const std::string& key, const char* name) {
    std::string shown = key;
    while (shown.size() > 1 && shown.back() == '\\')
        shown.pop_back();
    shown = shownKey(shown);
    if (*name == '\0' || std::strcmp(name, "@") == 0)
        return "the default value of " + shown;
    return "value " + shown + "\\" + escapeControlCharacters(name);
}

// Builds the whole data before it touches the registry, so a bad type or argument does not leave a
// newly created key behind. count is at least 1, which main() ensures.
int cmdSet(const std::string& keyText, const KeyPath& path, const char* nameArg, const std::string& type,
           char** data, int count) {
    const std::wstring name = valueNameArg(nameArg);
    std::string bytes;
    uint32_t regType = REG_NONE;
    if (type == "sz" || type == "expand_sz") {
        if (count != 1)
            return fail("set: one text expected;", OS_ERROR_INVALID_PARAMETER);
        regType = type == "sz" ? REG_SZ : REG_EXPAND_SZ;
        bytes = toUtf16LEBytes(widen(data[0]));
        // The terminating zero character, two bytes in UTF-16: "A" is stored as 41 00 00 00.
        bytes.append(2, '\0');
    } else if (type == "dword") {
        if (count != 1)
            return fail("set: one number expected;", OS_ERROR_INVALID_PARAMETER);
        char* end = nullptr;
        // strtoull reports overflow through errno and does not clear it on success, so an older
        // value would look like a failure.
        errno = 0;
        const unsigned long long n = std::strtoull(data[0], &end, 0);
        // strtoull accepts a minus sign and wraps the number around, hence the test for '-'. *end
        // catches trailing text as in "12x", and the limit refuses 4294967296, the first number
        // too large for 32 bits.
        if (errno || *end || n > 0xFFFFFFFFull || *data[0] == '-')
            return fail("set: bad number;", OS_ERROR_INVALID_PARAMETER);
        regType = REG_DWORD;
        // Lowest byte first, the order formatData() reads back: 30 is stored as 1e 00 00 00.
        for (int i = 0; i < 4; ++i)
            bytes += static_cast<char>(n >> (8 * i));
    } else if (type == "binary") {
        regType = REG_BINARY;
        for (int i = 0; i < count; ++i)
            if (!parseHexBytes(data[i], bytes))
                return fail("set: bad hex bytes;", OS_ERROR_INVALID_PARAMETER);
    } else if (type == "multi_sz") {
        regType = REG_MULTI_SZ;
        // One zero character ends each string and one more ends the list: "a" and "b" become 61 00
        // 00 00 62 00 00 00 00 00.
        for (int i = 0; i < count; ++i) {
            bytes += toUtf16LEBytes(widen(data[i]));
            bytes.append(2, '\0');
        }
        bytes.append(2, '\0');
    } else {
        return COMMAND_LINE.usageError("unknown value type " + escapeControlCharacters(type));
    }
    RegKey key;
    if (uint32_t err = regCreateKey(path.root, path.subKey, key, nullptr, KEY_ALL_ACCESS))
        return fail("set " + shownValue(keyText, nameArg) + ": create key", err);
    const uint32_t err = regSetValue(key, name, regType, bytes.data(), static_cast<uint32_t>(bytes.size()));
    regCloseKey(key);
    return err ? fail("set " + shownValue(keyText, nameArg), err) : 0;
}

} // namespace

int main(int argc, char** argv) {
    int arg = 1;
    // Options are read only before the command. The loop stops at the first other argument, so a
    // later DATA such as "-1" reaches cmdSet() as it is.
    for (; arg < argc && tools::looksLikeOption(argv[arg]); ++arg) {
        const std::string_view option = argv[arg];
        if (const std::optional<int> answered = COMMAND_LINE.answer(option))
            return *answered;
        if (option != "--db")
            return COMMAND_LINE.unknownOption(option);
        if (arg + 1 >= argc)
            return COMMAND_LINE.missingValue(option);
        // Has to come before the first registry call, so that the command works on the named
        // database. The increment steps over FILE, and the loop's own then moves past it.
        regUseDatabase(argv[++arg]);
    }
    if (arg >= argc)
        return COMMAND_LINE.usageError("no command given");
    const std::string command = argv[arg];
    static const char* const COMMANDS[] = {"get", "set", "delete", "delete-key", "export"};
    if (std::find(std::begin(COMMANDS), std::end(COMMANDS), command) == std::end(COMMANDS))
        return COMMAND_LINE.usageError("unknown command " + escapeControlCharacters(command));
    if (arg + 1 >= argc)
        return COMMAND_LINE.usageError(command + " needs a KEY");
    KeyPath path;
    if (!parseKey(argv[arg + 1], path))
        return COMMAND_LINE.usageError("not a key path: " + shownKey(argv[arg + 1]));
    // Counts what follows KEY: "bvreg get K N" has argc 4 and arg 1, so rest is 1. more may point
    // at the end of the arguments, so each branch tests rest before it reads from it.
    const int rest = argc - arg - 2;
    char** more = argv + arg + 2;

    const std::string keyText = argv[arg + 1];
    // A known command with a wrong count matches none of these branches and falls through to the
    // usage error at the end.
    if (command == "get" && rest <= 1)
        return cmdGet(path, {keyText, std::string(rest ? more[0] : "@")});
    if (command == "set" && rest >= 3)
        return cmdSet(keyText, path, more[0], more[1], more + 2, rest - 2);
    if (command == "delete" && rest == 1) {
        RegKey key;
        if (uint32_t err = regOpenKey(path.root, path.subKey, key, KEY_ALL_ACCESS))
            return failOn({keyText, std::nullopt}, "open key", err);
        const uint32_t err = regDeleteValue(key, valueNameArg(more[0]));
        regCloseKey(key);
        return err ? failOn({keyText, std::string(more[0])}, "delete value", err) : 0;
    }
    if (command == "delete-key" && rest == 0) {
        // Such a KEY would stand for everything under the root, so it is turned away before
        // regDeleteTree() is reached.
        if (path.subKey.empty())
            return fail("delete-key of a hive root", OS_ERROR_ACCESS_DENIED);
        const uint32_t err = regDeleteTree(path.root, path.subKey);
        return err ? failOn({keyText, std::nullopt}, "delete key", err) : 0;
    }
    if (command == "export" && rest == 0) {
        RegKey key;
        if (uint32_t err = regOpenKey(path.root, path.subKey, key, KEY_READ))
            return failOn({keyText, std::nullopt}, "open key", err);
        // The header carries the root's full name even if the command line used the short one:
        // HKLM\Software is exported as [HKEY_LOCAL_MACHINE\Software].
        std::string name = narrow(regRootName(path.root));
        if (!path.subKey.empty()) {
            std::wstring sub = path.subKey;
            // exportTree() puts a backslash before each subkey's name, so one left here would be
            // doubled in the paths below and show up in the first header.
            if (sub.back() == L'\\')
                sub.pop_back();
            name += "\\" + narrow(sub);
        }
        Export out;
        // The tree is collected in memory and printed at the end, so a failure halfway leaves
        // standard output empty.
        const uint32_t err = exportTree(key, name, out);
        regCloseKey(key);
        if (err)
            return fail("export", err);
        // Nothing is printed of an export that is refused: a partial file would import as a whole.
        if (!out.refused.empty()) {
            std::fprintf(
                stderr,
                "bvreg: export refused: %s holds a control character, which an import file cannot hold\n",
                out.refused.c_str());
            return 1;
        }
        std::fputs(out.text.c_str(), stdout);
        return 0;
    }
    return COMMAND_LINE.usageError("wrong number of arguments for " + command);
}
