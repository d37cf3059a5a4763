// The registry store (buffer sizes, enumeration, deletion, handles, several writers) and the
// registry helpers built on it.
#include "DidaruzuDovodoro/SystemInterfaceLayer/OsError.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Registry.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/RegistryStore.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "testing/support/ChildProcess.h"
#include "testing/support/TempRegistry.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace DidaruzuDovodoro::OSIL;

namespace {

// Googletest builds a new fixture object for each test, so every test starts with a temporary
// registry of its own.
class Registry : public ::testing::Test {
protected:
    // Creates the key with any missing parents and returns an open handle, which the caller
    // closes. It uses EXPECT because ASSERT needs a function that returns void; after a failure
    // the test goes on with whatever key holds.
    RegKey create(const std::wstring& path) {
        RegKey key;
        EXPECT_EQ(regCreateKey(HKEY_LOCAL_MACHINE, path, key), 0u);
        return key;
    }

    testsupport::TempRegistry m_registry{"registry_test"};
    // Initialised from m_registry, so it must stay declared after it.
    const std::string m_dir = m_registry.path();
};

// Builds the bytes the store is expected to hold for a text: "abc" with terminator is 3 * 2 + 2 =
// 8 bytes.
std::string utf16(const std::wstring& text, bool terminated) {
    std::string bytes = toUtf16LEBytes(text);
    if (terminated)
        bytes.append(2, '\0');
    return bytes;
}

// Writer 2 with index 149 gives "w2_149". No two writers share a name, so a lost write shows in
// the number of values.
std::wstring writerValueName(int writer, int index) {
    return L"w" + std::to_wstring(writer) + L"_" + std::to_wstring(index);
}

// The size passed in is the room in value, 4 bytes. The type is not asked for, so a caller has to
// know it.
uint32_t queryDword(RegKey key, const wchar_t* name, uint32_t& value) {
    uint32_t size = 4;
    return regQueryValue(key, name, nullptr, &value, &size);
}

// Every call on a handle whose key is gone reports the key deleted.
void expectDeletedHandle(RegKey key) {
    uint32_t value = 0;
    EXPECT_EQ(queryDword(key, L"V", value), OS_ERROR_KEY_DELETED);
    // Without any output argument the call is a plain test for existence, and even that must see
    // the deletion.
    EXPECT_EQ(regQueryValue(key, L"V", nullptr, nullptr, nullptr), OS_ERROR_KEY_DELETED);
    RegValue whole;
    EXPECT_EQ(regQueryValue(key, L"V", whole), OS_ERROR_KEY_DELETED);
    EXPECT_EQ(regEnumValue(key, 0, whole), OS_ERROR_KEY_DELETED);
    // Starts with one entry, so the check for empty shows that the failing call cleared the list.
    std::vector<RegValue> all{whole};
    EXPECT_EQ(regEnumValues(key, all), OS_ERROR_KEY_DELETED);
    EXPECT_TRUE(all.empty());
    RegKeyInfo info;
    EXPECT_EQ(regQueryInfoKey(key, info), OS_ERROR_KEY_DELETED);
    // An empty path names the key of the handle itself; a deleted key must not be reopened that
    // way.
    RegKey self;
    EXPECT_EQ(regOpenKey(key, L"", self), OS_ERROR_KEY_DELETED);
    // Tries to write 9. Callers that have made a new key at the same path check afterwards that
    // this did not land there.
    EXPECT_EQ(regSetDword(key, L"V", 9), OS_ERROR_KEY_DELETED);
}

// Runs SQL on a database file outside the store.
void runSql(const std::string& path, const char* sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    char* message = nullptr;
    const int rc = sqlite3_exec(db, sql, nullptr, nullptr, &message);
    EXPECT_EQ(rc, SQLITE_OK) << (message ? message : "");
    // SQLite allocates the message, so SQLite must free it; null is allowed.
    sqlite3_free(message);
    sqlite3_close(db);
}

// Reads the schema number past the store, on a connection of its own. The result is -1 on failure,
// which differs from the 0 of a database where it was never set.
int64_t userVersion(const std::string& path) {
    sqlite3* db = nullptr;
    sqlite3_stmt* stmt = nullptr;
    int64_t version = -1;
    if (sqlite3_open(path.c_str(), &db) == SQLITE_OK &&
        sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &stmt, nullptr) == SQLITE_OK &&
        sqlite3_step(stmt) == SQLITE_ROW) {
        version = sqlite3_column_int64(stmt, 0);
    }
    // The statement goes first: sqlite3_close refuses a connection that still has one. Both calls
    // accept null, so every failed step above may end here.
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return version;
}

// A forked copy runs body and exits with its result; true when it returned 0 in time.
bool inChildProcess(const std::function<int()>& body) {
    // Failed expectations in the child would not reach the parent's test result. That is why the
    // bodies return numbers, a different one for each stage where that helps.
    return testsupport::ChildProcess::fork(body).exitCode() == 0;
}

// A forked copy that runs body once released, and exits with its result. It is forked before a
// scope takes the store's lock (a fork inside one would hold the lock in the child for good).
class HeldChild {
public:
    explicit HeldChild(const std::function<int()>& body) {
        // When the pipe fails no child is forked, and started() stays false for the test to check.
        if (pipe(m_go) != 0)
            return;
        // The child works on its own copy of this object, so m_go is valid there. body is captured
        // by value.
        m_child = testsupport::ChildProcess::fork([this, body] {
            char byte = 0;
            // Blocks until release() writes its byte; 99 tells a failed start from the results of
            // body.
            return read(m_go[0], &byte, 1) == 1 ? body() : 99;
        });
        close(m_go[0]);
    }
    ~HeldChild() {
        // release() leaves -1 behind. Closing the old number again could hit a descriptor opened
        // since.
        if (m_go[1] >= 0)
            close(m_go[1]);
    }
    HeldChild(const HeldChild&) = delete;
    HeldChild& operator=(const HeldChild&) = delete;

    bool started() const { return m_child.started(); }
    // Lets body run and waits for its result.
    int release() {
        // Works once: a second call writes to descriptor -1, fails and returns -1.
        const bool sent = write(m_go[1], "g", 1) == 1;
        close(m_go[1]);
        m_go[1] = -1;
        // The limit turns a child stuck on the store's lock into a failed test instead of an
        // endless wait.
        return sent ? m_child.exitCode(std::chrono::seconds(5)) : -1;
    }

private:
    int m_go[2] = {-1, -1};
    testsupport::ChildProcess m_child;
};

} // namespace

TEST_F(Registry, CreateReportsDispositionAndNamesIgnoreCase) {
    RegKey key;
    uint32_t disposition = 0;
    // One call makes all the missing levels; the disposition tells about the last one, Tree.
    ASSERT_EQ(regCreateKey(HKEY_LOCAL_MACHINE, L"Software\\Brontheim\\Tree", key, &disposition), 0u);
    EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
    ASSERT_EQ(regSetDword(key, L"Count", 7), 0u);
    regCloseKey(key);

    // Other case and a trailing backslash still name the same key, so the value written above is
    // found through it.
    ASSERT_EQ(regCreateKey(HKEY_LOCAL_MACHINE, L"SOFTWARE\\brontheim\\TREE\\", key, &disposition), 0u);
    EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
    uint32_t value = 0;
    uint32_t size = 4;
    uint32_t type = 0;
    EXPECT_EQ(regQueryValue(key, L"COUNT", &type, &value, &size), 0u);
    EXPECT_EQ(type, REG_DWORD);
    EXPECT_EQ(value, 7u);
    regCloseKey(key);

    // The case of first creation is kept.
    RegKey parent;
    ASSERT_EQ(regOpenKey(HKEY_LOCAL_MACHINE, L"software\\BRONTHEIM", parent), 0u);
    std::wstring name;
    EXPECT_EQ(regEnumKey(parent, 0, name), 0u);
    EXPECT_EQ(name, L"Tree");
    regCloseKey(parent);

    // Hives are separate trees.
    EXPECT_EQ(regOpenKey(HKEY_CURRENT_USER, L"Software\\Brontheim", key), OS_ERROR_FILE_NOT_FOUND);
    // A failed open leaves no handle in the output argument.
    EXPECT_FALSE(key);
}

