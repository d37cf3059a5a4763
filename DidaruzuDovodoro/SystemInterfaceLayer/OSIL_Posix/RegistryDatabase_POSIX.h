// The registry's SQLite database: one connection per process, guarded by a (recursive) mutex,
// with cached statements; WAL mode and a busy time-out let several processes share it. The
// registry functions (RegistryStore_POSIX.cpp) make their calls through it.
#pragma once

#include "DidaruzuDovodoro/SystemInterfaceLayer/OsError.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/RegistryStore.h"

#include <sqlite3.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <sys/types.h>

namespace DidaruzuDovodoro::OSIL::regdb {

constexpr uint32_t OS_ERROR_REGISTRY_IO_FAILED = 1016;
constexpr int BUSY_TIMEOUT_MS = 10000;
constexpr int64_t NO_KEY = 0;

// Row ids of the hive roots in the keys table.
inline int64_t hiveRowId(RegKey key) {
    if (key == HKEY_CLASSES_ROOT)
        return 1;
    if (key == HKEY_CURRENT_USER)
        return 2;
    if (key == HKEY_LOCAL_MACHINE)
        return 3;
    return NO_KEY;
}

inline bool isHive(RegKey key) {
    return hiveRowId(key) != NO_KEY;
}

// The OS error code of a SQLite result. A failure of the store's file keeps the OS's reason (the
// errno SQLite saw, the database's path) as the thread's; the caller holds the store's mutex.
uint32_t errorFromSqlite(int rc);

std::string foldedUtf8(std::wstring_view name);

// Splits a subkey path into components; an empty path has none. One trailing '\' is allowed;
// a leading one or an empty component in between is a bad path.
bool splitKeyPath(std::wstring_view path, std::vector<std::wstring_view>& parts);

enum Stmt {
    S_BEGIN,
    S_COMMIT,
    S_ROLLBACK,
    S_BEGIN_READ,
    S_FIND_CHILD,
    S_KEY_EXISTS,
    S_INSERT_KEY,
    S_CHILD_COUNT,
    S_QUERY_VALUE,
    S_QUERY_SIZE,
    S_SET_VALUE,
    S_DELETE_VALUE,
    S_DELETE_KEY_VALUES,
    S_DELETE_KEY,
    S_DELETE_TREE_VALUES,
    S_DELETE_TREE_KEYS,
    S_DELETE_SUBTREE_VALUES,
    S_DELETE_SUBTREE_KEYS,
    S_ENUM_VALUE,
    S_ENUM_VALUES,
    S_ENUM_KEY,
    S_INFO_VALUES,
    S_INFO_KEYS,
    S_DATA_VERSION,
    S_SAVEPOINT,
    S_RELEASE,
    S_ROLLBACK_TO,
    S_MAX_KEY_ID,
    S_COUNT
};

struct OpenKey {
    int64_t rowId;
    uint32_t access;
};

// A statement borrowed from the cache; reset and unbound when the borrow ends.
class Borrowed {
public:
    explicit Borrowed(sqlite3_stmt* stmt) : m_stmt(stmt) {}
    ~Borrowed() {
        if (m_stmt) {
            sqlite3_reset(m_stmt);
            sqlite3_clear_bindings(m_stmt);
        }
    }
    Borrowed(const Borrowed&) = delete;
    Borrowed& operator=(const Borrowed&) = delete;

    explicit operator bool() const { return m_stmt != nullptr; }
    Borrowed& bind(int index, int64_t v) {
        sqlite3_bind_int64(m_stmt, index, v);
        return *this;
    }
    Borrowed& bind(int index, const std::string& text) {
        sqlite3_bind_text(m_stmt, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
        return *this;
    }
    Borrowed& bindBlob(int index, const void* data, uint32_t size) {
        sqlite3_bind_blob(m_stmt, index, size ? data : "", static_cast<int>(size), SQLITE_STATIC);
        return *this;
    }
    int step() { return sqlite3_step(m_stmt); }
    int64_t integer(int col) const { return sqlite3_column_int64(m_stmt, col); }
    bool isNull(int col) const { return sqlite3_column_type(m_stmt, col) == SQLITE_NULL; }
    std::string text(int col) const {
        const auto* p = sqlite3_column_text(m_stmt, col);
        return p ? std::string(reinterpret_cast<const char*>(p),
                               static_cast<size_t>(sqlite3_column_bytes(m_stmt, col)))
                 : std::string();
    }
    // Pointer and size of a blob column, valid until the next step or reset.
    const void* blob(int col, uint32_t& size) const {
        const void* p = sqlite3_column_blob(m_stmt, col);
        size = static_cast<uint32_t>(sqlite3_column_bytes(m_stmt, col));
        return p;
    }

private:
    sqlite3_stmt* m_stmt;
};

class Store {
public:
    // The process's one store.
    static Store& instance();

