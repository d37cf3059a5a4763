// The registry functions over the SQLite registry database: keys, values, handles, enumeration.
#include "DidaruzuDovodoro/SystemInterfaceLayer/RegistryStore.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/OSIL_Posix/RegistryDatabase_POSIX.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"

#include <cstring>
#include <optional>
#include <vector>

namespace DidaruzuDovodoro::OSIL {

using namespace regdb;

namespace {

// Lengths are counted in wchar_t units, and a name of exactly REG_MAX_VALUE_NAME passes.
// regSetValue refuses a longer name as a bad parameter, so queries and deletes can answer "not
// found" for one without asking the database.
bool nameTooLong(std::wstring_view name) {
    return name.size() > REG_MAX_VALUE_NAME;
}

// A row of the value enumerations: name, type, data.
void valueOfRow(const Borrowed& s, RegValue& value) {
    value.name = widen(s.text(0));
    value.type = static_cast<uint32_t>(s.integer(1));
    // SQLite may return a null pointer for a zero-length blob, so an empty value is assigned from
    // "" instead. The bytes are copied because the column's memory lasts only until the
    // statement's next step or reset.
    uint32_t size = 0;
    const void* p = s.blob(2, size);
    value.data.assign(size ? static_cast<const char*>(p) : "", size);
}

// Steps a value query of a key to the value's row, whose column 0 is the type.
uint32_t findValue(Borrowed& s, int64_t rowId, std::wstring_view name) {
    // A statement that could not be had arrives as an empty borrow; binding or stepping it would
    // hand SQLite a null statement.
    if (!s)
        return OS_ERROR_REGISTRY_IO_FAILED;
    s.bind(1, rowId).bind(2, foldedUtf8(name));
    const int rc = s.step();
    // The two kinds of miss are told apart here: no row at all means the key itself is gone, while
    // a row whose type is NULL means the key exists but has no value of this name.
    if (rc == SQLITE_DONE)
        return OS_ERROR_KEY_DELETED;
    if (rc != SQLITE_ROW)
        return errorFromSqlite(rc);
    if (s.isNull(0))
        return OS_ERROR_FILE_NOT_FOUND;
    return OS_ERROR_SUCCESS;
}

} // namespace

// Tries a plain open first, and takes a write transaction only when the walk does not succeed.
// Missing components are inserted one by one below the parent, in one transaction, so a failure
// half way leaves none of them behind.
uint32_t regCreateKey(RegKey key, std::wstring_view subKey, RegKey& result, uint32_t* disposition,
                      uint32_t access) {
    // Cleared before any check, so a failed call never leaves an old handle in the caller's
    // variable.
    result = RegKey();
    std::vector<std::wstring_view> parts;
    if (!splitKeyPath(subKey, parts))
        return OS_ERROR_BAD_PATHNAME;
    for (const auto& part : parts)
        if (part.size() > REG_MAX_KEY_NAME)
            return OS_ERROR_INVALID_PARAMETER;

    // Declared before the transactions, and so destroyed after them: a rollback or the end of a
    // read still runs with the store's mutex held.
    Session session;
    OpenKey parent{};
    if (uint32_t err = session.resolveKey(key, parent))
        return err;

    // An existing key opens without taking the write lock.
    {
        // The enclosing block ends this read before the write transaction starts, since SQLite
        // does not nest BEGIN. Inside a RegReadScope an existing key can still be opened here,
        // while a missing one goes on to the Transaction, which refuses with
        // OS_ERROR_ACCESS_DENIED.
        ReadTransaction read(session.store());
        if (read.error())
            return read.error();
        int64_t existing = NO_KEY;
        // An unsuccessful walk is not reported, whatever its cause; the write path below looks
        // again and returns its own error.
        if (session->walk(parent.rowId, subKey, existing) == OS_ERROR_SUCCESS) {
            if (disposition)
                *disposition = REG_OPENED_EXISTING_KEY;
            result = session->addHandle(existing, access);
            return OS_ERROR_SUCCESS;
        }
    }

    Transaction tx(session.store());
    if (tx.error())
        return tx.error();
    // Another process may have deleted the parent since the read above; without this check new
    // rows could be attached to a key that no longer exists.
    if (uint32_t err = session->requireKey(parent.rowId))
        return err;

    int64_t current = parent.rowId;
    bool created = false;
    // Each component is looked up again under the write transaction, because another process may
    // have created it since the read. With an empty path the loop does not run and the parent
    // itself is the result.
    for (const auto& part : parts) {
        int64_t child = NO_KEY;
        if (uint32_t err = session->findChild(current, part, child))
            return err;
        // Overwritten on each pass, so it ends up describing the last component. For "A\B" with A
        // present and B missing it goes false, then true, and the disposition is
        // REG_CREATED_NEW_KEY.
        created = child == NO_KEY;
        if (created) {
            Borrowed s = session->statement(S_INSERT_KEY);
            if (!s)
                return OS_ERROR_REGISTRY_IO_FAILED;
            // The name is stored as the caller spelled it and also in folded form. The temporary
            // strings may be passed directly, as the text bind has SQLite make its own copy.
            s.bind(1, current).bind(2, narrow(std::wstring(part))).bind(3, foldedUtf8(part));
            const int rc = s.step();
            if (rc != SQLITE_DONE)
                return errorFromSqlite(rc);
            // Must be read before another insert on this connection replaces it; the new id is the
            // parent of the next component.
            child = session->lastInsertId();
        }
        current = child;
    }
    // The disposition and the handle are given out after the commit, so a failed commit leaves no
    // handle to a key that was rolled back.
    if (uint32_t err = tx.commit())
        return err;
    if (disposition)
        *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    result = session->addHandle(current, access);
    return OS_ERROR_SUCCESS;
}

// Walks to an existing key in one read transaction and registers a handle for it. The requested
// access is recorded with the handle, and later calls test it through resolveKey; the parent's own
// rights are not tested here.
uint32_t regOpenKey(RegKey key, std::wstring_view subKey, RegKey& result, uint32_t access) {
    result = RegKey();
    Session session;
    OpenKey parent{};
    if (uint32_t err = session.resolveKey(key, parent))
        return err;
    ReadTransaction read(session.store());
    if (read.error())
        return read.error();
    int64_t rowId = NO_KEY;
    if (uint32_t err = session->walk(parent.rowId, subKey, rowId))
        return err;
    result = session->addHandle(rowId, access);
    return OS_ERROR_SUCCESS;
}

// Hive roots are fixed handles that are not in the handle table, so closing one succeeds however
// often it is done. Other handles are erased from the table, and closing one twice gives
// OS_ERROR_INVALID_HANDLE. No Session is needed, as the database is not touched.
uint32_t regCloseKey(RegKey key) {
    if (isHive(key))
        return OS_ERROR_SUCCESS;
    Store& store = Store::instance();
    std::lock_guard<std::recursive_mutex> lock(store.mutex);
    return store.removeHandle(key) ? OS_ERROR_SUCCESS : OS_ERROR_INVALID_HANDLE;
}

// Copies a value into the caller's buffer, or with a null data reports just its type and size.
// dataSize carries the capacity in and the value's size out.
uint32_t regQueryValue(RegKey key, std::wstring_view name, uint32_t* type, void* data, uint32_t* dataSize) {
    if (data && !dataSize)
        return OS_ERROR_INVALID_PARAMETER;
    Session session;
    OpenKey open{};
    if (uint32_t err = session.resolveKey(key, open, KEY_QUERY_VALUE))
        return err;
    if (nameTooLong(name))
        return OS_ERROR_FILE_NOT_FOUND;

    // A size query uses its own statement, whose column 1 is the length rather than the bytes.
    Borrowed s = session->statement(data ? S_QUERY_VALUE : S_QUERY_SIZE);
    if (uint32_t err = findValue(s, open.rowId, name))
        return err;

    if (type)
        *type = static_cast<uint32_t>(s.integer(0));
    if (!data) {
        if (dataSize)
            *dataSize = static_cast<uint32_t>(s.integer(1));
        return OS_ERROR_SUCCESS;
    }
    uint32_t size = 0;
    const void* stored = s.blob(1, size);
    // The capacity has to be saved before the size overwrites it. For a 12-byte value and an
    // 8-byte buffer, *dataSize becomes 12, the buffer stays untouched and the result is
    // OS_ERROR_MORE_DATA, so the caller can retry with 12 bytes.
    const uint32_t capacity = *dataSize;
    *dataSize = size;
    if (size > capacity)
        return OS_ERROR_MORE_DATA;
    // The stored pointer may be null for an empty value, and memcpy must not be given a null
    // pointer even for zero bytes.
    if (size)
        std::memcpy(data, stored, size);
    return OS_ERROR_SUCCESS;
}

uint32_t regQueryValue(RegKey key, std::wstring_view name, RegValue& value) {
    Session session;
    OpenKey open{};
    if (uint32_t err = session.resolveKey(key, open, KEY_QUERY_VALUE))
        return err;
    if (nameTooLong(name))
        return OS_ERROR_FILE_NOT_FOUND;

    // Type and bytes from one statement, so from one committed state.
    Borrowed s = session->statement(S_QUERY_VALUE);
    if (uint32_t err = findValue(s, open.rowId, name))
        return err;
    uint32_t size = 0;
    const void* stored = s.blob(1, size);
    // The result carries the name as the caller asked for it, which may differ in letter case from
    // the stored spelling. Up to this point value is unchanged, so a failed query leaves it as it
    // was.
    value.name.assign(name);
    value.type = static_cast<uint32_t>(s.integer(0));
    value.data.assign(size ? static_cast<const char*>(stored) : "", size);
    return OS_ERROR_SUCCESS;
}

// Checks that the key still exists and writes the value in the same write transaction, so the key
// cannot be deleted by another process in between. A null data is accepted when dataSize is 0.
uint32_t regSetValue(RegKey key, std::wstring_view name, uint32_t type, const void* data, uint32_t dataSize) {
    if (!data && dataSize)
        return OS_ERROR_INVALID_PARAMETER; // Windows: no-access fault
    if (nameTooLong(name))
        return OS_ERROR_INVALID_PARAMETER;
    Session session;
    OpenKey open{};
    if (uint32_t err = session.resolveKey(key, open, KEY_SET_VALUE))
        return err;

    Transaction tx(session.store());
    if (tx.error())
        return tx.error();
    if (uint32_t err = session->requireKey(open.rowId))
        return err;
    {
        // The block returns the statement to the cache before the commit. Its blob is bound
        // without a copy, so data has to stay valid until the borrow ends and clears the binding.
        Borrowed s = session->statement(S_SET_VALUE);
        if (!s)
            return OS_ERROR_REGISTRY_IO_FAILED;
        s.bind(1, open.rowId)
            .bind(2, narrow(std::wstring(name)))
            .bind(3, foldedUtf8(name))
            .bind(4, static_cast<int64_t>(type))
            .bindBlob(5, data, dataSize);
        const int rc = s.step();
        if (rc != SQLITE_DONE)
            return errorFromSqlite(rc);
    }
    return tx.commit();
}

uint32_t regDeleteValue(RegKey key, std::wstring_view name) {
    Session session;
    OpenKey open{};
    if (uint32_t err = session.resolveKey(key, open, KEY_SET_VALUE))
        return err;
    // A single statement needs no Transaction, so the check that Transaction makes is made here
    // directly. Without it the delete could commit by itself after SQLite had rolled back an
    // enclosing write scope.
    if (uint32_t err = writeRefusal(session.store()))
        return err;
    if (nameTooLong(name))
        return OS_ERROR_FILE_NOT_FOUND;
    const std::string folded = foldedUtf8(name);
    if (uint32_t err = session->run(S_DELETE_VALUE, open.rowId, &folded))
        return err;
    // The count belongs to the delete just run, so it is read before anything else writes. Zero
    // rows can mean a missing value or a missing key, and missOn decides which.
    if (session->changes() == 0)
        return session->missOn(open.rowId, OS_ERROR_FILE_NOT_FOUND);
    return OS_ERROR_SUCCESS;
}

// Removes one key and its values, but refuses a key that has children. The count and both deletes
// share a write transaction, so another process cannot add a child between them, and each early
// return rolls back through the destructor.
uint32_t regDeleteKey(RegKey key, std::wstring_view subKey) {
    Session session;
    OpenKey open{};
    if (uint32_t err = session.resolveKey(key, open))
        return err;

    Transaction tx(session.store());
    if (tx.error())
        return tx.error();
    int64_t rowId = NO_KEY;
    if (uint32_t err = session->walk(open.rowId, subKey, rowId))
        return err;
    // Rows 1 to 3 are the hive roots, as numbered by hiveRowId.
    if (rowId >= 1 && rowId <= 3)
        return OS_ERROR_ACCESS_DENIED; // a hive root stays
    {
        Borrowed s = session->statement(S_CHILD_COUNT);
        if (!s)
            return OS_ERROR_REGISTRY_IO_FAILED;
        s.bind(1, rowId);
        const int rc = s.step();
        if (rc != SQLITE_ROW)
            return errorFromSqlite(rc);
        if (s.integer(0) > 0)
            return OS_ERROR_ACCESS_DENIED;
    }
    if (uint32_t err = session->run(S_DELETE_KEY_VALUES, rowId))
        return err;
    if (uint32_t err = session->run(S_DELETE_KEY, rowId))
        return err;
    return tx.commit();
}

uint32_t regDeleteTree(RegKey key, std::wstring_view subKey) {
    Session session;
    OpenKey open{};
    if (uint32_t err = session.resolveKey(key, open))
        return err;

    Transaction tx(session.store());
    if (tx.error())
        return tx.error();
    int64_t rowId = NO_KEY;
    if (uint32_t err = session->walk(open.rowId, subKey, rowId))
        return err;
    // An empty subKey empties the opened key and keeps it, while a path such as "A\B" removes B
    // together with what is below it. A hive root is emptied but keeps its row.
    const bool keepRoot = subKey.empty() || (rowId >= 1 && rowId <= 3);
    if (keepRoot) {
        if (uint32_t err = session->run(S_DELETE_SUBTREE_VALUES, rowId))
            return err;
        if (uint32_t err = session->run(S_DELETE_SUBTREE_KEYS, rowId))
            return err;
    } else {
        // Values and keys go in two statements under one transaction, so a failure of the second
        // restores what the first deleted.
        if (uint32_t err = session->run(S_DELETE_TREE_VALUES, rowId))
            return err;
        if (uint32_t err = session->run(S_DELETE_TREE_KEYS, rowId))
            return err;
    }
    return tx.commit();
}

// The position is counted anew in each call, so a change between two calls can make a loop over
// the index skip or repeat a value. A RegReadScope around the loop holds it to one state.
uint32_t regEnumValue(RegKey key, uint32_t index, RegValue& value) {
    Session session;
    OpenKey open{};
    if (uint32_t err = session.resolveKey(key, open, KEY_QUERY_VALUE))
        return err;
    Borrowed s = session->statement(S_ENUM_VALUE);
    if (uint32_t err = session->stepToIndex(s, open.rowId, index))
        return err;
    valueOfRow(s, value);
    return OS_ERROR_SUCCESS;
}

uint32_t regEnumValues(RegKey key, std::vector<RegValue>& values) {
    values.clear();
    Session session;
    OpenKey open{};
    if (uint32_t err = session.resolveKey(key, open, KEY_QUERY_VALUE))
        return err;
    // The key's existence and its values from one committed state.
    ReadTransaction read(session.store());
    if (read.error())
        return read.error();
    // Without this a deleted key would look like a key that has no values.
    if (uint32_t err = session->requireKey(open.rowId))
        return err;
    Borrowed s = session->statement(S_ENUM_VALUES);
    if (!s)
        return OS_ERROR_REGISTRY_IO_FAILED;
    s.bind(1, open.rowId);
    int rc = SQLITE_ROW;
    while ((rc = s.step()) == SQLITE_ROW)
        valueOfRow(s, values.emplace_back());
    // An error part way through discards the rows already read, so the caller never gets a partial
    // list.
    if (rc != SQLITE_DONE) {
        values.clear();
        return errorFromSqlite(rc);
    }
    return OS_ERROR_SUCCESS;
}

// Fetches the value through the overload above, then copies it into the caller's buffers. Name and
// data are judged separately: if one does not fit, the other is still copied and the result is
// OS_ERROR_MORE_DATA.
uint32_t regEnumValue(RegKey key, uint32_t index, wchar_t* name, uint32_t* nameChars, uint32_t* type,
                      void* data, uint32_t* dataSize) {
    if (!name || !nameChars || (data && !dataSize))
        return OS_ERROR_INVALID_PARAMETER;
    RegValue value;
    if (uint32_t err = regEnumValue(key, index, value))
        return err;
    const auto length = static_cast<uint32_t>(value.name.size());
    const auto size = static_cast<uint32_t>(value.data.size());
    const uint32_t nameCapacity = *nameChars;
    uint32_t result = OS_ERROR_SUCCESS;
    // The terminator needs room too: a 5-character name needs a capacity of 6. When it does not
    // fit, *nameChars keeps the caller's value, unlike *dataSize, which receives the needed size.
    if (length >= nameCapacity) {
        result = OS_ERROR_MORE_DATA;
    } else {
        std::memcpy(name, value.name.c_str(), (length + 1) * sizeof(wchar_t));
        *nameChars = length;
    }
    if (type)
        *type = value.type;
    if (dataSize) {
        // With a null data just the size is reported, and that is not an error.
        if (data && size > *dataSize)
            result = OS_ERROR_MORE_DATA;
        else if (data && size)
            std::memcpy(data, value.data.data(), size);
        *dataSize = size;
    }
    return result;
}

uint32_t regEnumKey(RegKey key, uint32_t index, std::wstring& name) {
    Session session;
    OpenKey open{};
    if (uint32_t err = session.resolveKey(key, open, KEY_ENUMERATE_SUB_KEYS))
        return err;
    Borrowed s = session->statement(S_ENUM_KEY);
    if (uint32_t err = session->stepToIndex(s, open.rowId, index))
        return err;
    name = widen(s.text(0));
    return OS_ERROR_SUCCESS;
}

uint32_t regEnumKey(RegKey key, uint32_t index, wchar_t* name, uint32_t* nameChars) {
    if (!name || !nameChars)
        return OS_ERROR_INVALID_PARAMETER;
    std::wstring text;
    if (uint32_t err = regEnumKey(key, index, text))
        return err;
    const auto length = static_cast<uint32_t>(text.size());
    // As for value names, the capacity includes the terminator and the length written back does
    // not. On OS_ERROR_MORE_DATA neither the buffer nor *nameChars is changed.
    if (length >= *nameChars)
        return OS_ERROR_MORE_DATA;
    std::memcpy(name, text.c_str(), (length + 1) * sizeof(wchar_t));
    *nameChars = length;
    return OS_ERROR_SUCCESS;
}

uint32_t regQueryInfoKey(RegKey key, RegKeyInfo& info) {
    Session session;
    OpenKey open{};
    if (uint32_t err = session.resolveKey(key, open, KEY_QUERY_VALUE))
        return err;
    // Keeps the existence check and both counting queries on one committed state, so the numbers
    // agree with each other.
    ReadTransaction read(session.store());
    if (read.error())
        return read.error();
    if (uint32_t err = session->requireKey(open.rowId))
        return err;
    {
        // length() of TEXT counts characters, of a BLOB bytes.
        Borrowed s = session->statement(S_INFO_VALUES);
        if (!s)
            return OS_ERROR_REGISTRY_IO_FAILED;
        s.bind(1, open.rowId);
        const int rc = s.step();
        if (rc != SQLITE_ROW)
            return errorFromSqlite(rc);
        info.valueCount = static_cast<uint32_t>(s.integer(0));
        // The maximum name lengths leave out the terminator, so a caller sizing a buffer for the
        // enumeration calls has to add one.
        info.maxValueNameLength = static_cast<uint32_t>(s.integer(1));
        info.maxValueDataLength = static_cast<uint32_t>(s.integer(2));
    }
    Borrowed s = session->statement(S_INFO_KEYS);
    if (!s)
        return OS_ERROR_REGISTRY_IO_FAILED;
    s.bind(1, open.rowId);
    const int rc = s.step();
    if (rc != SQLITE_ROW)
        return errorFromSqlite(rc);
    info.subKeyCount = static_cast<uint32_t>(s.integer(0));
    info.maxSubKeyNameLength = static_cast<uint32_t>(s.integer(1));
    return OS_ERROR_SUCCESS;
}

// Stores text as UTF-16LE, whatever the width of wchar_t here. "ab" gives 4 bytes, or 6 with the
// terminator.
uint32_t regSetString(RegKey key, std::wstring_view name, std::wstring_view text, bool withTerminator,
                      uint32_t type) {
    std::string bytes = toUtf16LEBytes(text);
    if (withTerminator)
        bytes.append(2, '\0');
    return regSetValue(key, name, type, bytes.data(), static_cast<uint32_t>(bytes.size()));
}

// The bytes are laid out low byte first by shifting, so the stored form does not depend on the
// machine's byte order: 0x12345678 is stored as 78 56 34 12.
uint32_t regSetDword(RegKey key, std::wstring_view name, uint32_t value) {
    const unsigned char bytes[4] = {static_cast<unsigned char>(value), static_cast<unsigned char>(value >> 8),
                                    static_cast<unsigned char>(value >> 16),
                                    static_cast<unsigned char>(value >> 24)};
    return regSetValue(key, name, REG_DWORD, bytes, 4);
}

// Each string is followed by a two-byte terminator and the list by one more. {"a", "bc"} takes 4 +
// 6 + 2 = 12 bytes, and an empty list is just the final 2.
uint32_t regSetMultiString(RegKey key, std::wstring_view name, const std::wstring* strings, size_t count) {
    std::string bytes;
    for (size_t i = 0; i < count; ++i) {
        bytes += toUtf16LEBytes(strings[i]);
        bytes.append(2, '\0');
    }
    bytes.append(2, '\0');
    return regSetValue(key, name, REG_MULTI_SZ, bytes.data(), static_cast<uint32_t>(bytes.size()));
}

// Gives an empty string for a key that is not one of the three roots, including handles returned
// by regOpenKey.
std::wstring regRootName(RegKey root) {
    if (root == HKEY_CLASSES_ROOT)
        return L"HKEY_CLASSES_ROOT";
    if (root == HKEY_CURRENT_USER)
        return L"HKEY_CURRENT_USER";
    if (root == HKEY_LOCAL_MACHINE)
        return L"HKEY_LOCAL_MACHINE";
    return {};
}

RegReadScope::RegReadScope() {
    Store& store = Store::instance();
    // Held until the destructor, on the early returns too, so a scope must end on the thread that
    // began it; other threads' registry calls wait meanwhile.
    store.mutex.lock();
    // ensureOpen comes before inTransaction, which asks the connection. Inside a write scope this
    // scope stays inactive, and its reads run in the write transaction.
    if (store.readScope || store.ensureOpen() != OS_ERROR_SUCCESS || store.inTransaction())
        return; // nested, or no database: the calls report that themselves
    m_active = store.beginRead() == OS_ERROR_SUCCESS;
    // While this is set, writeRefusal turns writes away.
    store.readScope = m_active;
}

RegReadScope::~RegReadScope() {
    Store& store = Store::instance();
    // The store's flag is tested as well as the scope's own: once it has been cleared, there is no
    // read transaction left for this scope to end.
    if (m_active && store.readScope) {
        store.readScope = false;
        endRead(store);
    }
    store.mutex.unlock();
}

RegWriteScope::RegWriteScope() {
    Store& store = Store::instance();
    store.mutex.lock();
    // Ownership stays with the outer scope, so the inner one's commit does nothing, and leaving it
    // without a commit does not undo its calls.
    if (store.writeScope)
        return; // joins the outer scope
    if (store.readScope) {
        m_error = OS_ERROR_ACCESS_DENIED;
        return;
    }
    m_error = store.ensureOpen();
    if (m_error == OS_ERROR_SUCCESS && store.inTransaction())
        m_error = OS_ERROR_ACCESS_DENIED; // a registry call of this thread is running
    if (m_error == OS_ERROR_SUCCESS)
        m_error = store.beginWriteScope();
    m_owner = m_error == OS_ERROR_SUCCESS;
}

RegWriteScope::~RegWriteScope() {
    Store& store = Store::instance();
    // An owner that was not committed is rolled back here. The mutex is released last, and it
    // stays held after a commit until this point.
    if (m_owner && store.writeScope)
        store.endWriteScope(false);
    store.mutex.unlock();
}

uint32_t RegWriteScope::commit() {
    if (m_error)
        return m_error;
    if (!m_owner)
        return OS_ERROR_SUCCESS;
    // Given up before the outcome is known, so the destructor does not end the scope a second
    // time; endWriteScope itself rolls back when the commit fails.
    m_owner = false;
    Store& store = Store::instance();
    // The connection was switched (regUseDatabase) or lost to a fork meanwhile.
    if (!store.writeScope)
        return OS_ERROR_REGISTRY_IO_FAILED;
    return store.endWriteScope(true);
}

std::string regDatabasePath() {
    Store& store = Store::instance();
    std::lock_guard<std::recursive_mutex> lock(store.mutex);
    return store.path();
}

void regUseDatabase(const std::string& path) {
    Store& store = Store::instance();
    // Other threads' scopes are waited for, but the mutex is recursive, so a thread can switch
    // databases inside its own write scope; that scope's commit then fails.
    std::lock_guard<std::recursive_mutex> lock(store.mutex);
    store.useDatabase(path);
}

} // namespace DidaruzuDovodoro::OSIL