TEST_F(Registry, LongAndNonAsciiNamesRoundTrip) {
    // 26 + 200 = 226 characters. A key name of 256 is refused, as RightsPathsAndHandles shows.
    const std::wstring keyName = L"Brontheim Voice Client \u00e9\u00df " + std::wstring(200, L'k');
    // 15 + 300 = 315 characters: value names may be longer than key names.
    const std::wstring valueName = L"Value \u00c5ngstr\u00f6m " + std::wstring(300, L'v');
    RegKey key = create(L"Software\\" + keyName);
    ASSERT_EQ(regSetDword(key, valueName, 9), 0u);
    regCloseKey(key);

    RegKey parent;
    ASSERT_EQ(regOpenKey(HKEY_LOCAL_MACHINE, L"Software", parent), 0u);
    std::wstring name;
    ASSERT_EQ(regEnumKey(parent, 0, name), 0u);
    EXPECT_EQ(name, keyName);
    regCloseKey(parent);
    // Looks the key up by its folded name. The store must fold the non-ASCII letters in the same
    // way, or this open would fail.
    ASSERT_EQ(regOpenKey(HKEY_LOCAL_MACHINE, L"SOFTWARE\\" + foldCase(keyName), key), 0u);
    RegValue value;
    ASSERT_EQ(regEnumValue(key, 0, value), 0u);
    // Enumeration gives the name as written, not the folded form used for the lookup.
    EXPECT_EQ(value.name, valueName);
    uint32_t number = 0;
    uint32_t size = 4;
    EXPECT_EQ(regQueryValue(key, foldCase(valueName), nullptr, &number, &size), 0u);
    EXPECT_EQ(number, 9u);
    regCloseKey(key);
}

TEST_F(Registry, QueryBufferSizeRules) {
    RegKey key = create(L"Software\\Sizes");
    const std::string stored = utf16(L"abcdef", true); // 14 bytes
    ASSERT_EQ(regSetValue(key, L"Text", REG_SZ, stored.data(), static_cast<uint32_t>(stored.size())), 0u);

    uint32_t type = 0;
    // With a null buffer the size passed in does not matter: the call succeeds and reports the
    // bytes needed.
    uint32_t size = 0;
    EXPECT_EQ(regQueryValue(key, L"Text", &type, nullptr, &size), 0u);
    EXPECT_EQ(type, REG_SZ);
    EXPECT_EQ(size, 14u);

    char buffer[32];
    // The filler shows whether a failing call wrote anything, and whether a good one wrote too
    // far.
    std::fill(buffer, buffer + sizeof buffer, 'x');
    // One byte short: the call fails, reports the 14 bytes needed and leaves the buffer alone.
    size = 13;
    EXPECT_EQ(regQueryValue(key, L"Text", &type, buffer, &size), OS_ERROR_MORE_DATA);
    EXPECT_EQ(size, 14u);
    EXPECT_EQ(buffer[0], 'x');

    size = 14;
    EXPECT_EQ(regQueryValue(key, L"Text", &type, buffer, &size), 0u);
    EXPECT_EQ(std::string(buffer, size), stored);
    // An exact fit is enough, and no extra terminator is put behind the data.
    EXPECT_EQ(buffer[14], 'x');

    // Written without terminator: no terminator comes back.
    ASSERT_EQ(regSetString(key, L"Bare", L"abc", false), 0u);
    size = sizeof buffer;
    EXPECT_EQ(regQueryValue(key, L"Bare", &type, buffer, &size), 0u);
    // Three characters of 2 bytes each.
    EXPECT_EQ(size, 6u);

    size = sizeof buffer;
    EXPECT_EQ(regQueryValue(key, L"Missing", &type, buffer, &size), OS_ERROR_FILE_NOT_FOUND);
    // With no output at all the call only tells whether the value exists.
    EXPECT_EQ(regQueryValue(key, L"Text", nullptr, nullptr, nullptr), 0u);
    regCloseKey(key);
}

TEST_F(Registry, ValueReplacementKeepsNameAndPosition) {
    RegKey key = create(L"Software\\Order");
    regSetDword(key, L"First", 1);
    regSetDword(key, L"Second", 2);
    // Matches First without regard to case. It replaces type and data, but the value keeps its
    // first spelling and index 0.
    regSetString(key, L"FIRST", L"one");
    // The empty name is the key's default value. It is enumerated like any other, at the place
    // where it was written.
    regSetValue(key, L"", REG_BINARY, "\x01\x02", 2);

    RegValue value;
    ASSERT_EQ(regEnumValue(key, 0, value), 0u);
    EXPECT_EQ(value.name, L"First");
    EXPECT_EQ(value.type, REG_SZ);
    EXPECT_EQ(value.data, utf16(L"one", true));
    ASSERT_EQ(regEnumValue(key, 1, value), 0u);
    EXPECT_EQ(value.name, L"Second");
    ASSERT_EQ(regEnumValue(key, 2, value), 0u);
    EXPECT_EQ(value.name, L"");
    EXPECT_EQ(value.data, std::string("\x01\x02", 2));
    EXPECT_EQ(regEnumValue(key, 3, value), OS_ERROR_NO_MORE_ITEMS);
    regCloseKey(key);
}

// All values at once are the walk over the indexes: same names, types, bytes and order.
TEST_F(Registry, AllValuesAtOnceAreTheWalkOverTheIndexes) {
    RegKey key = create(L"Software\\All");
    // An entry left from before must be gone even when the key has no values to put in its place.
    std::vector<RegValue> values{RegValue{L"stale", REG_SZ, "x"}};
    ASSERT_EQ(regEnumValues(key, values), 0u);
    EXPECT_TRUE(values.empty());

    regSetDword(key, L"B", 2);
    regSetString(key, L"a", L"text");
    // The length is passed because the data begins with a zero byte.
    regSetValue(key, L"", REG_BINARY, "\x00\x01", 2);
    // A value with no data is still a value and must be listed.
    regSetValue(key, L"Empty", REG_BINARY, "", 0);
    regSetDword(key, L"b", 3); // replaces "B" in its place
    regDeleteValue(key, L"a");
    // A deleted name that is written again is a new value and goes to the end, unlike the replaced
    // "B". The order is now "B", "", "Empty", "A".
    regSetString(key, L"A", L"again");
    ASSERT_EQ(regEnumValues(key, values), 0u);
    std::vector<RegValue> walked;
    RegValue value;
    // The walk stops at any error, not just at the end; comparing the two sizes below catches a
    // walk cut short.
    for (uint32_t index = 0; regEnumValue(key, index, value) == 0; ++index)
        walked.push_back(value);
    ASSERT_EQ(values.size(), 4u);
    ASSERT_EQ(walked.size(), values.size());
    for (size_t i = 0; i < values.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(values[i].name, walked[i].name);
        EXPECT_EQ(values[i].type, walked[i].type);
        EXPECT_EQ(values[i].data, walked[i].data);
    }
    // Written last as "b", but still listed under its first spelling.
    EXPECT_EQ(values[0].name, L"B");
    EXPECT_EQ(values[3].name, L"A");

    RegKey queryOnly;
    // The right to set values does not include the right to read them, so listing them is refused.
    ASSERT_EQ(regOpenKey(HKEY_LOCAL_MACHINE, L"Software\\All", queryOnly, KEY_SET_VALUE), 0u);
    EXPECT_EQ(regEnumValues(queryOnly, values), OS_ERROR_ACCESS_DENIED);
    regCloseKey(queryOnly);
    regCloseKey(key);
}