    // Recursive: a read scope holds it across the calls of its thread.
    std::recursive_mutex mutex;
    // Set while a RegReadScope holds its transaction open on this connection.
    bool readScope = false;
    // Set while a RegWriteScope holds its transaction open on this connection; the calls inside
    // it run in savepoints of that transaction.
    bool writeScope = false;

    // Opens the database when needed (also again in a forked child). Caller holds the mutex.
    uint32_t ensureOpen();

    // Copies the write-ahead log into the database and empties it, without waiting for other
    // connections, once the log has reached EXIT_CHECKPOINT_LOG_SIZE. Run at exit: the
    // connection is never closed, and the next process to open the database reads the whole
    // log back (about 2 ms per MiB).
    void checkpointForExit();
    static constexpr size_t EXIT_CHECKPOINT_LOG_SIZE = 64u << 10;

    // The first column of a one-row query, 0 when there is no row.
    static int queryInteger(sqlite3* db, const char* sql, int64_t& value);

    // Creates or upgrades the schema, inside the caller's write transaction; a database of a
    // later version is refused (SQLITE_NOTADB).
    static int upgradeSchema(sqlite3* db);

    static int setUp(sqlite3* db);

    void useDatabase(const std::string& path);

    std::string path();

    // Keeps the errno of db's last failed file call, with the database's path, as the thread's OS
    // reason when rc is a failure of the file (I/O, full, read-only, cannot open).
    void keepOsReason(int rc, sqlite3* db) const;
    void keepOsReason(int rc) const { keepOsReason(rc, m_db); }

    Borrowed statement(Stmt which);

    // Runs a statement without parameters that returns no rows.
    uint32_t execute(Stmt which);

    // Runs a statement that returns no rows.
    uint32_t run(Stmt which, int64_t a, const std::string* b = nullptr);

    int changes() const { return sqlite3_changes(m_db); }
    bool inTransaction() const { return sqlite3_get_autocommit(m_db) == 0; }
    int64_t lastInsertId() const { return sqlite3_last_insert_rowid(m_db); }

    // Resolves a handle to its row id and access rights.
    uint32_t resolve(RegKey key, OpenKey& out) const;

    RegKey addHandle(int64_t rowId, uint32_t access);

    bool removeHandle(RegKey key) { return m_handles.erase(key.value()) != 0; }

    // Starts a write scope's transaction and notes the keys that exist before it.
    uint32_t beginWriteScope();
    // Ends it: commits, or rolls back (also when the commit fails or SQLite already rolled the
    // transaction back after an I/O error). A rollback closes the handles of keys made in it:
    // their ids are given out again.
    uint32_t endWriteScope(bool commit);

    // Looks up one child; 0 when absent. Inside a read transaction the answer comes from the
    // lookup cache when it holds it.
    uint32_t findChild(int64_t parent, std::wstring_view name, int64_t& child);

    // Starts a read transaction (deferred BEGIN) and checks the lookup cache against the
    // snapshot it reads: the cache is dropped when another connection has committed since it
    // was filled.
    uint32_t beginRead();
    // The lookup cache serves no further lookups until the next beginRead.
    void endCachedReads() { m_cacheUsable = false; }
    // Before a write transaction: this connection's own commits leave data_version as it is.
    void forgetChildLookups();

    uint32_t keyExists(int64_t rowId, bool& exists);

    // Follows a path of existing keys from start.
    uint32_t walk(int64_t start, std::wstring_view path, int64_t& rowId);

    // OS_ERROR_KEY_DELETED when the key is gone.
    uint32_t requireKey(int64_t rowId);

    // After a miss on a key's content: the key itself may be gone.
    uint32_t missOn(int64_t rowId, uint32_t missCode);

    // Steps an enumeration of a key's children or values to the row at index.
    uint32_t stepToIndex(Borrowed& s, int64_t rowId, uint32_t index);

private:
    Store() = default;

    // True when the connection was opened by this process, not by a parent before a fork.
    bool ownsConnection() const;