TEST_F(Registry, EnumerationBuffersAndKeyInfo) {
    RegKey key = create(L"Software\\Enum");
    regSetString(key, L"LongerName", L"0123456789"); // 22 bytes
    regSetDword(key, L"D", 5);
    RegKey child;
    // Created before Alpha, so order of creation and order of names differ.
    regCreateKey(key, L"zeta", child);
    regCloseKey(child);
    regCreateKey(key, L"Alpha", child);
    regCloseKey(child);

    RegKeyInfo info;
    ASSERT_EQ(regQueryInfoKey(key, info), 0u);
    EXPECT_EQ(info.valueCount, 2u);
    // Name lengths are in characters without terminator (LongerName has 10). Data lengths are in
    // bytes with it: (10 + 1) * 2 = 22, against 4 for D.
    EXPECT_EQ(info.maxValueNameLength, 10u);
    EXPECT_EQ(info.maxValueDataLength, 22u);
    EXPECT_EQ(info.subKeyCount, 2u);
    EXPECT_EQ(info.maxSubKeyNameLength, 5u);

    wchar_t name[16];
    // On input the count includes the terminator, so 10 characters need 11. On success it comes
    // back as 10, without it.
    uint32_t nameChars = 10; // no room for the terminator
    EXPECT_EQ(regEnumValue(key, 0, name, &nameChars, nullptr, nullptr, nullptr), OS_ERROR_MORE_DATA);
    nameChars = 11;
    unsigned char data[32];
    // The name fits now but the data is one byte short; the call reports the 22 bytes needed.
    uint32_t size = 21;
    uint32_t type = 0;
    EXPECT_EQ(regEnumValue(key, 0, name, &nameChars, &type, data, &size), OS_ERROR_MORE_DATA);
    EXPECT_EQ(size, 22u);
    // Both counts are inputs and outputs, so they are set again before each call.
    nameChars = 11;
    size = 22;
    EXPECT_EQ(regEnumValue(key, 0, name, &nameChars, &type, data, &size), 0u);
    EXPECT_EQ(std::wstring(name), L"LongerName");
    EXPECT_EQ(nameChars, 10u);

    // Subkeys come in name order, whatever the order of creation.
    nameChars = 16;
    EXPECT_EQ(regEnumKey(key, 0, name, &nameChars), 0u);
    EXPECT_EQ(std::wstring(name), L"Alpha");
    nameChars = 16;
    EXPECT_EQ(regEnumKey(key, 1, name, &nameChars), 0u);
    EXPECT_EQ(std::wstring(name), L"zeta");
    nameChars = 16;
    // Two subkeys have the indexes 0 and 1; index 2 is the end.
    EXPECT_EQ(regEnumKey(key, 2, name, &nameChars), OS_ERROR_NO_MORE_ITEMS);
    regCloseKey(key);
}

TEST_F(Registry, DeletingKeysAndDeletedHandles) {
    RegKey key = create(L"Software\\Del\\Inner\\Leaf");
    regSetDword(key, L"V", 1);
    // A key that has subkeys is not deleted by this call; regDeleteTree is the one that takes them
    // along.
    EXPECT_EQ(regDeleteKey(HKEY_LOCAL_MACHINE, L"Software\\Del\\Inner"), OS_ERROR_ACCESS_DENIED);
    EXPECT_EQ(regDeleteKey(HKEY_LOCAL_MACHINE, L"Software\\Del\\Inner\\Leaf"), 0u);

    // The open handle now names a deleted key.
    uint32_t size = 4;
    uint32_t value = 0;
    EXPECT_EQ(regQueryValue(key, L"V", nullptr, &value, &size), OS_ERROR_KEY_DELETED);
    EXPECT_EQ(regSetDword(key, L"V", 2), OS_ERROR_KEY_DELETED);
    // The handle outlives its key and still has to be closed. The second close then finds no
    // handle.
    EXPECT_EQ(regCloseKey(key), 0u);
    EXPECT_EQ(regCloseKey(key), OS_ERROR_INVALID_HANDLE);

    RegKey a = create(L"Software\\Tree\\A\\B\\C");
    regSetDword(a, L"X", 1);
    regCloseKey(a);
    // Takes A with everything below it, found in other case. The parent Tree stays, as the open
    // further down shows.
    EXPECT_EQ(regDeleteTree(HKEY_LOCAL_MACHINE, L"software\\tree\\a"), 0u);
    EXPECT_EQ(regOpenKey(HKEY_LOCAL_MACHINE, L"Software\\Tree\\A", a), OS_ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(regOpenKey(HKEY_LOCAL_MACHINE, L"Software\\Tree", a), 0u);
    regCloseKey(a);
    EXPECT_EQ(regDeleteTree(HKEY_LOCAL_MACHINE, L"Software\\Tree\\A"), OS_ERROR_FILE_NOT_FOUND);
}

TEST_F(Registry, RightsPathsAndHandles) {
    create(L"Software\\Rights");
    RegKey reader;
    ASSERT_EQ(regOpenKey(HKEY_LOCAL_MACHINE, L"Software\\Rights", reader, KEY_READ), 0u);
    EXPECT_EQ(regSetDword(reader, L"V", 1), OS_ERROR_ACCESS_DENIED);
    // V does not exist, yet the answer is access denied and not file not found: rights are checked
    // first.
    EXPECT_EQ(regDeleteValue(reader, L"V"), OS_ERROR_ACCESS_DENIED);
    regCloseKey(reader);

    RegKey key;
    // Empty path components are refused at the start and in the middle; a single trailing
    // backslash is accepted, as the first test shows.
    EXPECT_EQ(regCreateKey(HKEY_LOCAL_MACHINE, L"\\Software", key), OS_ERROR_BAD_PATHNAME);
    EXPECT_EQ(regCreateKey(HKEY_LOCAL_MACHINE, L"Software\\\\X", key), OS_ERROR_BAD_PATHNAME);
    // One name of 256 characters is too long for a key.
    EXPECT_EQ(regCreateKey(HKEY_LOCAL_MACHINE, std::wstring(256, L'k'), key), OS_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(regSetDword(RegKey(12345), L"V", 1), OS_ERROR_INVALID_HANDLE);
    // Closing a hive succeeds and changes nothing: the next line still uses it.
    EXPECT_EQ(regCloseKey(HKEY_LOCAL_MACHINE), 0u);
    // The empty path means the hive itself, which cannot be deleted.
    EXPECT_EQ(regDeleteKey(HKEY_LOCAL_MACHINE, L""), OS_ERROR_ACCESS_DENIED);
}

TEST_F(Registry, ValuesPersistAcrossConnections) {
    RegKey key = create(L"Software\\Persist");
    const std::wstring strings[] = {L"a", L"bc"};
    ASSERT_EQ(regSetMultiString(key, L"Multi", strings, 2), 0u);
    regCloseKey(key);

    // Moves the store to another file. The values read after moving back must therefore come from
    // the database, not from memory.
    regUseDatabase(m_dir + "/other.db");
    EXPECT_FALSE(registryKeyExists(HKEY_LOCAL_MACHINE, L"Software\\Persist"));
    regUseDatabase(m_dir + "/registry.db");
    ASSERT_EQ(regOpenKey(HKEY_LOCAL_MACHINE, L"Software\\Persist", key), 0u);
    RegValue value;
    ASSERT_EQ(regQueryValue(key, L"multi", value), 0u);
    EXPECT_EQ(value.type, REG_MULTI_SZ);
    // a and its zero take 4 bytes, bc and its zero 6, the closing empty string 2: 12 in all. The
    // length is given because the literal contains zeros.
    EXPECT_EQ(value.data, std::string("a\0\0\0b\0c\0\0\0\0\0", 12));
    regCloseKey(key);
}

TEST_F(Registry, ThreadsAndProcessesWritingAtOnceLoseNothing) {
    constexpr int PER_WRITER = 150;
    // A starting gate: the children block in read until the write end is closed everywhere, so
    // that their writes overlap with those of the threads.
    int gate[2];
    ASSERT_EQ(pipe(gate), 0);
    // The children are forked before the threads start, because fork copies just the calling
    // thread and could leave locks of others held.
    std::vector<testsupport::ChildProcess> children;
    for (int child = 0; child < 2; ++child) {
        children.push_back(testsupport::ChildProcess::fork([&gate, child] {
            // Without this the child would keep the pipe open itself, and its read would never
            // end.
            close(gate[1]);
            char go;
            if (read(gate[0], &go, 1) != 0) // released when the parent closes the pipe
                return 3;
            RegKey key;
            if (regCreateKey(HKEY_LOCAL_MACHINE, L"Software\\Shared", key) != 0)
                return 1;
            for (int i = 0; i < PER_WRITER; ++i)
                if (regSetDword(key, writerValueName(child, i), static_cast<uint32_t>(i)) != 0)
                    return 2;
            return 0;
        }));
        ASSERT_TRUE(children.back().started()) << children.back().startError();
    }
    close(gate[0]);
    std::vector<std::thread> threads;
    for (int t = 2; t < 4; ++t) {
        threads.emplace_back([t] {
            RegKey key;
            // A failed ASSERT leaves this thread's function only. The count taken after the joins
            // shows the missing values.
            ASSERT_EQ(regCreateKey(HKEY_LOCAL_MACHINE, L"Software\\Shared", key), 0u);
            for (int i = 0; i < PER_WRITER; ++i)
                ASSERT_EQ(regSetDword(key, writerValueName(t, i), static_cast<uint32_t>(i)), 0u);
            regCloseKey(key);
        });
    }
    // Lets both children go, now that the threads are running.
    close(gate[1]);
    for (auto& thread : threads)
        thread.join();
    for (testsupport::ChildProcess& child : children)
        EXPECT_EQ(child.exitCode(), 0);

    RegKey key;
    ASSERT_EQ(regOpenKey(HKEY_LOCAL_MACHINE, L"Software\\Shared", key), 0u);
    RegKeyInfo info;
    ASSERT_EQ(regQueryInfoKey(key, info), 0u);
    // Four writers with 150 names each make 600 values; fewer means that a write was lost.
    EXPECT_EQ(info.valueCount, 4u * PER_WRITER);
    for (int writer = 0; writer < 4; ++writer) {
        uint32_t value = 0;
        uint32_t size = 4;
        // The last value of each writer shows that it got to its end.
        ASSERT_EQ(regQueryValue(key, writerValueName(writer, PER_WRITER - 1), nullptr, &value, &size), 0u);
        EXPECT_EQ(value, PER_WRITER - 1u);
    }
    regCloseKey(key);
}

// A read scope reads one committed state: another process's write made meanwhile shows only
// after it ends. Writes inside it are refused; the scope leaves no transaction open behind it.
TEST_F(Registry, ReadScopeSeesOneStateAndRefusesWrites) {
    RegKey key = create(L"Software\\Scope");
    ASSERT_EQ(regSetDword(key, L"V", 1), 0u);
    HeldChild writer([] {
        RegKey own;
        // The child opens the key anew after its release, so it uses no handle from before the
        // fork.
        return regOpenKey(HKEY_LOCAL_MACHINE, L"Software\\Scope", own, KEY_ALL_ACCESS) == 0 &&
                       regSetDword(own, L"V", 2) == 0
                   ? 0
                   : 1;
    });
    ASSERT_TRUE(writer.started());
    uint32_t value = 0;
    {
        RegReadScope scope;
        // The first read settles which state the scope sees.
        ASSERT_EQ(queryDword(key, L"V", value), 0u);
        EXPECT_EQ(value, 1u);
        // The child's write must succeed while the scope is open: reading does not hold up another
        // process's writer.
        ASSERT_EQ(writer.release(), 0);
        ASSERT_EQ(queryDword(key, L"V", value), 0u);
        // The 2 is committed by now, but the scope still reads its own state.
        EXPECT_EQ(value, 1u);
        {
            // The end of an inner scope must not end the outer one, which the refused write after
            // this block checks.
            RegReadScope nested;
            EXPECT_EQ(regSetDword(key, L"V", 3), OS_ERROR_ACCESS_DENIED);
            EXPECT_EQ(regDeleteValue(key, L"V"), OS_ERROR_ACCESS_DENIED);
        }
        EXPECT_EQ(regSetDword(key, L"W", 3), OS_ERROR_ACCESS_DENIED); // the outer scope still holds
    }
    ASSERT_EQ(queryDword(key, L"V", value), 0u);
    EXPECT_EQ(value, 2u);
    // Would be refused if the scope had left its transaction open.
    ASSERT_EQ(regSetDword(key, L"V", 4), 0u);
    ASSERT_EQ(queryDword(key, L"V", value), 0u);
    EXPECT_EQ(value, 4u);
    regCloseKey(key);
}

// A write scope's changes reach other processes together at its commit, or never: not while it
// runs, not when it ends uncommitted, not when its process dies first. A call that fails inside
// it undoes only itself.
TEST_F(Registry, WriteScopeChangesTogetherOrNotAtAll) {
    RegKey key = create(L"Software\\Scope");
    ASSERT_EQ(regSetDword(key, L"V", 1), 0u);
    // Another process's reading of V while the scope is open.
    HeldChild reader([] {
        uint32_t value = 0;
        return readRegistryDword(HKEY_LOCAL_MACHINE, L"Software\\Scope", L"V", value) == 0
                   ? static_cast<int>(value)
                   : 99;
    });
    ASSERT_TRUE(reader.started());
    // Declared outside the scope, so that the handle can be tried after the scope has undone the
    // key.
    RegKey made;
    {
        RegWriteScope scope;
        ASSERT_EQ(scope.error(), 0u);
        ASSERT_EQ(regSetDword(key, L"V", 2), 0u);
        ASSERT_EQ(regCreateKey(HKEY_LOCAL_MACHINE, L"Software\\Scope\\Made\\Deeper", made), 0u);
        ASSERT_EQ(regSetDword(made, L"W", 1), 0u);
        // Two calls that must fail, one for a missing tree and one for a key with subkeys. The
        // read after them shows that the earlier changes of the scope survived.
        EXPECT_EQ(regDeleteTree(HKEY_LOCAL_MACHINE, L"Software\\Missing"), OS_ERROR_FILE_NOT_FOUND);
        EXPECT_EQ(regDeleteKey(HKEY_LOCAL_MACHINE, L"Software\\Scope"), OS_ERROR_ACCESS_DENIED);
        uint32_t value = 0;
        ASSERT_EQ(queryDword(made, L"W", value), 0u); // its own changes it sees
        // The other process still reads 1 and not the 2 set above, and is not blocked by the open
        // scope.
        EXPECT_EQ(reader.release(), 1);
    }
    uint32_t value = 0;
    // The scope ended without commit(), which takes back V as well as the new keys.
    ASSERT_EQ(queryDword(key, L"V", value), 0u);
    EXPECT_EQ(value, 1u);
    EXPECT_FALSE(registryKeyExists(HKEY_LOCAL_MACHINE, L"Software\\Scope\\Made"));
    // The id of the key made in it is given out again: its handle is closed, not left to name
    // the next key.
    EXPECT_EQ(regSetDword(made, L"W", 2), OS_ERROR_INVALID_HANDLE);
    // The handle is closed already, so closing it once more is an error as well.
    EXPECT_EQ(regCloseKey(made), OS_ERROR_INVALID_HANDLE);
    EXPECT_EQ(regSetDword(key, L"V", 1), 0u) << "the handle of an older key stays open";

    // Killed before its commit, a process changes nothing.
    testsupport::ChildProcess killed = testsupport::ChildProcess::fork([] {
        // Makes its changes, the deletion of the whole tree among them, and dies before the
        // commit. Exit code 1 would mean that it never got that far.
        RegWriteScope scope;
        RegKey own;
        if (scope.error() || regOpenKey(HKEY_LOCAL_MACHINE, L"Software\\Scope", own, KEY_ALL_ACCESS) != 0 ||
            regSetDword(own, L"V", 3) != 0 || regDeleteTree(HKEY_LOCAL_MACHINE, L"Software\\Scope") != 0)
            return 1;
        ::kill(::getpid(), SIGKILL);
        return 2;
    });
    // Death by a signal is reported as 128 plus its number: 128 + 9 = 137 for SIGKILL.
    EXPECT_EQ(killed.exitCode(std::chrono::seconds(5)), 128 + SIGKILL);
    ASSERT_EQ(queryDword(key, L"V", value), 0u);
    EXPECT_EQ(value, 1u);

    // Committed, the changes of the scope and of a nested one are there for the next process.
    {
        RegWriteScope scope;
        ASSERT_EQ(regSetDword(key, L"V", 4), 0u);
        {
            RegWriteScope nested;
            ASSERT_EQ(regSetDword(key, L"N", 5), 0u);
            // The inner scope is committed first, then the outer one; the changes of both are
            // looked for after that.
            EXPECT_EQ(nested.commit(), 0u);
        }
        EXPECT_EQ(scope.commit(), 0u);
    }
    // Read in another process, so the values must come from the database and not from this
    // process's own view.
    EXPECT_TRUE(inChildProcess([] {
        uint32_t v = 0;
        uint32_t n = 0;
        return readRegistryDword(HKEY_LOCAL_MACHINE, L"Software\\Scope", L"V", v) == 0 &&
                       readRegistryDword(HKEY_LOCAL_MACHINE, L"Software\\Scope", L"N", n) == 0 && v == 4 &&
                       n == 5
                   ? 0
                   : 1;
    }));

    // A read scope cannot become a write scope.
    {
        RegReadScope reading;
        // The scope object is still built; the refusal shows in error(), and commit() repeats it.
        RegWriteScope scope;
        EXPECT_EQ(scope.error(), OS_ERROR_ACCESS_DENIED);
        EXPECT_EQ(scope.commit(), OS_ERROR_ACCESS_DENIED);
    }
    regCloseKey(key);
}

TEST_F(Registry, HandleOfADeletedKeyNeverNamesALaterKey) {
    // The newest key deleted and created again at the same path.
    RegKey gone = create(L"Software\\Reuse\\Gone");
    ASSERT_EQ(regSetDword(gone, L"V", 1), 0u);
    ASSERT_EQ(regDeleteKey(HKEY_LOCAL_MACHINE, L"Software\\Reuse\\Gone"), 0u);
    // Same path but another key: the store must not give it the identity of the deleted one.
    RegKey again = create(L"Software\\Reuse\\Gone");
    ASSERT_EQ(regSetDword(again, L"V", 2), 0u);
    expectDeletedHandle(gone);
    uint32_t value = 0;
    // Still 2: the write of 9 that expectDeletedHandle tried through the old handle did not reach
    // the new key.
    EXPECT_EQ(queryDword(again, L"V", value), 0u);
    EXPECT_EQ(value, 2u);
    regCloseKey(gone);
    regCloseKey(again);

    // A deleted tree, then new keys elsewhere.
    RegKey leaf = create(L"Software\\Reuse\\T\\A\\B");
    ASSERT_EQ(regSetDword(leaf, L"V", 3), 0u);
    // Removes three keys: T, A and B.
    ASSERT_EQ(regDeleteTree(HKEY_LOCAL_MACHINE, L"Software\\Reuse\\T"), 0u);
    // Makes four new keys, more than were deleted. If identities were given out again, the one of
    // leaf would be among them.
    RegKey other = create(L"Software\\Elsewhere\\X\\Y\\Z");
    ASSERT_EQ(regSetDword(other, L"V", 4), 0u);
    expectDeletedHandle(leaf);
    regCloseKey(leaf);
    regCloseKey(other);
}

TEST_F(Registry, OpenHandlesSeeChangesOfOtherProcesses) {
    RegKey kept = create(L"Software\\Shared\\Kept");
    ASSERT_EQ(regSetDword(kept, L"V", 1), 0u);
    RegKey recreated = create(L"Software\\Shared\\Recreated");
    ASSERT_EQ(regSetDword(recreated, L"V", 1), 0u);
    uint32_t value = 0;
    // Reads once before the change, so that anything this process remembers is there to go stale.
    ASSERT_EQ(queryDword(kept, L"V", value), 0u);

    ASSERT_TRUE(inChildProcess([] {
        RegKey key;
        if (regOpenKey(HKEY_LOCAL_MACHINE, L"Software\\Shared\\Kept", key, KEY_ALL_ACCESS) != 0 ||
            regSetDword(key, L"V", 5) != 0)
            return 1;
        regCloseKey(key);
        // Deletes the key and makes it again at the same path while the parent still holds a
        // handle to the first one.
        if (regDeleteKey(HKEY_LOCAL_MACHINE, L"Software\\Shared\\Recreated") != 0 ||
            regCreateKey(HKEY_LOCAL_MACHINE, L"Software\\Shared\\Recreated", key) != 0 ||
            regSetDword(key, L"V", 6) != 0)
            return 2;
        regCloseKey(key);
        // New keys that could take the deleted key's place.
        if (regCreateKey(HKEY_LOCAL_MACHINE, L"Software\\Shared\\New\\Deeper", key) != 0 ||
            regSetDword(key, L"V", 7) != 0)
            return 3;
        regCloseKey(key);
        return 0;
    }));

    EXPECT_EQ(queryDword(kept, L"V", value), 0u);
    EXPECT_EQ(value, 5u);
    // The path exists again, but the parent's handle belongs to the deleted key and must not move
    // over to the new one.
    expectDeletedHandle(recreated);
    // Opening the path anew does reach the new key with its value 6.
    RegKey fresh;
    ASSERT_EQ(regOpenKey(HKEY_LOCAL_MACHINE, L"Software\\Shared\\Recreated", fresh), 0u);
    EXPECT_EQ(queryDword(fresh, L"V", value), 0u);
    EXPECT_EQ(value, 6u);
    EXPECT_EQ(readRegistryDword(HKEY_LOCAL_MACHINE, L"Software\\Shared\\New\\Deeper", L"V", value), 0u);
    EXPECT_EQ(value, 7u);
    regCloseKey(fresh);
    regCloseKey(kept);
    regCloseKey(recreated);
}

// Path lookups made by reads are remembered while the database stays unchanged: each change,
// by this process or another one, must show in the next lookup, found or missing.
TEST_F(Registry, PathLookupsFollowChangesOfThisAndOtherProcesses) {
    // Returns the code of the open alone and closes the handle, so that none stays open to affect
    // later lookups.
    auto opens = [](const wchar_t* path) {
        RegKey key;
        const uint32_t result = regOpenKey(HKEY_LOCAL_MACHINE, path, key);
        if (result == 0)
            regCloseKey(key);
        return result;
    };
    regCloseKey(create(L"Software\\Lookups\\Present"));
    regCloseKey(create(L"Software\\Lookups\\Doomed"));
    // These three calls leave two found paths and one missing path to be remembered.
    ASSERT_EQ(opens(L"Software\\Lookups\\Present"), 0u);
    ASSERT_EQ(opens(L"Software\\Lookups\\Doomed"), 0u);
    ASSERT_EQ(opens(L"Software\\Lookups\\Later"), OS_ERROR_FILE_NOT_FOUND);

    // This process's own changes.
    regCloseKey(create(L"Software\\Lookups\\Later"));
    // The remembered miss must give way to the new key.
    EXPECT_EQ(opens(L"Software\\Lookups\\Later"), 0u);
    ASSERT_EQ(regDeleteKey(HKEY_LOCAL_MACHINE, L"Software\\Lookups\\Doomed"), 0u);
    // The remembered hit must go with the deleted key.
    EXPECT_EQ(opens(L"Software\\Lookups\\Doomed"), OS_ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(opens(L"Software\\Lookups\\Present"), 0u);

    // Another process's changes, after this one looked the paths up again.
    ASSERT_EQ(opens(L"Software\\Lookups\\FromChild"), OS_ERROR_FILE_NOT_FOUND);
    // The child turns one missing path into a key and one existing key into a missing path, so
    // both kinds of remembered result become wrong at once.
    ASSERT_TRUE(inChildProcess([] {
        RegKey key;
        if (regCreateKey(HKEY_LOCAL_MACHINE, L"Software\\Lookups\\FromChild", key) != 0)
            return 1;
        regCloseKey(key);
        return regDeleteKey(HKEY_LOCAL_MACHINE, L"Software\\Lookups\\Present") == 0 ? 0 : 2;
    }));
    EXPECT_EQ(opens(L"Software\\Lookups\\FromChild"), 0u);
    EXPECT_EQ(opens(L"Software\\Lookups\\Present"), OS_ERROR_FILE_NOT_FOUND);
    // The helper reports a missing key as path not found, where regOpenKey says file not found.
    uint32_t value = 0;
    EXPECT_EQ(readRegistryDword(HKEY_LOCAL_MACHINE, L"Software\\Lookups\\Present", L"V", value),
              OS_ERROR_PATH_NOT_FOUND);
}

TEST_F(Registry, DatabaseOfTheFirstSchemaIsUpgradedInPlace) {
    // Keys table without AUTOINCREMENT and user_version 0, as the first store wrote it.
    const std::string path = m_dir + "/first.db";
    // Ids 1 to 3 are the hives, 4 is Software and 5 is Old, the largest. The bytes 2a 00 00 00 are
    // 42, lowest byte first.
    runSql(path, "CREATE TABLE keys(id INTEGER PRIMARY KEY, parent INTEGER NOT NULL, name TEXT NOT NULL,"
                 " folded TEXT NOT NULL, UNIQUE(parent, folded));"
                 "CREATE TABLE reg_values(seq INTEGER PRIMARY KEY, key_id INTEGER NOT NULL,"
                 " name TEXT NOT NULL, folded TEXT NOT NULL, type INTEGER NOT NULL, data BLOB NOT NULL,"
                 " UNIQUE(key_id, folded));"
                 "INSERT INTO keys VALUES (1, 0, 'HKEY_CLASSES_ROOT', 'hkey_classes_root'),"
                 " (2, 0, 'HKEY_CURRENT_USER', 'hkey_current_user'),"
                 " (3, 0, 'HKEY_LOCAL_MACHINE', 'hkey_local_machine'),"
                 " (4, 3, 'Software', 'software'), (5, 4, 'Old', 'old');"
                 "INSERT INTO reg_values(key_id, name, folded, type, data)"
                 " VALUES (5, 'Num', 'num', 4, x'2a000000');");
    regUseDatabase(path);
    RegKey old;
    // The first use of the file upgrades it; the old key must still be found by its folded name.
    ASSERT_EQ(regOpenKey(HKEY_LOCAL_MACHINE, L"SOFTWARE\\old", old, KEY_ALL_ACCESS), 0u);
    uint32_t value = 0;
    EXPECT_EQ(queryDword(old, L"num", value), 0u);
    EXPECT_EQ(value, 42u);
    std::wstring name;
    EXPECT_EQ(regEnumKey(HKEY_LOCAL_MACHINE, 0, name), 0u);
    EXPECT_EQ(name, L"Software");
    // The upgrade has raised the number from 0, so the next open can tell that it is done.
    EXPECT_EQ(userVersion(path), 1);

    // The largest id of the old table is not handed out again.
    ASSERT_EQ(regSetDword(old, L"V", 1), 0u);
    // Frees id 5. SQLite without AUTOINCREMENT picks the largest id plus one, 4 + 1 = 5, so Newer
    // would get it and the old handle would name Newer.
    ASSERT_EQ(regDeleteTree(HKEY_LOCAL_MACHINE, L"Software\\Old"), 0u);
    RegKey newer = create(L"Software\\Newer");
    ASSERT_EQ(regSetDword(newer, L"V", 2), 0u);
    expectDeletedHandle(old);
    regCloseKey(old);
    regCloseKey(newer);
}

// Runs a query that gives one number, past the store. The result is -1 on failure, so it cannot
// pass for a count of 0.
int64_t queryCount(const std::string& path, const char* sql) {
    sqlite3* db = nullptr;
    sqlite3_stmt* stmt = nullptr;
    int64_t count = -1;
    if (sqlite3_open(path.c_str(), &db) == SQLITE_OK &&
        sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW) {
        count = sqlite3_column_int64(stmt, 0);
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return count;
}

TEST_F(Registry, DatabaseWithoutTheOrderIndexGetsItOnOpenAndKeepsItsOrder) {
    // A current database as this store wrote it before values were indexed in their order.
    const std::string path = m_dir + "/unindexed.db";
    regUseDatabase(path);
    RegKey key = create(L"Software\\Order");
    // Neither in alphabetical nor in reverse order, so a listing sorted by name would show.
    for (const wchar_t* name : {L"zeta", L"alpha", L"mid"})
        ASSERT_EQ(regSetDword(key, name, 1), 0u);
    regCloseKey(key);
    // Turns the store to another file before the index is dropped from this one.
    regUseDatabase(m_dir + "/registry.db");
    runSql(path, "DROP INDEX reg_values_in_order");
    // Makes sure the index had existed under this name and is gone; otherwise the check at the end
    // would prove nothing.
    ASSERT_EQ(queryCount(path, "SELECT count(*) FROM sqlite_master WHERE name = 'reg_values_in_order'"), 0);

    regUseDatabase(path);
    // Opening the file again has to restore the index, without any change to the order of the
    // values.
    ASSERT_EQ(regOpenKey(HKEY_LOCAL_MACHINE, L"Software\\Order", key), 0u);
    std::vector<std::wstring> names;
    RegValue value;
    for (uint32_t index = 0; regEnumValue(key, index, value) == 0; ++index)
        names.push_back(value.name);
    regCloseKey(key);
    EXPECT_EQ(names, (std::vector<std::wstring>{L"zeta", L"alpha", L"mid"}));
    EXPECT_EQ(queryCount(path, "SELECT count(*) FROM sqlite_master WHERE name = 'reg_values_in_order'"), 1);
}

TEST_F(Registry, ProcessThatWroteALongLogLeavesItCheckpointedAtExit) {
    // SQLite keeps its write-ahead log beside the database, under the same name with -wal added.
    const std::string log = m_dir + "/registry.db-wal";
    // Exits through exit(), as a program does, so the store's exit handler runs.
    testsupport::ChildProcess writer = testsupport::ChildProcess::fork([]() -> int {
        RegKey key;
        if (regCreateKey(HKEY_LOCAL_MACHINE, L"Software\\Bulk", key) != 0)
            std::exit(2);
        // Each text takes (500 + 1) * 2 = 1002 bytes, so the log would hold about 200 KB or more
        // if nothing were moved to the database.
        for (int i = 0; i < 200; ++i) {
            if (regSetString(key, L"v" + std::to_wstring(i), std::wstring(500, L'x')) != 0)
                std::exit(3);
        }
        std::exit(0);
    });
    ASSERT_EQ(writer.exitCode(), 0);
    // One frame is left: the log's header is written, its content is in the database.
    struct stat info {};
    ASSERT_EQ(::stat(log.c_str(), &info), 0);
    // A log header of 32 bytes and one frame, made of a 24-byte header and a 4096-byte page: 4152
    // bytes at most.
    EXPECT_LE(info.st_size, 32 + 24 + 4096);
    RegKey key;
    ASSERT_EQ(regOpenKey(HKEY_LOCAL_MACHINE, L"Software\\Bulk", key), 0u);
    RegValue value;
    // The last value written must be readable, so shortening the log has lost nothing.
    EXPECT_EQ(regQueryValue(key, L"v199", value), 0u);
    EXPECT_EQ(value.data, utf16(std::wstring(500, L'x'), true));
    regCloseKey(key);
}

// Permission bits of a file, or -1 when it is missing.
int fileMode(const std::string& path) {
    struct stat st {};
    // Keeps the permission bits and drops the file type: a regular file with mode 0100600 gives
    // 0600.
    return ::stat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 0777) : -1;
}

// Under the usual umask 022: a new database and SQLite's -wal and -shm files beside it, and those
// an earlier version left readable to all (here by a process that died with the files open).
TEST_F(Registry, DatabaseAndItsCompanionFilesAreTheOwnersOnly) {
    // The mask belongs to the whole process, so it is put back at the end. With 022 a file created
    // the usual way is readable to all, which the store has to prevent by itself.
    const mode_t savedMask = ::umask(022);
    const std::string fresh = m_dir + "/fresh.db";
    regUseDatabase(fresh);
    // The first write makes the database and both companion files, so all three can be looked at
    // while the store has them open.
    ASSERT_EQ(writeRegistryString(HKEY_LOCAL_MACHINE, L"Software\\S", L"Password", L"hunter2"), 0u);
    for (const char* suffix : {"", "-wal", "-shm"})
        EXPECT_EQ(fileMode(fresh + suffix), 0600) << suffix;

    const std::string earlier = m_dir + "/earlier.db";
    ASSERT_TRUE(inChildProcess([&] {
        sqlite3* db = nullptr;
        sqlite3_open(earlier.c_str(), &db);
        ::chmod(earlier.c_str(), 0644);
        // Runs after the chmod, because SQLite gives the -wal and -shm files the permissions of
        // the database.
        const int rc =
            sqlite3_exec(db, "PRAGMA journal_mode=WAL; CREATE TABLE leftover(x);", nullptr, nullptr, nullptr);
        _exit(rc == SQLITE_OK ? 0 : 1); // no close: -wal and -shm stay behind
        return 0;
    }));
    // Checks the starting point: all three files were left behind and are readable to all.
    for (const char* suffix : {"", "-wal", "-shm"})
        ASSERT_EQ(fileMode(earlier + suffix), 0644) << suffix;
    regUseDatabase(earlier);
    // The store opens the leftover files here and has to narrow their permissions.
    ASSERT_EQ(writeRegistryDword(HKEY_LOCAL_MACHINE, L"Software\\S", L"V", 1), 0u);
    for (const char* suffix : {"", "-wal", "-shm"})
        EXPECT_EQ(fileMode(earlier + suffix), 0600) << suffix;
    ::umask(savedMask);
}

TEST_F(Registry, DatabaseOfALaterSchemaIsRefused) {
    const std::string path = m_dir + "/later.db";
    // The keys table has a shape the store does not know, so an attempt to work with it would fail
    // in another way than by the version check.
    runSql(path, "CREATE TABLE keys(x); PRAGMA user_version = 99;");
    regUseDatabase(path);
    RegKey key;
    EXPECT_EQ(regOpenKey(HKEY_LOCAL_MACHINE, L"Software", key), OS_ERROR_BADKEY);
    // Writing is refused just like reading.
    EXPECT_EQ(regSetDword(HKEY_LOCAL_MACHINE, L"V", 1), OS_ERROR_BADKEY);
    // The number is unchanged: the refused file was not marked with the store's own version.
    EXPECT_EQ(userVersion(path), 99);
}

TEST_F(Registry, DatabaseThatCannotBeOpenedKeepsTheOsReason) {
    // A plain file stands where the path needs a folder, so no database can be opened below it.
    const std::string folder = m_dir + "/plain-file";
    std::FILE* file = std::fopen(folder.c_str(), "w");
    ASSERT_NE(file, nullptr);
    std::fclose(file);
    const std::string path = folder + "/registry.db";
    regUseDatabase(path);
    // Cleared first, so that the reason read below must come from the call under test.
    setLastOsReason(OsReason());
    RegKey key;
    EXPECT_EQ(regCreateKey(HKEY_LOCAL_MACHINE, L"Software\\X", key), OS_ERROR_BADKEY);
    // The registry code is a general one; the path and the system's own text are kept beside it.
    EXPECT_EQ(osReasonText(getLastOsReason()), path + ": Not a directory");
}

// ---- helpers over the store

TEST_F(Registry, ReadDwordCodes) {
    writeRegistryDword(HKEY_LOCAL_MACHINE, L"Software\\R", L"Num", 42);
    // One character and the terminator make 4 bytes. That fits the buffer of a number, so the read
    // succeeds, but the type differs and the value stays as it was.
    writeRegistryString(HKEY_LOCAL_MACHINE, L"Software\\R", L"Short", L"7"); // 4 bytes with terminator
    // (5 + 1) * 2 = 12 bytes, too many for a number.
    writeRegistryString(HKEY_LOCAL_MACHINE, L"Software\\R", L"Long", L"seven");

    // A missing name in an existing key gives path not found. A null name asks for the default
    // value, and its absence gives file not found instead.
    const struct {
        const wchar_t* subKey;
        const wchar_t* name;
        uint32_t result;
        uint32_t value;
    } cases[] = {
        {L"Software\\R", L"Num", 0, 42},
        {L"Software\\R", L"Short", 0, 99},                 // another type: unchanged
        {L"Software\\R", L"Long", OS_ERROR_MORE_DATA, 99}, // more than 4 bytes
        {L"Software\\R", L"Missing", OS_ERROR_PATH_NOT_FOUND, 99},
        {L"Software\\Missing", L"Num", OS_ERROR_PATH_NOT_FOUND, 99},
        {L"Software\\Missing", nullptr, OS_ERROR_PATH_NOT_FOUND, 99},
        {nullptr, L"Num", OS_ERROR_PATH_NOT_FOUND, 99},
        {L"Software\\R", nullptr, OS_ERROR_FILE_NOT_FOUND, 99}, // key exists, no default value
    };
    for (const auto& c : cases) {
        // A marker that no stored value equals, so an output left untouched can be told from one
        // that was written.
        uint32_t value = 99;
        EXPECT_EQ(readRegistryDword(HKEY_LOCAL_MACHINE, c.subKey, c.name, value), c.result)
            << (c.subKey ? narrow(c.subKey) : "null") << " " << (c.name ? narrow(c.name) : "null");
        EXPECT_EQ(value, c.value);
    }
}

TEST_F(Registry, ReadStringUses522ByteBuffer) {
    // (260 + 1) * 2 = 522 bytes: the longest text that fits together with its terminator.
    const std::wstring fits(260, L'f');
    // (300 + 1) * 2 = 602 bytes, over the limit.
    const std::wstring tooLong(300, L'x');
    writeRegistryString(HKEY_LOCAL_MACHINE, L"Software\\S", L"Fits", fits);
    writeRegistryString(HKEY_LOCAL_MACHINE, L"Software\\S", L"Long", tooLong);
    // A null name writes the key's default value.
    writeRegistryString(HKEY_LOCAL_MACHINE, L"Software\\S", nullptr, L"default text");
    RegKey key = create(L"Software\\S");
    regSetString(key, L"Bare261", std::wstring(261, L'b'), false); // exactly 522 bytes, no zero
    // In memory the bytes are 42 00 41 00, lowest first, which read as the characters B and A. The
    // read does not check the type.
    regSetDword(key, L"Dword", 0x00410042);                        // "BA" read as text
    regCloseKey(key);

    std::wstring text = L"unchanged";
    EXPECT_EQ(readRegistryString(HKEY_LOCAL_MACHINE, L"Software\\S", L"Long", text), OS_ERROR_MORE_DATA);
    // A read that fails leaves the caller's text as it was.
    EXPECT_EQ(text, L"unchanged");
    EXPECT_EQ(readRegistryString(HKEY_LOCAL_MACHINE, L"Software\\S", L"Fits", text), 0u);
    EXPECT_EQ(text, fits);
    EXPECT_EQ(readRegistryString(HKEY_LOCAL_MACHINE, L"Software\\S", L"Bare261", text), 0u);
    // Nothing ends this text but the size of the data, so all 261 characters belong to it.
    EXPECT_EQ(text, std::wstring(261, L'b'));
    EXPECT_EQ(readRegistryString(HKEY_LOCAL_MACHINE, L"Software\\S", nullptr, text), 0u);
    EXPECT_EQ(text, L"default text");
    EXPECT_EQ(readRegistryString(HKEY_LOCAL_MACHINE, L"Software\\S", L"Dword", text), 0u);
    EXPECT_EQ(text, L"BA");
    text = L"unchanged";
    EXPECT_EQ(readRegistryString(L"Software\\S", L"None", text), OS_ERROR_PATH_NOT_FOUND);
    EXPECT_EQ(text, L"unchanged");
}

TEST_F(Registry, WriteStringStoresTerminator) {
    ASSERT_EQ(writeRegistryString(HKEY_CURRENT_USER, L"Software\\W", L"Name", L"abc"), 0u);
    RegKey key;
    ASSERT_EQ(regOpenKey(HKEY_CURRENT_USER, L"Software\\W", key), 0u);
    RegValue value;
    ASSERT_EQ(regQueryValue(key, L"Name", value), 0u);
    EXPECT_EQ(value.type, REG_SZ);
    // The helper adds the terminator itself: 8 bytes for "abc".
    EXPECT_EQ(value.data, utf16(L"abc", true));
    regCloseKey(key);
}

TEST_F(Registry, DeleteValueOfMissingKeyOrValueSucceeds) {
    writeRegistryDword(HKEY_LOCAL_MACHINE, L"Software\\D", L"V", 1);
    // Deleting is about the result: when key or value is not there, the wanted state is already
    // reached.
    EXPECT_EQ(deleteRegistryValue(HKEY_LOCAL_MACHINE, L"Software\\Nowhere", L"V"), 0u);
    EXPECT_EQ(deleteRegistryValue(L"Software\\D", L"Other"), 0u);
    EXPECT_TRUE(registryValueExists(HKEY_LOCAL_MACHINE, L"Software\\D", L"V"));
    // The form without a root works on HKEY_LOCAL_MACHINE, and the name matches in other case.
    EXPECT_EQ(deleteRegistryValue(L"Software\\D", L"v"), 0u);
    EXPECT_FALSE(registryValueExists(HKEY_LOCAL_MACHINE, L"Software\\D", L"V"));
    // The key stays, even though its last value is gone.
    EXPECT_TRUE(registryKeyExists(HKEY_LOCAL_MACHINE, L"Software\\D"));
}

TEST_F(Registry, DeleteKeyTree) {
    writeRegistryDword(HKEY_LOCAL_MACHINE, L"Software\\T\\A\\X", L"V", 1);
    writeRegistryDword(HKEY_LOCAL_MACHINE, L"Software\\T\\A\\Y\\Z", L"V", 1);
    writeRegistryDword(HKEY_LOCAL_MACHINE, L"Software\\T\\B", L"V", 1);
    // Removes A with X, Y and Z; the sibling B must stay.
    EXPECT_EQ(deleteRegistryKeyTree(HKEY_LOCAL_MACHINE, L"Software\\T\\A"), 0u);
    EXPECT_FALSE(registryKeyExists(HKEY_LOCAL_MACHINE, L"Software\\T\\A"));
    EXPECT_TRUE(registryKeyExists(HKEY_LOCAL_MACHINE, L"Software\\T\\B"));
    // Unlike deleting a value, deleting a tree that is not there is an error.
    EXPECT_EQ(deleteRegistryKeyTree(HKEY_LOCAL_MACHINE, L"Software\\T\\A"), OS_ERROR_FILE_NOT_FOUND);
}

TEST_F(Registry, CopyKeyTreeOverwritesAndKeeps) {
    const std::wstring src = L"Software\\Src";
    writeRegistryString(HKEY_LOCAL_MACHINE, src.c_str(), L"Top", L"top");
    writeRegistryDword(HKEY_LOCAL_MACHINE, (src + L"\\Level1").c_str(), L"One", 1);
    writeRegistryString(HKEY_LOCAL_MACHINE, (src + L"\\Level1\\Level2").c_str(), L"Two", L"two");
    RegKey key = create(src + L"\\Level1\\Level2");
    // A zero byte and 0xff must pass through the copy unchanged, which a copy by way of text would
    // not ensure.
    regSetValue(key, L"Bin", REG_BINARY, "\x00\xff\x10", 3);
    regCloseKey(key);
    // Top exists on both sides and must be overwritten. Kept exists just in the destination and
    // must survive.
    writeRegistryString(HKEY_CURRENT_USER, L"Dst", L"Top", L"old");
    writeRegistryString(HKEY_CURRENT_USER, L"Dst", L"Kept", L"kept");

    // Merges the source into a destination that already exists, in another hive.
    ASSERT_EQ(copyRegistryKey(HKEY_LOCAL_MACHINE, src.c_str(), HKEY_CURRENT_USER, L"Dst"), 0u);

    std::wstring text;
    uint32_t number = 0;
    EXPECT_EQ(readRegistryString(HKEY_CURRENT_USER, L"Dst", L"Top", text), 0u);
    EXPECT_EQ(text, L"top");
    EXPECT_EQ(readRegistryString(HKEY_CURRENT_USER, L"Dst", L"Kept", text), 0u);
    EXPECT_EQ(text, L"kept");
    EXPECT_EQ(readRegistryDword(HKEY_CURRENT_USER, L"Dst\\Level1", L"One", number), 0u);
    EXPECT_EQ(number, 1u);
    EXPECT_EQ(readRegistryString(HKEY_CURRENT_USER, L"Dst\\Level1\\Level2", L"Two", text), 0u);
    EXPECT_EQ(text, L"two");
    // Found in other case than the source was written in, so the copied names are folded as well.
    ASSERT_EQ(regOpenKey(HKEY_CURRENT_USER, L"Dst\\level1\\level2", key), 0u);
    RegValue value;
    ASSERT_EQ(regQueryValue(key, L"Bin", value), 0u);
    EXPECT_EQ(value.type, REG_BINARY);
    EXPECT_EQ(value.data, std::string("\x00\xff\x10", 3));
    std::wstring name;
    EXPECT_EQ(regEnumKey(HKEY_CURRENT_USER, 0, name), 0u);
    EXPECT_EQ(name, L"Dst");
    regCloseKey(key);

    EXPECT_EQ(copyRegistryKey(HKEY_LOCAL_MACHINE, L"Software\\None", HKEY_CURRENT_USER, L"X"),
              OS_ERROR_FILE_NOT_FOUND);
}

TEST_F(Registry, CopyIntoOwnSubtreeStops) {
    writeRegistryDword(HKEY_LOCAL_MACHINE, L"Software\\Loop", L"V", 1);
    // Each copied level would put a new Sub below the source, so the copy could go on for ever. It
    // has to end with an error.
    EXPECT_NE(
        copyRegistryKey(HKEY_LOCAL_MACHINE, L"Software\\Loop", HKEY_LOCAL_MACHINE, L"Software\\Loop\\Sub"),
        0u);
    // The values of the first level were copied before the stop; the error does not take them
    // back.
    EXPECT_TRUE(registryValueExists(HKEY_LOCAL_MACHINE, L"Software\\Loop\\Sub", L"V"));
}

TEST(RegistryPaths, ParseRegistryPath) {
    // A root may be shortened to the start of its name, but not lengthened or written in other
    // case. The backslash after it is required, while the part behind it may be empty.
    const struct {
        const char* path;
        bool ok;
        RegKey root;
        const char* subKey;
    } cases[] = {
        {"HKEY_LOCAL_MACHINE\\Software\\X", true, HKEY_LOCAL_MACHINE, "Software\\X"},
        {"HKEY_CURRENT_USER\\A", true, HKEY_CURRENT_USER, "A"},
        {"HKEY_CLASSES_ROOT\\", true, HKEY_CLASSES_ROOT, ""},
        {"HKEY_LOCAL\\Software", true, HKEY_LOCAL_MACHINE, "Software"},
        {"HKEY_\\A", true, HKEY_CURRENT_USER, "A"}, // the first root that starts so
        {"HKEY_LOCAL_MACHINEX\\A", false, RegKey(), ""},
        {"hkey_local_machine\\A", false, RegKey(), ""},
        {"HKEY_LOCAL_MACHINE", false, RegKey(), ""},
    };
    for (const auto& c : cases) {
        // Starts with values that no failing case expects, which shows that a failed parse resets
        // both outputs.
        RegKey root = HKEY_CLASSES_ROOT;
        std::string subKey = "stale";
        EXPECT_EQ(parseRegistryPath(c.path, root, subKey), c.ok) << c.path;
        EXPECT_EQ(root, c.root) << c.path;
        EXPECT_EQ(subKey, c.subKey) << c.path;
    }
}

TEST(RegistryPaths, IsKeyPathPrefix) {
    // Whole components are compared, so A is no prefix of AB. Equal paths count as prefix, case
    // matters, and an empty path on either side gives false.
    const struct {
        const wchar_t* first;
        const wchar_t* second;
        bool prefix;
    } cases[] = {
        {L"A\\B", L"A\\B\\C", true}, {L"A\\B\\C", L"A\\B", false},  {L"A\\b", L"A\\B", false},
        {L"A\\B", L"A\\B", true},    {L"A", L"AB", false},          {L"", L"A", false},
        {L"A", L"", false},          {L"A\\B", L"A\\BC\\D", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(isKeyPathPrefix(c.first, c.second), c.prefix)
            << narrow(c.first) << " / " << narrow(c.second);
}