    void closeConnection();

    sqlite3* m_db = nullptr;
    // The fork generation the connection was opened in.
    unsigned m_forkGeneration = 0;
    std::string m_path;
    sqlite3_stmt* m_statements[S_COUNT] = {};
    std::unordered_map<uint64_t, OpenKey> m_handles;
    uint64_t m_nextHandle = 0;
    // Child lookups, found or not, by parent id and name as asked (a name in other letter case
    // is one more entry for the same answer). They hold
    // while the database is unchanged: its data_version is the one they were made at and this
    // connection has not written since.
    std::unordered_map<std::wstring, int64_t> m_childCache;
    int64_t m_cacheDataVersion = -1;
    bool m_cacheUsable = false;
    // The largest key id when the write scope began.
    int64_t m_scopeKeyMark = 0;
};

// Holds the store's mutex and an open connection for one call.
class Session {
public:
    Session() : m_store(Store::instance()), m_lock(m_store.mutex), m_error(m_store.ensureOpen()) {}
    Store* operator->() { return &m_store; }
    Store& store() { return m_store; }
    uint32_t error() const { return m_error; }

    // Resolves a handle for the call: the session's error, the handle's, or
    // OS_ERROR_ACCESS_DENIED when the key was not opened with the needed right.
    uint32_t resolveKey(RegKey key, OpenKey& out, uint32_t needed = 0) {
        if (m_error)
            return m_error;
        if (uint32_t err = m_store.resolve(key, out))
            return err;
        if (needed && !(out.access & needed))
            return OS_ERROR_ACCESS_DENIED;
        return OS_ERROR_SUCCESS;
    }

private:
    Store& m_store;
    std::lock_guard<std::recursive_mutex> m_lock;
    uint32_t m_error;
};

// Why a write outside a Transaction may not run now: inside a read scope, or inside a write
// scope whose transaction SQLite has already rolled back (the write would commit on its own).
inline uint32_t writeRefusal(const Store& store) {
    if (store.readScope)
        return OS_ERROR_ACCESS_DENIED;
    if (store.writeScope && !store.inTransaction())
        return OS_ERROR_REGISTRY_IO_FAILED;
    return OS_ERROR_SUCCESS;
}

// One write transaction, or within a write scope one savepoint of its transaction; rolled back
// unless committed.
class Transaction {
public:
    explicit Transaction(Store& store) : m_store(store), m_savepoint(store.writeScope) {
        m_error = writeRefusal(m_store);
        if (m_error)
            return;
        m_store.forgetChildLookups();
        m_error = m_store.execute(m_savepoint ? S_SAVEPOINT : S_BEGIN);
        m_active = m_error == OS_ERROR_SUCCESS;
    }
    ~Transaction() {
        if (!m_active)
            return;
        if (!m_savepoint) {
            m_store.execute(S_ROLLBACK);
        } else if (m_store.inTransaction()) {
            m_store.execute(S_ROLLBACK_TO);
            m_store.execute(S_RELEASE);
        }
    }
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    uint32_t error() const { return m_error; }
    uint32_t commit() {
        Borrowed s = m_store.statement(m_savepoint ? S_RELEASE : S_COMMIT);
        const int rc = s ? s.step() : SQLITE_ERROR;
        if (rc != SQLITE_DONE)
            return errorFromSqlite(rc); // the destructor rolls back
        m_active = false;
        return OS_ERROR_SUCCESS;
    }

private:
    Store& m_store;
    const bool m_savepoint;
    uint32_t m_error;
    bool m_active = false;
};

// Ends a read transaction: commit, or roll back when that fails.
void endRead(Store& store);

// One read transaction for the statements of one call: they see one committed state and take
// the file locks once. Nothing to do inside a write transaction.
class ReadTransaction {
public:
    explicit ReadTransaction(Store& store) : m_store(store) {
        if (m_store.inTransaction())
            return;
        m_error = m_store.beginRead();
        m_active = m_error == OS_ERROR_SUCCESS;
    }
    ~ReadTransaction() {
        if (m_active)
            endRead(m_store);
    }
    ReadTransaction(const ReadTransaction&) = delete;
    ReadTransaction& operator=(const ReadTransaction&) = delete;

    uint32_t error() const { return m_error; }

private:
    Store& m_store;
    uint32_t m_error = OS_ERROR_SUCCESS;
    bool m_active = false;
};

} // namespace DidaruzuDovodoro::OSIL::regdb
